// Transfers on a medium that fails: a storage card too small for the copy, a
// card whose writes cannot be made durable, and a failure placed at each host
// read, write and sync that a clone, a restore and a mail import make. A
// transfer that gives 1 has done all of its work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/host_file_ops.h"
#include "platform/objectstore/object_store.h"
#include "platform/ui/message_box_host.h"
#include "tests/support/device_fixture.h"
#include "tests/support/host_faults.h"
#include "tests/support/volume_fixture.h"
#include "transfer/identifier_table.h"
#include "transfer/mail_export.h"
#include "transfer/mail_import.h"
#include "transfer/mail_mapping.h"
#include "transfer/transfer_steps.h"
#include "transfer/volume_clone.h"

namespace uvo {
namespace {

using test::Blob;
using test::BuildVolume;
using test::DatabaseInfo;
using test::DatabaseLiteral;
using test::ReadVolume;
using test::Str;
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

// The host calls of the sweep below: counted by kind, those of the armed kind
// failing from a chosen call on as FailingHostCalls fails them, and syncs not
// waiting for the disk, whose durability is not what the sweep looks at.
std::map<test::HostCall, int> CallsMade;
std::optional<test::HostCall> FailingCall;
int CallsAllowed = 0;

bool TakeFailure(test::HostCall call, int error) {
  const int index = CallsMade[call]++;
  if (FailingCall != call || index < CallsAllowed) return false;
  errno = error;
  return true;
}

ce::host::HostFileOps SweepOps() {
  ce::host::HostFileOps ops = ce::host::RealHostFileOps();
  ops.read = [](int fd, void* data, std::size_t size) -> ssize_t {
    return TakeFailure(test::HostCall::Read, EIO) ? -1 : ce::host::RealHostFileOps().read(fd, data, size);
  };
  ops.write = [](int fd, const void* data, std::size_t size) -> ssize_t {
    return TakeFailure(test::HostCall::Write, ENOSPC) ? -1 : ce::host::RealHostFileOps().write(fd, data, size);
  };
  ops.fsync = [](int) { return TakeFailure(test::HostCall::Sync, EIO) ? -1 : 0; };
  return ops;
}

// A volume's records, each with the identifiers in its identifier-bearing
// properties replaced by the place (database, position) of the record they
// name, so that copies made under other identifiers compare equal.
using Places = std::vector<std::vector<std::vector<ce::CEPROPVAL>>>;
Places RecordsByPlace(std::u16string_view path) {
  const auto volume = ReadVolume(path);
  std::map<std::uint32_t, std::uint32_t> placeOf;
  for (std::uint32_t d = 0; d < volume.size(); ++d) {
    for (std::uint32_t r = 0; r < volume[d].records.size(); ++r) {
      placeOf[volume[d].records[r].oid] = 0xEE000000 | d << 16 | r;
    }
  }
  Places out;
  for (const auto& db : volume) {
    out.emplace_back();
    for (const auto& record : db.records) {
      out.back().push_back(record.props);
      for (ce::CEPROPVAL& prop : out.back().back()) {
        auto* value = std::get_if<std::uint32_t>(&prop.val);
        if (value != nullptr && std::ranges::count(kIdentifierTags, prop.propid) && placeOf.contains(*value)) {
          *value = placeOf[*value];
        }
      }
    }
  }
  return out;
}

// Unmounts the identifier table's volume however often it was mounted.
void UnmountIdTable() {
  ce::CEGUID guid;
  if (!ce::MountVolume(kIdTableVolumePath, &guid, ce::OPEN_EXISTING)) return;
  while (ce::UnmountVolume(guid)) {
  }
}

struct Operation {
  const char* name;
  std::function<void()> prepare;  // builds the volumes it works on
  std::function<int()> run;
  std::u16string result;  // the volume it writes
};

// Two databases of records that name one another, under their identifiers in
// the store they were exported from (tag 0x8001) and in references (tag 0x001A).
std::vector<DatabaseLiteral> MailRecords() {
  return {{DatabaseInfo(u"Msgs", 1),
           {{0, {U32(0x8001, 0x101), U32(0x001A, 0x201), Str(0x37, u"first")}},
            {0, {U32(0x8001, 0x102), U32(0x001A, 0x101), Str(0x37, u"second")}},
            {0, {U32(0x8001, 0x103), U32(0x001A, 0x102), Blob(0x38, std::vector<std::uint8_t>(3000, 7))}}}},
          {DatabaseInfo(u"Folders", 2), {{0, {U32(0x8001, 0x201), Str(0x37, u"Inbox")}}}}};
}

// The live volume a restore or an import replaces the databases of, with one
// database the backup lacks.
std::vector<DatabaseLiteral> LiveRecords() {
  return {{DatabaseInfo(u"Msgs", 1), {{0, {Str(0x37, u"live")}}, {0, {Str(0x37, u"live too")}}}},
          {DatabaseInfo(u"LiveOnly", 3), {{0, {Str(0x37, u"kept")}}}}};
}

const Operation kOperations[] = {
    {"CloneVolume", [] { BuildVolume(u"\\source.vol", MailRecords()); },
     [] { return CloneVolume(u"\\source.vol", u"\\copy.vol"); }, u"\\copy.vol"},
    {"ExportMailStore", [] { BuildVolume(kMailStorePath, MailRecords()); },
     [] { return ExportMailStore(u"\\copy.vol"); }, u"\\copy.vol"},
    {"RestoreVolume",
     [] {
       BuildVolume(u"\\backup.vol", MailRecords());
       BuildVolume(u"\\live.vol", LiveRecords());
     },
     [] { return RestoreVolume(u"\\backup.vol", u"\\live.vol"); }, u"\\live.vol"},
    {"ImportMailStore",
     [] {
       BuildVolume(u"\\backup.vol", MailRecords());
       BuildVolume(kMailStorePath, LiveRecords());
       ce::DeleteFile(kMailMappingPath);
       CreateIdTable();
     },
     [] { return ImportMailStore(u"\\backup.vol"); }, kMailStorePath},
};

const std::u16string kTransferTexts[] = {u"Mount is failed",
                                         u"Creating is failed",
                                         u"The Email database can't open",
                                         u"The Email database inexistence",
                                         u"write  failed",
                                         u"delete  failed",
                                         u"Flush is failed",
                                         u"Failed unmounting the database."};

// Putting 400 KB of records back into a device whose memory has 160 KB.
TEST(FullMemory, ARestoreOrImportThatDoesNotFitFailsAndChangesNothing) {
  ce::host::DeviceConfig config = test::TestDeviceConfig();
  config.cards[0].capacityBytes = 4 << 20;
  config.ramCapacityBytes = 160 << 10;
  test::TempDevice device(config);
  device.Build({{u"\\Windows\\", ""}});
  std::vector<test::RecordLiteral> records;
  for (std::uint32_t i = 0; i < 400; ++i) {
    records.push_back(
        {0, {U32(0x8001, 0x1000 + i), Blob(2, std::vector<std::uint8_t>(1000, static_cast<std::uint8_t>(i)))}});
  }
  BuildVolume(u"\\Storage Card\\backup.vol", {{DatabaseInfo(u"Msgs", 1), records}});
  struct Case {
    const char* name;
    std::u16string live;
    std::function<int()> run;
    std::vector<std::u16string> texts;
  };
  // The records fit in memory; the flush finds the memory full, which the
  // restore reports by its result alone.
  const Case cases[] = {
      {"RestoreVolume", u"\\live.vol", [] { return RestoreVolume(u"\\Storage Card\\backup.vol", u"\\live.vol"); }, {}},
      {"ImportMailStore", kMailStorePath, [] { return ImportMailStore(u"\\Storage Card\\backup.vol"); },
       {u"Flush is failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildVolume(c.live, {{DatabaseInfo(u"Msgs", 1), {{0, {Str(1, u"live")}}}}});
    CreateIdTable();
    ce::host::ClearShownMessageBoxes();
    EXPECT_EQ(c.run(), 0);
    EXPECT_EQ(ShownTexts(), c.texts);
    const auto live = ReadVolume(c.live);
    ASSERT_EQ(live.size(), 1u);
    ASSERT_EQ(live[0].records.size(), 1u) << "what did not fit was not kept";
    EXPECT_TRUE(live[0].records[0].props == std::vector{Str(1, u"live")});
    ReleaseIdentifierMap();
    UnmountIdTable();
    ce::DeleteFile(c.live);
  }
}

class FailingHostCall : public ::testing::Test {
 protected:
  FailingHostCall() { device_.Build({{u"\\Windows\\", ""}}); }
  void TearDown() override { Release(); }
  static void Release() {
    FailingCall.reset();
    ReleaseIdentifierMap();
    UnmountIdTable();
  }
  // Runs the operation on fresh volumes with host calls of the kind failing
  // from the allowed-th on; gives its result.
  static int RunFailing(const Operation& op, std::optional<test::HostCall> call, int allowed) {
    op.prepare();
    ce::host::ClearShownMessageBoxes();
    CallsMade.clear();
    FailingCall = call;
    CallsAllowed = allowed;
    const int result = op.run();
    Release();
    return result;
  }
  test::TempDevice device_;
  ce::host::ScopedHostFileOps ops_{SweepOps()};
};

TEST_F(FailingHostCall, AtEveryReadWriteAndSyncATransferThatGivesOneHasDoneItsWork) {
  const std::pair<test::HostCall, const char*> kinds[] = {
      {test::HostCall::Read, "read"}, {test::HostCall::Write, "write"}, {test::HostCall::Sync, "sync"}};
  for (const Operation& op : kOperations) {
    ASSERT_EQ(RunFailing(op, std::nullopt, 0), 1) << op.name;
    std::map<test::HostCall, int> calls = CallsMade;
    const Places whole = RecordsByPlace(op.result);
    for (const auto& [call, kind] : kinds) {
      int failures = 0;
      for (int allowed = 0; allowed < calls[call]; ++allowed) {
        SCOPED_TRACE(std::string(op.name) + ", " + kind + " " + std::to_string(allowed + 1) + " of " +
                     std::to_string(calls[call]) + " fails");
        const int result = RunFailing(op, call, allowed);
        failures += result == 0;
        for (const auto& box : ce::host::ShownMessageBoxes()) {
          EXPECT_EQ(box.caption, u"error");
          EXPECT_TRUE(std::ranges::count(kTransferTexts, box.text)) << ce::ToUtf8(box.text);
        }
        // A failed transfer leaves no handle behind that a later one would close again.
        EXPECT_FALSE(SourceDatabase);
        EXPECT_FALSE(TargetDatabase);
        if (result == 1) {
          EXPECT_TRUE(RecordsByPlace(op.result) == whole) << "a transfer that gives 1 has copied everything";
          EXPECT_FALSE(test::Exists(kMailMappingPath));
        }
      }
      EXPECT_GT(failures, 0) << op.name << ": some " << kind << " failure is reported";
    }
  }
}

}  // namespace
}  // namespace uvo
