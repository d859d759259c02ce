/*
 * These tests run CheckArchive, CheckBackupExecutable, ExtractArchive and RoomNeeded against
 * archives laid down on a temporary device. Hostile archives go in as raw bytes through the host
 * path, are checked there by device path, and their findings are compared both with a second check
 * through the host's files and with fixed wording. Sound archives are built with the real writer
 * or as raw ZIPs, then altered a few bytes at a time. The last test works out by hand the room an
 * extraction needs.
 */
#include "archive/archive_check.h"

#include <gtest/gtest.h>

#include "archive/archive_extraction.h"
#include "archive/folder_archiver.h"
#include "archive/zip_test_support.h"
#include "platform/kernel/files.h"
#include "tests/support/device_fixture.h"
#include "tools/uvo_device/host_zip_files.h"

namespace uvo {
namespace {

namespace fs = std::filesystem;
using test::HostPathOf;
using test::TempDevice;

// No file below folder (device) holds "evil".
void ExpectNoEvilBelow(std::u16string_view folder) {
  for (const test::TreeEntry& e : test::ReadTree(folder)) {
    // Folder entries end in a backslash and have no content to search. The hostile archive itself
    // is left out because it may carry the very text being looked for.
    if (e.path.back() == u'\\' || e.path == u"\\hostile.exe") continue;
    EXPECT_EQ(e.content.find("evil"), std::string::npos) << ce::ToUtf8(e.path);
  }
}

TEST(ArchiveCheck, HostileArchivesAreDamageForTheCheckAndExtractionWritesNoneOfIt) {
  TempDevice device;
  // The scratch file lies directly in the device's root folder on the host, beside the "fs" folder
  // that holds the device's files, so the scan of the device tree does not meet it.
  for (const test::HostileCase& c : test::HostileArchives(device.root() / "scratch.zip")) {
    SCOPED_TRACE(c.what);
    test::WriteHostBytes(HostPathOf(u"\\hostile.exe"), c.bytes);
    const ArchiveCheck check = CheckArchive(u"\\hostile.exe", ArchiveCheckDepth::Data);
    EXPECT_FALSE(check.Sound());
    std::vector<std::string> damage;
    EXPECT_FALSE(CheckBackupExecutable(u"\\hostile.exe", &damage));
    EXPECT_FALSE(damage.empty());
    // The host's file table gives the same findings.
    const ArchiveCheck onHost =
        CheckArchive(ce::FromUtf8(HostPathOf(u"\\hostile.exe").string()), ArchiveCheckDepth::Data, HostZipFiles());
    // The loop below indexes both lists by one count, so a difference in length has to end the
    // test here.
    ASSERT_EQ(onHost.damage.size(), check.damage.size());
    for (std::size_t i = 0; i < check.damage.size(); ++i) EXPECT_EQ(onHost.damage[i].text, check.damage[i].text);

    // The result is not asserted, since an archive may be refused whole or lose single entries.
    // What counts is what reached the device, and the scan starts at the root rather than at \Out
    // because an entry name with ".." could land outside the base folder.
    ExtractArchive(u"\\hostile.exe", u"\\Out", false);
    ExpectNoEvilBelow(u"\\");
  }
}

TEST(ArchiveCheck, WhatEachHostileArchiveIsCalled) {
  TempDevice device;
  const std::vector<test::HostileCase> cases = test::HostileArchives(device.root() / "scratch.zip");
  // The texts stand in the order in which HostileArchives returns its cases. They are beginnings
  // of findings, so the second can stop before its number.
  const std::vector<std::string> expected = {
      "archive: the archive begins at offset 522, but the trailer places the payload at 518",
      "archive: the archive begins at offset 504, but the trailer places the payload at",
      "archive: two end records fit the end of the archive",
      "dir/foo.TXT: the same name as entry 0 (letter case aside)",
      "long.txt: its data is longer than its declared size",
      "a.txt: its local header differs from its central entry in the name",
      "a/../../evil.txt: its name leaves the folder or names nothing",
      "archive: the entries' declared sizes add up to more than 64 bits hold",
  };
  // A case added to HostileArchives without a text here fails at this point instead of reading
  // past the end of expected.
  ASSERT_EQ(cases.size(), expected.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    test::WriteHostBytes(HostPathOf(u"\\hostile.exe"), cases[i].bytes);
    const ArchiveCheck check = CheckArchive(u"\\hostile.exe", ArchiveCheckDepth::Data);
    ASSERT_FALSE(check.damage.empty());
    // rfind with position 0 can match only at the start, so this is a "starts with" test. Only the
    // first finding is compared, which also fixes which damage is reported first.
    EXPECT_EQ(DescribeFinding(check.damage.front()).rfind(expected[i], 0), 0u) << DescribeFinding(check.damage.front());
  }
}

TEST(ArchiveCheck, SoundBackupsAndPlainArchivesPass) {
  TempDevice device;
  device.Build({{u"\\UVOBackup.exe", std::string(3000, 'E')},
                {u"\\UVO_backup_temp\\RegBackUp.reg", std::string(2000, 'r')},
                {u"\\UVO_backup_temp\\Empty\\", ""}});
  {
    ZipWriterPtr writer = CreateZipArchive(u"\\b.zip");
    ArchiveFolder(u"\\UVO_backup_temp", writer.get());
    // The archive has to be closed before AppendPayload copies it, because the payload is taken
    // from the finished file.
    ASSERT_EQ(CloseZipArchive(writer), 1);
  }
  ASSERT_TRUE(ce::CopyFile(u"\\UVOBackup.exe", u"\\b.exe", true));
  ASSERT_EQ(AppendPayload(u"\\b.exe", u"\\b.zip"), kAppendDone);
  std::vector<std::string> damage;
  EXPECT_TRUE(CheckBackupExecutable(u"\\b.exe", &damage)) << damage.front();
  const ArchiveCheck check = CheckArchive(u"\\b.exe", ArchiveCheckDepth::Data);
  // The three entries are the staging folder itself, RegBackUp.reg and the empty folder. Folders
  // add nothing to the total, which is therefore the 2000 bytes of the one file.
  EXPECT_EQ(check.entries, 3);
  EXPECT_EQ(check.totalSize, 2000u);
  ASSERT_TRUE(check.trailer);
  EXPECT_EQ(check.trailer->payloadName, u"b.zip");

  // A plain archive is sound but no backup executable; so is one whose comment
  // holds an end-record signature.
  EXPECT_TRUE(CheckArchive(u"\\b.zip", ArchiveCheckDepth::Data).Sound());
  EXPECT_FALSE(CheckBackupExecutable(u"\\b.zip", &damage));
  // Comparing the whole list shows that a missing trailer gives exactly one finding.
  EXPECT_EQ(damage, std::vector<std::string>{"no backup trailer"});
  // The archive comment follows the real end record, so a search backwards from the end of the
  // file meets these four bytes first and has to go on past them.
  test::MakeRawZip(HostPathOf(u"\\c.zip"), {{"a.txt", "a"}}, "see PK\x05\x06 here");
  const ArchiveCheck commented = CheckArchive(u"\\c.zip", ArchiveCheckDepth::Data);
  EXPECT_TRUE(commented.Sound()) << DescribeFinding(commented.damage.front());
  EXPECT_EQ(commented.entries, 1);

  // A damaged trailer is damage even when the archive reads.
  std::string bytes = test::ReadHostBytes(HostPathOf(u"\\b.exe"));
  // The last 11 bytes are the 4-byte host size and the 7-byte signature. Only the size is
  // overwritten, so the file still counts as a backup, but its host size now points far beyond its
  // end.
  test::Put32(bytes, bytes.size() - 11, 0xFFFFFF00);
  test::WriteHostBytes(HostPathOf(u"\\b.exe"), bytes);
  const ArchiveCheck trailer = CheckArchive(u"\\b.exe", ArchiveCheckDepth::Headers);
  ASSERT_FALSE(trailer.damage.empty());
  EXPECT_EQ(trailer.damage.front().text.rfind("trailer: the host size", 0), 0u) << trailer.damage.front().text;
  // ArchiveSound is what ExtractArchive asks, so a damaged trailer also stops extraction.
  EXPECT_FALSE(trailer.ArchiveSound());
}

// The room an extraction takes is what each file adds to the one it replaces
// (names matched as the device matches them, letter case aside), and the
// largest file once more for its temporary copy.
TEST(ArchiveCheck, RoomNeededIsTheGrowthAndTheLargestFile) {
  TempDevice device;
  device.Build({{u"\\Out\\same.txt", std::string(1000, 's')},
                {u"\\Out\\Sub\\grows.txt", std::string(100, 'g')},
                {u"\\Out\\SHRINKS.txt", std::string(5000, 'h')}});
  test::MakeRawZip(HostPathOf(u"\\a.zip"), {{"same.txt", std::string(1000, 'S')},
                                             {"Sub/Grows.txt", std::string(3000, 'G')},
                                             {"shrinks.txt", std::string(10, 'H')},
                                             {"new.txt", std::string(700, 'n')},
                                             {"Folder/", ""},
                                             {"Folder/x.txt", std::string(50, 'x')}});
  const ArchiveCheck check = CheckArchive(u"\\a.zip", ArchiveCheckDepth::Headers);
  ASSERT_TRUE(check.Sound());
  // same.txt adds 0, Grows.txt 3000 - 100 = 2900, new.txt 700 and x.txt 50. shrinks.txt also adds
  // 0: the 4990 bytes it frees are not credited to the others. With the largest file, 3000, that
  // makes 6650.
  constexpr std::uint64_t kGrowth = 2900 + 700 + 50, kLargest = 3000;
  EXPECT_EQ(RoomNeeded(check, u"\\Out"), kGrowth + kLargest);
  // Into a folder not there yet, every file is new.
  EXPECT_EQ(RoomNeeded(check, u"\\Elsewhere"), 1000 + 3000 + 10 + 700 + 50 + kLargest);
}

}  // namespace
}  // namespace uvo
