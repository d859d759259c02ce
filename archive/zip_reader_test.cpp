#include "archive/zip_reader.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <fstream>

#include "archive/backup_file.h"
#include "archive/zip_writer.h"
#include "archive/zip_test_support.h"
#include "platform/kernel/files.h"
#include "tests/support/device_fixture.h"
#include "tests/support/host_faults.h"
#include "tools/uvo_device/host_zip_files.h"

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

// Extracts every entry below base; the results in order. With ahead, the
// entries are unpacked on a second thread.
std::vector<int> ExtractAll(std::u16string_view archive, std::u16string_view base,
                            const ZipFileSystem& files = DeviceZipFiles(), bool ahead = false) {
  std::vector<int> results;
  ZipReaderPtr reader = OpenZipArchive(archive, files);
  if (!reader) return results;
  ZipSetBaseFolder(reader.get(), base);
  if (ahead) {
    EXPECT_EQ(ZipReadAhead(reader.get(), false), 1);
  }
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

TEST(ZipReader, AnEntryNeverReplacesAnotherOfTheSameRun) {
  TempDevice device;
  MakeRawZip(HostPathOf(u"\\dup.zip"),
             {{"d/dup.txt", "first"}, {"d/dup.txt", "second", 8}, {"D/Dup.TXT", "third"}, {"d/other.txt", "x"}});
  EXPECT_EQ(ExtractAll(u"\\dup.zip", u"\\Out"), (std::vector<int>{kEntryDone, kEntryFailed, kEntryFailed, kEntryDone}));
  EXPECT_EQ(device.ReadFile(u"\\Out\\d\\dup.txt"), "first");
  EXPECT_EQ(FilesBelow(u"\\Out"), (std::vector<std::u16string>{u"\\Out\\d\\dup.txt", u"\\Out\\d\\other.txt"}));
  ZipReaderPtr reader = OpenZipArchive(u"\\dup.zip");
  ZipSetBaseFolder(reader.get(), u"\\Again");
  ZipEntryInfo info;
  ASSERT_EQ(ZipGetEntryInfo(reader.get(), 0, info), 1);
  EXPECT_EQ(ZipExtractEntry(reader.get(), 0, info.name), kEntryDone);
  ASSERT_EQ(ZipGetEntryInfo(reader.get(), 2, info), 1);
  EXPECT_EQ(ZipExtractEntry(reader.get(), 2, info.name), kEntryFailed);
  EXPECT_EQ(ZipLastFailure(reader.get()), "refused: an earlier entry of this archive has the same name (letter case aside)");
}

// A link inside the target folder (planted, or left by anything) is never
// followed: entries whose path meets one are refused, on the host and on the device.
TEST(ZipReader, ExtractionNeverWritesThroughALink) {
  TempDevice device;
  const fs::path outside = device.root() / "outside";
  fs::create_directories(outside);
  test::WriteHostBytes(outside / "target.txt", "kept");
  const std::vector<RawEntry> entries = {
      {"dir/evil", "evil"}, {"dir/sub/evil2", "evil"}, {"file.txt", "evil"}, {"fine/ok.txt", "ok"}};
  const std::vector<int> expected = {kEntryFailed, kEntryFailed, kEntryFailed, kEntryDone};
  const auto plant = [&](const fs::path& base) {
    fs::create_directories(base);
    fs::create_directory_symlink(outside, base / "dir");
    fs::create_symlink(outside / "target.txt", base / "file.txt");
  };
  const auto expectOutsideUntouched = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(outside)) found.push_back(e.path().filename().string());
    EXPECT_EQ(found, std::vector<std::string>{"target.txt"});
    EXPECT_EQ(ReadHostBytes(outside / "target.txt"), "kept");
  };
  MakeRawZip(device.root() / "links.zip", entries);

  plant(device.root() / "host");
  ZipReaderPtr reader = OpenZipArchive(ce::FromUtf8((device.root() / "links.zip").string()), HostZipFiles());
  ZipSetBaseFolder(reader.get(), ce::FromUtf8((device.root() / "host").string()));
  ZipEntryInfo info;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(ZipGetEntryInfo(reader.get(), i, info), 1);
    EXPECT_EQ(ZipExtractEntry(reader.get(), i, info.name), expected[i]) << info.rawName;
    if (i < 2) {
      EXPECT_EQ(ZipLastFailure(reader.get()).rfind("refused: its path meets a link at ", 0), 0u);
    }
  }
  EXPECT_EQ(ReadHostBytes(device.root() / "host" / "fine" / "ok.txt"), "ok");
  expectOutsideUntouched();

  // On the device the kernel refuses to resolve a link that leaves the image.
  plant(device.root() / "fs" / "Base");
  MakeRawZip(HostPathOf(u"\\links.zip"), entries);
  const std::vector<int> results = ExtractAll(u"\\links.zip", u"\\Base");
  EXPECT_EQ(results[3], kEntryDone);
  expectOutsideUntouched();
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
                {u"\\same.txt", "same", ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_ARCHIVE},
                {u"\\longer.txt", "same and more", ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_ARCHIVE},
                {u"\\Windows\\rom.dll", "rom", ce::FILE_ATTRIBUTE_INROM | ce::FILE_ATTRIBUTE_ROMMODULE, true}});
  std::ofstream(device.root() / "fs" / "cemail.vol") << "live volume";
  // A file that cannot be written but already holds the entry's data counts as extracted.
  MakeRawZip(HostPathOf(u"\\w.zip"), {{"ro.txt", "new"},
                                      {"same.txt", "same"},
                                      {"longer.txt", "same"},
                                      {"cemail.vol", "new"},
                                      {"Windows/rom.dll", "new"},
                                      {"Windows/", ""},
                                      {"next.txt", "goes on"}});
  EXPECT_EQ(ExtractAll(u"\\w.zip", u"\\"), (std::vector<int>{kEntryFailed, kEntryDone, kEntryFailed, kEntryFailed,
                                                             kEntryFailed, kEntryDone, kEntryDone}));
  EXPECT_EQ(device.ReadFile(u"\\ro.txt"), "read-only");
  EXPECT_EQ(device.ReadFile(u"\\same.txt"), "same");
  EXPECT_EQ(ReadHostBytes(device.root() / "fs" / "cemail.vol"), "live volume");
  EXPECT_EQ(device.ReadFile(u"\\next.txt"), "goes on");
  // No temporary file is left anywhere.
  for (const std::u16string& path : FilesBelow(u"\\")) EXPECT_EQ(path.find(u"~uvo"), std::u16string::npos);
}

// What the extractor saw at the target is only a hint to the replace: a file
// that appeared or went since is still replaced whole, and the temporary file goes.
TEST(ZipReader, ReplacingTakesTheTargetAsItIsNow) {
  TempDevice device;
  const ZipFileSystem& files = DeviceZipFiles();
  struct Case {
    bool there;  // the target exists at the replace
    bool seen;   // what the caller passes as seen
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message() << "there " << c.there << ", seen " << c.seen);
    device.Build({{u"\\Out\\~uvo1.tmp", "new content"}});
    if (c.there) device.Build({{u"\\Out\\target.txt", "old"}});
    EXPECT_TRUE(files.replaceFile(u"\\Out\\~uvo1.tmp", u"\\Out\\TARGET.txt", c.seen));
    EXPECT_EQ(FilesBelow(u"\\Out").size(), 1u);
    EXPECT_EQ(device.ReadFile(u"\\Out\\target.txt"), "new content");
    ce::DeleteFile(u"\\Out\\target.txt");
  }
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

TEST(ZipReader, TheEndRecordIsTheOneWhoseCommentReachesTheEnd) {
  TempDevice device;
  MakeRawZip(HostPathOf(u"\\c.zip"), {{"a.txt", "a"}}, "a comment after the end record");
  EXPECT_EQ(ExtractAll(u"\\c.zip", u"\\Out"), std::vector<int>{kEntryDone});
  // A signature in the comment is no end record: its comment length does not reach the end.
  MakeRawZip(HostPathOf(u"\\s.zip"), {{"b.txt", "b"}}, "PK\x05\x06 and more");
  EXPECT_EQ(ExtractAll(u"\\s.zip", u"\\Sig"), std::vector<int>{kEntryDone});
  EXPECT_EQ(device.ReadFile(u"\\Sig\\b.txt"), "b");
  std::string fake = "PK\x05\x06";
  fake += std::string(16, '\x01');
  fake += std::string(2, '\0');
  MakeRawZip(HostPathOf(u"\\f.zip"), {{"b.txt", "b"}}, fake.c_str());
  EXPECT_EQ(ExtractAll(u"\\f.zip", u"\\Fake"), std::vector<int>{kEntryDone});
  // Two records that both fit: refused whole.
  const std::vector<test::HostileCase> hostile = test::HostileArchives(device.root() / "scratch.zip");
  const auto hidden = std::find_if(hostile.begin(), hostile.end(),
                                   [](const test::HostileCase& c) { return c.what == "hidden end record in the comment"; });
  ASSERT_NE(hidden, hostile.end());
  WriteHostBytes(HostPathOf(u"\\h.zip"), hidden->bytes);
  std::string error;
  EXPECT_FALSE(OpenZipArchive(u"\\h.zip", DeviceZipFiles(), &error));
  EXPECT_EQ(error.rfind("two end records fit", 0), 0u) << error;
}

TEST(ZipReader, DataMustBeExactlyItsDeclaredSize) {
  TempDevice device;
  const std::string declared = std::string(40000, 'd'), more = declared + std::string(30000, 'm');
  struct Row {
    const char* what;
    std::string stream;
    int method;
    const char* failure;
  };
  const Row rows[] = {
      {"deflated, longer", more, 8, "its data is longer than its declared size"},
      {"deflated, shorter", declared.substr(0, 100), 8, "its data is shorter than its declared size"},
      {"stored, longer", more, 0, "stored data of 70000 bytes declared as 40000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string zip = test::ZipBytes(device.root() / "scratch.zip", {{"s.bin", row.stream, row.method}, {"next.txt", "n"}});
    test::DeclareEntry(zip, "s.bin", test::Crc32(declared), static_cast<std::uint32_t>(declared.size()));
    WriteHostBytes(HostPathOf(u"\\size.zip"), zip);
    ZipReaderPtr reader = OpenZipArchive(u"\\size.zip");
    EXPECT_EQ(ZipTestEntry(reader.get(), 0), kEntryDamaged);
    EXPECT_EQ(ZipLastFailure(reader.get()), row.failure);
    EXPECT_EQ(ExtractAll(u"\\size.zip", u"\\Out"), (std::vector<int>{kEntryDamaged, kEntryDone}));
    EXPECT_EQ(FilesBelow(u"\\Out"), std::vector<std::u16string>{u"\\Out\\next.txt"});
  }
}

// Text that deflates, different for each seed.
std::string Text(std::size_t size, std::uint32_t seed) {
  std::string text(size, ' ');
  for (char& c : text) {
    seed = seed * 1103515245 + 12345;
    c = "abcdefgh \n"[(seed >> 16) % 10];
  }
  return text;
}

// Entries small enough to unpack whole and entries streamed in pieces (over
// 4 MB) name the same damage alike and leave no file of it.
TEST(ZipReader, DamageIsFoundAlikeInWholeAndStreamedEntries) {
  TempDevice device;
  struct Row {
    const char* what;
    std::size_t size;    // of the stream's data
    int method;
    std::int64_t declaredExtra;  // declared size minus the data's
    bool wrongCrc;
    const char* failure;
  };
  constexpr std::size_t kSmall = 70000, kLarge = 4 * 1024 * 1024 + 300000;
  const Row rows[] = {
      {"whole, deflated, wrong CRC", kSmall, 8, 0, true, "its data fails its CRC check"},
      {"streamed, deflated, wrong CRC", kLarge, 8, 0, true, "its data fails its CRC check"},
      {"whole, stored, wrong CRC", kSmall, 0, 0, true, "its data fails its CRC check"},
      {"streamed, stored, wrong CRC", kLarge, 0, 0, true, "its data fails its CRC check"},
      {"whole, deflated, longer than declared", kSmall, 8, -30000, false, "its data is longer than its declared size"},
      {"streamed, deflated, longer than declared", kLarge, 8, -30000, false,
       "its data is longer than its declared size"},
      {"whole, deflated, shorter than declared", kSmall, 8, 30000, false, "its data is shorter than its declared size"},
      {"streamed, deflated, shorter than declared", kLarge, 8, 30000, false,
       "its data is shorter than its declared size"},
      {"whole, sound", kSmall, 8, 0, false, ""},
      {"streamed, sound", kLarge, 8, 0, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string data = Text(row.size, static_cast<std::uint32_t>(row.size));
    std::string zip = test::ZipBytes(device.root() / "scratch.zip", {{"s.bin", data, row.method}, {"next.txt", "n"}});
    const auto declared = static_cast<std::uint32_t>(static_cast<std::int64_t>(row.size) + row.declaredExtra);
    const std::uint32_t crc = test::Crc32(std::string_view(data).substr(0, std::min<std::size_t>(declared, row.size)));
    if (row.wrongCrc || row.declaredExtra != 0) test::DeclareEntry(zip, "s.bin", row.wrongCrc ? crc ^ 1 : crc, declared);
    WriteHostBytes(HostPathOf(u"\\damage.zip"), zip);
    const bool sound = row.failure[0] == 0;
    ZipReaderPtr reader = OpenZipArchive(u"\\damage.zip");
    EXPECT_EQ(ZipTestEntry(reader.get(), 0), sound ? kEntryDone : kEntryDamaged);
    EXPECT_EQ(ZipLastFailure(reader.get()), row.failure);
    for (bool ahead : {false, true}) {
      EXPECT_EQ(ExtractAll(u"\\damage.zip", u"\\Out", DeviceZipFiles(), ahead),
                (std::vector<int>{sound ? kEntryDone : kEntryDamaged, kEntryDone}));
      EXPECT_EQ(FilesBelow(u"\\Out"), sound ? (std::vector<std::u16string>{u"\\Out\\next.txt", u"\\Out\\s.bin"})
                                            : std::vector<std::u16string>{u"\\Out\\next.txt"});
      if (sound) {
        EXPECT_TRUE(test::SameBytes(device.ReadFile(u"\\Out\\s.bin"), data));
      }
      for (const std::u16string& file : FilesBelow(u"\\Out")) ce::DeleteFile(file);
    }
  }
}

// An archive whose first entry, s.bin, holds stream as its compressed data,
// declared as the data of data; then next.txt.
std::string ArchiveWithStream(const fs::path& scratch, const std::string& stream, const std::string& data) {
  zipFile zip = zipOpen64(scratch.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zip, nullptr);
  zip_fileinfo info{};
  EXPECT_EQ(zipOpenNewFileInZip2(zip, "s.bin", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1), ZIP_OK);
  EXPECT_EQ(zipWriteInFileInZip(zip, stream.data(), static_cast<unsigned>(stream.size())), ZIP_OK);
  EXPECT_EQ(zipCloseFileInZipRaw(zip, data.size(), test::Crc32(data)), ZIP_OK);
  EXPECT_EQ(zipOpenNewFileInZip(zip, "next.txt", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0), ZIP_OK);
  EXPECT_EQ(zipWriteInFileInZip(zip, "n", 1), ZIP_OK);
  EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
  return ReadHostBytes(scratch);
}

// A compressed stream that is no deflate stream, or that goes on past its end,
// is named alike whether the entry is unpacked whole or streamed in pieces, and
// leaves no file.
TEST(ZipReader, BrokenDeflateStreamsAreFoundAlikeInWholeAndStreamedEntries) {
  TempDevice device;
  for (const std::size_t size : {std::size_t{70000}, std::size_t{4 * 1024 * 1024 + 300000}}) {
    const std::string data = Text(size, static_cast<std::uint32_t>(size));
    const std::string stream = test::Deflated(data);
    struct Row {
      const char* what;
      std::string stream;
      const char* failure;
    };
    const Row rows[] = {
        {"a reserved block type first", "\x07" + stream.substr(1), "its compressed data is corrupt"},
        {"bytes past the end", stream + std::string(100, 'x'), "its compressed data goes on past the end of its stream"},
        {"a few bytes past the end", stream + "xyz", "its compressed data goes on past the end of its stream"},
        {"sound", stream, ""},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (size > 70000 ? ", streamed" : ", whole"));
      WriteHostBytes(HostPathOf(u"\\broken.zip"), ArchiveWithStream(device.root() / "scratch.zip", row.stream, data));
      const bool sound = row.failure[0] == 0;
      ZipReaderPtr reader = OpenZipArchive(u"\\broken.zip");
      EXPECT_EQ(ZipTestEntry(reader.get(), 0), sound ? kEntryDone : kEntryDamaged);
      EXPECT_EQ(ZipLastFailure(reader.get()), row.failure);
      EXPECT_EQ(ExtractAll(u"\\broken.zip", u"\\Out"), (std::vector<int>{sound ? kEntryDone : kEntryDamaged, kEntryDone}));
      EXPECT_EQ(FilesBelow(u"\\Out").size(), sound ? 2u : 1u);
      for (const std::u16string& file : FilesBelow(u"\\Out")) ce::DeleteFile(file);
    }
  }
}

// Unpacking on a second thread gives every entry the result, the failure and
// the file it gets read in turn, also when entries are asked for out of turn.
TEST(ZipReader, ReadingAheadGivesWhatReadingInTurnGives) {
  TempDevice device;
  const std::string small = Text(3000, 1), large = Text(4 * 1024 * 1024 + 1000, 2);
  std::string zip = test::ZipBytes(device.root() / "scratch.zip",
                                   {{"a.txt", small, 8},
                                    {"big.bin", large, 8},
                                    {"dir/", ""},
                                    {"dir/bad.txt", small, 8},
                                    {"dir/photo.jpg", Text(200000, 3), 0},
                                    {"empty.txt", ""},
                                    {"dir/big2.bin", large, 0},
                                    {"last.txt", "last", 8}});
  test::DeclareEntry(zip, "dir/bad.txt", test::Crc32(small) ^ 1, static_cast<std::uint32_t>(small.size()));
  WriteHostBytes(HostPathOf(u"\\mixed.zip"), zip);

  auto failures = [](bool ahead, bool help, const std::vector<int>& order) {
    ZipReaderPtr reader = OpenZipArchive(u"\\mixed.zip");
    if (ahead) {
      EXPECT_EQ(ZipReadAhead(reader.get(), help), 1);
    }
    std::vector<std::string> found;
    for (int i : order) {
      const int result = ZipTestEntry(reader.get(), i);
      found.push_back(std::to_string(result) + " " + ZipLastFailure(reader.get()));
    }
    return found;
  };
  const std::vector<int> inTurn = {0, 1, 2, 3, 4, 5, 6, 7}, outOfTurn = {3, 0, 3, 1, 7, 6, 7};
  for (const std::vector<int>& order : {inTurn, outOfTurn}) {
    const std::vector<std::string> expected = failures(false, false, order);
    EXPECT_EQ(expected[order == inTurn ? 3 : 0], "2 its data fails its CRC check");
    EXPECT_EQ(failures(true, false, order), expected);
    EXPECT_EQ(failures(true, true, order), expected);
  }

  const std::vector<int> expected = {kEntryDone, kEntryDone,    kEntryDone, kEntryDamaged,
                                     kEntryDone, kEntryDone,    kEntryDone, kEntryDone};
  EXPECT_EQ(ExtractAll(u"\\mixed.zip", u"\\InTurn"), expected);
  EXPECT_EQ(ExtractAll(u"\\mixed.zip", u"\\Ahead", DeviceZipFiles(), true), expected);
  const std::vector<test::TreeEntry> inTurnTree = test::ReadTree(u"\\InTurn"), aheadTree = test::ReadTree(u"\\Ahead");
  ASSERT_EQ(inTurnTree.size(), aheadTree.size());
  for (std::size_t i = 0; i < inTurnTree.size(); ++i) {
    EXPECT_EQ(inTurnTree[i].path.substr(7), aheadTree[i].path.substr(6));
    EXPECT_TRUE(test::SameBytes(inTurnTree[i].content, aheadTree[i].content)) << ce::ToUtf8(aheadTree[i].path);
  }
  EXPECT_TRUE(test::SameBytes(device.ReadFile(u"\\Ahead\\big.bin"), large));
  EXPECT_TRUE(test::SameBytes(device.ReadFile(u"\\Ahead\\dir\\big2.bin"), large));
  EXPECT_FALSE(test::Exists(u"\\Ahead\\dir\\bad.txt"));
}

TEST(ZipReader, LocalHeadersMustAgreeWithTheCentralDirectory) {
  TempDevice device;
  const std::string good = test::ZipBytes(device.root() / "scratch.zip", {{"a.txt", "aaaa", 8}, {"b.txt", "bbbb"}});
  const std::size_t local = test::LocalHeaderOf(good, "a.txt");
  struct Row {
    const char* what;
    std::size_t at;
    const char* failure;
  };
  const Row rows[] = {
      {"name", local + 30, "its local header differs from its central entry in the name"},
      {"flags", local + 6, "its local header differs from its central entry in the flags"},
      {"method", local + 8, "its local header is missing or differs from its central entry"},
      {"signature", local + 2, "its local header is missing or differs from its central entry"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string bytes = good;
    bytes[row.at] ^= 0x10;
    WriteHostBytes(HostPathOf(u"\\local.zip"), bytes);
    ZipReaderPtr reader = OpenZipArchive(u"\\local.zip");
    EXPECT_EQ(ZipTestEntryHeaders(reader.get(), 0), kEntryDamaged);
    EXPECT_EQ(ZipLastFailure(reader.get()), row.failure);
    EXPECT_EQ(ZipTestEntryHeaders(reader.get(), 1), kEntryDone);
    EXPECT_EQ(ExtractAll(u"\\local.zip", u"\\Out"), (std::vector<int>{kEntryDamaged, kEntryDone}));
    EXPECT_EQ(FilesBelow(u"\\Out"), std::vector<std::u16string>{u"\\Out\\b.txt"});
    ce::DeleteFile(u"\\Out\\b.txt");
  }
}

// Leftovers of interrupted runs (and planted files of the same names) neither
// block a later entry nor stay; other files are kept.
TEST(ZipReader, TemporaryNamesCannotCollideAndLeftoversGo) {
  TempDevice device;
  std::vector<test::TreeEntry> tree;
  for (int i = 0; i < 20; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "\\Out\\~uvo%08X.tmp", i);
    tree.push_back({ce::FromUtf8(name), "left over"});
  }
  tree.push_back({u"\\Out\\~uvo0123456789ABCDEF.tmp", std::string(100000, 'x')});
  tree.push_back({u"\\Out\\~uvo notes.tmp", "the user's"});
  tree.push_back({u"\\Out\\Sub\\~uvo00000000.tmp", "not extracted into"});
  device.Build(tree);
  MakeRawZip(HostPathOf(u"\\t.zip"), {{"a.txt", "a"}, {"~uvo00000001.tmp", "an entry of that name"}});
  EXPECT_EQ(ExtractAll(u"\\t.zip", u"\\Out"), (std::vector<int>{kEntryDone, kEntryDone}));
  EXPECT_EQ(FilesBelow(u"\\Out"), (std::vector<std::u16string>{u"\\Out\\a.txt", u"\\Out\\Sub\\~uvo00000000.tmp",
                                                               u"\\Out\\~uvo notes.tmp", u"\\Out\\~uvo00000001.tmp"}));
  EXPECT_EQ(device.ReadFile(u"\\Out\\~uvo00000001.tmp"), "an entry of that name");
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

// Every field an entry may give the ZIP64 way (0xFFFFFFFF in the header, the
// value in its ZIP64 extra field) is read from there, in the central directory
// and in the local header alike; Info-ZIP reads each archive too.
TEST(ZipReader, ReadsZip64FieldsOfCentralAndLocalHeaders) {
  TempDevice device;
  const struct Row {
    const char* what;
    bool local, centralSizes, offset, endRecords;
  } rows[] = {
      {"offset", false, false, true, false},
      {"central sizes", false, true, false, false},
      {"central sizes and offset", false, true, true, false},
      {"local sizes", true, false, false, false},
      {"every field, ZIP64 end records", true, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::CraftedEntry second{"b.txt", "second entry", row.local, row.centralSizes, row.offset};
    WriteHostBytes(HostPathOf(u"\\z64.zip"), test::CraftZip({{"a.txt", "first"}, second}, row.endRecords));
    const test::CommandResult tested = RunShell("unzip -tq " + Quote(HostPathOf(u"\\z64.zip")));
    EXPECT_EQ(tested.status, 0) << tested.output;
    const std::vector<ZipEntryInfo> entries = test::ReadEntries(u"\\z64.zip");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].size, 12u);
    EXPECT_EQ(entries[1].compressedSize, 12u);
    EXPECT_EQ(ExtractAll(u"\\z64.zip", u"\\Out"), (std::vector<int>{kEntryDone, kEntryDone}));
    EXPECT_EQ(device.ReadFile(u"\\Out\\b.txt"), "second entry");
    ce::DeleteFile(u"\\Out\\a.txt");
    ce::DeleteFile(u"\\Out\\b.txt");
  }
  // A local header that marks its compressed size alone: its ZIP64 field holds both sizes all the same.
  std::string one = test::CraftZip({{"b.txt", std::string(300, 'b'), true, false, false, {}, {}, {}, true}});
  test::Put32(one, test::LocalHeaderOf(one, "b.txt") + 22, 300);
  WriteHostBytes(HostPathOf(u"\\one.zip"), one);
  EXPECT_EQ(ExtractAll(u"\\one.zip", u"\\One"), std::vector<int>{kEntryDone});
}

// ZIP64 fields that are missing, disagree or point outside the archive are
// damage, named as such; the other entry is still read.
TEST(ZipReader, Zip64FieldsThatDoNotFitAreDamage) {
  TempDevice device;
  const std::string first = "first", second = "second entry";
  const std::uint64_t huge = 0xFFFFFFFFFFFFFFF0;  // any offset plus this wraps
  auto archive = [&](test::CraftedEntry entry) { return test::CraftZip({{"a.txt", first}, entry}); };
  struct Row {
    const char* what;
    std::string bytes;
    const char* failure;
  };
  std::vector<Row> rows = {
      {"sizes that wrap", archive({"b.txt", second, true, true, false, huge, huge}),
       "its compressed size reaches past the start of the central directory"},
      {"offset that wraps", archive({"b.txt", second, false, false, true, {}, {}, huge}),
       "its local header is said to lie inside or past the central directory"},
  };
  // The local header's ZIP64 size (its first value) is not the central one.
  rows.push_back({"local ZIP64 size differs", archive({"b.txt", second, true}),
                  "its local header differs from its central entry in the sizes"});
  std::string& differs = rows.back().bytes;
  differs[test::LocalHeaderOf(differs, "b.txt") + 30 + 5 + 4] = 13;
  // The local header marks its sizes, but its extra field is no ZIP64 one.
  rows.push_back({"local ZIP64 field missing", archive({"b.txt", second, true}),
                  "its local header marks ZIP64 sizes that its extra field lacks"});
  std::string& missing = rows.back().bytes;
  missing[test::LocalHeaderOf(missing, "b.txt") + 30 + 5] = 9;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteHostBytes(HostPathOf(u"\\bad64.zip"), row.bytes);
    ZipReaderPtr reader = OpenZipArchive(u"\\bad64.zip");
    ASSERT_TRUE(reader);
    EXPECT_EQ(ZipTestEntry(reader.get(), 1), kEntryDamaged);
    EXPECT_EQ(ZipLastFailure(reader.get()), row.failure);
    EXPECT_EQ(ExtractAll(u"\\bad64.zip", u"\\Out"), (std::vector<int>{kEntryDone, kEntryDamaged}));
    EXPECT_EQ(FilesBelow(u"\\Out"), std::vector<std::u16string>{u"\\Out\\a.txt"});
    ce::DeleteFile(u"\\Out\\a.txt");
  }
  // A central entry that marks a value its extra field lacks ends the directory.
  std::string bytes = archive({"b.txt", second, false, true});
  bytes[test::CentralHeaderOf(bytes, "b.txt") + 46 + 5] = 9;
  WriteHostBytes(HostPathOf(u"\\bad64.zip"), bytes);
  ZipReaderPtr reader = OpenZipArchive(u"\\bad64.zip");
  ASSERT_TRUE(reader);
  ZipEntryInfo info;
  EXPECT_EQ(ZipGetEntryInfo(reader.get(), 1, info), 0);
  EXPECT_EQ(ZipLastFailure(reader.get()),
            "the central header of entry 1 marks ZIP64 values that its extra field lacks");
}

// zip -fz writes every entry the ZIP64 way, from files and streamed from a pipe.
TEST(ZipReader, ReadsWhatInfoZipWritesWithZip64Forced) {
  TempDevice device;
  const fs::path tree = device.root() / "tree";
  fs::create_directories(tree / "My Documents");
  test::WriteHostBytes(tree / "My Documents" / "a.doc", std::string(70000, 'x'));
  test::WriteHostBytes(tree / "My Documents" / "b.txt", "small");
  const std::string archive = Quote(HostPathOf(u"\\fz.zip"));
  const test::CommandResult zipped = RunShell("cd " + Quote(tree) + " && zip -q -r -fz " + archive +
                                              " 'My Documents' && printf piped | zip -q -fz " + archive + " -");
  ASSERT_EQ(zipped.status, 0) << zipped.output;
  const std::vector<int> results = ExtractAll(u"\\fz.zip", u"\\");
  EXPECT_EQ(results, (std::vector<int>{kEntryDone, kEntryDone, kEntryDone, kEntryDone}));
  EXPECT_EQ(device.ReadFile(u"\\My Documents\\a.doc"), std::string(70000, 'x'));
  EXPECT_EQ(device.ReadFile(u"\\My Documents\\b.txt"), "small");
  EXPECT_EQ(device.ReadFile(u"\\-"), "piped");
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
