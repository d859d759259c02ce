#include "archive/folder_archiver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "archive/zip_test_support.h"
#include "platform/kernel/files.h"
#include "platform/kernel/host_file_ops.h"
#include "platform/kernel/streams.h"
#include "tests/support/device_fixture.h"

namespace uvo {
namespace {

using test::EntryNames;
using test::HostPathOf;
using test::Quote;
using test::RunShell;
using test::TempDevice;
using Names = std::vector<std::string>;

// Packs root into archivePath as the zip worker does: list cards, count, walk, close.
void Pack(std::u16string_view root, std::u16string_view archivePath) {
  ListStorageCards();
  EntryTotal = 0;
  EntriesDone = 0;
  CountEntries(root, EntryTotal);
  OpenArchive = CreateZipArchive(archivePath);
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

}  // namespace
}  // namespace uvo
