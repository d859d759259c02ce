/*
 * Writes and reads the layout that turns a program copy into a backup executable. AppendPayload
 * adds the name, payload and trailer behind the host and undoes a failed attempt. Reading goes the
 * other way: ParseBackupTrailer starts from the last 11 bytes, follows the host size to the name
 * and derives where the payload lies. It works through a reader function, so ReadBackupTrailer and
 * ExamineProgramFile can use it on any ZipFileSystem by way of IoFile. ExamineProgramFile also
 * compares the trailer with the size the program's own headers give.
 */
#include "archive/backup_file.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/kernel/program_image.h"
#include "platform/kernel/streams.h"
#include "platform/kernel/types.h"

namespace uvo {
namespace {

// Large pieces keep the copy of a payload of hundreds of MB to a few thousand kernel calls.
constexpr std::size_t kCopyPieceSize = 256 * 1024;
// The name is the final component of a device path.
constexpr std::uint32_t kMaxNameBytes = 2 * ce::MAX_PATH;

// Shifting out the lowest byte first gives the same file on a machine of any byte order: 3000
// (0x0BB8) becomes B8 0B 00 00.
std::array<std::byte, 4> EncodeU32(std::uint32_t value) {
  return {std::byte(value & 0xFF), std::byte((value >> 8) & 0xFF), std::byte((value >> 16) & 0xFF),
          std::byte((value >> 24) & 0xFF)};
}

// Each byte is widened to 32 unsigned bits before its shift, so a top byte of 0x80 or more does
// not run into a sign bit.
std::uint32_t DecodeU32(std::span<const std::byte, 4> bytes) {
  return std::to_integer<std::uint32_t>(bytes[0]) | std::to_integer<std::uint32_t>(bytes[1]) << 8 |
         std::to_integer<std::uint32_t>(bytes[2]) << 16 | std::to_integer<std::uint32_t>(bytes[3]) << 24;
}

// A short write counts as a failure, which AppendPayload answers by cutting the host back.
bool WriteAll(ce::StreamHandle stream, std::span<const std::byte> bytes) {
  return ce::WriteStream(stream, bytes) == bytes.size();
}

// Writes the name field, the payload and the trailer behind a host of hostSize
// bytes; false at the first write or payload read that fails.
bool WritePayloadAndTrailer(ce::StreamHandle host, ce::StreamHandle payload, std::uint32_t hostSize,
                            std::u16string_view name) {
  // Each UTF-16 unit becomes two bytes, low byte first, whatever the machine's order. The length
  // field counts bytes: "b.zip" is stored with a length of 10.
  std::string nameBytes;
  nameBytes.reserve(2 * name.size());
  for (char16_t unit : name) {
    nameBytes.push_back(static_cast<char>(unit & 0xFF));
    nameBytes.push_back(static_cast<char>(unit >> 8));
  }
  if (!WriteAll(host, EncodeU32(static_cast<std::uint32_t>(nameBytes.size()))) ||
      !WriteAll(host, std::as_bytes(std::span(nameBytes)))) {
    return false;
  }
  std::vector<std::byte> piece(kCopyPieceSize);
  for (;;) {
    // A full piece means there may be more, and a short one ends the loop. A payload of exactly
    // 512 KiB therefore takes three reads, the last of which returns nothing.
    const std::size_t got = ce::ReadStream(payload, piece);
    if (got > 0 && !WriteAll(host, std::span(piece).first(got))) {
      return false;
    }
    if (got < piece.size()) {
      // A short read can be the end of the payload or an error. Without this question a payload
      // cut off by a read error would still get a valid trailer.
      if (ce::StreamHasError(payload)) {
        return false;
      }
      break;
    }
  }
  // The signature goes last, so an append that stops earlier does not leave a file marked as
  // complete.
  return WriteAll(host, EncodeU32(hostSize)) && WriteAll(host, std::as_bytes(std::span(kBackupSignature)));
}

}  // namespace

bool IsBackupExecutable(std::u16string_view path) {
  ce::ScopedStream file(ce::OpenStream(path, "rb"));
  if (!file) {
    return false;
  }
  // Seeking to 7 bytes before the end fails on a shorter file, which is how such a file gets its
  // false.
  if (!ce::SeekStream(file.get(), -static_cast<std::int64_t>(kBackupSignature.size()), ce::SeekOrigin::End)) {
    return false;
  }
  std::array<std::byte, kBackupSignature.size()> tail{};
  if (ce::ReadStream(file.get(), tail) != tail.size()) {
    return false;
  }
  return std::memcmp(tail.data(), kBackupSignature.data(), tail.size()) == 0;
}

int AppendPayload(std::u16string_view hostPath, std::u16string_view payloadPath) {
  if (payloadPath.empty()) {
    return kAppendDone;
  }
  // This comes before the host is opened for appending, so a second call cannot put another
  // payload behind an existing trailer.
  if (IsBackupExecutable(hostPath)) {
    return kAppendAlreadyBackup;
  }
  ce::ScopedStream host(ce::OpenStream(hostPath, "ab"));
  if (!host) {
    return kAppendHostUnopenable;
  }
  // Both files are open before the first byte is written, so a missing payload leaves the host as
  // it was.
  ce::ScopedStream payload(ce::OpenStream(payloadPath, "rb"));
  if (!payload) {
    return kAppendPayloadUnopenable;
  }
  // H must fit the 32-bit offset field; a host whose size cannot be taken gets nothing.
  if (!ce::SeekStream(host.get(), 0, ce::SeekOrigin::End)) {
    return kAppendHostUnopenable;
  }
  // The position is the host's size only because of the seek to the end above. It serves twice: as
  // the offset field and as the length to restore after a failure.
  const std::int64_t hostSize = ce::TellStream(host.get());
  if (hostSize < 0 || hostSize > static_cast<std::int64_t>(UINT32_MAX)) {
    return kAppendHostUnopenable;
  }

  // Only the final component is stored: "\My Documents\a.zip" gives "a.zip", and a path without a
  // backslash is taken whole.
  const std::size_t slash = payloadPath.rfind(u'\\');
  const std::u16string_view name = slash == std::u16string_view::npos ? payloadPath : payloadPath.substr(slash + 1);
  bool written = WritePayloadAndTrailer(host.get(), payload.get(), static_cast<std::uint32_t>(hostSize), name);
  payload.Close();
  // Close stands first so that it runs even after a failed write. Its result counts too, since
  // buffered bytes may reach the file only then.
  written = host.Close() && written;
  if (!written) {
    // The host must already be closed here, or bytes still buffered could be written after the
    // cut.
    ce::TruncateFile(hostPath, hostSize);
    return kAppendFailed;
  }
  return kAppendDone;
}

// Example: a 3000-byte host, the name "b.zip" and a 400-byte payload make 3000 + 4 + 10 + 400 + 11
// = 3425 bytes. The trailer is at 3414, the name length at 3000 and the payload at 3014, which
// leaves 3414 - 3014 = 400 for its size.
std::optional<BackupTrailer> ParseBackupTrailer(std::uint64_t fileSize, const ReadAtFn& readAt,
                                                std::string* error) {
  auto fail = [error](std::string reason) -> std::optional<BackupTrailer> {
    if (error != nullptr) {
      *error = std::move(reason);
    }
    return std::nullopt;
  };
  // The smallest backup executable: an empty host, name and payload.
  if (fileSize < 4 + kBackupTrailerSize) {
    return fail("too short for a backup executable (" + std::to_string(fileSize) + " bytes)");
  }
  const std::uint64_t trailerOffset = fileSize - kBackupTrailerSize;
  std::array<std::byte, kBackupTrailerSize> trailer{};
  if (!readAt(trailerOffset, trailer)) {
    return fail("cannot read the trailer");
  }
  if (std::memcmp(trailer.data() + 4, kBackupSignature.data(), kBackupSignature.size()) != 0) {
    return fail("no backup signature at the end of the file");
  }
  BackupTrailer result;
  result.hostSize = DecodeU32(std::span(trailer).first<4>());
  // The sum is formed in 64 bits. In 32 bits a host size of 0xFFFFFFFF plus 4 would wrap to 3 and
  // pass.
  if (result.hostSize + std::uint64_t{4} > trailerOffset) {
    return fail("the host size " + std::to_string(result.hostSize) + " points beyond the payload (file of " +
                std::to_string(fileSize) + " bytes)");
  }
  std::array<std::byte, 4> lengthField{};
  if (!readAt(result.hostSize, lengthField)) {
    return fail("cannot read the name length at offset " + std::to_string(result.hostSize));
  }
  const std::uint32_t nameBytes = DecodeU32(lengthField);
  // The loop that decodes the name takes bytes in pairs, so an odd length would run past its end.
  // The upper limit keeps a damaged field from asking for a huge string.
  if (nameBytes % 2 != 0 || nameBytes > kMaxNameBytes) {
    return fail("bad payload name length " + std::to_string(nameBytes));
  }
  result.payloadOffset = result.hostSize + std::uint64_t{4} + nameBytes;
  if (result.payloadOffset > trailerOffset) {
    return fail("the payload name (" + std::to_string(nameBytes) + " bytes) runs into the trailer");
  }
  // This cannot go below zero, because an offset beyond the trailer was refused above. Zero itself
  // is allowed and means an empty payload.
  result.payloadSize = trailerOffset - result.payloadOffset;
  std::string name(nameBytes, '\0');
  if (!readAt(result.hostSize + std::uint64_t{4}, std::as_writable_bytes(std::span(name)))) {
    return fail("cannot read the payload name");
  }
  for (std::size_t i = 0; i < name.size(); i += 2) {
    // The casts to unsigned char keep a low byte of 0x80 or more from being sign-extended over the
    // high byte.
    result.payloadName.push_back(static_cast<char16_t>(static_cast<unsigned char>(name[i]) |
                                                       static_cast<unsigned char>(name[i + 1]) << 8));
  }
  return result;
}

namespace {

// A file of a ZipFileSystem opened for reading through its archive IO.
class IoFile {
 public:
  // The size is found by seeking to the end, and it stays -1 if the open or the seek fails. The
  // open call receives the address of path_, a member that lives as long as the stream.
  IoFile(std::u16string_view path, const ZipFileSystem& files) : path_(path) {
    files.fillArchiveIo(&io_);
    stream_ = io_.zopen64_file(io_.opaque, &path_, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    if (stream_ != nullptr && io_.zseek64_file(io_.opaque, stream_, 0, ZLIB_FILEFUNC_SEEK_END) == 0) {
      size_ = static_cast<std::int64_t>(io_.ztell64_file(io_.opaque, stream_));
    }
  }
  ~IoFile() {
    if (stream_ != nullptr) {
      io_.zclose_file(io_.opaque, stream_);
    }
  }
  // A copy would hold the same stream, and both destructors would close it.
  IoFile(const IoFile&) = delete;
  IoFile& operator=(const IoFile&) = delete;

  // -1 when the file cannot be opened or its size taken.
  std::int64_t size() const { return size_; }
  // Call this only when size() is not negative, as the stream may otherwise be null. A read that
  // returns fewer bytes than asked for is a failure.
  bool ReadAt(std::uint64_t offset, std::span<std::byte> bytes) {
    return io_.zseek64_file(io_.opaque, stream_, offset, ZLIB_FILEFUNC_SEEK_SET) == 0 &&
           io_.zread_file(io_.opaque, stream_, bytes.data(), static_cast<uLong>(bytes.size())) == bytes.size();
  }

 private:
  std::u16string path_;
  zlib_filefunc64_def io_{};
  voidpf stream_ = nullptr;
  std::int64_t size_ = -1;
};

}  // namespace

bool IsBackupExecutable(std::u16string_view path, const ZipFileSystem& files) {
  IoFile file(path, files);
  std::array<std::byte, kBackupSignature.size()> tail{};
  // The size is tested first: it shows that the file is open and keeps the offset from going below
  // zero.
  return file.size() >= static_cast<std::int64_t>(tail.size()) && file.ReadAt(file.size() - tail.size(), tail) &&
         std::memcmp(tail.data(), kBackupSignature.data(), tail.size()) == 0;
}

std::optional<BackupTrailer> ReadBackupTrailer(std::u16string_view path, std::string* error,
                                               const ZipFileSystem& files) {
  IoFile file(path, files);
  if (file.size() < 0) {
    if (error != nullptr) {
      *error = "cannot open the file";
    }
    return std::nullopt;
  }
  // The lambda refers to the local file, which stays open until the parse returns.
  auto readAt = [&file](std::uint64_t offset, std::span<std::byte> bytes) { return file.ReadAt(offset, bytes); };
  return ParseBackupTrailer(static_cast<std::uint64_t>(file.size()), readAt, error);
}

ProgramFile ExamineProgramFile(std::u16string_view path, const ZipFileSystem& files) {
  ProgramFile result;
  IoFile file(path, files);
  // A file that cannot be opened gives the default result, with damage empty, so callers cannot
  // tell it from an undamaged file by that field.
  if (file.size() < 0) return result;
  const auto fileSize = static_cast<std::uint64_t>(file.size());
  auto readAt = [&file](std::uint64_t offset, std::span<std::byte> bytes) { return file.ReadAt(offset, bytes); };
  result.programSize = ce::ProgramImageSize(readAt);
  std::array<std::byte, kBackupSignature.size()> tail{};
  result.signature = fileSize >= tail.size() && readAt(fileSize - tail.size(), tail) &&
                     std::memcmp(tail.data(), kBackupSignature.data(), tail.size()) == 0;
  if (result.signature) {
    std::string error;
    result.trailer = ParseBackupTrailer(fileSize, readAt, &error);
    if (!result.trailer) {
      result.damage = "trailer: " + error;
    } else if (result.programSize && result.trailer->hostSize != *result.programSize) {
      // Here the trailer is consistent in itself but disagrees with the program. For a program of
      // 5000 bytes, a trailer that says 4990 is reported as damage.
      result.damage = "trailer: it gives the program's size as " + std::to_string(result.trailer->hostSize) +
                      " bytes, but the program has " + std::to_string(*result.programSize);
      // Dropping the trailer keeps the rule that it is set only when it is sound, so trailer and
      // damage are not both filled.
      result.trailer.reset();
    }
  } else if (result.programSize && fileSize > *result.programSize) {
    // The difference is positive by the condition above: a 5200-byte file whose program has 5000
    // reports 200 bytes. A file that does not start with a program gets no such finding, as there
    // is no size to compare with.
    result.damage = "trailer: none at the end of the file, yet " + std::to_string(fileSize - *result.programSize) +
                    " bytes follow the program's " + std::to_string(*result.programSize) +
                    ": the backup was cut short or had data added";
  }
  return result;
}

}  // namespace uvo
