// uvo-device inspect, verify and extract on backup executables made by the
// system's own archiver and AppendPayload, read on the host with no device.
#include <gtest/gtest.h>

#include "archive/backup_file.h"
#include "archive/folder_archiver.h"
#include "archive/zip_test_support.h"
#include "platform/kernel/files.h"
#include "tests/support/device_fixture.h"

namespace uvo {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ReadHostBytes;
using test::RunShell;
using test::WriteHostBytes;

// Runs uvo-device from a folder outside any device image, with no device named.
test::CommandResult Tool(const std::string& args) {
  return RunShell("cd / && env -u UVO_DEVICE " + std::string(UVO_DEVICE_BIN) + " " + args);
}

class BackupInspector : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.Build({{u"\\UVOBackup.exe", std::string(4000, 'E')},
                   {u"\\My Documents\\", ""},
                   {u"\\UVO_backup_temp\\RegBackUp.reg", std::string(3000, 'r')},
                   {u"\\UVO_backup_temp\\MessageBackup.zip", "already packed"},
                   {u"\\UVO_backup_temp\\Empty\\", ""}});
    ZipWriterPtr archive = CreateZipArchive(u"\\My Documents\\2006_5_14.zip");
    ArchiveFolder(u"\\UVO_backup_temp", archive.get());
    ASSERT_EQ(CloseZipArchive(archive), 1);
    ASSERT_TRUE(ce::CopyFile(u"\\UVOBackup.exe", u"\\My Documents\\2006_5_14.exe", true));
    ASSERT_EQ(AppendPayload(u"\\My Documents\\2006_5_14.exe", u"\\My Documents\\2006_5_14.zip"), kAppendDone);
    // A copy outside the image: the tools need no device.
    backup_ = device_.root() / "copy" / "backup.exe";
    fs::create_directories(backup_.parent_path());
    fs::copy_file(test::HostPathOf(u"\\My Documents\\2006_5_14.exe"), backup_);
  }
  test::TempDevice device_;
  fs::path backup_;
};

TEST_F(BackupInspector, InspectShowsTrailerAndEntries) {
  const test::CommandResult r = Tool("inspect " + Quote(backup_));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("host size:    4000\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("payload name: 2006_5_14.zip\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("entries:      4\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("----D  UVO_backup_temp/Empty/"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("        3000 "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("---A-  UVO_backup_temp/RegBackUp.reg"), std::string::npos) << r.output;
}

TEST_F(BackupInspector, VerifyFindsDamageAnywhere) {
  test::CommandResult r = Tool("verify " + Quote(backup_));
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string good = ReadHostBytes(backup_);

  // A stored entry's data changed: its CRC fails.
  std::string bytes = good;
  bytes[bytes.find("already packed")] = 'A';
  WriteHostBytes(backup_, bytes);
  r = Tool("verify " + Quote(backup_));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("damaged: UVO_backup_temp/MessageBackup.zip"), std::string::npos) << r.output;

  // The signature cut off: the archive reads, the trailer does not.
  WriteHostBytes(backup_, good.substr(0, good.size() - 1));
  r = Tool("verify " + Quote(backup_));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("trailer:"), std::string::npos) << r.output;

  // Verifying writes nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(backup_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(BackupInspector, ExtractsAllOrChosenEntriesOnTheHost) {
  const fs::path all = device_.root() / "all", some = device_.root() / "some";
  test::CommandResult r = Tool("extract " + Quote(backup_) + " " + Quote(all));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadHostBytes(all / "UVO_backup_temp" / "RegBackUp.reg"), std::string(3000, 'r'));
  EXPECT_EQ(ReadHostBytes(all / "UVO_backup_temp" / "MessageBackup.zip"), "already packed");
  EXPECT_TRUE(fs::is_directory(all / "UVO_backup_temp" / "Empty"));

  r = Tool("extract " + Quote(backup_) + " " + Quote(some) + " UVO_backup_temp/RegBackUp.reg");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(some / "UVO_backup_temp" / "RegBackUp.reg"));
  EXPECT_FALSE(fs::exists(some / "UVO_backup_temp" / "MessageBackup.zip"));

  EXPECT_EQ(Tool("extract " + Quote(device_.root() / "missing.exe") + " " + Quote(some)).status, 1);
  EXPECT_EQ(Tool("extract " + Quote(backup_)).status, 2);
}

}  // namespace
}  // namespace uvo
