#include "profile/profile_file.h"

#include <algorithm>
#include <cstdint>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/streams.h"
#include "profile/profile_text.h"

namespace uvo {
namespace {

ProfilePosition position;

bool WriteText(ce::StreamHandle stream, std::string_view text) {
  return ce::WriteStream(stream, std::as_bytes(std::span(text))) == text.size();
}

bool WriteLine(ce::StreamHandle stream, std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  return WriteText(stream, line);
}

std::string EntryLine(std::string_view key, std::string_view value) {
  std::string line(key);
  line.push_back('=');
  line.append(value);
  return line;
}

void CopyToBuffer(std::string_view text, std::span<char, kProfileBufferSize> buffer) {
  const std::size_t size = std::min(text.size(), kProfileLineLimit);
  std::copy_n(text.begin(), size, buffer.begin());
  buffer[size] = '\0';
}

// Characters that end a line, or are dropped, when the file is read back.
bool HoldsLineEnd(std::string_view text) {
  return text.find_first_of(std::string_view("\n\r\0\f\x1a", 5)) != text.npos;
}

// Whether the lines "[section]" and "key=value" can be read back as this section,
// key and value: no line ends inside them, a key the reader can find, no
// continuation, and lines that fit.
bool IsWritableEntry(std::string_view section, std::string_view key, std::string_view value) {
  if (HoldsLineEnd(section) || HoldsLineEnd(key) || HoldsLineEnd(value)) {
    return false;
  }
  if (section.find(']') != section.npos || section.size() + 2 > kProfileLineLimit ||
      key.size() + 1 + value.size() > kProfileLineLimit) {
    return false;
  }
  // The reader drops spaces and tabs before the key, spaces after it, blanks
  // after the '=' and spaces at the end of the line.
  if (key.empty() || key.front() == ' ' || key.front() == '\t' || key.back() == ' ' || key.front() == '#' ||
      key.front() == '[' || key.find('=') != key.npos) {
    return false;
  }
  if (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ')) {
    return false;
  }
  // A trailing '+' would join the next line onto the value.
  return value.empty() || value.back() != '+';
}

bool IsTempFilePath(std::u16string_view path) {
  path.remove_prefix(std::min(path.find_first_not_of(u'\\'), path.size()));
  return ce::CompareNoCase(path, kProfileTempFile) == 0;
}

// Whether appending to the file must start with a line feed, so that the new
// header is not glued onto the file's last line.
bool NeedsLineFeed(std::u16string_view path) {
  ce::ScopedStream file(ce::OpenStream(path, "rb"));
  if (!file || !ce::SeekStream(file.get(), -1, ce::SeekOrigin::End)) {
    return false;
  }
  std::byte last{};
  return ce::ReadStream(file.get(), std::span(&last, 1)) == 1 && last != std::byte{'\n'};
}

// A new section at the end of the file (created when missing). A failed write
// leaves the file as it was.
int AppendSection(std::u16string_view path, std::string_view section, std::string_view key,
                  std::string_view value) {
  const bool existed = ce::GetFileAttributes(path) != ce::INVALID_FILE_ATTRIBUTES;
  std::string text = existed && NeedsLineFeed(path) ? "\n" : "";
  ce::ScopedStream file(ce::OpenStream(path, "a"));
  if (!file) {
    return kProfileCannotWrite;
  }
  const std::int64_t originalSize =
      ce::SeekStream(file.get(), 0, ce::SeekOrigin::End) ? ce::TellStream(file.get()) : -1;
  text.append(1, '[').append(section).append("]\n").append(EntryLine(key, value)).append(1, '\n');
  bool written = WriteText(file.get(), text);
  written = file.Close() && written;
  if (written) {
    return kProfileOk;
  }
  if (!existed) {
    ce::DeleteFile(path);
  } else if (originalSize >= 0) {
    ce::TruncateFile(path, originalSize);
  }
  return kProfileWriteError;
}

// Copies one line from in to out with a line feed: 0, -1 at the end of the file, -12, -13.
int CopyLine(ProfileStream& in, ce::StreamHandle out, std::string& line) {
  const int read = ReadProfileLine(in, line);
  if (read == -1) {
    return -1;
  }
  if (read == -2) {
    return kProfileReadError;
  }
  return WriteLine(out, line) ? kProfileOk : kProfileWriteError;
}

// Writes the profile with the entry set into temp, using the position of the lookup
// that just ran (found: the key exists and is replaced; otherwise it goes under
// the header).
int FillTempFile(ce::StreamHandle temp, std::u16string_view path, std::string_view key, std::string_view value,
                 bool found) {
  ce::ScopedStream profile(ce::OpenStream(path, "rb"));
  if (!profile) {
    return kProfileCannotRead;
  }
  ProfileStream in;
  in.stream = profile.get();
  std::string line;
  const std::int32_t linesBefore = found ? position.entryLine - 1 : position.sectionLine;
  for (std::int32_t i = 0; i < linesBefore; ++i) {
    const int copied = CopyLine(in, temp, line);
    if (copied != kProfileOk) {
      return copied == -1 ? kProfileReadError : copied;
    }
  }
  if (found) {
    for (std::int32_t i = 0; i < position.entryLineCount; ++i) {
      if (ReadProfileLine(in, line) < 0) {
        return kProfileReadError;
      }
    }
  }
  if (!WriteLine(temp, EntryLine(key, value))) {
    return kProfileWriteError;
  }
  for (;;) {
    const int copied = CopyLine(in, temp, line);
    if (copied != kProfileOk) {
      return copied == -1 ? kProfileOk : copied;
    }
  }
}

// Rewrites the profile through the temporary file.
int RewriteProfile(std::u16string_view path, std::string_view key, std::string_view value, bool found) {
  ce::ScopedStream temp(ce::OpenStream(kProfileTempFile, "w"));
  if (!temp) {
    return kProfileCannotWrite;
  }
  int result = FillTempFile(temp.get(), path, key, value, found);
  if (!temp.Close() && result == kProfileOk) {
    result = kProfileWriteError;
  }
  if (result == kProfileOk && CopyTextFile(kProfileTempFile, path) != kProfileOk) {
    return kProfileCannotWrite;
  }
  ce::DeleteFile(kProfileTempFile);
  return result;
}

}  // namespace

const ProfilePosition& CurrentProfilePosition() { return position; }

int ReadProfileString(std::u16string_view path, std::string_view section, std::string_view key,
                      std::span<char, kProfileBufferSize> value) {
  position = {};
  ce::ScopedStream file(ce::OpenStream(path, "rb"));
  if (!file) {
    return kProfileCannotRead;
  }
  ProfileScan scan;
  scan.in.stream = file.get();
  int status = FindProfileSection(scan, section, position);
  std::string entry;
  while (status == kProfileOk) {
    status = NextProfileEntry(scan, entry, position);
    if (status != kProfileOk) {
      break;
    }
    std::string_view entryKey;
    std::string_view entryValue;
    if (SplitKeyValue(entry, entryKey, entryValue) != 1) {
      return kProfileMalformed;
    }
    if (entryKey == key) {
      CopyToBuffer(entryValue, value);
      return kProfileOk;
    }
  }
  return status;
}

int WriteProfileString(std::u16string_view path, std::string_view section, std::string_view key,
                       std::string_view value) {
  if (!IsWritableEntry(section, key, value)) {
    return kProfileUnwritable;
  }
  // Its own rewrite would delete it.
  if (IsTempFilePath(path)) {
    return kProfileCannotWrite;
  }
  ProfileBuffer scratch{};
  const int status = ReadProfileString(path, section, key, scratch);
  if (status == kProfileCannotRead || status == kProfileNoSection) {
    return AppendSection(path, section, key, value);
  }
  if (status == kProfileOk || status == kProfileNoKey) {
    return RewriteProfile(path, key, value, status == kProfileOk);
  }
  return status;
}

int ListProfileSections(std::u16string_view path, std::span<ProfileBuffer> names) {
  ce::ScopedStream file(ce::OpenStream(path, "rb"));
  if (!file) {
    return kProfileCannotRead;
  }
  ProfileScan scan;
  scan.in.stream = file.get();
  std::string line;
  int count = 0;
  for (;;) {
    const int read = NextProfileLine(scan, line);
    if (read == -1) {
      return count;
    }
    if (read != kProfileOk) {
      return read;
    }
    std::string_view name;
    const int header = ClassifyProfileHeader(line, name);
    if (header < 0) {
      return header;
    }
    if (header == 1) {
      if (static_cast<std::size_t>(count) < names.size()) {
        CopyToBuffer(name, names[count]);
      }
      ++count;
    }
  }
}

int ListProfileKeys(std::u16string_view path, std::string_view section, std::span<ProfileBuffer> keys) {
  ce::ScopedStream file(ce::OpenStream(path, "rb"));
  if (!file) {
    return kProfileCannotRead;
  }
  ProfileScan scan;
  scan.in.stream = file.get();
  ProfilePosition listPosition;
  int status = FindProfileSection(scan, section, listPosition);
  std::string entry;
  int count = 0;
  while (status == kProfileOk) {
    status = NextProfileEntry(scan, entry, listPosition);
    if (status == kProfileNoKey) {
      return count;
    }
    if (status != kProfileOk) {
      break;
    }
    std::string_view key;
    std::string_view value;
    if (SplitKeyValue(entry, key, value) != 1) {
      return kProfileMalformed;
    }
    if (static_cast<std::size_t>(count) < keys.size()) {
      CopyToBuffer(key, keys[count]);
    }
    ++count;
  }
  return status;
}

int CopyTextFile(std::u16string_view source, std::u16string_view destination) {
  ce::ScopedStream in(ce::OpenStream(source, "r"));
  if (!in) {
    return kProfileCannotRead;
  }
  ce::ScopedStream out(ce::OpenStream(destination, "w"));
  if (!out) {
    return kProfileCannotWrite;
  }
  std::array<std::byte, 1023> piece;
  int result = kProfileOk;
  for (;;) {
    const std::size_t got = ce::ReadStream(in.get(), piece);
    if (got == 0) {
      result = ce::StreamHasError(in.get()) ? kProfileReadError : kProfileOk;
      break;
    }
    if (ce::WriteStream(out.get(), std::span(piece).first(got)) != got) {
      result = kProfileWriteError;
      break;
    }
  }
  if (!out.Close() && result == kProfileOk) {
    result = kProfileWriteError;
  }
  return result;
}

}  // namespace uvo
