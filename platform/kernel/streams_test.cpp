/*
 * Drives the stream and handle calls against a temporary device and compares return values, last
 * errors and the bytes left behind with expected ones. Table-driven cases cover open modes,
 * dispositions and refused paths; the longer cases follow one handle through reads, seeks, cuts
 * and closing. Two small hosts, FailingHost and FailingReads, replace host operations for the
 * length of a scope, so that medium failures can be produced on demand. Their counters are static
 * and shared, so they must be set again through Ops before each use that depends on them.
 */
#include "platform/kernel/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/file_objects.h"
#include "platform/kernel/files.h"
#include "platform/kernel/host_file_ops.h"
#include "platform/kernel/last_error.h"
#include "tests/support/device_fixture.h"

namespace {

using uvo::test::TempDevice;

// Put into the last error before a call, so that a code found afterwards must have come from that
// call. In the disposition table it also marks a row whose error is not compared.
constexpr std::uint32_t kSentinel = 0xDEADBEEF;

// Gives a view, not a copy: the characters must outlive the call that uses them. A temporary
// string as argument is fine, since it lives until the end of the full expression.
std::span<const std::byte> Bytes(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

// Stops at the first read that returns 0, which is the end of the file as well as a refused read.
// On a stream without read access it therefore returns an empty string and leaves the stream's
// error flag set.
std::string ReadAll(ce::StreamHandle s) {
  std::string out;
  std::byte buffer[7];  // small on purpose: reads cross the buffer's end
  while (std::size_t n = ce::ReadStream(s, buffer)) out.append(reinterpret_cast<const char*>(buffer), n);
  return out;
}

// Takes a fresh file through open, read, seek, write and close for each mode, so one row fixes
// both the access a mode gives and what it does to existing content.
TEST(StreamsTest, ModesOpenReadAndWriteAsTheRuntimeDoes) {
  struct Row {
    std::string mode;
    bool existing;
    std::uint32_t error;  // 0: the open succeeds
    std::string read;     // what a read from the start gives
    std::string after;    // the file after writing "XY" at the start
  };
  // Error 2 is a missing file that the mode may not create; 87 is a mode that does not parse. "rw"
  // is refused because after the first letter only '+', 'b' and 't' are accepted.
  const Row rows[] = {
      {"rb", true, 0, "hello", "hello"},   {"r", true, 0, "hello", "hello"},
      {"rt", true, 0, "hello", "hello"},   {"rb", false, 2, "", ""},
      {"wb", true, 0, "", "XY"},           {"w", false, 0, "", "XY"},
      {"ab", true, 0, "", "helloXY"},      {"a", false, 0, "", "XY"},
      {"r+b", true, 0, "hello", "XYllo"},  {"rb+", true, 0, "hello", "XYllo"},
      {"r+b", false, 2, "", ""},           {"w+b", true, 0, "", "XY"},
      {"a+b", true, 0, "hello", "helloXY"}, {"wt", true, 0, "", "XY"},
      {"", true, 87, "", ""},              {"x", true, 87, "", ""},
      {"rw", true, 87, "", ""},            {"rbx", true, 87, "", ""},
  };
  TempDevice device;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(testing::Message() << "row " << i << ": \"" << row.mode << "\"" << (row.existing ? " existing" : ""));
    // The result is ignored because the file may not exist. Without this step the file of the
    // previous row would still be there for the rows that need it missing.
    ce::DeleteFile(u"\\f.txt");
    if (row.existing) device.Build({{u"\\f.txt", "hello"}});
    ce::SetLastError(kSentinel);
    // The name is given in capitals although the file was built in lower case, so the open also
    // depends on names matching without regard to case.
    const ce::StreamHandle s = ce::OpenStream(u"\\F.TXT", row.mode);
    ASSERT_EQ(bool(s), row.error == 0);
    if (!s) {
      EXPECT_EQ(ce::GetLastError(), row.error);
      continue;
    }
    EXPECT_EQ(ReadAll(s), row.read);
    // The read just made is refused when the mode has neither 'r' nor '+', and a refused read sets
    // the error flag. For "wb" the flag is expected, for "w+b" it is not, although both read
    // nothing.
    EXPECT_EQ(ce::StreamHasError(s), row.mode.find_first_of("r+") == std::string::npos);
    // Needed for the update modes: reading "hello" left the position at 5, and writing there would
    // give "helloXY" instead of "XYllo". In append mode the write goes to the end regardless.
    ASSERT_TRUE(ce::SeekStream(s, 0, ce::SeekOrigin::Begin));
    const bool writable = row.mode[0] != 'r' || row.mode.find('+') != std::string::npos;
    EXPECT_EQ(ce::WriteStream(s, Bytes("XY")), writable ? 2u : 0u);
    // Closing succeeds even after a refused read or write: the error flag does not carry over into
    // the result of the close.
    EXPECT_TRUE(ce::CloseStream(s));
    EXPECT_EQ(device.ReadFile(u"\\f.txt"), row.after);
  }
}

TEST(StreamsTest, SeekTellAndTheEndOfTheFile) {
  TempDevice device;
  device.Build({{u"\\ten.bin", "0123456789"}});
  // Append mode moves only writes to the end; reading begins at 0, so the first four bytes read
  // are "0123".
  const ce::StreamHandle s = ce::OpenStream(u"\\ten.bin", "a+b");
  ASSERT_TRUE(s);
  std::byte buffer[16];
  EXPECT_EQ(ce::ReadStream(s, std::span(buffer, 4)), 4u);
  EXPECT_EQ(ce::TellStream(s), 4);
  EXPECT_FALSE(ce::StreamAtEnd(s));
  // Two before the end of ten bytes is position 8, which leaves two bytes for a 16-byte read. That
  // short read is what sets the end flag.
  ASSERT_TRUE(ce::SeekStream(s, -2, ce::SeekOrigin::End));
  EXPECT_EQ(ce::TellStream(s), 8);
  EXPECT_EQ(ce::ReadStream(s, buffer), 2u);  // reading past the end gives what there is
  EXPECT_TRUE(ce::StreamAtEnd(s));
  EXPECT_FALSE(ce::StreamHasError(s));
  ASSERT_TRUE(ce::SeekStream(s, 1, ce::SeekOrigin::Begin));
  EXPECT_FALSE(ce::StreamAtEnd(s));  // a seek clears the end
  // A target before the start is refused and leaves the position at 1, where the previous seek put
  // it.
  EXPECT_FALSE(ce::SeekStream(s, -5, ce::SeekOrigin::Begin));
  EXPECT_EQ(ce::TellStream(s), 1);
  EXPECT_EQ(ce::WriteStream(s, Bytes("ab")), 2u);  // appends, wherever the position was
  // The two bytes went to offset 10, so the position is now 12 and not 3, as it would be after a
  // write at position 1.
  EXPECT_EQ(ce::TellStream(s), 12);
  // Seeking past the end is allowed: 12 + 3 gives 15. The read there finds nothing and sets the
  // end flag, and the file does not grow, as its content after closing shows.
  ASSERT_TRUE(ce::SeekStream(s, 3, ce::SeekOrigin::Current));
  EXPECT_EQ(ce::ReadStream(s, buffer), 0u);
  EXPECT_TRUE(ce::StreamAtEnd(s));
  EXPECT_TRUE(ce::FlushStream(s));
  EXPECT_TRUE(ce::CloseStream(s));
  EXPECT_EQ(device.ReadFile(u"\\ten.bin"), "0123456789ab");

  ce::SetLastError(kSentinel);
  // Closing removed the handle from the table, so a second close, a tell and a read each fail by
  // lookup and give their own failure value: false, -1 and 0.
  EXPECT_FALSE(ce::CloseStream(s));
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_INVALID_HANDLE);
  EXPECT_EQ(ce::TellStream(s), -1);
  EXPECT_EQ(ce::ReadStream(s, buffer), 0u);
}

TEST(StreamsTest, CreateFileDispositions) {
  struct Row {
    const char* what;
    std::uint32_t disposition;
    bool existing;
    bool opens;
    std::uint32_t error;
    std::string after;  // after writing "XY"
  };
  // 183 comes with a successful open over an existing file, while 80, 2 and 87 come with no
  // handle. Opening without truncation writes over the first two bytes only, so "hello" becomes
  // "XYllo".
  const Row rows[] = {
      {"create new over a file", ce::CREATE_NEW, true, false, 80, "hello"},
      {"create new", ce::CREATE_NEW, false, true, kSentinel, "XY"},
      {"create always over a file", ce::CREATE_ALWAYS, true, true, 183, "XY"},
      {"create always", ce::CREATE_ALWAYS, false, true, 0, "XY"},
      {"open existing", ce::OPEN_EXISTING, true, true, 0, "XYllo"},
      {"open a missing file", ce::OPEN_EXISTING, false, false, 2, ""},
      {"open always a file", ce::OPEN_ALWAYS, true, true, 183, "XYllo"},
      {"open always", ce::OPEN_ALWAYS, false, true, 0, "XY"},
      {"truncate existing", ce::TRUNCATE_EXISTING, true, true, 0, "XY"},
      {"truncate a missing file", ce::TRUNCATE_EXISTING, false, false, 2, ""},
      {"unknown disposition", 9, true, false, 87, "hello"},
  };
  TempDevice device;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ce::DeleteFile(u"\\f.txt");
    if (row.existing) device.Build({{u"\\f.txt", "hello"}});
    ce::SetLastError(kSentinel);
    const ce::FileHandle f = ce::CreateFile(u"\\f.txt", ce::GENERIC_READ | ce::GENERIC_WRITE, row.disposition, 0);
    ASSERT_EQ(bool(f), row.opens);
    if (row.error != kSentinel) {
      EXPECT_EQ(ce::GetLastError(), row.error);
    }
    if (f) {
      std::size_t written = 0;
      EXPECT_TRUE(ce::WriteFile(f, Bytes("XY"), &written));
      EXPECT_EQ(written, 2u);
      EXPECT_TRUE(ce::CloseHandle(f));
    }
    // Skipped for the rows where a missing file was not created, since there is no file to read
    // then.
    if (row.existing || row.opens) {
      EXPECT_EQ(device.ReadFile(u"\\f.txt"), row.after);
    }
  }
}

// A file made through a handle gets its creation time once: when it was made,
// or the one set through the handle or its name while open; never its write
// time, and never on another file that took its name while it was open.
TEST(StreamsTest, ANewFileKeepsTheCreationTimeItWasMadeOrGiven) {
  TempDevice device;
  // The two times differ so that a write time stored as the creation time, or the reverse, cannot
  // pass unnoticed.
  const ce::FileTime written = ce::FileTime::FromTicks(126'000'000'000'000'000ull);
  const ce::FileTime given = ce::FileTime::FromTicks(127'000'000'000'000'000ull);
  // Returns the handle still open, so the caller decides when it closes. With a null creation the
  // time of making is still pending and is stored at closing; with a given one SetFileTime drops
  // the pending time, and closing stores none.
  auto make = [&](std::u16string_view path, const ce::FileTime* creation) {
    const ce::FileHandle f = ce::CreateFile(path, ce::GENERIC_WRITE, ce::CREATE_NEW, 0);
    EXPECT_TRUE(f);
    std::size_t n = 0;
    EXPECT_TRUE(ce::WriteFile(f, Bytes("data"), &n));
    EXPECT_TRUE(ce::SetFileTime(f, creation, nullptr, &written));
    return f;
  };
  auto creationOf = [](std::u16string_view path) {
    ce::FileTime creation;
    EXPECT_TRUE(ce::GetFileTime(path, &creation, nullptr, nullptr));
    return creation.Ticks();
  };
  // Host time converted to device time, so that it can be compared with the ticks read back from a
  // file.
  auto now = [] { return ce::host::DeviceTimeOf(ce::host::HostNow()).Ticks(); };

  const std::uint64_t before = now();
  EXPECT_TRUE(ce::CloseHandle(make(u"\\stamped.txt", nullptr)));
  EXPECT_TRUE(ce::CloseHandle(make(u"\\given.txt", &given)));
  // The order of these four steps matters. The file is renamed while open, then another file takes
  // its old name and is closed, and only then is the first handle closed. Its pending creation
  // time must reach "moved.txt" and leave the new "first.txt" with the time it was given.
  const ce::FileHandle moved = make(u"\\first.txt", nullptr);
  ASSERT_TRUE(ce::MoveFile(u"\\first.txt", u"\\moved.txt"));
  EXPECT_TRUE(ce::CloseHandle(make(u"\\first.txt", &given)));
  EXPECT_TRUE(ce::CloseHandle(moved));
  const ce::FileHandle setByPath = make(u"\\by path.txt", nullptr);
  // Sets the time by name while the handle still holds a pending one. Closing afterwards must not
  // replace it.
  EXPECT_TRUE(ce::SetFileTime(u"\\by path.txt", &given, nullptr, nullptr));
  EXPECT_TRUE(ce::CloseHandle(setByPath));
  const std::uint64_t after = now();

  // The exact moment of making is not known here, so these times need only lie between the two
  // clock readings around the whole sequence.
  for (const char16_t* path : {u"\\stamped.txt", u"\\moved.txt"}) {
    SCOPED_TRACE(ce::ToUtf8(path));
    EXPECT_GE(creationOf(path), before);
    EXPECT_LE(creationOf(path), after);
  }
  EXPECT_EQ(creationOf(u"\\given.txt"), given.Ticks());
  EXPECT_EQ(creationOf(u"\\first.txt"), given.Ticks());
  EXPECT_EQ(creationOf(u"\\by path.txt"), given.Ticks());
}

TEST(StreamsTest, FileHandlesReadSizeAndTruncate) {
  TempDevice device;
  // The read-only attribute does not bind the handle that creates the file, because it is checked
  // only for a file that exists at opening. The writes, the cut and the time change below rely on
  // this.
  const ce::FileHandle f = ce::CreateFile(u"\\h.bin", ce::GENERIC_READ | ce::GENERIC_WRITE, ce::CREATE_NEW,
                                          ce::FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(f);
  std::size_t n = 0;
  ASSERT_TRUE(ce::WriteFile(f, Bytes("abcdef"), &n));
  EXPECT_EQ(ce::GetFileSize(f), 6);
  std::int64_t pos = 0;
  ASSERT_TRUE(ce::SetFilePointer(f, 2, ce::SeekOrigin::Begin, &pos));
  EXPECT_EQ(pos, 2);
  std::byte buffer[8];
  // Four of the six bytes remain after position 2. A read shorter than its buffer still succeeds
  // when it stopped at the end of the file.
  ASSERT_TRUE(ce::ReadFile(f, buffer, &n));
  EXPECT_EQ(n, 4u);
  ASSERT_TRUE(ce::ReadFile(f, buffer, &n));  // at the end: success, nothing read
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(ce::SetFilePointer(f, 3, ce::SeekOrigin::Begin, nullptr));
  // The cut is made at the current position, so the seek to 3 decides the new size and leaves
  // "abc".
  ASSERT_TRUE(ce::SetEndOfFile(f));
  EXPECT_EQ(ce::GetFileSize(f), 3);
  const ce::FileTime t = ce::FileTime::FromTicks(126'000'000'000'000'000ull);
  EXPECT_TRUE(ce::SetFileTime(f, &t, nullptr, &t));
  EXPECT_TRUE(ce::FlushFileBuffers(f));
  EXPECT_TRUE(ce::CloseHandle(f));
  ce::FileTime c, w;
  ASSERT_TRUE(ce::GetFileTime(u"\\h.bin", &c, nullptr, &w));
  EXPECT_EQ(c, t);
  EXPECT_EQ(w, t);
  // Created read-only: it stays readable and refuses writers.
  EXPECT_EQ(device.ReadFile(u"\\h.bin"), "abc");
  EXPECT_EQ(ce::GetFileAttributes(u"\\h.bin"), ce::FILE_ATTRIBUTE_READONLY);
  ce::SetLastError(kSentinel);
  EXPECT_FALSE(ce::CreateFile(u"\\h.bin", ce::GENERIC_WRITE, ce::OPEN_EXISTING, 0));
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ce::CreateFile(u"\\h.bin", ce::GENERIC_READ, ce::CREATE_ALWAYS, 0));  // replacing it writes too
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_ACCESS_DENIED);
  EXPECT_EQ(device.ReadFile(u"\\h.bin"), "abc");

  // Reading access may create a file, but not write to it.
  const ce::FileHandle r = ce::CreateFile(u"\\r.bin", ce::GENERIC_READ, ce::OPEN_ALWAYS, 0);
  ASSERT_TRUE(r);
  EXPECT_FALSE(ce::WriteFile(r, Bytes("x"), &n));
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(ce::CloseHandle(r));
  EXPECT_EQ(device.ReadFile(u"\\r.bin"), "");
  // Truncating needs write access in the request. This is checked before the path is looked at, so
  // the error is 87 and not the one for a refused file.
  EXPECT_FALSE(ce::CreateFile(u"\\r.bin", ce::GENERIC_READ, ce::TRUNCATE_EXISTING, 0));
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_INVALID_PARAMETER);
}

TEST(StreamsTest, RomReadOnlyAndFoldersRefuseWriters) {
  TempDevice device;
  // The last field places the file in ROM; it is found under the "rom" folder of the device's root
  // further down.
  device.Build({{u"\\Windows\\rom.txt", "rom", 0, true},
                {u"\\ro.txt", "ro", ce::FILE_ATTRIBUTE_READONLY},
                {u"\\Folder\\", ""}});
  struct Row {
    std::u16string path;
    std::string mode;
    std::uint32_t error;
  };
  // Appending to a ROM file fails although the mode may create, because only create and truncate
  // together count as replacing it. A missing parent folder gives 3, whatever the mode.
  const Row rows[] = {
      {u"\\Windows\\rom.txt", "r+b", 5}, {u"\\Windows\\rom.txt", "ab", 5}, {u"\\ro.txt", "wb", 5},
      {u"\\ro.txt", "ab", 5},            {u"\\ro.txt", "r+b", 5},          {u"\\Folder", "rb", 5},
      {u"\\Storage Card", "rb", 5},      {u"\\", "rb", 5},                 {u"\\No\\new.txt", "wb", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ce::ToUtf8(row.path) + " " + row.mode);
    ce::SetLastError(kSentinel);
    EXPECT_FALSE(ce::OpenStream(row.path, row.mode));
    EXPECT_EQ(ce::GetLastError(), row.error);
  }
  EXPECT_EQ(device.ReadFile(u"\\windows\\ROM.TXT"), "rom");
  EXPECT_EQ(device.ReadFile(u"\\ro.txt"), "ro");
  // Replacing a ROM file writes a RAM file that hides it; the ROM stays as it was.
  const ce::StreamHandle s = ce::OpenStream(u"\\WINDOWS\\rom.txt", "wb");
  ASSERT_TRUE(s);
  ce::WriteStream(s, Bytes("ram"));
  ce::CloseStream(s);
  EXPECT_EQ(device.ReadFile(u"\\Windows\\rom.txt"), "ram");
  EXPECT_EQ(ce::GetFileAttributes(u"\\Windows\\rom.txt"), ce::FILE_ATTRIBUTE_ARCHIVE);
  // Read straight from the host folder, since a read through the device would find the RAM file
  // that hides this one.
  std::ifstream rom(device.root() / "rom" / "Windows" / "rom.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(rom), {}), "rom");
  // Deleting removes only the RAM file, which brings the ROM file of the same name back into view.
  ASSERT_TRUE(ce::DeleteFile(u"\\Windows\\rom.txt"));
  EXPECT_EQ(device.ReadFile(u"\\Windows\\rom.txt"), "rom");
}

TEST(StreamsTest, AFullCardTakesWhatFitsAndReportsTheRest) {
  ce::host::DeviceConfig config = uvo::test::TestDeviceConfig();
  // The old file takes 600 of the 1000 bytes, so 400 are left: the first 300 fit, the next 300 get
  // only 100, and after that not even one byte goes in.
  config.cards = {{u"Storage Card", 1000}};
  TempDevice device(config);
  device.Build({{u"\\Storage Card\\old.bin", std::string(600, 'o')}});
  const ce::StreamHandle s = ce::OpenStream(u"\\Storage Card\\new.bin", "wb");
  ASSERT_TRUE(s);
  EXPECT_EQ(ce::WriteStream(s, Bytes(std::string(300, 'a'))), 300u);
  ce::SetLastError(kSentinel);
  EXPECT_EQ(ce::WriteStream(s, Bytes(std::string(300, 'b'))), 100u);
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_DISK_FULL);
  EXPECT_TRUE(ce::StreamHasError(s));
  EXPECT_EQ(ce::WriteStream(s, Bytes("c")), 0u);
  // Overwriting bytes already on the card needs no room.
  ASSERT_TRUE(ce::SeekStream(s, 0, ce::SeekOrigin::Begin));
  // The write lies inside the 400 bytes the file already has, so it grows by 0 and asks the volume
  // for nothing. The error flag set earlier does not stop it.
  EXPECT_EQ(ce::WriteStream(s, Bytes("zz")), 2u);
  ce::CloseStream(s);
  EXPECT_EQ(device.ReadFile(u"\\Storage Card\\new.bin"), "zz" + std::string(298, 'a') + std::string(100, 'b'));
  // Starts at 1 so that the 0 expected below can only come from the call.
  std::uint64_t free = 1;
  ASSERT_TRUE(ce::GetDiskFreeSpaceEx(u"\\Storage Card", &free, nullptr, nullptr));
  EXPECT_EQ(free, 0u);
  // The RAM file system has no capacity set and takes the rest.
  const ce::StreamHandle ram = ce::OpenStream(u"\\new.bin", "wb");
  EXPECT_EQ(ce::WriteStream(ram, Bytes(std::string(2000, 'r'))), 2000u);
  ce::CloseStream(ram);
}

// Files written at the same time take from one room: together they never pass
// the volume's size. Room freed by deleting files, through the device or behind
// its back, is found again.
TEST(StreamsTest, FilesShareTheirVolumesRoomAndFindRoomFreedAnyWay) {
  ce::host::DeviceConfig config = uvo::test::TestDeviceConfig();
  config.ramCapacityBytes = 1000;
  TempDevice device(config);
  const ce::StreamHandle a = ce::OpenStream(u"\\a.bin", "wb");
  const ce::StreamHandle b = ce::OpenStream(u"\\b.bin", "wb");
  ASSERT_TRUE(a && b);
  // Both files are open and empty at first. The room is taken as bytes are written, so 600 for one
  // leaves 400 of the 1000 for the other.
  EXPECT_EQ(ce::WriteStream(a, Bytes(std::string(600, 'a'))), 600u);
  EXPECT_EQ(ce::WriteStream(b, Bytes(std::string(600, 'b'))), 400u);
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_DISK_FULL);
  ce::CloseStream(a);
  ce::CloseStream(b);
  const ce::FileHandle shortened = ce::CreateFile(u"\\b.bin", ce::GENERIC_WRITE, ce::OPEN_EXISTING, 0);
  // Cutting 400 bytes to 100 gives 300 back, and growing to 400 again takes exactly those.
  // Position 401 needs one byte more than the full volume has, so the size stays as it was.
  ASSERT_TRUE(ce::SetFilePointer(shortened, 100, ce::SeekOrigin::Begin, nullptr));
  ASSERT_TRUE(ce::SetEndOfFile(shortened));
  ASSERT_TRUE(ce::SetFilePointer(shortened, 400, ce::SeekOrigin::Begin, nullptr));
  EXPECT_TRUE(ce::SetEndOfFile(shortened)) << "the room it gave back";
  ASSERT_TRUE(ce::SetFilePointer(shortened, 401, ce::SeekOrigin::Begin, nullptr));
  EXPECT_FALSE(ce::SetEndOfFile(shortened));
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_DISK_FULL);
  ce::CloseHandle(shortened);

  // Frees 600 bytes while "b.bin" keeps its 400, so 600 of the 700 bytes fit.
  ASSERT_TRUE(ce::DeleteFile(u"\\a.bin"));
  const ce::StreamHandle c = ce::OpenStream(u"\\c.bin", "wb");
  EXPECT_EQ(ce::WriteStream(c, Bytes(std::string(700, 'c'))), 600u);
  ce::CloseStream(c);
  // Removed on the host directly, so no device call reports the freed room. The next write must
  // still find the 600 bytes.
  std::filesystem::remove(device.root() / "fs" / "c.bin");
  const ce::StreamHandle d = ce::OpenStream(u"\\d.bin", "wb");
  EXPECT_EQ(ce::WriteStream(d, Bytes(std::string(700, 'd'))), 600u);
  ce::CloseStream(d);
}

// A host whose Nth write writes half and whose next write fails, as a card
// pulled out mid-write does; fsync and rename fail on request.
struct FailingHost {
  // Number of whole writes still let through. At 0 the next write is halved, and below 0 writes
  // fail until Ops sets the counter again.
  static inline int writesLeft = 0;
  static inline bool failSync = false;
  static inline bool failRename = false;
  static ssize_t Write(int fd, const void* data, std::size_t size) {
    if (writesLeft < 0) {
      errno = EIO;
      return -1;
    }
    if (writesLeft-- == 0) {
      writesLeft = -1;
      // A short count is not an error in itself; the caller learns of the failure only when it
      // tries to write the rest. Eight bytes become four here.
      return ce::host::RealHostFileOps().write(fd, data, size / 2);
    }
    return ce::host::RealHostFileOps().write(fd, data, size);
  }
  static int Fsync(int fd) {
    if (!failSync) return ce::host::RealHostFileOps().fsync(fd);
    errno = EIO;
    return -1;
  }
  static int Rename(const char* from, const char* to) {
    if (!failRename) return ce::host::RealHostFileOps().rename(from, to);
    errno = EIO;
    return -1;
  }
  // Sets the shared counters and flags anew and starts from the real operations, so whatever is
  // not replaced still reaches the host.
  static ce::host::HostFileOps Ops(int okWrites, bool sync, bool rename) {
    writesLeft = okWrites;
    failSync = sync;
    failRename = rename;
    ce::host::HostFileOps ops = ce::host::RealHostFileOps();
    ops.write = Write;
    ops.fsync = Fsync;
    ops.rename = Rename;
    return ops;
  }
};

TEST(StreamsTest, HostFailuresAreReportedNotSwallowed) {
  TempDevice device;
  device.Build({{u"\\keep.txt", "original"}, {u"\\src.txt", "new content"}});
  {
    // Two whole writes pass, the third is halved and later ones fail; fsync fails from the start.
    ce::host::ScopedHostFileOps failing(FailingHost::Ops(2, true, false));
    const ce::StreamHandle s = ce::OpenStream(u"\\out.bin", "wb");
    ASSERT_TRUE(s);
    EXPECT_EQ(ce::WriteStream(s, Bytes("1111")), 4u);
    EXPECT_EQ(ce::WriteStream(s, Bytes("2222")), 4u);
    ce::SetLastError(kSentinel);
    EXPECT_EQ(ce::WriteStream(s, Bytes("33334444")), 4u);  // half, then the failure
    EXPECT_EQ(ce::GetLastError(), ce::ERROR_WRITE_FAULT);
    EXPECT_TRUE(ce::StreamHasError(s));
    EXPECT_FALSE(ce::FlushStream(s));
    ce::CloseStream(s);
    // The write counter is still below 0, so the copy cannot write its content. The target must
    // keep what it had, which is checked once the real host is back.
    EXPECT_FALSE(ce::CopyFile(u"\\src.txt", u"\\keep.txt", false));
  }
  EXPECT_EQ(device.ReadFile(u"\\out.bin"), "111122223333");
  {
    // A hundred writes are more than these small files need, so what fails here is the rename.
    ce::host::ScopedHostFileOps failing(FailingHost::Ops(100, false, true));
    EXPECT_FALSE(ce::CopyFile(u"\\src.txt", u"\\keep.txt", false));
    EXPECT_FALSE(ce::MoveFile(u"\\src.txt", u"\\moved.txt"));
  }
  EXPECT_EQ(device.ReadFile(u"\\keep.txt"), "original");
  std::vector<std::u16string> paths;  // no half-made copies left behind
  for (const uvo::test::TreeEntry& e : uvo::test::ReadTree(u"\\")) paths.push_back(e.path);
  // The comparison is by order as well as content, so a leftover file under any name would show.
  EXPECT_EQ(paths, (std::vector<std::u16string>{u"\\keep.txt", u"\\out.bin", u"\\src.txt", u"\\Storage Card\\"}));
  EXPECT_TRUE(ce::CopyFile(u"\\src.txt", u"\\keep.txt", false));
  EXPECT_EQ(device.ReadFile(u"\\keep.txt"), "new content");
}

// Host reads that fail with EIO once the first `readsLeft` have gone through.
struct FailingReads {
  static inline int readsLeft = 0;
  static ssize_t Read(int fd, void* data, std::size_t size) {
    // Passing on at most four bytes keeps the 11-byte source from being read in one go, so that a
    // failure can fall in the middle of it. The counter may run below 0, where reads go on
    // failing.
    if (readsLeft-- > 0) return ce::host::RealHostFileOps().read(fd, data, std::min<std::size_t>(size, 4));
    errno = EIO;
    return -1;
  }
  static ce::host::HostFileOps Ops(int okReads) {
    readsLeft = okReads;
    ce::host::HostFileOps ops = ce::host::RealHostFileOps();
    ops.read = Read;
    return ops;
  }
};

TEST(StreamsTest, HostReadFailuresAreReportedNotTakenForTheEnd) {
  TempDevice device;
  device.Build({{u"\\keep.txt", "original"}, {u"\\src.txt", "new content"}});
  {
    // One read passes and brings four bytes; the loop then asks for more, and that second read
    // fails.
    ce::host::ScopedHostFileOps failing(FailingReads::Ops(1));
    const ce::StreamHandle s = ce::OpenStream(u"\\src.txt", "rb");
    ASSERT_TRUE(s);
    std::array<std::byte, 32> buffer{};
    ce::SetLastError(kSentinel);
    EXPECT_EQ(ce::ReadStream(s, buffer), 4u);  // what came before the failure
    EXPECT_EQ(ce::GetLastError(), ce::ERROR_READ_FAULT);
    EXPECT_TRUE(ce::StreamHasError(s));
    // Only a host read that returns 0 marks the end, so a caller can tell a broken file from a
    // finished one.
    EXPECT_FALSE(ce::StreamAtEnd(s));
    ce::CloseStream(s);
    // Makes the first read of the copy fail. Taking that for an empty source would replace the
    // target with nothing.
    FailingReads::readsLeft = 0;
    EXPECT_FALSE(ce::CopyFile(u"\\src.txt", u"\\keep.txt", false));
  }
  EXPECT_EQ(device.ReadFile(u"\\keep.txt"), "original");
}

}  // namespace
