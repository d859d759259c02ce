// Folder entries of the archives the system writes carry the folders' own
// times, as uvo-device inspect, unzip and zipinfo show them.
#include <gtest/gtest.h>

#include "archive/folder_archiver.h"
#include "archive/zip_test_support.h"
#include "archive/zip_writer.h"
#include "platform/kernel/files.h"
#include "tests/support/device_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/test_times.h"

namespace uvo {
namespace {

// Archives a folder tree with known times and reads the result back with three separate tools, so
// the stored times are checked by programs other than the writer.
TEST(FolderEntryTimes, InspectAndInfoZipShowTheFoldersOwnTimes) {
  test::TempDevice device;
  device.Build({{u"\\My Documents\\Personal\\a.doc", "letter"}, {u"\\My Documents\\Empty\\", ""}});
  // The seconds are all even because a ZIP entry's DOS time counts in steps of two.
  const struct {
    std::u16string folder;
    ce::FileTime time;
  } folders[] = {{u"\\My Documents", test::FileTimeAt(2006, 5, 14, 9, 5, 30)},
                 {u"\\My Documents\\Personal", test::FileTimeAt(2005, 12, 24, 18, 0, 0)},
                 {u"\\My Documents\\Empty", test::FileTimeAt(2006, 1, 2, 3, 4, 6)}};
  // The times are set after the tree is built, since adding entries to a folder can change its
  // time. The archive is then written to the root, outside these folders.
  for (const auto& f : folders) ASSERT_TRUE(ce::SetFileTime(f.folder, &f.time, &f.time, &f.time));
  ZipWriterPtr archive = CreateZipArchive(u"\\backup.zip");
  ArchiveFolder(u"\\My Documents", archive.get());
  ASSERT_EQ(CloseZipArchive(archive), 1);
  const std::string zip = test::Quote(test::HostPathOf(u"\\backup.zip"));

  const test::CommandResult inspect = test::RunShell(std::string(UVO_DEVICE_BIN) + " inspect " + zip);
  ASSERT_EQ(inspect.status, 0) << inspect.output;
  const test::CommandResult list = test::RunShell("unzip -l " + zip);
  ASSERT_EQ(list.status, 0) << list.output;
  const test::CommandResult info = test::RunShell("zipinfo -T " + zip);
  ASSERT_EQ(info.status, 0) << info.output;
  // Each tool prints the same time its own way: 09:05:30 appears in full in inspect, as 09:05 in
  // unzip -l and as 090530 in zipinfo -T.
  const struct {
    const test::CommandResult& run;
    std::vector<std::string> lines;
  } shown[] = {
      {inspect,
       {"2006-05-14 09:05:30  ----D  My Documents/\n", "2005-12-24 18:00:00  ----D  My Documents/Personal/\n",
        "2006-01-02 03:04:06  ----D  My Documents/Empty/\n"}},
      {list, {"2006-05-14 09:05   My Documents/\n", "2005-12-24 18:00   My Documents/Personal/\n"}},
      {info, {"20060514.090530 My Documents/\n", "20060102.030406 My Documents/Empty/\n"}},
  };
  for (const auto& s : shown) {
    for (const std::string& line : s.lines) EXPECT_NE(s.run.output.find(line), std::string::npos) << line << s.run.output;
    // This covers the whole listing, including folders that the expected lines for a tool leave
    // out.
    EXPECT_EQ(s.run.output.find("1901"), std::string::npos) << s.run.output;
  }
}

}  // namespace
}  // namespace uvo
