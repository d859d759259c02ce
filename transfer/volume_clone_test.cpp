/*
 * Runs CloneVolume, RestoreVolume and ExportMailStore on volume files of a temporary device and
 * reads the results back with ReadVolume. Input comes from BuildVolume, from WriteSampleVolumes or
 * from plain text written where a volume is expected. A device path such as \t.vol is the host
 * file fs/t.vol below the device's root, so tests can also lock a volume or watch its journal from
 * outside the volume calls. Message boxes gather in one shared list, which has to be cleared
 * before a run whose boxes are compared. The kill test starts this same binary again as a child
 * process.
 */
#include "transfer/volume_clone.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/kernel/last_error.h"
#include "platform/ui/message_box_host.h"
#include "tests/support/device_fixture.h"
#include "tests/support/volume_fixture.h"
#include "tools/uvo_device/sample_volumes.h"
#include "transfer/mail_export.h"

namespace uvo {
namespace {

using test::BuildVolume;
using test::DatabaseInfo;
using test::DatabaseLiteral;
using test::ReadVolume;
using test::Str;
using test::U32;

constexpr const char16_t* kSampleVolumes[] = {u"\\pim.vol",        u"\\cemail.vol",     u"\\mxip_initdb.vol",
                                              u"\\ReplStorVol",    u"\\mxip_notify.vol", u"\\mxip_system.vol",
                                              u"\\mxip_lang.vol"};

// Gives the texts in the order the boxes were shown and checks caption and flags on the way, so
// callers compare texts alone. It doesn't clear the list: a second call returns the earlier boxes
// again.
std::vector<std::u16string> ShownTexts() {
  std::vector<std::u16string> texts;
  for (const auto& box : ce::host::ShownMessageBoxes()) {
    EXPECT_EQ(box.caption, u"error");
    EXPECT_EQ(box.flags, ce::MB_OK | ce::MB_SETFOREGROUND);
    texts.push_back(box.text);
  }
  return texts;
}

// The database's information and records, without what a copy may change:
// identifiers, the modification time and (unless compareFlags) the flags word.
void ExpectSameDatabase(const DatabaseLiteral& expected, const DatabaseLiteral& actual, bool compareFlags) {
  // Each char16_t is narrowed to one char, which is enough for the ASCII names used here.
  SCOPED_TRACE(std::string(expected.info.szDbaseName.begin(), expected.info.szDbaseName.end()));
  EXPECT_EQ(actual.info.szDbaseName, expected.info.szDbaseName);
  EXPECT_EQ(actual.info.dwDbaseType, expected.info.dwDbaseType);
  EXPECT_EQ(actual.info.wNumSortOrder, expected.info.wNumSortOrder);
  EXPECT_EQ(actual.info.rgSortSpecs, expected.info.rgSortSpecs);
  EXPECT_EQ(actual.info.dwNumRecords, expected.info.dwNumRecords);
  EXPECT_EQ(actual.info.dwSize, expected.info.dwSize);
  if (compareFlags) {
    EXPECT_EQ(actual.info.dwFlags, expected.info.dwFlags);
  }
  // Stops here on a different count, since the loop below would otherwise index past the end of a
  // shorter list.
  ASSERT_EQ(actual.records.size(), expected.records.size());
  for (std::size_t i = 0; i < expected.records.size(); ++i) {
    // Records are compared by position, so a changed order fails as well as a changed value.
    EXPECT_TRUE(actual.records[i].props == expected.records[i].props) << "record " << i;
  }
}

class Transfer : public ::testing::Test {
 protected:
  // The list of shown boxes outlives a test; without this, boxes of an earlier test would count in
  // the next.
  void SetUp() override { ce::host::ClearShownMessageBoxes(); }
  test::TempDevice device_;
};

TEST_F(Transfer, CloneThenRestoreOfEverySampleVolumeKeepsEveryRecord) {
  std::string error;
  ASSERT_TRUE(uvotool::WriteSampleVolumes(&error)) << error;
  for (const char16_t* path : kSampleVolumes) {
    SCOPED_TRACE(std::string(path, path + std::char_traits<char16_t>::length(path)));
    const auto live = ReadVolume(path);
    ASSERT_FALSE(live.empty());
    // The clone path is the same for each volume, so from the second pass on the clone also has to
    // replace an existing file.
    ASSERT_EQ(CloneVolume(path, u"\\UVO_backup_temp.vol"), 1);
    const auto clone = ReadVolume(u"\\UVO_backup_temp.vol");
    ASSERT_EQ(clone.size(), live.size());
    for (std::size_t d = 0; d < live.size(); ++d) {
      ExpectSameDatabase(live[d], clone[d], false);
      // The clone's flags word is 23 whatever the live one was, which is why the comparison above
      // leaves flags out.
      EXPECT_EQ(clone[d].info.dwFlags, 23u);
      // Records written to the clone get identifiers of their own; equal ones would mean the live
      // numbers were carried over.
      for (std::size_t r = 0; r < live[d].records.size(); ++r) EXPECT_NE(clone[d].records[r].oid, live[d].records[r].oid);
    }
    ASSERT_EQ(RestoreVolume(u"\\UVO_backup_temp.vol", path), 1);
    const auto restored = ReadVolume(path);
    ASSERT_EQ(restored.size(), live.size());
    // Flags are compared this time: the restore goes into databases that still exist, and these
    // keep their own information, so the clone's 23 must not show up here.
    for (std::size_t d = 0; d < live.size(); ++d) ExpectSameDatabase(live[d], restored[d], true);
  }
  EXPECT_TRUE(ShownTexts().empty());
}

TEST_F(Transfer, ExportOfTheSampleMailStoreHoldsTheLiveValuesAndInformation) {
  std::string error;
  ASSERT_TRUE(uvotool::WriteSampleVolumes(&error)) << error;
  std::ofstream(device_.root() / "fs" / "EmailBackup.vol") << "an older file of that name, replaced";
  const auto live = ReadVolume(kMailStorePath);
  ASSERT_EQ(ExportMailStore(u"\\EmailBackup.vol"), 1);
  const auto backup = ReadVolume(u"\\EmailBackup.vol");
  ASSERT_EQ(backup.size(), live.size());
  // Guards the test data: at least one identifier must be 0x80000000 or more, a value that turns
  // negative in a signed 32-bit integer. With low identifiers only, the check in the loop would
  // miss such a mistake.
  bool sawHighIdentifier = false;
  for (std::size_t d = 0; d < live.size(); ++d) {
    ExpectSameDatabase(live[d], backup[d], true);
    for (std::size_t r = 0; r < live[d].records.size(); ++r) {
      const auto& props = backup[d].records[r].props;
      for (const auto& p : props) {
        // This property holds the identifier of the live record. The exported record has a
        // different one of its own, yet the stored value must still be the live number.
        if (p.propid == uvotool::kTagOwnId) {
          EXPECT_EQ(std::get<std::uint32_t>(p.val), live[d].records[r].oid) << "names the live record";
          sawHighIdentifier |= std::get<std::uint32_t>(p.val) >= 0x80000000;
        }
      }
      EXPECT_NE(backup[d].records[r].oid, live[d].records[r].oid);
    }
  }
  EXPECT_TRUE(sawHighIdentifier);
  EXPECT_EQ(live.back().records.size(), 0u) << "the sample store has an empty database";
  EXPECT_TRUE(ShownTexts().empty());
}

TEST_F(Transfer, CloneAndRestoreEdgeCases) {
  const ce::SORTORDERSPEC byName{ce::MakeTag(1, ce::CEVT_LPWSTR), ce::CEDB_SORT_CASEINSENSITIVE};
  // A volume without databases gives an empty clone; an existing target file is replaced.
  BuildVolume(u"\\empty.vol", {});
  // The target starts with a database of its own, so an empty result proves that the file was
  // replaced and not added to.
  BuildVolume(u"\\target.vol", {{DatabaseInfo(u"old", 1), {{0, {U32(1, 1)}}}}});
  ASSERT_EQ(CloneVolume(u"\\empty.vol", u"\\target.vol"), 1);
  EXPECT_TRUE(ReadVolume(u"\\target.vol").empty());

  // A database without records is cloned with its name, type and sort orders.
  BuildVolume(u"\\source.vol", {{DatabaseInfo(u"Empty", 9, {byName}), {}},
                                {DatabaseInfo(u"Full", 3), {{0, {Str(1, u"b")}}, {0, {Str(1, u"a")}}}}});
  // From here on \target.vol is the backup for both restores below: "Empty" without records and
  // "Full" with "b" and "a".
  ASSERT_EQ(CloneVolume(u"\\source.vol", u"\\target.vol"), 1);
  auto clone = ReadVolume(u"\\target.vol");
  ASSERT_EQ(clone.size(), 2u);
  EXPECT_EQ(clone[0].info.szDbaseName, u"Empty");
  EXPECT_EQ(clone[0].info.dwDbaseType, 9u);
  EXPECT_EQ(clone[0].info.rgSortSpecs[0], byName);
  EXPECT_TRUE(clone[0].records.empty());

  // Restore: the live "FULL" keeps its own information record and gets the
  // backup's records; a backup database without records empties the live one;
  // a live database the backup lacks keeps its records.
  BuildVolume(u"\\live.vol", {{DatabaseInfo(u"FULL", 77, {byName}), {{0, {Str(1, u"z")}}, {0, {Str(1, u"y")}}}},
                              {DatabaseInfo(u"empty", 9), {{0, {Str(1, u"gone")}}}},
                              {DatabaseInfo(u"LiveOnly", 5), {{0, {Str(1, u"kept")}}}}});
  // The backup's "Full" and "Empty" have to find the live "FULL" and "empty", so names must match
  // without regard to case; otherwise the volume would end up with more than three databases.
  ASSERT_EQ(RestoreVolume(u"\\target.vol", u"\\live.vol"), 1);
  const auto live = ReadVolume(u"\\live.vol");
  ASSERT_EQ(live.size(), 3u);
  // The live type 77 stays, although the backup's "Full" has type 3.
  EXPECT_EQ(live[0].info.dwDbaseType, 77u);
  ASSERT_EQ(live[0].records.size(), 2u);
  // The backup wrote "b" before "a" and has no sort order; the live database sorts by property 1,
  // so "a" is read first.
  EXPECT_TRUE(live[0].records[0].props == std::vector{Str(1, u"a")}) << "sorted by the live sort order";
  EXPECT_TRUE(live[1].records.empty());
  ASSERT_EQ(live[2].records.size(), 1u);

  // A backup database that the live volume lacks is created from the backup's information.
  BuildVolume(u"\\bare.vol", {});
  ASSERT_EQ(RestoreVolume(u"\\target.vol", u"\\bare.vol"), 1);
  const auto bare = ReadVolume(u"\\bare.vol");
  ASSERT_EQ(bare.size(), 2u);
  // Index 1 is "Full", as in the backup. Being newly created it has the flags word of a clone, 23.
  EXPECT_EQ(bare[1].info.dwFlags, 23u);
  EXPECT_EQ(bare[1].records.size(), 2u);
  EXPECT_TRUE(ShownTexts().empty());
}

TEST_F(Transfer, FailuresShowTheirMessagesAndLeaveNothingMounted) {
  // The box lists below depend on this content. With the target in a missing folder, each of the
  // two databases gives three boxes, the single record of "Full" adds one "write  failed", and the
  // first mount adds one: 2 * 3 + 1 + 1 = 8.
  BuildVolume(u"\\source.vol", {{DatabaseInfo(u"Full", 3), {{0, {U32(1, 1)}}}}, {DatabaseInfo(u"Empty", 3), {}}});
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas can't capture; their paths have to be literals.
    int (*run)();
    int result;
    // The complete list in order. Texts must match exactly, including the two spaces in "write
    // failed".
    std::vector<std::u16string> boxes;
  };
  const Case cases[] = {
      {"missing source", [] { return CloneVolume(u"\\missing.vol", u"\\t.vol"); }, 0, {u"Mount is failed"}},
      {"target in a missing folder",
       [] { return CloneVolume(u"\\source.vol", u"\\No Folder\\t.vol"); },
       0,
       {u"Mount is failed", u"Creating is failed", u"Failed unmounting the database.",
        u"The Email database can't open", u"write  failed", u"Creating is failed",
        u"Failed unmounting the database.", u"The Email database can't open"}},
      {"restore from a missing backup", [] { return RestoreVolume(u"\\missing.vol", u"\\source.vol"); }, 0,
       {u"Mount is failed"}},
      {"restore into a missing live volume",
       [] { return RestoreVolume(u"\\source.vol", u"\\missing.vol"); },
       0,
       {u"Mount is failed", u"write  failed", u"Failed unmounting the database."}},
      {"export without a mail store", [] { return ExportMailStore(u"\\EmailBackup.vol"); }, 0, {u"Mount is failed"}},
      {"garbage source", [] { return CloneVolume(u"\\garbage.vol", u"\\t.vol"); }, 0, {u"Mount is failed"}},
      {"restore from a file that is not a volume", [] { return RestoreVolume(u"\\garbage.vol", u"\\source.vol"); },
       0, {u"Mount is failed"}},
  };
  std::ofstream(device_.root() / "fs" / "garbage.vol") << std::string(3000, 'g');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ce::host::ClearShownMessageBoxes();
    // Written anew for each case. The only clone here with a readable source goes to \No
    // Folder\t.vol, so this file must survive all cases.
    std::ofstream(device_.root() / "fs" / "t.vol") << "an older target";
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(ShownTexts(), c.boxes);
    std::ifstream target(device_.root() / "fs" / "t.vol");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "an older target")
        << "a clone without a source replaces nothing";
    EXPECT_EQ(ReadVolume(u"\\source.vol")[0].records.size(), 1u) << "the source is left as it was";
    // Nothing stayed mounted: a mounted file could not be created anew.
    ce::CEGUID guid;
    ASSERT_TRUE(ce::MountVolume(u"\\source.vol", &guid, ce::CREATE_ALWAYS));
    ce::UnmountVolume(guid);
    // CREATE_ALWAYS has just replaced the source with an empty volume; the next case needs the
    // original content back.
    BuildVolume(u"\\source.vol", {{DatabaseInfo(u"Full", 3), {{0, {U32(1, 1)}}}}, {DatabaseInfo(u"Empty", 3), {}}});
  }
}

TEST_F(Transfer, ALockedSourceIsAMountFailureAndChangesNothing) {
  BuildVolume(u"\\source.vol", {{DatabaseInfo(u"Full", 3), {{0, {U32(1, 1)}}}}});
  std::ofstream(device_.root() / "fs" / "t.vol") << "an older target";
  sqlite3* other = nullptr;
  // A volume file is an SQLite database, so a second connection can lock it as another program
  // would.
  ASSERT_EQ(sqlite3_open((device_.root() / "fs" / "source.vol").c_str(), &other), SQLITE_OK);
  // EXCLUSIVE takes the lock at once, not at the first write.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(CloneVolume(u"\\source.vol", u"\\t.vol"), 0);
  EXPECT_EQ(ShownTexts(), std::vector<std::u16string>{u"Mount is failed"});
  EXPECT_EQ(RestoreVolume(u"\\t.vol", u"\\source.vol"), 0) << "the backup is no volume, the live one is locked";
  // The lock has to go before the source can be read again below.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(ReadVolume(u"\\source.vol")[0].records.size(), 1u);
  std::ifstream target(device_.root() / "fs" / "t.vol");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "an older target");
}

// The child half of the kill test: clones until the parent kills it.
TEST(TransferChild, DISABLED_CloneUntilKilled) {
  // The parent passes its device's root this way. Without it, as when disabled tests are run by
  // hand, the test is skipped and never enters the endless loop.
  const char* dir = std::getenv("UVO_TEST_DEVICE");
  if (dir == nullptr) GTEST_SKIP();
  std::string error;
  ASSERT_TRUE(ce::host::AttachDevice(dir, &error)) << error;
  for (;;) CloneVolume(u"\\big.vol", u"\\clone.vol");
}

TEST_F(Transfer, KillingACloneLeavesTheSourceIntact) {
  DatabaseLiteral big{DatabaseInfo(u"big", 1, {{ce::MakeTag(1, ce::CEVT_LPWSTR), 0}}), {}};
  for (std::uint32_t i = 0; i < 20000; ++i) {
    // Names repeat after 26 records, for example "record b" for i = 1 and i = 27; the number in
    // property 2 tells them apart, so a lost or swapped record is noticed.
    big.records.push_back({0, {Str(1, u"record " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))), U32(2, i)}});
  }
  BuildVolume(u"\\big.vol", {big, {DatabaseInfo(u"small", 2), {{0, {U32(1, 1)}}}}});
  const auto before = ReadVolume(u"\\big.vol");
  const auto journal = device_.root() / "fs" / "clone.vol-journal";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("UVO_TEST_DEVICE", device_.root().c_str(), 1);
    // The exec gives the child a fresh process image, so the device's root can reach it only
    // through the environment.
    execl("/proc/self/exe", "child", "--gtest_filter=TransferChild.DISABLED_CloneUntilKilled",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit skips the exit handlers and buffers copied from the
    // parent.
    _exit(127);
  }
  // Kill it while it writes the clone: its transaction journal exists then.
  for (int i = 0; i < 20000 && !std::filesystem::exists(journal); ++i) usleep(500);
  // The loop above gives up after about 20000 * 0.5 ms = 10 s; the extra 20 ms lets the clone get
  // further into its writing.
  usleep(20000);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // Proves the child was still running when killed; one that had ended by itself, for instance
  // with 127, fails here.
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto after = ReadVolume(u"\\big.vol");
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t d = 0; d < before.size(); ++d) ExpectSameDatabase(before[d], after[d], true);
  // The clone left behind is a volume or refused as one, never a crash.
  ce::CEGUID guid;
  if (ce::MountVolume(u"\\clone.vol", &guid, ce::OPEN_EXISTING)) ce::UnmountVolume(guid);
  // Whatever the killed clone left at this path must not hinder a new one.
  ASSERT_EQ(CloneVolume(u"\\big.vol", u"\\clone.vol"), 1);
  EXPECT_EQ(ReadVolume(u"\\clone.vol")[0].records.size(), 20000u);
}

}  // namespace
}  // namespace uvo
