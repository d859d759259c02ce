#include "archive/folder_archiver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "archive/zip_test_support.h"
#include "platform/kernel/files.h"
#include "platform/kernel/host_file_ops.h"
#include "platform/kernel/streams.h"
#include "tests/support/device_fixture.h"
#include "tests/support/host_faults.h"

namespace uvo {
namespace {

using test::EntryNames;
using test::HostPathOf;
using test::Quote;
using test::RunShell;
using test::TempDevice;
using Names = std::vector<std::string>;

// Packs root into archivePath as the zip worker does: list cards, count, walk, close.
void Pack(std::u16string_view root, std::u16string_view archivePath, std::size_t threads = DefaultZipThreads()) {
  ListStorageCards();
  EntryTotal = 0;
  EntriesDone = 0;
  CountEntries(root, EntryTotal);
  OpenArchive = CreateZipArchive(archivePath, threads);
  ASSERT_TRUE(OpenArchive);
  ArchiveFolder(root, OpenArchive.get());
  ASSERT_EQ(CloseZipArchive(OpenArchive), 1);
  EXPECT_FALSE(OpenArchive);
}

void ExpectInfoZipAccepts(std::u16string_view archivePath) {
  const test::CommandResult tested = RunShell("unzip -t " + Quote(HostPathOf(archivePath)));
  EXPECT_EQ(tested.status, 0) << tested.output;
}

TEST(FolderArchiver, FolderEntryComesBeforeItsContents) {
  TempDevice device;
  device.Build({{u"\\My Documents\\a.doc", "alpha"}, {u"\\My Documents\\Personal\\b.xls", "beta"}});
  Pack(u"\\My Documents", u"\\out.zip");
  EXPECT_EQ(EntryNames(u"\\out.zip"),
            (Names{"My Documents/", "My Documents/a.doc", "My Documents/Personal/", "My Documents/Personal/b.xls"}));
  EXPECT_EQ(EntryTotal, 3);
  EXPECT_EQ(EntriesDone, 3);
  ExpectInfoZipAccepts(u"\\out.zip");
}

TEST(FolderArchiver, EmptyFoldersAndEmptyRootGetTheirEntries) {
  TempDevice device;
  device.Build({{u"\\Data\\Empty\\", ""}, {u"\\Data\\x.txt", "x"}, {u"\\Nothing\\", ""}});
  Pack(u"\\Data", u"\\data.zip");
  EXPECT_EQ(EntryNames(u"\\data.zip"), (Names{"Data/", "Data/Empty/", "Data/x.txt"}));
  Pack(u"\\Nothing", u"\\nothing.zip");
  EXPECT_EQ(EntryNames(u"\\nothing.zip"), (Names{"Nothing/"}));
  ExpectInfoZipAccepts(u"\\nothing.zip");
}

TEST(FolderArchiver, RootLeavesOutCardsRomFilesHeldVolumesAndItself) {
  TempDevice device;
  device.Build({{u"\\Storage Card\\Photos\\p.jpg", "picture"},
                {u"\\Windows\\rom.dll", "rom", ce::FILE_ATTRIBUTE_INROM | ce::FILE_ATTRIBUTE_ROMMODULE, true},
                {u"\\Windows\\ram.txt", "ram"},
                {u"\\My Documents\\doc.txt", "doc"}});
  std::ofstream(device.root() / "fs" / "cemail.vol") << "held open";  // the system holds it open
  Pack(u"\\", u"\\My Documents\\full.zip");
  const Names names = EntryNames(u"\\My Documents\\full.zip");
  // Sorted listing; the held-open volume, the card, the ROM file and the archive add nothing.
  EXPECT_EQ(names, (Names{"My Documents/", "My Documents/doc.txt", "Windows/", "Windows/ram.txt"}));
  // Counted before the archive exists: the card's folder and its two entries, the
  // volume, My Documents and its file, Windows with its RAM file; not the ROM file.
  EXPECT_EQ(EntryTotal, 3 + 1 + 2 + 2);
  EXPECT_EQ(EntriesDone, 1 + 3 + 2);
  ExpectInfoZipAccepts(u"\\My Documents\\full.zip");
}

// Files the caller leaves out are matched by their whole path, letter case aside:
// a file of the same name elsewhere, or a folder of that name, is packed.
TEST(FolderArchiver, FilesLeftOutByPathAddNothing) {
  TempDevice device;
  device.Build({{u"\\UVORestore.ini", "marker"},
                {u"\\Windows\\UVOTemp.vol-journal", "journal"},
                {u"\\My Documents\\UVORestore.ini", "a document"},
                {u"\\Windows\\ram.txt", "ram"}});
  constexpr std::u16string_view kLeaveOut[] = {u"\\uvorestore.INI", u"\\Windows\\UVOTemp.vol-journal",
                                               u"\\Windows"};
  ListStorageCards();
  OpenArchive = CreateZipArchive(u"\\full.zip");
  ArchiveFolder(u"\\", OpenArchive.get(), kLeaveOut);
  ASSERT_EQ(CloseZipArchive(OpenArchive), 1);
  EXPECT_EQ(EntryNames(u"\\full.zip"),
            (Names{"My Documents/", "My Documents/UVORestore.ini", "Windows/", "Windows/ram.txt"}));
}

TEST(FolderArchiver, OnlyFourCardsAreLeftOut) {
  ce::host::DeviceConfig config = test::TestDeviceConfig();
  config.cards = {{u"Card1", 0}, {u"Card2", 0}, {u"Card3", 0}, {u"Card4", 0}, {u"Card5", 0}};
  TempDevice device(config);
  device.Build({{u"\\Card1\\a", "1"}, {u"\\Card5\\e", "5"}});
  ListStorageCards();
  EXPECT_EQ(std::count(StorageCardIds.begin(), StorageCardIds.end(), 0u), 0);
  Pack(u"\\", u"\\full.zip");
  EXPECT_EQ(EntryNames(u"\\full.zip"), (Names{"Card5/", "Card5/e"}));
}

TEST(FolderArchiver, ProgressForTenEntries) {
  TempDevice device;
  std::vector<test::TreeEntry> tree;
  for (int i = 0; i < 10; ++i) tree.push_back({u"\\Ten\\f" + std::u16string(1, u'0' + i), "x"});
  device.Build(tree);
  test::RecordedProgress progress;
  Pack(u"\\Ten", u"\\ten.zip");
  EXPECT_EQ(test::RecordedProgress::Positions(), (std::vector<int>{16, 24, 33, 41, 50, 58, 66, 75, 83, 92}));
  EXPECT_EQ(test::RecordedProgress::Labels(), (std::vector<std::u16string>{u"14%", u"22%", u"31%", u"39%", u"48%",
                                                                         u"56%", u"64%", u"73%", u"81%", u"90%"}));
}

TEST(FolderArchiver, ProgressStaysWithinRangeWhenTheTreeGrowsOrWasNotCounted) {
  TempDevice device;
  device.Build({{u"\\Grow\\a", "a"}, {u"\\Grow\\b", "b"}});
  test::RecordedProgress progress;
  EntryTotal = 0;  // not counted: no division by zero
  EntriesDone = 0;
  ZipWriterPtr archive = CreateZipArchive(u"\\grow.zip");
  ArchiveFolder(u"\\Grow", archive.get());
  EXPECT_EQ(test::RecordedProgress::Positions(), (std::vector<int>{92, 92}));
}

TEST(FolderArchiver, FreeArchiveNameCountsUp) {
  TempDevice device;
  device.Build({{u"\\My Documents\\BackUp2006_5_14.zip", ""},
                {u"\\My Documents\\BackUp2006_5_14(1).zip", ""},
                {u"\\UVO_backup_temp\\", ""}});
  EXPECT_EQ(FreeArchiveName(u"\\My Documents\\BackUp2006_5_14.exe"), u"\\My Documents\\BackUp2006_5_14(2).zip");
  EXPECT_EQ(FreeArchiveName(u"\\My Documents\\Other.exe"), u"\\My Documents\\Other.zip");
  EXPECT_EQ(FreeArchiveName(u"\\UVO_backup_temp"), u"\\UVO_backup_temp.zip");
}

TEST(FolderArchiver, EntryNamePieces) {
  EXPECT_EQ(ParentPrefix(u"\\Windows\\Messaging"), u"\\Windows\\");
  EXPECT_EQ(ParentPrefix(u"\\My Documents"), u"\\");
  EXPECT_EQ(ParentPrefix(u"name"), u"");
  EXPECT_EQ(RelativeEntryName(u"\\Windows\\Messaging\\a.mpb", u"\\Windows\\"), u"Messaging\\a.mpb");
  EXPECT_EQ(RelativeEntryName(u"\\a", u"\\long prefix"), u"");
}

TEST(FolderArchiver, MessagingArchiveTakesEverythingAndKeepsAnEarlierOne) {
  TempDevice device;
  device.Build({{u"\\Windows\\Messaging\\Inbox\\m1.mpb", "mail"},
                {u"\\Windows\\Messaging\\rom.txt", "rom", ce::FILE_ATTRIBUTE_INROM, true},
                {u"\\Windows\\other.txt", "not mail"},
                {u"\\UVO_backup_temp\\", ""},
                {u"\\My Documents\\MessageBackup.zip", "earlier"}});
  ArchiveMessaging(u"\\UVO_backup_temp");
  EXPECT_FALSE(OpenArchive);
  EXPECT_EQ(EntryNames(u"\\UVO_backup_temp\\MessageBackup.zip"),
            (Names{"Messaging/", "Messaging/Inbox/", "Messaging/Inbox/m1.mpb", "Messaging/rom.txt"}));
  EXPECT_EQ(ce::GetFileAttributes(u"\\UVO_backup_temp.zip"), ce::INVALID_FILE_ATTRIBUTES);

  ArchiveMessaging(u"\\My Documents");
  EXPECT_EQ(device.ReadFile(u"\\My Documents\\MessageBackup.zip"), "earlier");
  EXPECT_EQ(ce::GetFileAttributes(u"\\My Documents.zip"), ce::INVALID_FILE_ATTRIBUTES);
}

ssize_t FullDiskWrite(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

TEST(FolderArchiver, AMessageArchiveThatCannotBeWrittenWholeIsNotCarried) {
  TempDevice device;
  device.Build({{u"\\Windows\\Messaging\\m.mpb", std::string(200000, 'm')}, {u"\\UVO_backup_temp\\", ""}});
  ce::host::HostFileOps ops = ce::host::RealHostFileOps();
  ops.write = FullDiskWrite;
  ce::host::ScopedHostFileOps full(ops);
  ArchiveMessaging(u"\\UVO_backup_temp");
  EXPECT_FALSE(OpenArchive);
  EXPECT_EQ(ce::GetFileAttributes(u"\\UVO_backup_temp\\MessageBackup.zip"), ce::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ce::GetFileAttributes(u"\\UVO_backup_temp.zip"), ce::INVALID_FILE_ATTRIBUTES);
}

TEST(FolderArchiver, MissingTargetFolderWritesNothingButStillWalks) {
  TempDevice device;
  device.Build({{u"\\Data\\a", "a"}});
  test::RecordedProgress progress;
  EntryTotal = 0;
  CountEntries(u"\\Data", EntryTotal);
  EntriesDone = 0;
  OpenArchive = CreateZipArchive(u"\\Missing\\out.zip");
  EXPECT_FALSE(OpenArchive);
  ArchiveFolder(u"\\Data", OpenArchive.get());
  EXPECT_EQ(test::RecordedProgress::Positions(), (std::vector<int>{92}));
  EXPECT_EQ(CloseZipArchive(OpenArchive), 0);
}

// A stop request ends the entry being added at its next buffer and adds no
// further entry; the archive still closes sound.
TEST(FolderArchiver, AStopRequestEndsTheWalkBetweenBuffersAndEntries) {
  TempDevice device;
  device.Build({{u"\\Stop\\big.dat", std::string(1 << 20, 'b')}, {u"\\Stop\\later.txt", "later"}});
  static ce::host::HostFileOps real;
  real = ce::host::CurrentHostFileOps();
  ce::host::HostFileOps stopping = real;
  // The first read of the big file's content asks for the stop.
  stopping.read = [](int fd, void* data, std::size_t size) {
    const ssize_t got = real.read(fd, data, size);
    if (got > 4096) SetArchiveStop(true);
    return got;
  };
  {
    ce::host::ScopedHostFileOps ops(stopping);
    Pack(u"\\Stop", u"\\stop.zip");
  }
  SetArchiveStop(false);
  const std::vector<ZipEntryInfo> entries = test::ReadEntries(u"\\stop.zip");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].rawName, "Stop/");
  EXPECT_EQ(entries[1].rawName, "Stop/big.dat");
  EXPECT_GT(entries[1].size, 0u);
  EXPECT_LT(entries[1].size, 1u << 20);
  ExpectInfoZipAccepts(u"\\stop.zip");
}

// Bytes that deflate well and bytes that do not.
std::string Content(std::size_t size, bool random) {
  std::string bytes(size, '\0');
  std::uint32_t state = static_cast<std::uint32_t>(size);
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = random ? static_cast<char>(state >> 24) : "RECORD contact meeting "[i % 23];
  }
  return bytes;
}

// A tree of what a device holds: small notes, files of several 1 MB segments
// that deflate or do not, a stored archive, an empty file and an empty folder.
std::vector<test::TreeEntry> MixedTree() {
  std::vector<test::TreeEntry> tree = {{u"\\Mixed\\pim.vol", Content(2'621'440 + 13, false)},
                                       {u"\\Mixed\\Video\\holiday.wmv", Content(2'097'152 + 3, true)},
                                       {u"\\Mixed\\old.zip", Content(1'500'000, false)},
                                       {u"\\Mixed\\empty.txt", ""},
                                       {u"\\Mixed\\Empty\\", ""}};
  for (int i = 0; i < 40; ++i) {
    tree.push_back({u"\\Mixed\\Notes\\n" + ce::FromUtf8(std::to_string(i)) + u".txt", Content(100 + i * 997, i % 5 == 0)});
  }
  return tree;
}

// The archive's bytes do not depend on how many threads compress: each entry is
// written whole, in order, with the same progress after it.
TEST(FolderArchiver, ArchivesOnSeveralThreadsAreByteIdenticalToOneThread) {
  TempDevice device;
  const std::vector<test::TreeEntry> tree = MixedTree();
  device.Build(tree);
  // The first read of a new file may set its last-access time, which the
  // entries carry; a first pass lets it settle.
  Pack(u"\\Mixed", u"\\first.zip");
  std::string single;
  std::vector<int> singlePositions;
  for (std::size_t threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(threads);
    test::RecordedProgress progress;
    const std::u16string path = u"\\out" + ce::FromUtf8(std::to_string(threads)) + u".zip";
    Pack(u"\\Mixed", path, threads);
    const std::string bytes = device.ReadFile(path);
    if (threads == 0) {
      single = bytes;
      singlePositions = test::RecordedProgress::Positions();
      EXPECT_EQ(singlePositions.size(), tree.size() + 2u);  // with Mixed/Notes/ and Mixed/Video/
      continue;
    }
    EXPECT_TRUE(bytes == single) << "the archives differ from byte "
                                 << std::mismatch(bytes.begin(), bytes.end(), single.begin(), single.end()).first -
                                        bytes.begin() << " of " << bytes.size() << " and " << single.size();
    EXPECT_EQ(test::RecordedProgress::Positions(), singlePositions);
  }
  ExpectInfoZipAccepts(u"\\out3.zip");
  for (const ZipEntryInfo& entry : test::ReadEntries(u"\\out3.zip")) {
    for (const test::TreeEntry& file : tree) {
      std::string name = ce::ToUtf8(file.path.substr(1));
      std::replace(name.begin(), name.end(), '\\', '/');
      if (entry.rawName != name || name.back() == '/') continue;
      SCOPED_TRACE(entry.rawName);
      EXPECT_EQ(entry.size, file.content.size());
      EXPECT_EQ(entry.crc, test::Crc32(file.content));
      EXPECT_EQ(entry.method, entry.rawName.ends_with(".zip") ? 0 : 8);
    }
  }
}

// A medium that fills up while the compressor threads are busy: the walk goes
// on to its end with its progress, and the archive is reported as not written.
TEST(FolderArchiver, AWriteFailingInTheMiddleOfAParallelArchiveIsReported) {
  TempDevice device;
  device.Build(MixedTree());
  for (std::size_t threads : {0u, 2u}) {
    SCOPED_TRACE(threads);
    test::RecordedProgress progress;
    ListStorageCards();
    EntryTotal = 0;
    EntriesDone = 0;
    CountEntries(u"\\Mixed", EntryTotal);
    OpenArchive = CreateZipArchive(u"\\full.zip", threads);
    ASSERT_TRUE(OpenArchive);
    {
      test::FailingHostCalls full(test::HostCall::Write, 20);
      ArchiveFolder(u"\\Mixed", OpenArchive.get());
      EXPECT_EQ(CloseZipArchive(OpenArchive), 0);
    }
    EXPECT_FALSE(OpenArchive);
    EXPECT_EQ(EntriesDone, EntryTotal);
    ASSERT_FALSE(test::RecordedProgress::Positions().empty());
    EXPECT_EQ(test::RecordedProgress::Positions().back(), 92);
    EXPECT_NE(RunShell("unzip -tq " + Quote(HostPathOf(u"\\full.zip"))).status, 0);
  }
}

}  // namespace
}  // namespace uvo
