/*
 * These tests pack real folders with the archive writer, change or remove the originals, extract,
 * and compare the device tree with what was there before. Pack and RemoveTree are the shared
 * steps: one makes the archive, the other clears the way so that whatever is found afterwards came
 * from the extraction. Others use raw ZIPs or files without an archive to cover refusals, and a
 * recorder captures the progress shown. Each test has its own temporary device, so no state passes
 * between them.
 */
#include "archive/archive_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "archive/backup_file.h"
#include "archive/folder_archiver.h"
#include "archive/zip_test_support.h"
#include "platform/kernel/files.h"
#include "tests/support/device_fixture.h"

namespace uvo {
namespace {

using test::TempDevice;
using test::TreeEntry;

// Entry names begin with the last component of root: a pack of \Windows\Messaging is extracted
// below \Windows to land where it was. A failed ASSERT leaves just this helper, and the calling
// test runs on.
void Pack(std::u16string_view root, std::u16string_view archivePath) {
  ZipWriterPtr archive = CreateZipArchive(archivePath);
  ASSERT_TRUE(archive);
  ArchiveFolder(root, archive.get());
  ASSERT_EQ(CloseZipArchive(archive), 1);
}

void RemoveTree(std::u16string_view folder) {
  std::vector<TreeEntry> tree = test::ReadTree(folder);
  // Walking backwards relies on ReadTree listing a folder before its contents, so that a folder is
  // already empty when its turn comes.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    if (it->path.back() == u'\\') {
      ce::RemoveDirectory(it->path.substr(0, it->path.size() - 1));
    } else {
      // A read-only file cannot be deleted, so its attributes are cleared first.
      ce::SetFileAttributes(it->path, ce::FILE_ATTRIBUTE_NORMAL);
      ce::DeleteFile(it->path);
    }
  }
  // ReadTree lists what is below the folder but not the folder itself, so that is removed last.
  ce::RemoveDirectory(folder);
}

TEST(ArchiveExtraction, RoundTripRestoresContentAttributesAndTimes) {
  TempDevice device;
  device.Build({{u"\\My Documents\\a.doc", std::string(70000, 'a')},
                {u"\\My Documents\\Personal\\locked.xls", "locked",
                 ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_HIDDEN | ce::FILE_ATTRIBUTE_ARCHIVE},
                {u"\\My Documents\\Empty\\", ""},
                {u"\\My Documents\\photo.zip", "stored"}});
  // The three times differ, so an archive or extraction that mixed them up would fail the
  // comparisons below.
  const ce::FileTime creation = ce::FileTime::FromTicks(127000000000000000ull),
                     access = ce::FileTime::FromTicks(127900000000000000ull),
                     write = ce::FileTime::FromTicks(127800000000000000ull);
  const std::vector<TreeEntry> before = test::ReadTree(u"\\My Documents");  // reading moves last access
  ASSERT_TRUE(ce::SetFileTime(u"\\My Documents\\a.doc", &creation, &access, &write));
  Pack(u"\\My Documents", u"\\md.zip");
  RemoveTree(u"\\My Documents");
  ASSERT_EQ(ce::GetFileAttributes(u"\\My Documents"), ce::INVALID_FILE_ATTRIBUTES);

  EXPECT_EQ(ExtractArchive(u"\\md.zip", u"\\", false), 1);
  ce::FileTime c, a, w;
  // The times are read before the tree is compared, because reading the files for that would move
  // the last access time.
  ASSERT_TRUE(ce::GetFileTime(u"\\My Documents\\a.doc", &c, &a, &w));
  EXPECT_EQ(c, creation);
  EXPECT_EQ(a, access);
  EXPECT_EQ(w, write);
  EXPECT_EQ(test::ReadTree(u"\\My Documents"), before);
}

TEST(ArchiveExtraction, ReplacesExistingFilesBelowTheBaseFolder) {
  TempDevice device;
  device.Build({{u"\\Windows\\Messaging\\m.mpb", "new mail"}});
  Pack(u"\\Windows\\Messaging", u"\\MessageBackup.zip");
  // The file now differs from its archived copy, so "new mail" can return only if the extraction
  // replaces an existing file.
  device.Build({{u"\\Windows\\Messaging\\m.mpb", "old mail"}});
  EXPECT_EQ(ExtractArchive(u"\\MessageBackup.zip", u"\\Windows", false), 1);
  EXPECT_EQ(device.ReadFile(u"\\Windows\\Messaging\\m.mpb"), "new mail");
}

// Each entry not written (a read-only file changed since, a folder or a link
// in the way) is named with its device path and why; a read-only file that
// already holds its entry is not.
TEST(ArchiveExtraction, NamesEveryEntryItDidNotWrite) {
  TempDevice device;
  device.Build({{u"\\Src\\changed.txt", "backed up"},
                {u"\\Src\\folder.txt", "backed up"},
                {u"\\Src\\same.txt", "backed up"},
                {u"\\Src\\linked.txt", "backed up"},
                {u"\\Src\\gone.txt", "backed up"}});
  Pack(u"\\Src", u"\\s.zip");
  ASSERT_TRUE(ce::DeleteFile(u"\\Src\\linked.txt"));
  // The link is made through the host's file system, and its target is deleted two lines below. It
  // therefore dangles when the extraction starts.
  std::filesystem::create_symlink("gone.txt", device.root() / "fs/Src/linked.txt");
  ASSERT_TRUE(ce::DeleteFile(u"\\Src\\folder.txt"));
  ASSERT_TRUE(ce::DeleteFile(u"\\Src\\gone.txt"));
  device.Build({{u"\\Src\\changed.txt", "edited", ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_ARCHIVE},
                {u"\\Src\\folder.txt\\", ""}});
  // same.txt keeps its content and becomes read-only. It must not be reported, unlike changed.txt,
  // which is read-only with other content.
  ASSERT_TRUE(ce::SetFileAttributes(u"\\Src\\same.txt", ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_ARCHIVE));

  std::vector<std::u16string> notWritten;
  EXPECT_EQ(ExtractArchive(u"\\s.zip", u"\\", false, nullptr, &notWritten), 0);
  // Sorting frees the expected list from the order of entries in the archive.
  std::sort(notWritten.begin(), notWritten.end());
  EXPECT_EQ(notWritten,
            (std::vector<std::u16string>{
                u"\\Src\\changed.txt (cannot be replaced: access denied (read-only, in ROM or a card folder))",
                u"\\Src\\folder.txt (refused: a folder has its name)",
                // The device shows a link as a file that cannot be written.
                u"\\Src\\linked.txt (cannot be replaced: access denied (read-only, in ROM or a card folder))"}));
  // gone.txt was written although other entries failed, so one failure does not end the run. The
  // edited read-only file keeps its content.
  EXPECT_EQ(device.ReadFile(u"\\Src\\gone.txt"), "backed up");
  EXPECT_EQ(device.ReadFile(u"\\Src\\changed.txt"), "edited");
}

TEST(ArchiveExtraction, ProgressForTenEntries) {
  TempDevice device;
  std::vector<TreeEntry> tree;
  for (int i = 0; i < 9; ++i) tree.push_back({u"\\Ten\\f" + std::u16string(1, u'0' + i), "x"});
  device.Build(tree);
  Pack(u"\\Ten", u"\\ten.zip");  // the folder entry and nine files
  test::RecordedProgress progress;
  EXPECT_EQ(ExtractArchive(u"\\ten.zip", u"\\Out", true), 1);
  // Entry i shows i * 87 / 10 + 3 in whole numbers: i = 1 gives 8 + 3 = 11, i = 4 gives 34 + 3 =
  // 37 and i = 9 gives 78 + 3 = 81. ProgressPercent holds the value without the 3, hence 78 at the
  // end.
  EXPECT_EQ(test::RecordedProgress::Positions(), (std::vector<int>{3, 11, 20, 29, 37, 46, 55, 63, 72, 81}));
  EXPECT_EQ(test::RecordedProgress::Labels().front(), u"3%");
  EXPECT_EQ(test::RecordedProgress::Labels().back(), u"81%");
  EXPECT_EQ(ProgressPercent, 78);
}

TEST(ArchiveExtraction, BackupExecutableOfACustomBackupRecreatesTheStagingFolder) {
  TempDevice device;
  device.Build({{u"\\Program Files\\UVO\\UVOBackup.exe", std::string(5000, 'E')},
                {u"\\My Documents\\", ""},
                {u"\\UVO_backup_temp\\RegBackUp.reg", "registry"},
                {u"\\UVO_backup_temp\\pim.vol", std::string(3000, 'v')}});
  Pack(u"\\UVO_backup_temp", u"\\My Documents\\BackUp2006_5_14.zip");
  ASSERT_TRUE(ce::CopyFile(u"\\Program Files\\UVO\\UVOBackup.exe", u"\\My Documents\\BackUp2006_5_14.exe", true));
  ASSERT_EQ(AppendPayload(u"\\My Documents\\BackUp2006_5_14.exe", u"\\My Documents\\BackUp2006_5_14.zip"),
            kAppendDone);
  // With the staging folder gone, the files compared below can come only from the payload inside
  // the executable.
  RemoveTree(u"\\UVO_backup_temp");

  EXPECT_EQ(ExtractArchive(u"\\My Documents\\BackUp2006_5_14.exe", u"\\", true), 1);
  // The comparison depends on order: pim.vol stands before RegBackUp.reg, although "R" comes
  // before "p" by character code.
  EXPECT_EQ(test::ReadTree(u"\\UVO_backup_temp"),
            (std::vector<TreeEntry>{{u"\\UVO_backup_temp\\pim.vol", std::string(3000, 'v')},
                                    {u"\\UVO_backup_temp\\RegBackUp.reg", "registry"}}));
}

TEST(ArchiveExtraction, AnArchiveThatDoesNotFitWritesNothing) {
  ce::host::DeviceConfig config;
  // The device holds 1,048,576 bytes, and the room needed counts the largest file twice. The 2 MB
  // file cannot fit, while the second archive needs 5 + 500,000 + 500,000 = 1,000,005 bytes and
  // does.
  config.ramCapacityBytes = 1 << 20;
  TempDevice device(config);
  // A few kilobytes that unpack to 2 MB.
  test::MakeRawZip(test::HostPathOf(u"\\bomb.zip"), {{"a.txt", "small"}, {"zeros.bin", std::string(2 << 20, '\0'), 8}});
  // The archive itself is tiny, so a refusal must rest on the declared sizes and not on the size
  // of the file.
  ASSERT_LT(std::filesystem::file_size(test::HostPathOf(u"\\bomb.zip")), 10000u);
  EXPECT_EQ(ExtractArchive(u"\\bomb.zip", u"\\Out", false), 0);
  // a.txt alone would have fitted. That even the folder is absent shows the refusal came before
  // the first entry.
  EXPECT_FALSE(test::Exists(u"\\Out"));
  test::MakeRawZip(test::HostPathOf(u"\\fits.zip"), {{"a.txt", "small"}, {"zeros.bin", std::string(500000, '\0'), 8}});
  EXPECT_EQ(ExtractArchive(u"\\fits.zip", u"\\Out", false), 1);
}

TEST(ArchiveExtraction, ProgramWithoutArchiveYieldsNothing) {
  TempDevice device;
  device.Build({{u"\\UVOBackup.exe", std::string(5000, 'E')}});
  const std::vector<TreeEntry> before = test::ReadTree(u"\\");
  test::RecordedProgress progress;
  EXPECT_EQ(ExtractArchive(u"\\UVOBackup.exe", u"\\", true), 0);
  EXPECT_EQ(ExtractArchive(u"\\missing.exe", u"\\", true), 0);
  // Both files are refused before the entry loop, so the progress bar is never touched.
  EXPECT_TRUE(test::RecordedProgress::Positions().empty());
  EXPECT_EQ(test::ReadTree(u"\\"), before);
}

}  // namespace
}  // namespace uvo
