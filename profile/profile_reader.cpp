/*
 * Turns a buffered byte stream into lines, headers and entries, in layers that share one
 * ProfileScan. A caller first finds a section, which leaves the scan just after its header, then
 * asks for entries until -2. Bytes are consumed in order and never put back, so the header that
 * ends a section is already used up. The line number grows with each line read, skipped and joined
 * ones included.
 */
#include "profile/profile_reader.h"

#include <span>

#include "platform/kernel/streams.h"
#include "profile/profile_text.h"

namespace uvo {
namespace {

constexpr char kFormFeed = 12;
constexpr char kCtrlZ = 26;

enum class ByteRead { Byte, End, Error };

ByteRead ReadProfileByte(ProfileStream& in, char& byte) {
  if (in.next == in.filled) {
    // A read of 0 bytes means either the end or an error, so the stream has to be asked which.
    in.next = 0;
    in.filled = ce::ReadStream(in.stream, std::as_writable_bytes(std::span(in.ahead)));
    if (in.filled == 0) {
      return ce::StreamHasError(in.stream) ? ByteRead::Error : ByteRead::End;
    }
  }
  byte = in.ahead[in.next++];
  return ByteRead::Byte;
}

}  // namespace

int ReadProfileLine(ProfileStream& in, std::string& line) {
  line.clear();
  bool tookAny = false;
  // A line of exactly the limit stops before its terminator is read, so the next call returns an
  // empty line.
  while (line.size() < kProfileLineLimit) {
    char byte = 0;
    const ByteRead read = ReadProfileByte(in, byte);
    if (read == ByteRead::Error) {
      return -2;
    }
    if (read == ByteRead::End) {
      if (!tookAny) {
        return -1;
      }
      break;
    }
    // Set even for a dropped carriage return, so a lone one at the end gives an empty line, not
    // -1.
    tookAny = true;
    if (byte == '\n' || byte == '\0') {
      break;
    }
    if (byte == '\r') {
      continue;
    }
    line.push_back(byte);
    if (byte == kFormFeed || byte == kCtrlZ) {
      break;
    }
  }
  return static_cast<int>(line.size());
}

int NextProfileLine(ProfileScan& scan, std::string& line) {
  for (;;) {
    const int read = ReadProfileLine(scan.in, line);
    if (read == -2) {
      return -12;
    }
    if (read == -1) {
      return -1;
    }
    ++scan.lineNumber;
    TrimLeadingSpaces(line);
    TrimTrailingSpaces(line);
    if (!line.empty() && line[0] != '#') {
      return 0;
    }
  }
}

int ClassifyProfileHeader(std::string_view line, std::string_view& name) {
  if (line.empty() || line[0] != '[') {
    return 0;
  }
  if (line.size() > 2 && line.back() != ']') {
    return -14;
  }
  // The last character is dropped whatever it is: "[x" names the empty section.
  name = line.size() < 2 ? std::string_view() : line.substr(1, line.size() - 2);
  return 1;
}

int FindProfileSection(ProfileScan& scan, std::string_view section, ProfilePosition& position) {
  std::string line;
  for (;;) {
    const int read = NextProfileLine(scan, line);
    if (read != 0) {
      return read;
    }
    std::string_view name;
    const int header = ClassifyProfileHeader(line, name);
    if (header < 0) {
      return header;
    }
    if (header == 1 && name == section) {
      position.sectionLine = scan.lineNumber;
      return 0;
    }
  }
}

int NextProfileEntry(ProfileScan& scan, std::string& entry, ProfilePosition& position) {
  const std::int32_t before = scan.lineNumber;
  const int read = NextProfileLine(scan, entry);
  // Every line read inside the section counts, blank lines and comments included;
  // at the end of the file no line was read and the last entry keeps its place.
  if (scan.lineNumber > before) {
    position.entryLine = scan.lineNumber;
    position.entryLineCount = 1;
  }
  if (read == -12) {
    return -12;
  }
  if (read == -1 || entry[0] == '[') {
    return -2;
  }
  std::string next;
  while (!entry.empty() && entry.back() == '+') {
    entry.pop_back();
    const int joined = ReadProfileLine(scan.in, next);
    if (joined == -2) {
      return -12;
    }
    if (joined == -1) {
      break;
    }
    ++scan.lineNumber;
    ++position.entryLineCount;
    // Trailing spaces stay, so a joined line "b+ " does not continue.
    TrimLeadingSpaces(next);
    if (entry.size() + next.size() > kProfileLineLimit) {
      return -22;
    }
    entry += next;
    // Needed for "k=a++" before an empty line: "k=a+" is left, and its '+' would otherwise pull in
    // the line after.
    if (next.empty()) {
      break;
    }
  }
  return 0;
}

}  // namespace uvo
