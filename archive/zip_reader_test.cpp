#include "archive/zip_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "archive/backup_file.h"
#include "archive/host_zip_files.h"
#include "archive/zip_writer.h"
#include "archive/zip_test_support.h"
#include "platform/kernel/files.h"
#include "tests/support/device_fixture.h"
#include "tests/support/host_faults.h"

namespace uvo {
namespace {

namespace fs = std::filesystem;
using test::HostPathOf;
using test::MakeRawZip;
using test::Quote;
using test::RawEntry;
using test::ReadHostBytes;
using test::RunShell;
using test::TempDevice;
using test::WriteHostBytes;

// Extracts every entry below base; the results in order.
std::vector<int> ExtractAll(std::u16string_view archive, std::u16string_view base,
                            const ZipFileSystem& files = DeviceZipFiles()) {
  std::vector<int> results;
  ZipReaderPtr reader = OpenZipArchive(archive, files);
  if (!reader) return results;
  ZipSetBaseFolder(reader.get(), base);
  ZipEntryInfo info;
  ZipGetEntryInfo(reader.get(), -1, info);
  for (int i = 0, n = info.index; i < n; ++i) {
    results.push_back(ZipGetEntryInfo(reader.get(), i, info) ? ZipExtractEntry(reader.get(), i, info.name)
                                                             : kEntryFailed);
  }
  return results;
}

// Device files (not folders) in the tree below folder, by path.
std::vector<std::u16string> FilesBelow(std::u16string_view folder) {
  std::vector<std::u16string> paths;
  for (const test::TreeEntry& e : test::ReadTree(folder)) {
    if (e.path.back() != u'\\') paths.push_back(e.path);
  }
  return paths;
}

TEST(ZipReader, CleanEntryNameStripsDangerousFronts) {
  const struct {
    const char* raw;
    std::u16string clean;
  } cases[] = {
      {"../../Windows/x.dll", u"Windows/x.dll"},
      {"C:\\x.dll", u"x.dll"},
      {"C:/x.dll", u"x.dll"},
      {"/abs/y.txt", u"abs/y.txt"},
      {"\\\\server\\share\\z", u"server\\share\\z"},
      {"..\\..\\evil.txt", u"evil.txt"},
      {"a/b/../c", u"c"},
      {"C:\\../D:/x", u"../D:/x"},  // the backslash goes first; the extractor refuses ..
      {"a/../../b.txt", u"../b.txt"},  // left for the extractor to refuse
      {"My Documents/a.doc", u"My Documents/a.doc"},
      {"R\xc3\xa9sum\xc3\xa9.doc", u"R\u00e9sum\u00e9.doc"},
      {"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(CleanEntryName(c.raw), c.clean);
  }
}

// Hostile names never leave the base folder, on the device and on the host.
const std::vector<RawEntry> kHostile = {
    {"../../Windows/x.dll", "1"}, {"C:\\x.dll", "2"},    {"/abs/y.txt", "3"}, {"a/../../b.txt", "4"},
    {"..", "5"},                  {"./..", "6"},         {".", "7"},          {"C:", "8"},
    {"dir/./file", "9"},          {"C:../up.txt", "10"}, {"ok.txt", "11"},
};
const std::vector<int> kHostileResults = {kEntryDone,   kEntryDone,   kEntryDone,   kEntryFailed,
                                          kEntryFailed, kEntryFailed, kEntryFailed, kEntryFailed,
                                          kEntryDone,   kEntryFailed, kEntryDone};

TEST(ZipReader, HostileNamesStayBelowTheBaseFolderOnTheDevice) {
  TempDevice device;
  device.Build({{u"\\Base\\", ""}, {u"\\Windows\\keep.txt", "keep"}});
  MakeRawZip(HostPathOf(u"\\hostile.zip"), kHostile);
  EXPECT_EQ(ExtractAll(u"\\hostile.zip", u"\\Base"), kHostileResults);
  EXPECT_EQ(FilesBelow(u"\\"), (std::vector<std::u16string>{u"\\Base\\abs\\y.txt", u"\\Base\\dir\\file",
                                                            u"\\Base\\ok.txt", u"\\Base\\Windows\\x.dll",
                                                            u"\\Base\\x.dll", u"\\hostile.zip",
                                                            u"\\Windows\\keep.txt"}));
}

TEST(ZipReader, HostileNamesStayBelowTheBaseFolderOnTheHost) {
  TempDevice device;  // only for a temporary folder
  const fs::path work = device.root() / "host";
  fs::create_directories(work / "base");
  MakeRawZip(work / "hostile.zip", kHostile);
  EXPECT_EQ(ExtractAll(ce::FromUtf8((work / "hostile.zip").string()), ce::FromUtf8((work / "base").string()),
                       HostZipFiles()),
            kHostileResults);
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(work)) {
    if (e.is_regular_file()) found.push_back(fs::relative(e.path(), work).string());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"base/Windows/x.dll", "base/abs/y.txt", "base/dir/file", "base/ok.txt",
                                             "base/x.dll", "hostile.zip"}));
}

TEST(ZipReader, DuplicateNamesLeaveTheLastOne) {
  TempDevice device;
  MakeRawZip(HostPathOf(u"\\dup.zip"), {{"d/dup.txt", "first"}, {"d/dup.txt", "second", 8}});
  EXPECT_EQ(ExtractAll(u"\\dup.zip", u"\\Out"), (std::vector<int>{kEntryDone, kEntryDone}));
  EXPECT_EQ(device.ReadFile(u"\\Out\\d\\dup.txt"), "second");
  EXPECT_EQ(FilesBelow(u"\\Out"), std::vector<std::u16string>{u"\\Out\\d\\dup.txt"});
}

TEST(ZipReader, DataFailingItsCrcLeavesNoDamagedFile) {
  TempDevice device;
  device.Build({{u"\\Out\\old.txt", "earlier content"}});
  const std::string good = "the original data of the entry";
  MakeRawZip(HostPathOf(u"\\crc.zip"), {{"old.txt", good}, {"new.txt", good}, {"after.txt", "fine"}});
  std::string bytes = ReadHostBytes(HostPathOf(u"\\crc.zip"));
  for (std::size_t at = bytes.find(good); at != std::string::npos; at = bytes.find(good, at + 1)) bytes[at] ^= 1;
  WriteHostBytes(HostPathOf(u"\\crc.zip"), bytes);

  EXPECT_EQ(ExtractAll(u"\\crc.zip", u"\\Out"), (std::vector<int>{kEntryDamaged, kEntryDamaged, kEntryDone}));
  EXPECT_EQ(device.ReadFile(u"\\Out\\old.txt"), "earlier content");
  EXPECT_EQ(FilesBelow(u"\\Out"), (std::vector<std::u16string>{u"\\Out\\after.txt", u"\\Out\\old.txt"}));
  ZipReaderPtr reader = OpenZipArchive(u"\\crc.zip");
  EXPECT_EQ(ZipTestEntry(reader.get(), 0), kEntryDamaged);
  EXPECT_EQ(ZipTestEntry(reader.get(), 2), kEntryDone);
}

TEST(ZipReader, FilesThatCannotBeWrittenKeepTheirContent) {
  TempDevice device;
  device.Build({{u"\\ro.txt", "read-only", ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_ARCHIVE},
                {u"\\Windows\\rom.dll", "rom", ce::FILE_ATTRIBUTE_INROM | ce::FILE_ATTRIBUTE_ROMMODULE, true}});
  std::ofstream(device.root() / "fs" / "cemail.vol") << "live volume";
  MakeRawZip(HostPathOf(u"\\w.zip"), {{"ro.txt", "new"},
                                      {"cemail.vol", "new"},
                                      {"Windows/rom.dll", "new"},
                                      {"Windows/", ""},
                                      {"next.txt", "goes on"}});
  EXPECT_EQ(ExtractAll(u"\\w.zip", u"\\"),
            (std::vector<int>{kEntryFailed, kEntryFailed, kEntryFailed, kEntryDone, kEntryDone}));
  EXPECT_EQ(device.ReadFile(u"\\ro.txt"), "read-only");
  EXPECT_EQ(ReadHostBytes(device.root() / "fs" / "cemail.vol"), "live volume");
  EXPECT_EQ(device.ReadFile(u"\\next.txt"), "goes on");
  // No temporary file is left anywhere.
  for (const std::u16string& path : FilesBelow(u"\\")) EXPECT_EQ(path.find(u"~uvo"), std::u16string::npos);
}

// Whatever the damage, extraction writes nothing but whole, correct files below the base.
void ExpectOnlyWholeFiles(TempDevice& device, const std::string& a, const std::string& b) {
  for (const std::u16string& path : FilesBelow(u"\\")) {
    if (path == u"\\cut.zip") continue;
    ASSERT_TRUE(path == u"\\Out\\T\\a.txt" || path == u"\\Out\\T\\b.txt") << ce::ToUtf8(path);
    EXPECT_EQ(device.ReadFile(path), path == u"\\Out\\T\\a.txt" ? a : b);
    ce::DeleteFile(path);
  }
}

TEST(ZipReader, AFullDiskKeepsTheEarlierFile) {
  TempDevice device;
  device.Build({{u"\\Out\\big.bin", "earlier content"}});
  MakeRawZip(HostPathOf(u"\\full.zip"), {{"big.bin", std::string(100000, 'n'), 8}, {"new.bin", "n"}});
  {
    test::FailingHostCalls full(test::HostCall::Write, 0);  // a card that takes no more bytes
    EXPECT_EQ(ExtractAll(u"\\full.zip", u"\\Out"), (std::vector<int>{kEntryFailed, kEntryFailed}));
  }
  EXPECT_EQ(device.ReadFile(u"\\Out\\big.bin"), "earlier content");
  EXPECT_EQ(FilesBelow(u"\\Out"), std::vector<std::u16string>{u"\\Out\\big.bin"});
}

TEST(ZipReader, EveryTruncationAndEveryMissingByteFailsCleanly) {
  TempDevice device;
  const fs::path full = device.root() / "full.zip";
  const std::string a(300, 'a'), b = "bbbbbbbbbb";
  MakeRawZip(full, {{"T/", ""}, {"T/a.txt", a, 8}, {"T/b.txt", b}});
  const std::string bytes = ReadHostBytes(full);
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    SCOPED_TRACE(length);
    WriteHostBytes(HostPathOf(u"\\cut.zip"), bytes.substr(0, length));
    EXPECT_FALSE(OpenZipArchive(u"\\cut.zip"));
    ExpectOnlyWholeFiles(device, a, b);
  }
  // One byte missing anywhere: shifted offsets, a cut central directory, damaged data.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    SCOPED_TRACE(at);
    WriteHostBytes(HostPathOf(u"\\cut.zip"), bytes.substr(0, at) + bytes.substr(at + 1));
    ExtractAll(u"\\cut.zip", u"\\Out");
    ExpectOnlyWholeFiles(device, a, b);
  }
}

TEST(ZipReader, WrongOffsetsFailTheirEntriesOnly) {
  TempDevice device;
  MakeRawZip(HostPathOf(u"\\off.zip"), {{"first.txt", "first"}, {"second.txt", "second"}});
  std::string bytes = ReadHostBytes(HostPathOf(u"\\off.zip"));
  // The central header of first.txt: its local-header offset field (at +42) points into its data.
  const std::size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  bytes[central + 42] = 5;
  WriteHostBytes(HostPathOf(u"\\off.zip"), bytes);
  EXPECT_EQ(ExtractAll(u"\\off.zip", u"\\Out"), (std::vector<int>{kEntryDamaged, kEntryDone}));
  EXPECT_EQ(FilesBelow(u"\\Out"), std::vector<std::u16string>{u"\\Out\\second.txt"});
  // A central directory said to start elsewhere than it does: no entry is trusted.
  bytes = ReadHostBytes(HostPathOf(u"\\off.zip"));
  const std::size_t end = bytes.rfind("PK\x05\x06");
  bytes[end + 16] = static_cast<char>(bytes[end + 16] + 7);
  WriteHostBytes(HostPathOf(u"\\off.zip"), bytes);
  const std::vector<int> results = ExtractAll(u"\\off.zip", u"\\Elsewhere");
  EXPECT_EQ(std::count(results.begin(), results.end(), kEntryDone), 0);
  EXPECT_TRUE(FilesBelow(u"\\Elsewhere").empty());
}

TEST(ZipReader, EndRecordWithACommentIsFound) {
  TempDevice device;
  MakeRawZip(HostPathOf(u"\\c.zip"), {{"a.txt", "a"}}, "a comment after the end record");
  EXPECT_EQ(ExtractAll(u"\\c.zip", u"\\Out"), std::vector<int>{kEntryDone});
  // A comment holding a fake end record: the reader may not find the archive, but writes nothing wrong.
  std::string fake = "PK\x05\x06";
  fake += std::string(16, '\x01');
  fake += std::string(2, '\0');
  MakeRawZip(HostPathOf(u"\\f.zip"), {{"b.txt", "b"}}, fake.c_str());
  ExtractAll(u"\\f.zip", u"\\Fake");
  for (const std::u16string& path : FilesBelow(u"\\Fake")) EXPECT_EQ(path, u"\\Fake\\b.txt");
}

TEST(ZipReader, BackupExecutableIsReadInPlacePastAFakeEndRecordInFront) {
  TempDevice device;
  // A host program that happens to hold an end record of its own.
  std::string program = "\x7f" "ELF program bytes ";
  program += "PK\x05\x06";
  program += std::string(18, '\x02');
  program += std::string(700, 'p');
  WriteHostBytes(HostPathOf(u"\\backup.exe"), program);
  device.Build({{u"\\UVO_backup_temp\\RegBackUp.reg", "reg"}});
  ZipWriterPtr writer = CreateZipArchive(u"\\2006_5_14.zip");
  ZipAddFolder(writer.get(), u"UVO_backup_temp");
  ZipAddFile(writer.get(), u"UVO_backup_temp\\RegBackUp.reg", u"\\UVO_backup_temp\\RegBackUp.reg");
  ASSERT_EQ(CloseZipArchive(writer), 1);
  ce::DeleteFile(u"\\UVO_backup_temp\\RegBackUp.reg");
  ASSERT_EQ(AppendPayload(u"\\backup.exe", u"\\2006_5_14.zip"), kAppendDone);

  EXPECT_EQ(ExtractAll(u"\\backup.exe", u"\\"), (std::vector<int>{kEntryDone, kEntryDone}));
  EXPECT_EQ(device.ReadFile(u"\\UVO_backup_temp\\RegBackUp.reg"), "reg");
  // Info-ZIP lists and tests it too, warning about the bytes in front (status 1).
  const test::CommandResult listed = RunShell("unzip -l " + Quote(HostPathOf(u"\\backup.exe")));
  EXPECT_EQ(listed.status, 1) << listed.output;
  EXPECT_NE(listed.output.find("UVO_backup_temp/RegBackUp.reg"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("extra bytes at beginning or within zipfile"), std::string::npos) << listed.output;
  const test::CommandResult tested = RunShell("unzip -t " + Quote(HostPathOf(u"\\backup.exe")));
  EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
  // The program alone holds no archive.
  WriteHostBytes(HostPathOf(u"\\plain.exe"), program);
  EXPECT_FALSE(OpenZipArchive(u"\\plain.exe"));
}

TEST(ZipReader, Zip64BackupExecutableIsReadInPlace) {
  TempDevice device;
  // More than 65535 entries: the end records are ZIP64 ones, whose offsets count
  // from the archive's own start, not the file's.
  ZipWriterPtr writer = CreateZipArchive(u"\\many.zip");
  for (int i = 0; i < 65537; ++i) ASSERT_EQ(ZipAddFolder(writer.get(), u"f" + ce::FromUtf8(std::to_string(i))), 1);
  ASSERT_EQ(CloseZipArchive(writer), 1);
  const test::CommandResult tested = RunShell("unzip -tq " + Quote(HostPathOf(u"\\many.zip")));
  EXPECT_EQ(tested.status, 0) << tested.output;
  WriteHostBytes(HostPathOf(u"\\many.exe"), std::string(3000, 'E'));
  ASSERT_EQ(AppendPayload(u"\\many.exe", u"\\many.zip"), kAppendDone);
  for (const std::u16string path : {u"\\many.zip", u"\\many.exe"}) {
    SCOPED_TRACE(ce::ToUtf8(path));
    ZipReaderPtr reader = OpenZipArchive(path);
    ASSERT_TRUE(reader);
    ZipEntryInfo info;
    ZipGetEntryInfo(reader.get(), -1, info);
    EXPECT_EQ(info.index, 65537);
    ASSERT_EQ(ZipGetEntryInfo(reader.get(), 65536, info), 1);
    EXPECT_EQ(info.rawName, "f65536/");
    EXPECT_EQ(ZipTestEntry(reader.get(), 65536), kEntryDone);
    EXPECT_EQ(ZipGetEntryInfo(reader.get(), 65537, info), 0);
  }
}

TEST(ZipReader, ReadsWhatInfoZipWrites) {
  TempDevice device;
  const fs::path tree = device.root() / "tree";
  fs::create_directories(tree / "My Documents" / "Empty");
  test::WriteHostBytes(tree / "My Documents" / "a.doc", std::string(4000, 'x'));
  test::WriteHostBytes(tree / "My Documents" / "R\u00e9sum\u00e9 2006.doc", "cv");
  const test::CommandResult zipped =
      RunShell("cd " + Quote(tree) + " && zip -q -r -6 " + Quote(HostPathOf(u"\\iz.zip")) + " 'My Documents'");
  ASSERT_EQ(zipped.status, 0) << zipped.output;
  const std::vector<int> results = ExtractAll(u"\\iz.zip", u"\\");
  EXPECT_EQ(std::count(results.begin(), results.end(), kEntryDone), 4);
  EXPECT_EQ(device.ReadFile(u"\\My Documents\\a.doc"), std::string(4000, 'x'));
  EXPECT_EQ(device.ReadFile(u"\\My Documents\\R\u00e9sum\u00e9 2006.doc"), "cv");
  EXPECT_NE(ce::GetFileAttributes(u"\\My Documents\\Empty"), ce::INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace uvo
