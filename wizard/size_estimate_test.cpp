#include "wizard/size_estimate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/folder_archiver.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/message_queue.h"
#include "shared/program_state.h"
#include "tests/support/device_fixture.h"

namespace uvo::test {
namespace {

using ce::FromUtf8;
using ce::ToUtf8;

TEST(SizeEstimateFormat, EstimateTexts) {
  struct Row {
    std::uint64_t bytes;
    const char* text;
  };
  const Row rows[] = {
      {300000, "292.97 KB "},
      {1023, ""},  // below 1 KB nothing is shown
      {1024, "1.00 KB "},
      {1152, "1.12 KB "},  // 1.125: ties round as the C library formats them
      {2432, "2.38 KB "},  // 2.375
      {1048575, "1024.00 KB "},
      {1048576, "1.00 MB "},
      {12939428, "12.34 MB "},
      {4294967296, "4096.00 MB "},  // 4 GiB and more: no wrap-around
      {5ull * 1024 * 1024 * 1024 + 300000, "5120.29 MB "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(ToUtf8(EstimateText(row.bytes)), row.text);
  }
}

TEST(SizeEstimateFormat, FreeSpaceTexts) {
  struct Row {
    std::uint64_t bytes;
    const char* text;
  };
  const Row rows[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB (1,024 B)"},
      {345678, "337.58 KB (345,678 B)"},
      {1000005, "976.57 KB (1000,005 B)"},  // the leading group is never split
      {1001001, "977.54 KB (1001,001 B)"},
      {1048575, "1024.00 KB (1048,575 B)"},
      {1048576, "1.00 MB (1,048,576 B)"},
      {10010099, "9.55 MB (10,010,099 B)"},  // groups padded with "0" and "00"
      {12345678, "11.77 MB (12,345,678 B)"},
      {4294967296, "4096.00 MB (4294,967,296 B)"},
      {5000000000, "4768.37 MB (5000,000,000 B)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(ToUtf8(FreeSpaceText(row.bytes)), row.text);
  }
}

// A device holding files of known sizes in RAM, in ROM and on the storage card,
// and a page with the estimate's control 1024.
class SizeEstimateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ce::host::DeviceConfig config = TestDeviceConfig();
    config.ramCapacityBytes = 5000000000;
    config.cards[0].capacityBytes = 1000005;
    device_ = std::make_unique<TempDevice>(config);
    BackupMode = kFullBackup;
    Categories = {};
    StorageCardIds = {};
    page_ = ce::CreateWindowEx(0, ce::kStaticClassName, u"", ce::WS_POPUP, 0, 0, 100, 100, {}, 0);
    label_ = ce::CreateWindowEx(0, ce::kStaticClassName, u"Estimating...", ce::WS_CHILD, 0, 0, 50, 10, page_, 1024);
    EstimateLabel = label_;
  }
  void TearDown() override {
    ce::DestroyWindow(page_);
    EstimateLabel = {};
  }

  void BuildSizedTree() {
    device_->Build({
        {u"\\My Documents\\a.doc", std::string(1000, 'a')},
        {u"\\My Documents\\Deep\\Deeper\\b.jpg", std::string(20000, 'b')},
        {u"\\My Documents\\hidden.txt", std::string(300, 'h'), ce::FILE_ATTRIBUTE_HIDDEN | ce::FILE_ATTRIBUTE_SYSTEM},
        {u"\\Windows\\Messaging\\msg1.mpb", std::string(4000, 'm')},
        {u"\\Windows\\settings.dat", std::string(50, 's')},
        {u"\\Windows\\shell.exe", std::string(70000, 'r'), ce::FILE_ATTRIBUTE_ARCHIVE, true},
        {u"\\Storage Card\\photo.jpg", std::string(90000, 'c')},
        {u"\\pim.vol", std::string(600, 'p')},
    });
  }

  std::string Shown() const { return ToUtf8(ce::GetWindowText(label_)); }

  std::unique_ptr<TempDevice> device_;
  ce::WindowHandle page_, label_;
};

TEST_F(SizeEstimateTest, AFullEstimateAddsEveryRamFileButTheStorageCards) {
  BuildSizedTree();
  ListStorageCards();
  RunEstimate(page_);
  // Hidden and system files count; ROM files and the card do not.
  EXPECT_EQ(EstimatedBytes, kEstimateStart + 1000 + 20000 + 300 + 4000 + 50 + 600);
  EXPECT_EQ(Shown(), "318.31 KB ");

  // Done again starts from 300000: the same figure, not a doubled one.
  RunEstimate(page_);
  EXPECT_EQ(EstimatedBytes, kEstimateStart + 25950);

  // Without the card list the card is walked like any folder.
  StorageCardIds = {};
  RunEstimate(page_);
  EXPECT_EQ(EstimatedBytes, kEstimateStart + 25950 + 90000);
}

TEST_F(SizeEstimateTest, ACustomEstimateShowsTheLastRuleThatApplies) {
  BuildSizedTree();
  struct Row {
    CategorySelection categories;
    const char* shown;
  };
  const Row rows[] = {
      {{1, 0, 0, 0}, "347.5K"},
      {{0, 0, 1, 0}, "403.2K"},
      {{1, 0, 1, 0}, "812.4K"},
      {{1, 1, 1, 1}, "812.4K"},
      {{0, 1, 0, 0}, "296.88 KB "},           // 300000 + 4000
      {{0, 0, 0, 1}, "313.77 KB "},           // 300000 + 21300
      {{0, 1, 0, 1}, "317.68 KB "},           // the sum holds Messaging too
      {{1, 1, 0, 0}, "296.88 KB "},           // PIM alone gives way to the sum
      {{0, 0, 0, 0}, "Estimating..."},        // nothing applies: the text stays
      {{2, 0, 0, 0}, "Estimating..."},        // a field counts only when it holds 1
  };
  BackupMode = kCustomBackup;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.categories.pimData << row.categories.emails << row.categories.registry
                                    << row.categories.myDocuments);
    ce::SetWindowText(label_, u"Estimating...");
    Categories = row.categories;
    RunEstimate(page_);
    EXPECT_EQ(Shown(), row.shown);
  }

  // A missing folder adds nothing: the starting value alone.
  ASSERT_TRUE(ce::DeleteFile(u"\\Windows\\Messaging\\msg1.mpb"));
  ASSERT_TRUE(ce::RemoveDirectory(u"\\Windows\\Messaging"));
  Categories = {0, 1, 0, 0};
  RunEstimate(page_);
  EXPECT_EQ(Shown(), "292.97 KB ");

  // Other modes show nothing.
  BackupMode = kScheduledBackup;
  ce::SetWindowText(label_, u"Estimating...");
  RunEstimate(page_);
  EXPECT_EQ(Shown(), "Estimating...");
}

TEST_F(SizeEstimateTest, FilesOfFourGibibytesAndMoreAreCountedWhole) {
  device_->Build({{u"\\My Documents\\", "", ce::FILE_ATTRIBUTE_DIRECTORY}});
  // A sparse host file: 5 GiB on the device, nothing on the host's disk.
  std::filesystem::path big = device_->root() / "fs" / "My Documents" / "movie.avi";
  std::ofstream(big).close();
  std::filesystem::resize_file(big, 5ull * 1024 * 1024 * 1024);
  RunEstimate(page_);
  EXPECT_EQ(EstimatedBytes, kEstimateStart + 5ull * 1024 * 1024 * 1024);
  EXPECT_EQ(Shown(), "5120.29 MB ");
}

TEST_F(SizeEstimateTest, FreeSpaceOfTheTargetsVolume) {
  device_->Build({{u"\\My Documents\\", "", ce::FILE_ATTRIBUTE_DIRECTORY}});
  ce::WindowHandle control = ce::CreateWindowEx(0, ce::kStaticClassName, u"", ce::WS_CHILD, 0, 0, 50, 10, page_, 1078);
  struct Row {
    const char16_t* folder;
    const char* shown;
  };
  const Row rows[] = {
      {u"\\My Documents", "4768.37 MB (5000,000,000 B)"},  // RAM: more than 4 GiB
      {u"\\Storage Card", "976.57 KB (1000,005 B)"},
      {u"\\No Such Folder", "Not available"},              // the query fails: no stale figures
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ToUtf8(row.folder));
    ce::SetWindowText(control, u"12 B");
    TargetFolder = row.folder;
    ShowFreeSpace(control);
    EXPECT_EQ(ToUtf8(ce::GetWindowText(control)), row.shown);
  }
}

}  // namespace
}  // namespace uvo::test
