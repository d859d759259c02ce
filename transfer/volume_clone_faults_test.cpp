// Cloning and exporting onto a medium that fails: a storage card too small for
// the copy, and a card whose writes cannot be made durable.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/objectstore/object_store.h"
#include "platform/ui/message_box_host.h"
#include "tests/support/device_fixture.h"
#include "tests/support/host_faults.h"
#include "tests/support/volume_fixture.h"
#include "transfer/mail_export.h"
#include "transfer/volume_clone.h"

namespace uvo {
namespace {

using test::Blob;
using test::BuildVolume;
using test::DatabaseInfo;
using test::ReadVolume;
using test::U32;

std::vector<std::u16string> ShownTexts() {
  std::vector<std::u16string> texts;
  for (const auto& box : ce::host::ShownMessageBoxes()) texts.push_back(box.text);
  return texts;
}

// The source's content, compared record by record.
std::vector<std::vector<std::vector<ce::CEPROPVAL>>> Content(std::u16string_view path) {
  std::vector<std::vector<std::vector<ce::CEPROPVAL>>> out;
  for (const auto& db : ReadVolume(path)) {
    out.emplace_back();
    for (const auto& r : db.records) out.back().push_back(r.props);
  }
  return out;
}

struct Copy {
  const char* name;
  std::u16string source;
  std::function<int(std::u16string_view target)> run;
};

const Copy kCopies[] = {
    {"CloneVolume", u"\\pim.vol", [](std::u16string_view target) { return CloneVolume(u"\\pim.vol", target); }},
    {"ExportMailStore", kMailStorePath, [](std::u16string_view target) { return ExportMailStore(target); }},
};

class FailingMedium : public ::testing::Test {
 protected:
  FailingMedium() : device_(CardOf(64 * 1024)) {}
  static ce::host::DeviceConfig CardOf(std::uint64_t capacity) {
    ce::host::DeviceConfig config = test::TestDeviceConfig();
    config.cards[0].capacityBytes = capacity;
    return config;
  }
  void SetUp() override {
    // 200 records of 1 KB in two databases: more than the card holds.
    for (const Copy& copy : kCopies) {
      std::vector<test::RecordLiteral> records;
      for (int i = 0; i < 100; ++i) {
        records.push_back({0, {U32(1, static_cast<std::uint32_t>(i)),
                               Blob(2, std::vector<std::uint8_t>(1000, static_cast<std::uint8_t>(i)))}});
      }
      BuildVolume(copy.source, {{DatabaseInfo(u"first", 1), records}, {DatabaseInfo(u"second", 2), records}});
    }
    ce::host::ClearShownMessageBoxes();
  }
  // A failed copy leaves no volume behind, or a sound one; never a damaged file.
  static void ExpectNoDamagedTarget(const std::filesystem::path& card, std::u16string_view target) {
    EXPECT_FALSE(std::filesystem::exists(card / "copy.vol-journal"));
    if (std::filesystem::exists(card / "copy.vol")) {
      EXPECT_NO_THROW(ReadVolume(target));
    }
  }
  test::TempDevice device_;
};

TEST_F(FailingMedium, ACopyOntoAFullCardFailsAndLeavesTheSourceAlone) {
  const std::filesystem::path card = device_.root() / "cards" / "Storage Card";
  for (const Copy& copy : kCopies) {
    SCOPED_TRACE(copy.name);
    ce::host::ClearShownMessageBoxes();
    const auto before = Content(copy.source);
    EXPECT_EQ(copy.run(u"\\Storage Card\\copy.vol"), 0);
    // The records fit in memory; the flush finds the card full, which the
    // copy reports by its result alone.
    EXPECT_EQ(ShownTexts(), std::vector<std::u16string>{});
    EXPECT_EQ(Content(copy.source), before);
    ExpectNoDamagedTarget(card, u"\\Storage Card\\copy.vol");
  }
}

TEST_F(FailingMedium, ACopyWhoseWritesCannotBeMadeDurableFails) {
  const std::filesystem::path card = device_.root() / "cards" / "Storage Card";
  for (const Copy& copy : kCopies) {
    SCOPED_TRACE(copy.name);
    ce::host::ClearShownMessageBoxes();
    const auto before = Content(copy.source);
    {
      test::FailingHostCalls failingSync(test::HostCall::Sync, 0);
      EXPECT_EQ(copy.run(u"\\Storage Card\\copy.vol"), 0);
    }
    // The new volume cannot be created: its mount fails, and each database
    // then fails to be created, opened and written in it.
    const std::vector<std::u16string> perDatabase = {u"Creating is failed", u"Failed unmounting the database.",
                                                     u"The Email database can't open", u"write  failed"};
    std::vector<std::u16string> expected = {u"Mount is failed"};
    for (int d = 0; d < 2; ++d) expected.insert(expected.end(), perDatabase.begin(), perDatabase.end());
    EXPECT_EQ(ShownTexts(), expected);
    EXPECT_EQ(Content(copy.source), before);
    ExpectNoDamagedTarget(card, u"\\Storage Card\\copy.vol");
  }
}

}  // namespace
}  // namespace uvo
