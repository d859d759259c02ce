// uvo-device copy SRC DST: copies a device image whole into a new folder, so a
// device can be kept as it was: contents, the device's attributes and creation
// times (kept in extended attributes, which a plain cp -r drops), access and
// write times, volumes, registry and state. Copy a device while no program
// runs on it; files being written at that moment are copied as they stand.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/device_image.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"
#include "tools/uvo_device/progress_line.h"

namespace uvotool {
namespace {

namespace fs = std::filesystem;

// Declared ahead because kCopy stores its address, while the body needs kCopy to parse its
// arguments.
int RunCopy(const std::vector<std::string>& args);
const Command kCopy{"copy", "SRC DST", "copy a device whole (attributes and times included) into a new folder",
                    RunCopy,
                    "Copies the device in the folder SRC into DST, which must not exist or be empty\n"
                    "and must not lie inside SRC: its files with their device attributes and times,\n"
                    "its volumes, registry, clock and state, so the copy is the same device as it\n"
                    "was. A plain cp -r loses the attributes. Copy a device while no program runs on\n"
                    "it; a copy that fails part way is removed.\n"
                    "\n"
                    "example: uvo-device copy my-device my-device-before-restore\n"};
const CommandRegistration registration(kCopy);

// Reads errno, so it must be called before anything else can change it; callers holding a
// std::error_code store its value in errno first. It returns false so that a caller can report and
// fail in one statement.
bool Fail(const fs::path& path, const char* what) {
  std::fprintf(stderr, "uvo-device copy: %s: %s: %s\n", path.c_str(), what, std::strerror(errno));
  return false;
}

// Uses the l variants of the calls, which act on a symbolic link itself and not on what it points
// to. A source file system without extended attributes (ENOTSUP) counts as success, as there is
// nothing to copy.
bool CopyExtendedAttributes(const fs::path& from, const fs::path& to) {
  const ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
  if (size < 0) return errno == ENOTSUP || Fail(from, "cannot list extended attributes");
  std::vector<char> names(static_cast<std::size_t>(size));
  if (size > 0 && ::llistxattr(from.c_str(), names.data(), names.size()) < 0) {
    return Fail(from, "cannot list extended attributes");
  }
  // The list is a run of names, each ended by a zero byte. For "user.a" and "user.bc" it is 15
  // bytes long, and at goes 0, 7, 15 and stops.
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    // The first call only asks for the length. The second must return that same length, so a value
    // that changed in between fails the copy; an empty value passes with 0 both times.
    const ssize_t length = ::lgetxattr(from.c_str(), name, nullptr, 0);
    std::vector<char> value(length > 0 ? static_cast<std::size_t>(length) : 0);
    if (length < 0 || ::lgetxattr(from.c_str(), name, value.data(), value.size()) != length) {
      return Fail(from, "cannot read an extended attribute");
    }
    if (::lsetxattr(to.c_str(), name, value.data(), value.size(), 0) != 0) {
      return Fail(to, "cannot write an extended attribute");
    }
  }
  return true;
}

// Mode, extended attributes and times of from onto to (times last: the others change them).
bool CopyMetadata(const fs::path& from, const fs::path& to, const struct stat& st) {
  // chmod follows links and would change the link's target, so links are skipped. The mask 07777
  // keeps the permission, set-id and sticky bits and drops the file type.
  if (!S_ISLNK(st.st_mode) && ::chmod(to.c_str(), st.st_mode & 07777) != 0) return Fail(to, "cannot set the mode");
  if (!CopyExtendedAttributes(from, to)) return false;
  // utimensat takes the access time first, then the modification time. Both come from the lstat
  // made before the source was read, so reading it for the copy does not show in them.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return Fail(to, "cannot set the times");
  return true;
}

// Copies one entry and, for a folder, calls itself for what lies inside. Metadata comes after the
// contents, because adding entries to a folder would change its modification time again.
bool CopyTree(const fs::path& from, const fs::path& to, ProgressLine& progress) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return Fail(from, "cannot read");
  if (S_ISDIR(st.st_mode)) {
    // The folder starts as 0700 so that entries can be created in it even when the source folder
    // is read-only; CopyMetadata sets the real mode afterwards. EEXIST is accepted because the
    // target may be an existing empty folder.
    if (::mkdir(to.c_str(), 0700) != 0 && errno != EEXIST) return Fail(to, "cannot create the folder");
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
      if (!CopyTree(entry.path(), to / entry.path().filename(), progress)) return false;
    }
    if (ec) {
      errno = ec.value();
      return Fail(from, "cannot list the folder");
    }
  } else if (S_ISREG(st.st_mode)) {
    std::error_code ec;
    // Without an overwrite option copy_file fails when the file already exists, so nothing at the
    // target is replaced.
    if (!fs::copy_file(from, to, ec)) {
      errno = ec.value();
      return Fail(to, "cannot copy the file");
    }
    progress.Add(static_cast<std::uint64_t>(st.st_size));
  } else if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    fs::copy_symlink(from, to, ec);
    if (ec) {
      errno = ec.value();
      return Fail(to, "cannot copy the link");
    }
  } else {
    // The progress line is cleared before the message is printed. Returning true lets the copy go
    // on, and returning here skips CopyMetadata, which would find nothing at the target.
    ProgressLine::ClearShown();
    std::fprintf(stderr, "uvo-device copy: %s: not a file, folder or link; left out\n", from.c_str());
    return true;
  }
  return CopyMetadata(from, to, st);
}

int RunCopy(const std::vector<std::string>& args) {
  std::optional<CommandLine> line = ParseCommandLine(kCopy, args, {{"SRC", "DST"}, {}, {}});
  if (!line) return 2;
  const std::string& sourceArg = line->operands[0];
  const std::string& targetArg = line->operands[1];
  const fs::path source = sourceArg, target = targetArg;
  // All three parts must be there before anything is written, so an ordinary folder given by
  // mistake is refused.
  if (!fs::exists(source / "device.ini") || !fs::is_directory(source / "fs") || !fs::is_directory(source / "state")) {
    std::fprintf(stderr, "uvo-device copy: %s: not a device image\n", sourceArg.c_str());
    return 1;
  }
  std::error_code ec;
  if (fs::exists(target, ec) && !(fs::is_directory(target) && fs::is_empty(target, ec))) {
    std::fprintf(stderr, "uvo-device copy: %s: exists and is not an empty folder\n", targetArg.c_str());
    return 1;
  }
  // weakly_canonical also works for a target that does not exist yet, and resolves links and ".."
  // in the part that does.
  const fs::path canonicalSource = fs::weakly_canonical(source), canonicalTarget = fs::weakly_canonical(target);
  // Compares whole path components. With source /a/dev, the target /a/dev/copy uses up every
  // source component and is refused, while /a/dev2 differs at the second name and passes. Without
  // this check the copy would walk into its own output.
  if (std::mismatch(canonicalSource.begin(), canonicalSource.end(), canonicalTarget.begin(), canonicalTarget.end())
          .first == canonicalSource.end()) {
    std::fprintf(stderr, "uvo-device copy: %s: lies inside the device\n", targetArg.c_str());
    return 1;
  }
  // The lambda refers to source, which is declared earlier and so outlives progress.
  ProgressLine progress("copy", [&] { return TreeBytes(source); }, ProgressLine::Unit::kBytes);
  if (!CopyTree(source, target, progress)) {
    fs::remove_all(target, ec);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace uvotool
