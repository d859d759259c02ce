/*
 * Runs the device file calls against a temporary device kept in a real host folder, and checks
 * results, last errors and what is left afterwards. A test builds a tree with TempDevice, calls
 * the ce functions on device paths, then reads back through List, ReadTree or ReadFile. Several
 * tests go around those calls to play another program, writing host files and attributes under
 * device.root() or rows of the processes table. Others put their own HostFileOps table in force to
 * count, record or fail host calls. The last error outlives a call, so many checks first set it to
 * kSentinel.
 */
#include "platform/kernel/files_host.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/file_objects.h"
#include "platform/kernel/host_file_ops.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/streams.h"
#include "tests/support/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using uvo::test::ReadTree;
using uvo::test::TempDevice;
using uvo::test::TreeEntry;

// Put into the last error before a call: if it is still there afterwards the call set nothing, and
// any other value came from that call.
constexpr std::uint32_t kSentinel = 0xDEADBEEF;
// The attributes the ROM files here have in common. Listings add ROMMODULE for shell.exe and
// ROMSTATICREF for the font, so the expectations combine those with this value.
constexpr std::uint32_t kRomFile = ce::FILE_ATTRIBUTE_INROM | ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_SYSTEM;

// The part of a find result that can be written down as a fixed expectation; times and object
// identifiers are left out, and List checks the identifier itself.
struct Listed {
  std::string name;
  std::uint32_t attributes;
  std::uint64_t size;
  friend bool operator==(const Listed&, const Listed&) = default;
  // Used by the test framework when a comparison fails. Attributes print in hex because they are
  // bit sets; the stream is put back to decimal so that the size reads normally.
  friend std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << "{" << l.name << ", 0x" << std::hex << l.attributes << std::dec << ", " << l.size << "}";
  }
};

// Collects what one find pattern yields, in the order the find calls return it, so comparing the
// vectors also tests the sorting. A pattern that finds nothing gives an empty vector, whatever the
// error was; tests that care about the error call FindFirstFile themselves.
std::vector<Listed> List(std::u16string_view pattern) {
  std::vector<Listed> out;
  ce::FindData d;
  const ce::FindHandle h = ce::FindFirstFile(pattern, d);
  if (!h) return out;
  // FindFirstFile has already filled d with the first entry, so the entry is stored before
  // FindNextFile is asked for another.
  do {
    EXPECT_NE(d.objectId, 0u);
    out.push_back({ce::ToUtf8(d.name), d.attributes, d.size});
  } while (ce::FindNextFile(h, d));
  // Must be read before FindClose, which could change the last error. Any other value would mean
  // the listing broke off rather than ran out.
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_NO_MORE_FILES);
  EXPECT_TRUE(ce::FindClose(h));
  return out;
}

TEST(FilesTest, ListingMergesRamRomAndCardsWithTheirAttributes) {
  TempDevice device;
  // The fields are path, content, attributes and whether the file is in ROM; a path ending in a
  // backslash makes a folder.
  device.Build({
      {u"\\My Documents\\notes.txt", "ram"},
      {u"\\Windows\\shell.exe", "rom module", 0, true},
      {u"\\Windows\\tahoma.ttf", "rom font", 0, true},
      {u"\\Windows\\Startup\\", ""},
      {u"\\Windows\\ceconfig.h", "rom file", 0, true},
      {u"\\readme", "no dot"},
  });
  ASSERT_TRUE(ce::CopyFile(u"\\My Documents\\notes.txt", u"\\windows\\CECONFIG.H", false));  // shadows the ROM file

  // The order ignores case: readme stands between My Documents and Storage Card, where a byte
  // order would put it last. It has no dot and still matches *.*, and 0x110 is the directory bit
  // 0x10 with the temporary bit 0x100.
  EXPECT_EQ(List(u"\\*.*"), (std::vector<Listed>{{"My Documents", 0x10, 0},
                                                 {"readme", 0x20, 6},
                                                 {"Storage Card", 0x110, 0},
                                                 {"Windows", 0x10, 0}}));
  // The RAM copy and the ROM file merge into one entry. It is listed as ceconfig.h although the
  // copy was made to CECONFIG.H, but the attributes 0x20 and the size 3 are those of the RAM
  // content "ram".
  EXPECT_EQ(List(u"\\Windows\\*.*"),
            (std::vector<Listed>{{"ceconfig.h", 0x20, 3},
                                 {"shell.exe", kRomFile | ce::FILE_ATTRIBUTE_ROMMODULE, 10},
                                 {"Startup", 0x10, 0},
                                 {"tahoma.ttf", kRomFile | ce::FILE_ATTRIBUTE_ROMSTATICREF, 8}}));
  EXPECT_EQ(List(u"\\WINDOWS\\*.EXE"), (std::vector<Listed>{{"shell.exe", kRomFile | 0x2000, 10}}));
  // Five question marks take a five-letter base name: shell fits, while Startup with 7 letters,
  // tahoma with 6 and ceconfig with 8 do not.
  EXPECT_EQ(List(u"\\windows\\?????.*"), (std::vector<Listed>{{"shell.exe", kRomFile | 0x2000, 10}}));
  EXPECT_EQ(List(u"readme"), (std::vector<Listed>{{"readme", 0x20, 6}}));
  // A pattern without wildcards finds the folder itself and does not list its content.
  EXPECT_EQ(List(u"\\Storage Card"), (std::vector<Listed>{{"Storage Card", 0x110, 0}}));
  // ROM-only folders list as plain folders, and their files are seen at their paths.
  EXPECT_EQ(ce::GetFileAttributes(u"\\windows\\shell.EXE"), kRomFile | 0x2000);
  EXPECT_EQ(device.ReadFile(u"\\Windows\\ceconfig.h"), "ram");

  struct Miss {
    std::u16string pattern;
    std::uint32_t error;
  };
  // 18 means the folder exists but nothing in it matches, and 3 that the folder is missing. 123 is
  // for a character that no name may hold, or a wildcard in a folder part of the path. 267 is for
  // a parent that is a file.
  const Miss misses[] = {{u"\\Windows\\*.doc", 18}, {u"\\Nowhere\\*.*", 3}, {u"\\Windows\\sh<*", 123},
                         {u"\\Win*\\*.*", 123}, {u"\\readme\\*.*", 267}};
  for (const Miss& m : misses) {
    SCOPED_TRACE(ce::ToUtf8(m.pattern));
    ce::FindData d;
    ce::SetLastError(kSentinel);
    EXPECT_FALSE(ce::FindFirstFile(m.pattern, d));
    EXPECT_EQ(ce::GetLastError(), m.error);
  }
}

// Runs a table of calls on one device, checking result and last error after each, then compares
// the whole tree. The final comparison also catches a refused call that changed something on its
// way.
TEST(FilesTest, CopyMoveDeleteFollowTheDeviceRules) {
  TempDevice device;
  device.Build({
      {u"\\a.txt", "a"},
      {u"\\b.txt", "b"},
      {u"\\locked.txt", "locked", ce::FILE_ATTRIBUTE_READONLY},
      {u"\\Folder\\inner.txt", "inner"},
      {u"\\Empty\\", ""},
      {u"\\Windows\\rom.dll", "rom", 0, true},
  });
  struct Row {
    const char* what;
    std::function<bool()> call;
    bool ok;
    std::uint32_t error;  // kSentinel: the call leaves the last error alone
  };
  // The order matters, because the rows share one device. The refused calls come first and need
  // the tree as it was built; the successful ones follow and change it. For example, b.txt is
  // replaced with the content of a.txt before a.txt is renamed to A.TXT, so a row that reads a.txt
  // in between sees the old name.
  const Row rows[] = {
      {"copy onto a taken name", [] { return ce::CopyFile(u"\\a.txt", u"\\B.TXT", true); }, false, 80},
      {"copy from a missing file", [] { return ce::CopyFile(u"\\none.txt", u"\\c.txt", false); }, false, 2},
      {"copy into a missing folder", [] { return ce::CopyFile(u"\\a.txt", u"\\No\\c.txt", false); }, false, 3},
      {"copy onto itself", [] { return ce::CopyFile(u"\\a.txt", u"\\A.txt", false); }, false, 32},
      {"copy onto a read-only file", [] { return ce::CopyFile(u"\\a.txt", u"\\locked.txt", false); }, false, 5},
      {"copy a folder", [] { return ce::CopyFile(u"\\Folder", u"\\F2", false); }, false, 5},
      {"move onto a taken name", [] { return ce::MoveFile(u"\\a.txt", u"\\b.txt"); }, false, 183},
      {"move a ROM file", [] { return ce::MoveFile(u"\\Windows\\rom.dll", u"\\r.dll"); }, false, 5},
      {"move a read-only file", [] { return ce::MoveFile(u"\\locked.txt", u"\\l2.txt"); }, false, 5},
      {"move a folder into itself", [] { return ce::MoveFile(u"\\Folder", u"\\Folder\\Sub"); }, false, 5},
      {"move the card folder", [] { return ce::MoveFile(u"\\Storage Card", u"\\Card2"); }, false, 5},
      {"move a missing file", [] { return ce::MoveFile(u"\\none.txt", u"\\n2.txt"); }, false, 2},
      {"delete a ROM file", [] { return ce::DeleteFile(u"\\windows\\ROM.DLL"); }, false, 5},
      {"delete a read-only file", [] { return ce::DeleteFile(u"\\locked.txt"); }, false, 5},
      {"delete a folder", [] { return ce::DeleteFile(u"\\Empty"); }, false, 5},
      {"delete a missing file", [] { return ce::DeleteFile(u"\\none.txt"); }, false, 2},
      {"delete in a missing folder", [] { return ce::DeleteFile(u"\\No\\none.txt"); }, false, 3},
      {"create an existing folder", [] { return ce::CreateDirectory(u"\\folder"); }, false, 183},
      {"create in a missing folder", [] { return ce::CreateDirectory(u"\\No\\Sub"); }, false, 3},
      {"remove a folder that holds files", [] { return ce::RemoveDirectory(u"\\Folder"); }, false, 145},
      {"remove the card folder", [] { return ce::RemoveDirectory(u"\\Storage Card"); }, false, 5},
      {"remove the ROM's folder", [] { return ce::RemoveDirectory(u"\\Windows"); }, false, 5},
      {"remove a missing folder", [] { return ce::RemoveDirectory(u"\\Nothing"); }, false, 2},
      {"copy, replacing", [] { return ce::CopyFile(u"\\a.txt", u"\\B.txt", false); }, true, kSentinel},
      {"copy a ROM file out", [] { return ce::CopyFile(u"\\Windows\\rom.dll", u"\\rom copy.dll", true); }, true,
       kSentinel},
      {"rename changing only the case", [] { return ce::MoveFile(u"\\a.txt", u"\\A.TXT"); }, true, kSentinel},
      {"move a folder", [] { return ce::MoveFile(u"\\Folder", u"\\Storage Card\\Moved"); }, true, kSentinel},
      {"remove an empty folder", [] { return ce::RemoveDirectory(u"\\EMPTY"); }, true, kSentinel},
      {"create a folder in a ROM folder", [] { return ce::CreateDirectory(u"\\Windows\\New"); }, true, kSentinel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Set again for each row, since a refused row leaves its own error behind and the successful
    // rows expect to find the sentinel untouched.
    ce::SetLastError(kSentinel);
    EXPECT_EQ(row.call(), row.ok);
    EXPECT_EQ(ce::GetLastError(), row.error);
  }
  const std::uint32_t dir = ce::FILE_ATTRIBUTE_DIRECTORY;
  // What the successful rows add up to: b.txt holds "a" and kept its own spelling though the copy
  // named B.txt, Empty is gone, and Folder is now Moved on the card with its file. The copy taken
  // out of ROM is an ordinary file, without the ROM attributes that rom.dll still has.
  EXPECT_EQ(ReadTree(u"\\"), (std::vector<TreeEntry>{
                                 {u"\\A.TXT", "a"},
                                 {u"\\b.txt", "a"},
                                 {u"\\locked.txt", "locked", ce::FILE_ATTRIBUTE_READONLY},
                                 {u"\\rom copy.dll", "rom"},
                                 {u"\\Storage Card\\", "", dir | ce::FILE_ATTRIBUTE_TEMPORARY},
                                 {u"\\Storage Card\\Moved\\", "", dir},
                                 {u"\\Storage Card\\Moved\\inner.txt", "inner"},
                                 {u"\\Windows\\", "", dir},
                                 {u"\\Windows\\New\\", "", dir},
                                 {u"\\Windows\\rom.dll", "rom", kRomFile | ce::FILE_ATTRIBUTE_ROMMODULE, true},
                             }));
}

// An object identifier belongs to the file and not to its path: a rename in the same folder keeps
// it, a copy gets a different one.
TEST(FilesTest, ObjectIdentifiersStayWithTheObject) {
  TempDevice device;
  device.Build({{u"\\My Documents\\a.txt", "a"}});
  ce::FindData before, after, copy, folder;
  // Taken before the move, because the old path names nothing afterwards.
  ASSERT_TRUE(ce::GetFileInformation(u"\\My Documents\\a.txt", before));
  ASSERT_TRUE(ce::MoveFile(u"\\My Documents\\a.txt", u"\\My Documents\\renamed.txt"));
  ASSERT_TRUE(ce::GetFileInformation(u"\\my documents\\RENAMED.txt", after));
  ASSERT_TRUE(ce::CopyFile(u"\\My Documents\\renamed.txt", u"\\copy.txt", true));
  ASSERT_TRUE(ce::GetFileInformation(u"\\copy.txt", copy));
  ASSERT_TRUE(ce::GetFileInformation(u"\\My Documents", folder));
  EXPECT_EQ(before.objectId, after.objectId);
  EXPECT_EQ(ce::ToUtf8(after.name), "renamed.txt");
  EXPECT_NE(copy.objectId, after.objectId);
  EXPECT_NE(folder.objectId, after.objectId);
  EXPECT_EQ(copy.lastWriteTime, after.lastWriteTime);  // a copy keeps the time of its content
}

// Attributes and times that are set must read back the same, through a path in any letter case,
// and must be refused for ROM files and the card folder.
TEST(FilesTest, AttributesAndTimesRoundTrip) {
  TempDevice device;
  device.Build({{u"\\f.txt", "x"}, {u"\\Folder\\", ""}, {u"\\Windows\\rom.txt", "r", 0, true}});
  EXPECT_EQ(ce::GetFileAttributes(u"\\f.txt"), ce::FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(ce::GetFileAttributes(u"\\Folder"), ce::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(ce::GetFileAttributes(u"\\"), ce::FILE_ATTRIBUTE_DIRECTORY);
  // Both values are bit combinations, and the first lacks the archive bit that a new file starts
  // with. Reading back exactly a therefore shows that setting replaces the old bits instead of
  // adding to them.
  const std::uint32_t settable[] = {ce::FILE_ATTRIBUTE_HIDDEN | ce::FILE_ATTRIBUTE_SYSTEM,
                                    ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_ARCHIVE};
  for (std::uint32_t a : settable) {
    SCOPED_TRACE(a);
    ASSERT_TRUE(ce::SetFileAttributes(u"\\F.TXT", a));
    EXPECT_EQ(ce::GetFileAttributes(u"\\f.txt"), a);
  }
  // NORMAL has to read back as NORMAL and not fall back to ARCHIVE, which is what a file reports
  // when nothing was ever set on it.
  ASSERT_TRUE(ce::SetFileAttributes(u"\\f.txt", ce::FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(ce::GetFileAttributes(u"\\f.txt"), ce::FILE_ATTRIBUTE_NORMAL);
  // The directory bit is not the caller's to clear: it is left out of the value set here and is
  // still reported next to HIDDEN.
  ASSERT_TRUE(ce::SetFileAttributes(u"\\Folder", ce::FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(ce::GetFileAttributes(u"\\Folder"), ce::FILE_ATTRIBUTE_DIRECTORY | ce::FILE_ATTRIBUTE_HIDDEN);

  ce::SetLastError(kSentinel);
  EXPECT_FALSE(ce::SetFileAttributes(u"\\Windows\\rom.txt", ce::FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ce::SetFileAttributes(u"\\Storage Card", 0));
  EXPECT_EQ(ce::GetFileAttributes(u"\\Nothing"), ce::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_FILE_NOT_FOUND);

  const ce::FileTime created = ce::FileTime::FromTicks(127'000'000'000'000'000ull);
  // Ticks are 100 nanoseconds, so the added 1234567 is 0.1234567 seconds on top of a whole second.
  // A time kept in microseconds would lose the last digit and fail the comparison below.
  const ce::FileTime written = ce::FileTime::FromTicks(128'000'000'000'000'000ull + 1234567);
  // A null pointer stands for a time the caller does not set. The access time is read back below
  // but not compared, as nothing here gave it a known value.
  ASSERT_TRUE(ce::SetFileTime(u"\\f.txt", &created, nullptr, &written));
  ce::FileTime c, a, w;
  ASSERT_TRUE(ce::GetFileTime(u"\\F.txt", &c, &a, &w));
  EXPECT_EQ(c, created);
  EXPECT_EQ(w, written);
  EXPECT_FALSE(ce::SetFileTime(u"\\Windows\\rom.txt", nullptr, nullptr, &written));
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_ACCESS_DENIED);
}

// Listings keep what they read of objects unchanged for a while; a change made
// after that, through the device or behind its back, must still show in the
// next listing.
TEST(FilesTest, ListingsShowEveryChangeToAttributesAndCreationTimes) {
  // Takes one listing, changes four files and a folder in different ways, and takes a second one.
  // A value wrongly kept from the first listing would show up as an old attribute or creation
  // time.
  TempDevice device;
  device.Build(
      {{u"\\a.txt", "a"}, {u"\\b.txt", "b"}, {u"\\c.txt", "c"}, {u"\\d.txt", "d"}, {u"\\Folder\\", ""}});
  ASSERT_TRUE(ce::SetFileAttributes(u"\\a.txt", ce::FILE_ATTRIBUTE_READONLY));
  // Older than any host's file time step, so that the first listing's reads are kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  // Keeps the full find data by name, so that the two listings can be compared entry by entry
  // whatever their order.
  auto listing = [] {
    std::map<std::string, ce::FindData> out;
    ce::FindData d;
    const ce::FindHandle h = ce::FindFirstFile(u"\\*", d);
    if (!h) return out;
    do {
      out[ce::ToUtf8(d.name)] = d;
    } while (ce::FindNextFile(h, d));
    ce::FindClose(h);
    return out;
  };
  // Besides checking the starting state, this listing is what gives the device values to keep;
  // without it the changes below would have nothing stale to hide behind.
  std::map<std::string, ce::FindData> before = listing();
  ASSERT_EQ(before["a.txt"].attributes, ce::FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(before["b.txt"].attributes, ce::FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_EQ(before["Folder"].attributes, ce::FILE_ATTRIBUTE_DIRECTORY);

  const fs::path fsRoot = device.root() / "fs";
  // Another program's change: the record written straight to the host file.
  auto setHostAttributes = [](const fs::path& path, std::uint32_t attributes) {
    // Calls lsetxattr directly, not through the device or the HostFileOps table, so nothing in
    // this process is told of the change. The failed assertion would leave just this lambda; the
    // comparisons at the end would then fail too.
    const std::string record = ce::host::EncodeObjectRecord({attributes, std::nullopt});
    ASSERT_EQ(::lsetxattr(path.c_str(), ce::host::kObjectRecordKey, record.data(), record.size(), 0), 0) << path;
  };
  ASSERT_TRUE(ce::SetFileAttributes(u"\\a.txt", ce::FILE_ATTRIBUTE_NORMAL));
  setHostAttributes(fsRoot / "b.txt", ce::FILE_ATTRIBUTE_HIDDEN);
  const ce::FileTime created = ce::FileTime::FromTicks(127'000'000'000'000'000ull);
  ASSERT_TRUE(ce::SetFileTime(u"\\c.txt", &created, nullptr, nullptr));
  // Made again under the same name, possibly on the same host inode.
  fs::remove(fsRoot / "d.txt");
  std::ofstream(fsRoot / "d.txt") << "d";
  // The new file starts without a record of its own, so READONLY can only be seen if the listing
  // reads this file and not what it kept for the old d.txt.
  setHostAttributes(fsRoot / "d.txt", ce::FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(ce::SetFileAttributes(u"\\Folder", ce::FILE_ATTRIBUTE_HIDDEN));

  std::map<std::string, ce::FindData> after = listing();
  EXPECT_EQ(after["a.txt"].attributes, ce::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(after["b.txt"].attributes, ce::FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(after["c.txt"].creationTime, created);
  EXPECT_EQ(after["d.txt"].attributes, ce::FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(after["Folder"].attributes, ce::FILE_ATTRIBUTE_DIRECTORY | ce::FILE_ATTRIBUTE_HIDDEN);

  // The host seam still sees every read of a listing, kept or not: one per object.
  static std::atomic<int> reads{0};
  // Starts from the real table and replaces one entry, so the other calls still reach the host.
  // The table holds plain function pointers, which a lambda with captures cannot become; that is
  // why the counter is static.
  ce::host::HostFileOps counting = ce::host::RealHostFileOps();
  counting.getxattr = [](const char* path, const char* name, void* value, std::size_t size) {
    ++reads;
    return ce::host::RealHostFileOps().getxattr(path, name, value, size);
  };
  {
    // The braces end the swap before the count is checked, and the destructor puts the former
    // table back even if an expectation fails.
    ce::host::ScopedHostFileOps seam(counting);
    EXPECT_EQ(listing().size(), after.size());
  }
  EXPECT_EQ(reads.load(), static_cast<int>(after.size()));
}

// Covers two reasons for a file being in use: its path is configured as held open, or it is the
// program file of a running process. Both are refused with a sharing violation, but a running
// program's file may still be read.
TEST(FilesTest, FilesInUseCannotBeChanged) {
  ce::host::DeviceConfig config = uvo::test::TestDeviceConfig();
  // Neither path is created by Build. held.dat does not exist at all, so refusing to create it
  // shows that the rule goes by the configured path and not by a file found there.
  config.heldOpenFiles = {u"\\cemail.vol", u"\\Windows\\held.dat"};
  TempDevice device(config);
  device.Build({{u"\\Program Files\\UVOBackup.exe", "program"}, {u"\\other.txt", "o"}, {u"\\Windows\\", ""}});
  // The volume lives on the host; the system writes it, programs cannot touch it.
  {
    // Written on the host because the device calls refuse this path. The braces close the stream,
    // so the content is written out before the first row runs.
    std::ofstream(device.root() / "fs" / "cemail.vol") << "volume";
  }
  // Registers this test process as the running program. Its own pid is sure to belong to a live
  // process, and device_path_key holds the path in lower case, which lets the rows below use other
  // spellings.
  ASSERT_TRUE(ce::host::WithStateDatabase([](sqlite3* db) {
    const std::string sql = "INSERT INTO processes(exe_file, device_path, device_path_key, host_pid) VALUES("
                            "'UVOBackup.exe', '\\Program Files\\UVOBackup.exe', '\\program files\\uvobackup.exe', " +
                            std::to_string(::getpid()) + ")";
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }));

  struct Row {
    const char* what;
    std::function<bool()> call;
    bool ok;
  };
  const Row rows[] = {
      {"read a held-open volume", [] { return bool(ce::OpenStream(u"\\CEMAIL.VOL", "rb")); }, false},
      {"write a held-open volume", [] { return bool(ce::OpenStream(u"\\cemail.vol", "r+b")); }, false},
      {"create a held-open file", [] { return bool(ce::OpenStream(u"\\windows\\held.dat", "wb")); }, false},
      {"copy from a held-open volume", [] { return ce::CopyFile(u"\\cemail.vol", u"\\c.vol", false); }, false},
      {"copy onto a held-open volume", [] { return ce::CopyFile(u"\\other.txt", u"\\cemail.vol", false); }, false},
      {"delete a held-open volume", [] { return ce::DeleteFile(u"\\cemail.vol"); }, false},
      {"rename a held-open volume", [] { return ce::MoveFile(u"\\cemail.vol", u"\\x.vol"); }, false},
      {"write the running program", [] { return bool(ce::OpenStream(u"\\program files\\uvobackup.EXE", "ab")); },
       false},
      {"replace the running program", [] { return ce::CopyFile(u"\\other.txt", u"\\Program Files\\UVOBackup.exe", false); },
       false},
      {"delete the running program", [] { return ce::DeleteFile(u"\\Program Files\\UVOBackup.exe"); }, false},
      {"rename the running program", [] { return ce::MoveFile(u"\\Program Files\\UVOBackup.exe", u"\\u.exe"); },
       false},
  };
  // A row must both fail and leave the sharing violation; access denied or file not found would
  // mean the call was refused for some other reason.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ce::SetLastError(kSentinel);
    EXPECT_EQ(row.call(), row.ok);
    EXPECT_EQ(ce::GetLastError(), ce::ERROR_SHARING_VIOLATION);
  }
  // The program may read its own file (a backup copies it).
  EXPECT_EQ(device.ReadFile(u"\\Program Files\\UVOBackup.exe"), "program");
  EXPECT_TRUE(ce::CopyFile(u"\\Program Files\\UVOBackup.exe", u"\\copy.exe", true));
  // The fixture's reader reports a file it cannot open by throwing, so this shows that held-open
  // files are closed to reading as well.
  EXPECT_THROW(device.ReadFile(u"\\cemail.vol"), std::runtime_error);
}

// A row in the processes table does not block a file by itself; the host process it names must
// still exist. Programs that end without removing their row thus leave their file free.
TEST(FilesTest, AProgramWhoseHostProcessEndedHoldsNothing) {
  TempDevice device;
  device.Build({{u"\\app.exe", "app"}});
  const pid_t child = ::fork();
  // The child leaves with _exit so that it runs none of the destructors or exit handlers inherited
  // from the parent, which would otherwise act on the same temporary device.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // An ended child keeps its pid until the parent waits for it. After the wait, the row inserted
  // below names a process that no longer exists.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(ce::host::WithStateDatabase([child](sqlite3* db) {
    const std::string sql = "INSERT INTO processes(exe_file, device_path, device_path_key, host_pid) VALUES("
                            "'app.exe', '\\app.exe', '\\app.exe', " + std::to_string(child) + ")";
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }));
  EXPECT_TRUE(ce::DeleteFile(u"\\app.exe"));
}

// Which programs run is kept between file changes; a program started or ended
// since, by any process, counts at the next change.
TEST(FilesTest, ProgramsStartedOrEndedMeanwhileCountAtOnce) {
  TempDevice device;
  device.Build({{u"\\app.exe", "app"}});
  // Another program's connection to the state database, as a program starting elsewhere would write.
  auto changeTable = [&](const std::string& sql) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open((device.root() / "state" / "device.db").c_str(), &raw);
    // Takes the handle before the result is checked, because sqlite3_open usually hands one out
    // even when it fails, and that one needs closing too.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    ASSERT_EQ(opened, SQLITE_OK);
    // Waits up to 10 seconds for a lock held by the device's own connection instead of failing at
    // once with a busy error.
    sqlite3_busy_timeout(db.get(), 10000);
    ASSERT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db.get());
  };
  // The two moves make the device look up the running programs while there are none, and bring the
  // file back to its first name. The row added next must then override what was kept.
  ASSERT_TRUE(ce::MoveFile(u"\\app.exe", u"\\app2.exe"));
  ASSERT_TRUE(ce::MoveFile(u"\\app2.exe", u"\\app.exe"));
  changeTable("INSERT INTO processes(exe_file, device_path, device_path_key, host_pid) VALUES("
              "'app.exe', '\\app.exe', '\\app.exe', " + std::to_string(::getpid()) + ")");
  ce::SetLastError(kSentinel);
  EXPECT_FALSE(ce::MoveFile(u"\\APP.exe", u"\\app2.exe"));
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(ce::DeleteFile(u"\\app.exe"));
  // The opposite direction: once the row is gone, the same move that was just refused must succeed
  // without a new attach.
  changeTable("DELETE FROM processes WHERE device_path_key = '\\app.exe'");
  EXPECT_TRUE(ce::MoveFile(u"\\app.exe", u"\\app2.exe"));
}

// Checks the space reported for the RAM file system and for cards, then that copies and moves
// respect the RAM limit of 1000 bytes.
TEST(FilesTest, FreeSpaceIsCountedPerVolume) {
  ce::host::DeviceConfig config = uvo::test::TestDeviceConfig();
  // The first card is larger than 4294967295 bytes, so a size cut to 32 bits would show. A
  // capacity of 0 sets no limit, and the card then reports the host volume's figures.
  config.cards = {{u"Storage Card", 5'000'000'000ull}, {u"Card2", 0}};
  config.ramCapacityBytes = 1000;
  TempDevice device(config);
  device.Build({{u"\\a.txt", std::string(300, 'a')},
                {u"\\Windows\\big.bin", std::string(5000, 'r'), 0, true},
                {u"\\Storage Card\\c.bin", std::string(100, 'c')}});
  std::uint64_t caller = 0, total = 0, free = 0;
  ASSERT_TRUE(ce::GetDiskFreeSpaceEx(u"\\", &caller, &total, &free));
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(free, 700u);  // ROM files take no RAM
  EXPECT_EQ(caller, 700u);
  ASSERT_TRUE(ce::GetDiskFreeSpaceEx(u"\\STORAGE CARD\\", &caller, &total, &free));
  EXPECT_EQ(total, 5'000'000'000ull);  // past 32 bits
  EXPECT_EQ(free, 5'000'000'000ull - 100);
  // The last pointer may be null when the caller does not want that figure. Exact numbers cannot
  // be expected from a host volume, so the checks are bounds.
  ASSERT_TRUE(ce::GetDiskFreeSpaceEx(u"\\Card2", &caller, &total, nullptr));
  EXPECT_GT(total, 0u);  // the host's volume
  EXPECT_LE(caller, total);
  EXPECT_FALSE(ce::GetDiskFreeSpaceEx(u"\\Nowhere\\", &caller, &total, &free));
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_FILE_NOT_FOUND);

  // A copy that does not fit fails whole and leaves the target as it was.
  device.Build({{u"\\Storage Card\\huge.bin", std::string(1200, 'h')}});
  EXPECT_FALSE(ce::CopyFile(u"\\Storage Card\\huge.bin", u"\\a.txt", false));
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_DISK_FULL);
  EXPECT_EQ(device.ReadFile(u"\\a.txt"), std::string(300, 'a'));
  EXPECT_FALSE(ce::MoveFile(u"\\Storage Card\\huge.bin", u"\\moved.bin"));
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_DISK_FULL);
  // Moving between volumes is limited by the target: 100 bytes fit into the 700 still free, where
  // the 1200 above did not.
  EXPECT_TRUE(ce::MoveFile(u"\\Storage Card\\c.bin", u"\\moved.bin"));
}

TEST(FilesTest, ModuleFileNameIsWhatTheProgramRegistered) {
  EXPECT_EQ(ce::GetModuleFileName(), u"");
  ce::host::SetModuleFileName(u"\\Program Files\\UVOBackup.exe");
  EXPECT_EQ(ce::GetModuleFileName(), u"\\Program Files\\UVOBackup.exe");
  // The name belongs to the whole process and not to a device, so it is cleared for tests that
  // expect to start without one.
  ce::host::SetModuleFileName(u"");
}

TEST(FilesTest, FixtureTreesRoundTrip) {
  TempDevice device;
  // Listed in the order ReadTree returns, a folder before its content, since the vectors are
  // compared element by element. One file has a name with accents and binary content; its length
  // of 5 is given because the leading zero byte would otherwise end the string at once.
  const std::vector<TreeEntry> tree = {
      {u"\\My Documents\\", "", ce::FILE_ATTRIBUTE_DIRECTORY},
      {u"\\My Documents\\Hidden\\", "", ce::FILE_ATTRIBUTE_DIRECTORY | ce::FILE_ATTRIBUTE_HIDDEN},
      {u"\\My Documents\\Hidden\\h.txt", "h", ce::FILE_ATTRIBUTE_HIDDEN},
      {u"\\My Documents\\\u00c9t\u00e9.txt", std::string("\0bin\xff", 5)},
      {u"\\Storage Card\\", "", ce::FILE_ATTRIBUTE_DIRECTORY | ce::FILE_ATTRIBUTE_TEMPORARY},
      {u"\\Storage Card\\ro.txt", "ro", ce::FILE_ATTRIBUTE_READONLY},
      {u"\\Windows\\", "", ce::FILE_ATTRIBUTE_DIRECTORY},
      {u"\\Windows\\boot.dll", "rom", kRomFile | ce::FILE_ATTRIBUTE_ROMMODULE, true},
  };
  device.Build(tree);
  EXPECT_EQ(ReadTree(u"\\"), tree);
  // Reading from a subfolder keeps full device paths and leaves out the folder itself.
  EXPECT_EQ(ReadTree(u"\\My Documents\\Hidden\\"),
            (std::vector<TreeEntry>{{u"\\My Documents\\Hidden\\h.txt", "h", ce::FILE_ATTRIBUTE_HIDDEN}}));
}

// The host calls of one copy, in order: whether the copy reached the disk
// before it took the target's name.
std::vector<std::string> gCalls;
// Chooses whether the recorded fsync fails. Like gCalls it lives outside the test, because the
// functions in the table cannot capture anything; a test sets both before installing RecordingOps.
bool gFailSync = false;

// Builds a table that notes fsync and rename by name and passes them on to the host. The other
// entries stay real and unrecorded, so gCalls shows just the order of these two.
ce::host::HostFileOps RecordingOps() {
  ce::host::HostFileOps ops = ce::host::RealHostFileOps();
  ops.fsync = [](int fd) {
    gCalls.push_back("fsync");
    if (!gFailSync) return ce::host::RealHostFileOps().fsync(fd);
    errno = EIO;
    return -1;
  };
  ops.rename = [](const char* from, const char* to) {
    gCalls.push_back("rename");
    return ce::host::RealHostFileOps().rename(from, to);
  };
  return ops;
}

TEST(FilesTest, ACopyIsOnDiskBeforeItTakesItsName) {
  TempDevice device;
  device.Build({{u"\\a.txt", "new content"}, {u"\\b.txt", "old"}});
  {
    gCalls.clear();
    gFailSync = false;
    ce::host::ScopedHostFileOps recording(RecordingOps());
    ASSERT_TRUE(ce::CopyFile(u"\\a.txt", u"\\c.txt", true));
  }
  EXPECT_EQ(gCalls, (std::vector<std::string>{"fsync", "rename"}));
  EXPECT_EQ(device.ReadFile(u"\\c.txt"), "new content");
  {
    gCalls.clear();
    gFailSync = true;
    ce::host::ScopedHostFileOps failing(RecordingOps());
    ce::SetLastError(kSentinel);
    EXPECT_FALSE(ce::CopyFile(u"\\a.txt", u"\\b.txt", false)) << "a copy that cannot reach the disk fails";
    EXPECT_EQ(ce::GetLastError(), ce::ERROR_WRITE_FAULT);
  }
  // The rename must not follow a failed sync. Since the rename is what puts the new content under
  // the target's name, b.txt still holds "old".
  EXPECT_EQ(gCalls, (std::vector<std::string>{"fsync"}));
  EXPECT_EQ(device.ReadFile(u"\\b.txt"), "old");
  // The sizes confirm it: 11 bytes of "new content" in a.txt and c.txt, and the 3 bytes of "old"
  // in b.txt.
  EXPECT_EQ(List(u"\\*.txt"), (std::vector<Listed>{{"a.txt", ce::FILE_ATTRIBUTE_ARCHIVE, 11},
                                               {"b.txt", ce::FILE_ATTRIBUTE_ARCHIVE, 3},
                                               {"c.txt", ce::FILE_ATTRIBUTE_ARCHIVE, 11}}));
}

// What an interrupted copy leaves (its file under the hidden name) is never
// listed, and is removed when the device is attached again, unless its
// process still runs.
TEST(FilesTest, InterruptedCopiesAreHiddenAndRemovedAtTheNextAttach) {
  TempDevice device;
  device.Build({{u"\\My Documents\\a.txt", "a"}, {u"\\Storage Card\\b.txt", "b"}});
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  // Once the child has been waited for, its pid no longer names a process, so a copy file carrying
  // it counts as abandoned.
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::filesystem::path docs = device.root() / "fs" / "My Documents";
  const std::filesystem::path card = device.root() / "cards" / "Storage Card";
  // The name carries the pid of the copying process and a number, for example .uvo-copy.4321.0 for
  // pid 4321. The pid is what tells an abandoned copy from one still in progress.
  const std::string endedCopy = ".uvo-copy." + std::to_string(ended) + ".0";
  const std::string runningCopy = ".uvo-copy." + std::to_string(getpid()) + ".7";
  std::ofstream(docs / endedCopy) << "half";
  std::ofstream(card / endedCopy) << "half";
  std::ofstream(docs / runningCopy) << "in progress";
  // Checked before the device is attached again, while the copy files still exist, so it is the
  // listing that hides them and not their removal.
  EXPECT_EQ(List(u"\\My Documents\\*"), (std::vector<Listed>{{"a.txt", ce::FILE_ATTRIBUTE_ARCHIVE, 1}}));
  EXPECT_EQ(List(u"\\Storage Card\\*"), (std::vector<Listed>{{"b.txt", ce::FILE_ATTRIBUTE_ARCHIVE, 1}}));

  std::string error;
  // Attaching the same root a second time runs the removal. It has to reach the card's folder as
  // well as the RAM file system, hence one abandoned file in each.
  ASSERT_TRUE(ce::host::AttachDevice(device.root(), &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(docs / endedCopy));
  EXPECT_FALSE(std::filesystem::exists(card / endedCopy));
  EXPECT_TRUE(std::filesystem::exists(docs / runningCopy)) << "a copy still running is left alone";
  EXPECT_EQ(device.ReadFile(u"\\My Documents\\a.txt"), "a");
}

}  // namespace
