/*
 * Carries out on POSIX calls the file operations that the archive code reaches through a
 * ZipFileSystem table. Paths arrive as UTF-16 with backslashes and go through HostPath before a
 * system call sees them. The Host functions serve zlib's stream interface with a FILE pointer,
 * while output files are plain descriptors kept in a ZipOutFile. Failures leave their reason in
 * errno, so LastError has to be asked before another call changes it.
 */
#include "tools/uvo_device/host_zip_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel/device_paths.h"

namespace uvo {
namespace {

std::string HostPath(std::u16string_view path) {
  std::string host = ce::ToUtf8(path);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

voidpf ZCALLBACK HostOpen(voidpf, const void* filename, int mode) {
  // The opaque name is the address of a std::u16string, not of characters, so whoever opens an
  // archive through this interface must pass one.
  const auto& path = *static_cast<const std::u16string*>(filename);
  // "wb" empties a file that already exists. A null result tells the caller that the open failed.
  return std::fopen(HostPath(path).c_str(), (mode & ZLIB_FILEFUNC_MODE_CREATE) ? "wb" : "rb");
}

uLong ZCALLBACK HostRead(voidpf, voidpf stream, void* buf, uLong size) {
  return static_cast<uLong>(std::fread(buf, 1, size, static_cast<FILE*>(stream)));
}

uLong ZCALLBACK HostWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  return static_cast<uLong>(std::fwrite(buf, 1, size, static_cast<FILE*>(stream)));
}

ZPOS64_T ZCALLBACK HostTell(voidpf, voidpf stream) { return static_cast<ZPOS64_T>(ftello(static_cast<FILE*>(stream))); }

long ZCALLBACK HostSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  int whence = origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END : origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR : SEEK_SET;
  // off_t reaches offsets beyond 2 GB even where long has 32 bits, which is why only success or
  // failure is returned.
  return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int ZCALLBACK HostClose(voidpf, voidpf stream) { return std::fclose(static_cast<FILE*>(stream)) == 0 ? 0 : -1; }

int ZCALLBACK HostError(voidpf, voidpf stream) { return std::ferror(static_cast<FILE*>(stream)) ? 1 : 0; }

void FillHostIo(zlib_filefunc64_def* io) {
  io->zopen64_file = HostOpen;
  io->zread_file = HostRead;
  io->zwrite_file = HostWrite;
  io->ztell64_file = HostTell;
  io->zseek64_file = HostSeek;
  io->zclose_file = HostClose;
  io->zerror_file = HostError;
  io->opaque = nullptr;
}

// Links are reported, never followed: an extracted entry must not reach through one.
std::uint32_t GetAttributes(std::u16string_view path) {
  struct stat st;
  if (lstat(HostPath(path).c_str(), &st) != 0) return ce::INVALID_FILE_ATTRIBUTES;
  if (S_ISLNK(st.st_mode)) return kZipLinkAttributes;
  if (S_ISDIR(st.st_mode)) return ce::FILE_ATTRIBUTE_DIRECTORY;
  // The owner's write bit alone decides: mode 0444 is read-only, 0644 is not.
  return ce::FILE_ATTRIBUTE_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0 : ce::FILE_ATTRIBUTE_READONLY);
}

bool CreateFolder(std::u16string_view path) {
  std::string host = HostPath(path);
  if (mkdir(host.c_str(), 0755) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st;
  // An existing folder counts as success, but a link to a folder does not, since lstat looks at
  // the link itself.
  if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  // errno would still say that the name exists; this makes LastError answer "not a folder".
  errno = ENOTDIR;
  return false;
}

bool CanWrite(std::u16string_view path) {
  // Without O_CREAT and O_TRUNC the attempt changes nothing, and O_NOFOLLOW makes it fail if the
  // path ends in a link.
  int fd = open(HostPath(path).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

ZipOutFile CreateNewFile(std::u16string_view path, std::uint32_t) {
  // O_EXCL fails if the name exists in any form, even as a dangling link, so nothing is
  // overwritten or written through.
  int fd = open(HostPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  return fd < 0 ? kNoOutFile : ZipOutFile{fd};
}

bool WriteOut(ZipOutFile file, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes, so the rest is offered again. An interrupted call is
    // repeated, and a result of 0 counts as failure so that the loop cannot spin.
    ssize_t n = write(static_cast<int>(file), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool CloseOut(ZipOutFile file) { return close(static_cast<int>(file)) == 0; }

// The host's rename replaces by itself, so the hint is not needed.
bool ReplaceFile(std::u16string_view from, std::u16string_view to, bool) {
  // rename asks for permission on the folder, not on the target, and would replace a read-only
  // file; this check refuses that.
  if (GetAttributes(to) != ce::INVALID_FILE_ATTRIBUTES && !CanWrite(to)) return false;
  return std::rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0;
}

bool DeleteOut(std::u16string_view path) { return unlink(HostPath(path).c_str()) == 0; }

bool SetAttributes(std::u16string_view path, std::uint32_t attributes) {
  // Read-only is the one attribute carried over to the mode; the others are dropped.
  return chmod(HostPath(path).c_str(), (attributes & ce::FILE_ATTRIBUTE_READONLY) ? 0444 : 0644) == 0;
}

timespec ToTimespec(const ce::FileTime& time) {
  constexpr std::uint64_t kEpochTicks = 116444736000000000ull;
  // Unsigned subtraction would wrap for times before 1970, so those become 0.
  const std::uint64_t ticks = time.Ticks() > kEpochTicks ? time.Ticks() - kEpochTicks : 0;
  // Ticks are 100 ns long: 15'000'000 of them give 1 second and 500'000'000 ns.
  return {static_cast<time_t>(ticks / 10'000'000), static_cast<long>(ticks % 10'000'000 * 100)};
}

bool SetTimes(ZipOutFile file, const ce::FileTime&, const ce::FileTime& lastAccess, const ce::FileTime& lastWrite) {
  // futimens wants access before modification; the creation time has no slot and is ignored.
  const timespec times[2] = {ToTimespec(lastAccess), ToTimespec(lastWrite)};
  return futimens(static_cast<int>(file), times) == 0;
}

std::uint64_t FreeSpace(std::u16string_view folder) {
  struct statvfs st {};
  // An unknown amount is reported as unlimited, so a failed query does not look like a full disk.
  if (statvfs(HostPath(folder).c_str(), &st) != 0) return UINT64_MAX;
  return std::uint64_t{st.f_bavail} * st.f_frsize;
}

std::vector<ZipListedFile> ListFiles(std::u16string_view folder) {
  std::vector<ZipListedFile> names;
  const std::string host = HostPath(folder);
  // A folder that cannot be opened gives the same empty list as one without files.
  DIR* dir = opendir(host.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    struct stat st;
    // Only regular files are listed; links are not followed, and subfolders, "." and ".." drop out
    // here.
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.push_back({ce::FromUtf8(entry->d_name), static_cast<std::uint64_t>(st.st_size)});
  }
  closedir(dir);
  return names;
}

std::string LastError() {
  switch (errno) {
    case EACCES:
    case EPERM:
    case EROFS: return "permission denied";
    case ENOTDIR: return "not a folder";
    case ENOSPC:
    case EDQUOT: return "disk full";
    default: {
      std::string text = std::strerror(errno);
      // Lower-cases the first letter to match the fixed phrases above.
      if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

}  // namespace

const ZipFileSystem& HostZipFiles() {
  // The initializers go by position, so their order must match the members of ZipFileSystem. The
  // table is built on the first call and lives until the program ends, so the reference can be
  // kept.
  static const ZipFileSystem files{FillHostIo, GetAttributes, CreateFolder, CreateNewFile, WriteOut,
                                   CloseOut, ReplaceFile, DeleteOut, SetAttributes, SetTimes,
                                   FreeSpace, ListFiles, LastError};
  return files;
}

}  // namespace uvo
