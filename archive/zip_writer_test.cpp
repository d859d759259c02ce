/*
 * Builds archives on a temporary device through the public zip calls and reads them back, both
 * with the project's own entry reader and with the Info-ZIP tools unzip and zipinfo, so a mistake
 * shared by writer and reader still shows. Entries are only queued by the add calls and the
 * central directory comes last, so a test closes its archive before looking into it. Entries come
 * back in the order they were added, and the checks index them by that order. The host needs the
 * Info-ZIP tools on its path.
 */
#include "archive/zip_writer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "archive/zip_test_support.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/host_file_ops.h"
#include "tests/support/device_fixture.h"
#include "tests/support/test_times.h"

namespace uvo {
namespace {

using test::HostPathOf;
using test::Quote;
using test::RunShell;
using test::TempDevice;

TEST(ZipWriter, InfoZipSeesOurNamesAttributesAndTimes) {
  TempDevice device;
  device.Build({{u"\\D\\R\u00e9sum\u00e9 2006.doc", std::string(5000, 'r')},
                {u"\\D\\locked.txt", "locked", ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_HIDDEN |
                                                   ce::FILE_ATTRIBUTE_SYSTEM | ce::FILE_ATTRIBUTE_ARCHIVE}});
  // Three different times, so that a swapped argument or field shows up. Their seconds are even
  // because the DOS time in a ZIP header counts in steps of two seconds.
  const ce::FileTime write = test::FileTimeAt(2006, 5, 14, 9, 5, 30), access = test::FileTimeAt(2006, 5, 15, 10, 0, 0),
                     creation = test::FileTimeAt(2001, 1, 2, 3, 4, 6);
  ASSERT_TRUE(ce::SetFileTime(u"\\D\\R\u00e9sum\u00e9 2006.doc", &creation, &access, &write));
  ZipWriterPtr archive = CreateZipArchive(u"\\a.zip");
  // No source folder is given, so this entry has no times of its own but must still carry the
  // folder bit. It is entry 0, which makes the document entry 1 and the locked file entry 2 below.
  ASSERT_EQ(ZipAddFolder(archive.get(), u"D"), 1);
  ASSERT_EQ(ZipAddFile(archive.get(), u"D\\R\u00e9sum\u00e9 2006.doc", u"\\D\\R\u00e9sum\u00e9 2006.doc"), 1);
  ASSERT_EQ(ZipAddFile(archive.get(), u"D\\locked.txt", u"\\D\\locked.txt"), 1);
  ASSERT_EQ(CloseZipArchive(archive), 1);

  const std::string host = Quote(HostPathOf(u"\\a.zip"));
  // unzip -t unpacks each entry in memory and compares its CRC, so status 0 covers the data as
  // well as the headers.
  const test::CommandResult tested = RunShell("unzip -t " + host);
  EXPECT_EQ(tested.status, 0) << tested.output;
  // -v: the UTF-8 flag, the extended timestamps and the MS-DOS attributes per entry.
  const test::CommandResult info = RunShell("unzip -Z -v " + host);
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("D/R\u00e9sum\u00e9 2006.doc"), std::string::npos) << info.output;
  // The origin tells a reader how to take the external attributes: with this one they are DOS
  // bits, which the two attribute checks below depend on.
  EXPECT_NE(info.output.find("file system or operating system of origin:      MS-DOS, OS/2 or NT FAT"),
            std::string::npos) << info.output;
  EXPECT_NE(info.output.find("2006 May 14 09:05:30 local"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("The local extra field has UTC/GMT modification/access/creation times"),
            std::string::npos) << info.output;
  // Read-only 01, hidden 02, system 04 and archive 20 add up to 27 hex; the folder bit alone is
  // the 10 hex of the next check.
  EXPECT_NE(info.output.find("MS-DOS file attributes (27 hex):                rdo hid sys arc"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("MS-DOS file attributes (10 hex):                dir"), std::string::npos) << info.output;

  // Info-ZIP's own extraction keeps the UTF-8 name.
  const auto out = device.root() / "unzipped";
  const test::CommandResult extracted = RunShell("unzip -q " + host + " -d " + Quote(out));
  EXPECT_EQ(extracted.status, 0) << extracted.output;
  EXPECT_TRUE(std::filesystem::exists(out / "D" / "R\u00e9sum\u00e9 2006.doc"));

  // Our reader gives all three times back from the local "UT" field on extraction;
  // the central header carries the last-write time.
  const std::vector<ZipEntryInfo> entries = test::ReadEntries(u"\\a.zip");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].lastWriteTime, write);
  EXPECT_EQ(entries[2].attributes, ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_HIDDEN |
                                       ce::FILE_ATTRIBUTE_SYSTEM | ce::FILE_ATTRIBUTE_ARCHIVE);
}

// Folder entries carry the folder's own times, or none at all: never the
// smallest value a "UT" field can hold (shown as 1901 by readers).
TEST(ZipWriter, FolderEntriesCarryTheFolderTimesOrNone) {
  TempDevice device;
  device.Build({{u"\\Dated\\a.txt", "a"}});
  const ce::FileTime write = test::FileTimeAt(2006, 5, 14, 9, 5, 30);
  // Set after the file inside was made, since adding a file to a folder can move the folder's
  // last-write time.
  ASSERT_TRUE(ce::SetFileTime(u"\\Dated", &write, &write, &write));
  ZipWriterPtr archive = CreateZipArchive(u"\\f.zip");
  ASSERT_EQ(ZipAddFolder(archive.get(), u"Dated", u"\\Dated"), 1);
  ASSERT_EQ(ZipAddFolder(archive.get(), u"Undated"), 1);
  // A source folder that does not exist is no error: the entry is queued like the one without a
  // source, and both must look the same in the loop below.
  ASSERT_EQ(ZipAddFolder(archive.get(), u"Gone", u"\\Gone"), 1);
  ASSERT_EQ(CloseZipArchive(archive), 1);

  const std::vector<ZipEntryInfo> entries = test::ReadEntries(u"\\f.zip");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].lastWriteTime, write);
  EXPECT_EQ(entries[0].attributes, ce::FILE_ATTRIBUTE_DIRECTORY);
  // A DOS date counts its years from 1980, so this is the earliest one the header can hold and
  // stands for an entry without times.
  for (std::size_t i : {1u, 2u}) EXPECT_EQ(entries[i].lastWriteTime, test::FileTimeAt(1980, 1, 1, 0, 0, 0)) << i;

  const test::CommandResult info = RunShell("zipinfo -T " + Quote(HostPathOf(u"\\f.zip")));
  ASSERT_EQ(info.status, 0) << info.output;
  // zipinfo -T prints date and time as digits, seconds last, so this prefix matches to the minute.
  // A signed 32-bit time at its lowest value falls in December 1901, which the next check rules
  // out.
  EXPECT_NE(info.output.find("20060514.0905"), std::string::npos) << info.output;
  EXPECT_EQ(info.output.find("1901"), std::string::npos) << info.output;
}

TEST(ZipWriter, StoredSuffixesAreNotDeflated) {
  TempDevice device;
  const std::string text(20000, 'z');
  // Besides the stored suffixes in both letter cases, the list holds near misses: zip without a
  // dot is a bare name, and .zipx only starts like a stored suffix.
  const struct {
    std::u16string name;
    bool stored;
  } cases[] = {{u"setup.zip", true},  {u"data.gz", true},   {u"PHOTO.ZIP", true}, {u"old.Z", true},
               {u"a.zoo", true},      {u"b.arc", true},     {u"c.lzh", true},     {u"d.arj", true},
               {u"e.tgz", true},      {u"report.doc", false}, {u"zip", false},    {u"notes.zipx", false}};
  ZipWriterPtr archive = CreateZipArchive(u"\\s.zip");
  for (const auto& c : cases) {
    device.Build({{u"\\" + c.name, text}});
    ASSERT_EQ(ZipAddFile(archive.get(), c.name, u"\\" + c.name), 1);
  }
  ASSERT_EQ(CloseZipArchive(archive), 1);
  const std::vector<ZipEntryInfo> entries = test::ReadEntries(u"\\s.zip");
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].rawName);
    // In the ZIP format, method 0 is stored and method 8 is deflate.
    EXPECT_EQ(entries[i].method, cases[i].stored ? 0 : 8);
    // A stored entry takes exactly its 20000 bytes, so the comparison is false for it; a run of
    // one letter deflates to far less.
    EXPECT_EQ(entries[i].compressedSize < text.size(), !cases[i].stored);
  }
  const test::CommandResult tested = RunShell("unzip -t " + Quote(HostPathOf(u"\\s.zip")));
  EXPECT_EQ(tested.status, 0) << tested.output;
}

// Text that deflates well and bytes that do not.
std::string Content(std::size_t size, bool random) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2006;
  for (std::size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on every run. The top byte
    // is used because the low bits of such a generator repeat after short periods.
    state = state * 1103515245u + 12345u;
    bytes[i] = random ? static_cast<char>(state >> 24) : "backup restore device "[i % 22];
  }
  return bytes;
}

// Files up to 1 MB are deflated whole, larger ones streamed; a file that grows
// past 1 MB after its size was taken is streamed whole as well.
TEST(ZipWriter, EntriesOnBothSidesOfTheWholeEntryLimitKeepTheirBytes) {
  TempDevice device;
  // 1048576 bytes: limit.txt is just still deflated whole, over.txt with one byte more is not, and
  // large.jpg makes three full segments and a tail of 7 bytes.
  constexpr std::size_t kLimit = 1 << 20;
  const struct {
    const char16_t* name;
    std::size_t size;
    bool random;
  } cases[] = {{u"empty.txt", 0, false},         {u"one.txt", 1, false},
               {u"limit.txt", kLimit, false},    {u"limit.jpg", kLimit, true},
               {u"over.txt", kLimit + 1, false}, {u"large.jpg", 3 * kLimit + 7, true}};
  std::vector<std::string> contents;
  ZipWriterPtr archive = CreateZipArchive(u"\\w.zip");
  for (const auto& c : cases) {
    contents.push_back(Content(c.size, c.random));
    device.Build({{std::u16string(u"\\") + c.name, contents.back()}});
    ASSERT_EQ(ZipAddFile(archive.get(), c.name, std::u16string(u"\\") + c.name), 1);
  }
  // The first read of this file makes it grow by 1000 bytes.
  static std::filesystem::path growing;
  // The replaced read function captures nothing, so it reaches this path and the real operations
  // through static variables.
  growing = HostPathOf(u"\\grows.txt");
  contents.push_back(Content(kLimit, false));
  device.Build({{u"\\grows.txt", contents.back()}});
  // The entry is expected to hold the grown file, 1048576 + 1000 = 1049576 bytes, and not the size
  // found at the start.
  contents.back() += std::string(1000, 'g');
  static ce::host::HostFileOps real;
  real = ce::host::CurrentHostFileOps();
  ce::host::HostFileOps appending = real;
  appending.read = [](int fd, void* data, std::size_t size) {
    if (!growing.empty()) {
      // The temporary stream closes at the end of this statement, so the added bytes are in the
      // file before the real read runs. Clearing the path keeps later reads from adding more.
      std::ofstream(growing, std::ios::binary | std::ios::app) << std::string(1000, 'g');
      growing.clear();
    }
    return real.read(fd, data, size);
  };
  {
    // The replacement covers just this call, because the file is read on the calling thread while
    // it is being added.
    ce::host::ScopedHostFileOps ops(appending);
    ASSERT_EQ(ZipAddFile(archive.get(), u"grows.txt", u"\\grows.txt"), 1);
  }
  ASSERT_EQ(CloseZipArchive(archive), 1);

  const std::vector<ZipEntryInfo> entries = test::ReadEntries(u"\\w.zip");
  ASSERT_EQ(entries.size(), contents.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].rawName);
    EXPECT_EQ(entries[i].method, 8);
    EXPECT_EQ(entries[i].size, contents[i].size());
    EXPECT_EQ(entries[i].crc, test::Crc32(contents[i]));
  }
  // Entries 2 and 3 are limit.txt and limit.jpg: the text must come out below 10485 bytes, the
  // random bytes below 1059061.
  EXPECT_LT(entries[2].compressedSize, kLimit / 100);         // text deflated whole
  EXPECT_LT(entries[3].compressedSize, kLimit + kLimit / 100);  // random bytes barely grow
  const test::CommandResult tested = RunShell("unzip -t " + Quote(HostPathOf(u"\\w.zip")));
  EXPECT_EQ(tested.status, 0) << tested.output;
}

TEST(ZipWriter, UnreadableFilesAddNothing) {
  TempDevice device;
  device.Build({{u"\\ok.txt", "ok"}, {u"\\Windows\\rom.dll", "rom", ce::FILE_ATTRIBUTE_INROM, true}});
  // Written straight into the host folder behind the device root, not through Build; adding it
  // must give 0.
  std::ofstream(device.root() / "fs" / "mxip_system.vol") << "held open";
  ZipWriterPtr archive = CreateZipArchive(u"\\u.zip");
  EXPECT_EQ(ZipAddFile(archive.get(), u"missing.txt", u"\\missing.txt"), 0);
  EXPECT_EQ(ZipAddFile(archive.get(), u"mxip_system.vol", u"\\mxip_system.vol"), 0);
  EXPECT_EQ(ZipAddFile(archive.get(), u"u.zip", u"\\U.ZIP"), 0);  // the archive itself
  // Added after three refusals, to show that a refused file leaves the archive usable and no
  // partial entry behind.
  EXPECT_EQ(ZipAddFile(archive.get(), u"ok.txt", u"\\ok.txt"), 1);
  ASSERT_EQ(CloseZipArchive(archive), 1);
  EXPECT_EQ(test::EntryNames(u"\\u.zip"), std::vector<std::string>{"ok.txt"});
  EXPECT_EQ(ZipAddFile(nullptr, u"ok.txt", u"\\ok.txt"), 0);
  EXPECT_EQ(ZipAddFolder(nullptr, u"x"), 0);
}

TEST(ZipWriter, CannotCreateInMissingFolderOrOverReadOnlyFile) {
  TempDevice device;
  device.Build({{u"\\ro.zip", "keep", ce::FILE_ATTRIBUTE_READONLY}});
  EXPECT_FALSE(CreateZipArchive(u"\\Missing\\a.zip"));
  EXPECT_FALSE(CreateZipArchive(u"\\ro.zip"));
  // A refused creation must not have truncated the file that was there.
  EXPECT_EQ(device.ReadFile(u"\\ro.zip"), "keep");
}

}  // namespace
}  // namespace uvo
