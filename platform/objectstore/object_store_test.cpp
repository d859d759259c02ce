/*
 * Exercises the object store through its public calls, on temporary devices whose volumes are real
 * files on the host. A typical test builds a volume with BuildVolume or mounts one by hand, then
 * checks what ReadVolume or the record calls give back. The failure tests also go round the store:
 * they write volume files directly, hold them open through SQLite, kill a writing process or make
 * host sync calls fail. Last error is state shared between calls, so it is usually set to 0 before
 * a call whose error is checked, to keep an older value from passing the test.
 */
#include "platform/objectstore/object_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "tests/support/device_fixture.h"
#include "tests/support/host_faults.h"
#include "tests/support/volume_fixture.h"

namespace ce {
namespace {

using uvo::test::Blob;
using uvo::test::BuildVolume;
using uvo::test::DatabaseInfo;
using uvo::test::ReadVolume;
using uvo::test::Str;
using uvo::test::TempDevice;
using uvo::test::Time;
using uvo::test::U32;

// Binary mode keeps the bytes exact for later comparison. A file that cannot be opened reads as an
// empty string rather than an error.
std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed when the
// statement ends and the next call sees the full content.
void WriteHostFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<CEOID> Oids(const uvo::test::DatabaseLiteral& db) {
  std::vector<CEOID> oids;
  for (const auto& r : db.records) oids.push_back(r.oid);
  return oids;
}

TEST(ObjectStore, RecordsOfEveryTypeRoundTripThroughAFreshMount) {
  TempDevice device;
  std::vector<std::uint8_t> big(10 << 20);
  // The first term repeats every 256 bytes, so alone it would make all 4096-byte blocks identical.
  // Adding i >> 12 shifts each block by one, and the pattern then repeats only after 1 MiB, which
  // exposes swapped or doubled blocks.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
  // Favors edge values: negative numbers, an unsigned value with its top bit set, and a blob and a
  // string of length zero, which must come back as present properties and not be dropped.
  const std::vector<CEPROPVAL> record = {
      {MakeTag(1, CEVT_I2), 0, 0, std::int16_t{-2}},
      {MakeTag(2, CEVT_UI2), 0, 0, std::uint16_t{65535}},
      {MakeTag(3, CEVT_I4), 0, 0, std::int32_t{-100000}},
      U32(4, 0x80010013),
      Str(5, u"Zürich \u4e2d\0tail"),
      Time(6, 0x01C6771AB0C4E000),
      {MakeTag(7, CEVT_BOOL), 0, 0, true},
      {MakeTag(8, CEVT_R8), 0, 0, -1.25e300},
      Blob(9, big),
      Blob(10, {}),
      Str(11, u""),
  };
  // Identifier 0 leaves the choice of a record identifier to the store; any other value in a
  // record literal asks for that one.
  BuildVolume(u"\\pim.vol", {{DatabaseInfo(u"Contacts", 7), {{0, record}}}});
  ASSERT_TRUE(std::filesystem::exists(device.root() / "fs" / "pim.vol"));

  // The case differs from the name used at creation, so this also checks that paths are matched
  // without regard to case, although the host file keeps its lower-case name.
  const auto volume = ReadVolume(u"\\PIM.VOL");
  ASSERT_EQ(volume.size(), 1u);
  ASSERT_EQ(volume[0].records.size(), 1u);
  EXPECT_TRUE(volume[0].records[0].props == record);
  EXPECT_EQ(volume[0].info.dwNumRecords, 1u);
  EXPECT_GT(volume[0].info.dwSize, big.size());
}

TEST(ObjectStore, WriteReplaceDeleteAndSeekAtAPosition) {
  TempDevice device;
  CEGUID guid;
  ASSERT_TRUE(MountVolume(u"\\v.vol", &guid, CREATE_ALWAYS));
  ASSERT_NE(CreateDatabase(guid, DatabaseInfo(u"db", 1)), 0u);
  const DatabaseHandle db = OpenDatabase(guid, 0, u"DB", 0);  // no autoincrement: reads stay put
  ASSERT_TRUE(db);
  std::vector<CEOID> ids;
  // Record i holds the value i, and ids[i] is its identifier for the rest of the test.
  for (std::uint32_t i = 0; i < 5; ++i) ids.push_back(WriteRecordProps(db, 0, std::vector{U32(1, i)}));

  std::vector<CEPROPVAL> props;
  EXPECT_EQ(ReadRecordProps(db, 1, &props), ids[0]);
  EXPECT_EQ(ReadRecordProps(db, 1, &props), ids[0]) << "without flag 1 a read does not move on";

  // Writing to an existing identifier replaces the whole record: the old U32(1, 2) must be gone,
  // as the exact comparison after the seek below shows.
  EXPECT_EQ(WriteRecordProps(db, ids[2], std::vector{Str(9, u"replaced")}), ids[2]);
  EXPECT_TRUE(DeleteRecord(db, ids[3]));
  SetLastError(0);
  // Deleting twice must fail, and so must a write to the deleted identifier: a write never brings
  // a record back under its old identifier.
  EXPECT_FALSE(DeleteRecord(db, ids[3]));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  SetLastError(0);
  EXPECT_EQ(WriteRecordProps(db, ids[3], std::vector{U32(1, 0)}), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  SetLastError(0);
  // A 16-bit signed value under a tag of type CEVT_UI4 is the kind of mismatch PropertyMatchesTag
  // detects. It has to be refused before it is stored, because decoding picks the width from the
  // tag.
  EXPECT_EQ(WriteRecordProps(db, 0, std::vector{CEPROPVAL{MakeTag(1, CEVT_UI4), 0, 0, std::int16_t{1}}}), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(SeekDatabase(db, CEDB_SEEK_CEOID, ids[2]), ids[2]);
  EXPECT_EQ(ReadRecordProps(db, 1, &props), ids[2]);
  EXPECT_TRUE(props == std::vector{Str(9, u"replaced")});
  SetLastError(0);
  EXPECT_EQ(SeekDatabase(db, CEDB_SEEK_CEOID, ids[3]), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(CloseHandle(db));

  const DatabaseHandle walk = OpenDatabase(guid, 0, u"db", CEDB_AUTOINCREMENT);
  // With autoincrement the seek sets where the walk starts: ids[0] lies before it and ids[3] was
  // deleted, which leaves 1, 2 and 4.
  EXPECT_EQ(SeekDatabase(walk, CEDB_SEEK_CEOID, ids[1]), ids[1]);
  std::vector<CEOID> seen;
  while (CEOID oid = ReadRecordProps(walk, 1, &props)) seen.push_back(oid);
  // A return of 0 alone does not tell the end from a failure; the error code does, so it is read
  // before another call can change it.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(seen, (std::vector{ids[1], ids[2], ids[4]}));
  // Having run off the end does not spoil the handle: a seek to the beginning makes it readable
  // again.
  EXPECT_EQ(SeekDatabase(walk, CEDB_SEEK_BEGINNING, 0), ids[0]);
  EXPECT_EQ(ReadRecordProps(walk, 1, &props), ids[0]);
  CloseHandle(walk);
  ASSERT_TRUE(UnmountVolume(guid));
  SetLastError(0);
  // The handle was closed above, so the read must report an invalid handle and not the end of the
  // records.
  EXPECT_FALSE(ReadRecordProps(walk, 1, &props));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Each case writes its records in the listed order and expects them back in the order that SortKey
// gives their keys. In the first case "alp" precedes the two spellings of "alpha", which fold to
// the same text and so keep their writing order, giving 2, 1, 3, 0.
TEST(ObjectStore, RecordsComeBackInTheOrderOfTheFirstSortOrder) {
  TempDevice device;
  struct Case {
    const char* what;
    SORTORDERSPEC sort;
    std::vector<std::vector<CEPROPVAL>> records;  // written in this order
    std::vector<int> expected;                    // indexes into records, in reading order
  };
  // Values are picked to catch wrong comparisons. 0x90000000 sorts as the largest only if compared
  // unsigned, -5 comes before 0 only if compared signed, and 1 << 40 has a low 32-bit half of
  // zero, so comparing that half alone would put it first. The record without the sorted property
  // stays last even when descending.
  const Case cases[] = {
      {"case-insensitive strings, prefix first",
       {MakeTag(1, CEVT_LPWSTR), CEDB_SORT_CASEINSENSITIVE},
       {{Str(1, u"beta")}, {Str(1, u"Alpha")}, {Str(1, u"alp")}, {Str(1, u"ALPHA")}},
       {2, 1, 3, 0}},
      {"case-sensitive strings", {MakeTag(1, CEVT_LPWSTR), 0}, {{Str(1, u"b")}, {Str(1, u"B")}, {Str(1, u"a")}}, {1, 2, 0}},
      {"descending unsigned, missing values last",
       {MakeTag(2, CEVT_UI4), CEDB_SORT_DESCENDING},
       {{U32(2, 1)}, {Str(1, u"none")}, {U32(2, 0x90000000)}, {U32(2, 7)}},
       {2, 3, 0, 1}},
      {"missing values first", {MakeTag(2, CEVT_UI4), CEDB_SORT_UNKNOWNFIRST}, {{U32(2, 5)}, {Str(1, u"x")}}, {1, 0}},
      {"signed integers", {MakeTag(3, CEVT_I4), 0},
       {{{MakeTag(3, CEVT_I4), 0, 0, std::int32_t{5}}}, {{MakeTag(3, CEVT_I4), 0, 0, std::int32_t{-5}}},
        {{MakeTag(3, CEVT_I4), 0, 0, std::int32_t{0}}}},
       {1, 2, 0}},
      {"file times, ties in writing order", {MakeTag(4, CEVT_FILETIME), 0},
       {{Time(4, 300)}, {Time(4, 100)}, {Time(4, 300)}, {Time(4, 1ull << 40)}},
       {1, 0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uvo::test::DatabaseLiteral d{DatabaseInfo(u"sorted", 0, {c.sort}), {}};
    // Identifier 0 makes the store number the records as they are written, which is what decides
    // ties.
    for (const auto& props : c.records) d.records.push_back({0, props});
    BuildVolume(u"\\sorted.vol", {d});
    const auto back = ReadVolume(u"\\sorted.vol");
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0].records.size(), c.records.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_TRUE(back[0].records[i].props == c.records[c.expected[i]]) << "position " << i;
    }
    EXPECT_EQ(back[0].info.wNumSortOrder, 1);
    // The sort order is part of the volume and must survive the remount that ReadVolume makes.
    EXPECT_EQ(back[0].info.rgSortSpecs[0], c.sort);
  }
}

TEST(ObjectStore, DatabasesAreCreatedListedAndDescribed) {
  TempDevice device;
  CEGUID guid;
  ASSERT_TRUE(MountVolume(u"\\v.vol", &guid, CREATE_ALWAYS));
  const CEOID a = CreateDatabase(guid, DatabaseInfo(u"Appointments", 3, {{MakeTag(1, CEVT_FILETIME), 0}}, 23));
  // Filled in field by field with two sort orders, so that the query at the end can show that the
  // flags and the second order are kept as well.
  CEDBASEINFO shortForm;
  shortForm.dwFlags = 7;
  shortForm.szDbaseName = u"IDTable";
  shortForm.wNumSortOrder = 2;
  shortForm.rgSortSpecs[0] = {0x00650013, 2};
  shortForm.rgSortSpecs[1] = {0x00660013, 2};
  const CEOID b = CreateDatabase(guid, shortForm);
  const CEOID c = CreateDatabase(guid, DatabaseInfo(u"Tasks", 3));
  ASSERT_TRUE(a && b && c);
  SetLastError(0);
  // Database names clash without regard to case, even when the type differs.
  EXPECT_EQ(CreateDatabase(guid, DatabaseInfo(u"TASKS", 9)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // A name of 128 characters is too long. Last error needs no reset here, since the value left by
  // the call before is a different one.
  EXPECT_EQ(CreateDatabase(guid, DatabaseInfo(std::u16string(128, u'n'), 0)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Collects the identifiers of one database type. Type 0 matches every type, and an unused type
  // such as 42 gives an empty list that still ends with ERROR_NO_MORE_ITEMS. The error is checked
  // before CloseHandle so that it is the one left by the enumeration.
  auto list = [&](std::uint32_t type) {
    std::vector<CEOID> oids;
    const DatabaseFindHandle find = FindFirstDatabase(guid, type);
    while (CEOID oid = FindNextDatabase(find)) oids.push_back(oid);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    CloseHandle(find);
    return oids;
  };
  EXPECT_EQ(list(0), (std::vector{a, b, c}));
  EXPECT_EQ(list(3), (std::vector{a, c}));
  EXPECT_TRUE(list(42).empty());

  SetLastError(0);
  EXPECT_FALSE(OpenDatabase(guid, 0, u"Missing", 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Opens by identifier instead of by name; the query then has to name the same database and
  // volume.
  const DatabaseHandle db = OpenDatabase(guid, b, u"", 0);
  BY_HANDLE_DB_INFORMATION query;
  EXPECT_FALSE(GetDatabaseInfo(db, &query)) << "the caller must set version 1";
  query.wVersion = 1;
  ASSERT_TRUE(GetDatabaseInfo(db, &query));
  EXPECT_EQ(query.guidVol, guid);
  EXPECT_EQ(query.oidDbase, b);
  EXPECT_EQ(query.infDatabase.szDbaseName, u"IDTable");
  EXPECT_EQ(query.infDatabase.dwFlags, 7u);
  EXPECT_EQ(query.infDatabase.wNumSortOrder, 2);
  EXPECT_EQ(query.infDatabase.rgSortSpecs[1], (SORTORDERSPEC{0x00660013, 2}));
  EXPECT_EQ(query.infDatabase.dwNumRecords, 0u);
  CloseHandle(db);
  ASSERT_TRUE(UnmountVolume(guid));
}

TEST(ObjectStore, IdentifiersAreUniqueAcrossVolumesAndAboveForeignOnes) {
  // The bytes outlive the other device, which is gone at the end of the block. Copying them in
  // later imitates a file brought over from elsewhere.
  std::string foreign;
  {
    TempDevice other;
    BuildVolume(u"\\foreign.vol", {{DatabaseInfo(u"x", 0), {{0xC0DE7701, {U32(1, 1)}}}}});
    foreign = ReadHostFile(other.root() / "fs" / "foreign.vol");
  }
  TempDevice device;
  BuildVolume(u"\\a.vol", {{DatabaseInfo(u"x", 0), {{0, {U32(1, 1)}}, {0, {U32(1, 2)}}}}});
  BuildVolume(u"\\b.vol", {{DatabaseInfo(u"x", 0), {{0, {U32(1, 1)}}, {0, {U32(1, 2)}}}}});
  std::set<CEOID> seen;
  for (const char16_t* path : {u"\\a.vol", u"\\b.vol"}) {
    for (const auto& d : ReadVolume(path)) {
      // The insert fails on a repeated identifier, so the two volumes are checked against each
      // other as well as within themselves.
      for (CEOID oid : Oids(d)) EXPECT_TRUE(seen.insert(oid).second) << oid;
    }
  }
  // The largest identifier so far is far below the foreign one. Without this the last check could
  // pass even if mounting did not move the counter.
  EXPECT_LT(*seen.rbegin(), 0x80000000u);
  // Mounting a volume made on another device moves this device's counter past its identifiers.
  WriteHostFile(device.root() / "fs" / "foreign.vol", foreign);
  // Reading mounts the foreign volume, which must leave its record identifier as it was.
  EXPECT_EQ(ReadVolume(u"\\foreign.vol")[0].records[0].oid, 0xC0DE7701u);
  BuildVolume(u"\\c.vol", {{DatabaseInfo(u"x", 0), {{0, {U32(1, 3)}}}}});
  EXPECT_GT(ReadVolume(u"\\c.vol")[0].records[0].oid, 0xC0DE7701u);
}

TEST(ObjectStore, BadVolumeFilesFailToMountAndStayUntouched) {
  TempDevice device;
  const auto fs = device.root() / "fs";
  // The blob makes the file large enough for a cut at half its size to lose real content.
  BuildVolume(u"\\good.vol", {{DatabaseInfo(u"x", 0), {{0, {Blob(1, std::vector<std::uint8_t>(200000, 1))}}}}});
  const std::string good = ReadHostFile(fs / "good.vol");
  WriteHostFile(fs / "garbage.vol", std::string(5000, '\x5a'));
  WriteHostFile(fs / "truncated.vol", good.substr(0, good.size() / 2));
  WriteHostFile(fs / "empty.vol", "");
  {
    sqlite3* db = nullptr;
    // A sound SQLite database that simply lacks the store's own tables, so recognizing the file
    // format is not enough to accept a volume.
    sqlite3_open((fs / "other.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  std::filesystem::create_directory(fs / "folder.vol");
  struct Case {
    const char16_t* path;
    std::uint32_t error;
  };
  // A missing file and a missing folder on the way to it report different errors, and a folder in
  // place of the file gives a third.
  const Case cases[] = {{u"\\missing.vol", ERROR_FILE_NOT_FOUND}, {u"\\garbage.vol", ERROR_BAD_FORMAT},
                        {u"\\truncated.vol", ERROR_BAD_FORMAT},  {u"\\empty.vol", ERROR_BAD_FORMAT},
                        {u"\\other.db", ERROR_BAD_FORMAT},       {u"\\folder.vol", ERROR_ACCESS_DENIED},
                        {u"\\No Folder\\x.vol", ERROR_PATH_NOT_FOUND}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    // Adding 1 skips the leading backslash, since a device path starts at the root while the host
    // path is relative to fs.
    const auto host = fs / ToUtf8(c.path + 1);
    const std::string before = std::filesystem::is_regular_file(host) ? ReadHostFile(host) : "";
    CEGUID guid;
    SetLastError(0);
    EXPECT_FALSE(MountVolume(c.path, &guid, OPEN_EXISTING));
    EXPECT_EQ(GetLastError(), c.error);
    // Only files with content are compared. Missing paths, the folder and the empty file all leave
    // before empty.
    if (!before.empty()) {
      EXPECT_EQ(ReadHostFile(host), before);
    }
  }
}

TEST(ObjectStore, LockedVolumeFailsWithSharingViolationAndMountsAgainLater) {
  TempDevice device;
  BuildVolume(u"\\v.vol", {{DatabaseInfo(u"x", 0), {{0, {U32(1, 1)}}}}});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((device.root() / "fs" / "v.vol").c_str(), &other), SQLITE_OK);
  // An exclusive transaction keeps other connections from even reading the file, so the mount
  // cannot look at its content. That must come out as a sharing violation and not as a bad format.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  CEGUID guid;
  SetLastError(0);
  EXPECT_FALSE(MountVolume(u"\\v.vol", &guid, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Once the lock is gone the same file mounts with its record intact, so the failed attempt left
  // nothing behind.
  EXPECT_EQ(ReadVolume(u"\\v.vol")[0].records.size(), 1u);
}

TEST(ObjectStore, MountsShareAnIdentifierAndCreateReplacesAnUnmountedFile) {
  TempDevice device;
  BuildVolume(u"\\cemail.vol", {{DatabaseInfo(u"x", 0), {{0, {U32(1, 1)}}}}});
  CEGUID first, second, created;
  ASSERT_TRUE(MountVolume(u"\\cemail.vol", &first, OPEN_EXISTING)) << "held-open volumes are served by the store";
  ASSERT_TRUE(MountVolume(u"\\CEMAIL.VOL", &second, OPEN_EXISTING));
  EXPECT_EQ(first, second);
  SetLastError(0);
  // Replacing the file would pull it from under the two existing mounts, so it is refused.
  EXPECT_FALSE(MountVolume(u"\\cemail.vol", &created, CREATE_ALWAYS));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Mounts are counted: two mounts need two unmounts, and the third attempt finds an unknown
  // volume. The refused CREATE_ALWAYS must not have added to the count.
  EXPECT_TRUE(UnmountVolume(first));
  EXPECT_TRUE(FindFirstDatabase(second, 0)) << "still mounted once";
  EXPECT_TRUE(UnmountVolume(second));
  SetLastError(0);
  EXPECT_FALSE(UnmountVolume(second));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  WriteHostFile(device.root() / "fs" / "notes.txt", "not a volume");
  // CREATE_ALWAYS does not look at the old content: a text file, which OPEN_EXISTING would reject,
  // is replaced by an empty volume, and so is a real volume below.
  ASSERT_TRUE(MountVolume(u"\\notes.txt", &created, CREATE_ALWAYS));
  ASSERT_TRUE(UnmountVolume(created));
  EXPECT_TRUE(ReadVolume(u"\\notes.txt").empty());
  ASSERT_TRUE(MountVolume(u"\\cemail.vol", &created, CREATE_ALWAYS));
  ASSERT_TRUE(UnmountVolume(created));
  EXPECT_TRUE(ReadVolume(u"\\cemail.vol").empty());
}

TEST(ObjectStore, OtherProgramsSeeFlushedWritesAndWriteOnceReadsAreDone) {
  TempDevice device;
  BuildVolume(u"\\v.vol", {{DatabaseInfo(u"x", 0), {{0, {U32(1, 1)}}, {0, {U32(1, 2)}}}}});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((device.root() / "fs" / "v.vol").c_str(), &other), SQLITE_OK);
  // Counts records through the outside connection and gives -1 if the query cannot run, for
  // example because of a lock. Finalizing the statement ends the outside read, which would
  // otherwise hold a lock of its own on the file.
  auto count = [&] {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(other, "SELECT count(*) FROM records", -1, &stmt, nullptr);
    const int rc = sqlite3_step(stmt);
    const int n = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return n;
  };
  // A write that changes nothing but must still commit (rewrites the header).
  auto otherCanWrite = [&] {
    const bool ok =
        sqlite3_exec(other, "BEGIN IMMEDIATE; PRAGMA user_version = 1; COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    // A COMMIT stopped by another reader leaves the transaction open, with autocommit off. It has
    // to be rolled back, or this connection would keep its lock and disturb the later steps.
    if (!sqlite3_get_autocommit(other)) sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
  };
  CEGUID guid;
  ASSERT_TRUE(MountVolume(u"\\v.vol", &guid, OPEN_EXISTING));
  const DatabaseHandle db = OpenDatabase(guid, 0, u"x", CEDB_AUTOINCREMENT);
  std::vector<CEPROPVAL> props;
  ASSERT_NE(ReadRecordProps(db, 1, &props), 0u);
  EXPECT_EQ(count(), 2) << "readable while we read";
  EXPECT_FALSE(otherCanWrite()) << "not writable while we read";
  ASSERT_TRUE(CloseHandle(db));
  EXPECT_TRUE(otherCanWrite()) << "closing the last database ends the reads";

  const DatabaseHandle writer = OpenDatabase(guid, 0, u"x", 0);
  ASSERT_NE(WriteRecordProps(writer, 0, std::vector{U32(1, 3)}), 0u);
  CloseHandle(writer);
  // The new record sits in a transaction of the store that is still open: others can read, but
  // they see the old state until FlushVolume commits it.
  EXPECT_EQ(count(), 2) << "not flushed yet";
  ASSERT_TRUE(FlushVolume(guid));
  EXPECT_EQ(count(), 3);
  EXPECT_TRUE(otherCanWrite());
  ASSERT_TRUE(UnmountVolume(guid));
  sqlite3_close(other);
}

// The child half of the kill test: writes and flushes 100 records, says so
// in a marker file, then keeps writing unflushed records until it is killed.
TEST(ObjectStoreChild, DISABLED_WriteUntilKilled) {
  const char* dir = std::getenv("UVO_TEST_DEVICE");
  const char* marker = std::getenv("UVO_TEST_MARKER");
  // The variables are set by the parent test; without them the test skips itself, since the loop
  // below would never end.
  if (dir == nullptr || marker == nullptr) GTEST_SKIP();
  std::string error;
  ASSERT_TRUE(host::AttachDevice(dir, &error)) << error;
  CEGUID guid;
  ASSERT_TRUE(MountVolume(u"\\v.vol", &guid, OPEN_EXISTING));
  const DatabaseHandle db = OpenDatabase(guid, 0, u"x", 0);
  for (std::uint32_t i = 0; i < 100; ++i) {
    WriteRecordProps(db, 0, std::vector{U32(1, i), Blob(2, std::vector<std::uint8_t>(3000, 7))});
  }
  ASSERT_TRUE(FlushVolume(guid));
  // Must come after the successful flush, because the parent takes the marker as proof that the
  // 100 records are safe on disk.
  std::ofstream(marker) << "flushed";
  for (std::uint32_t i = 0;; ++i) {
    WriteRecordProps(db, 0, std::vector{U32(1, i), Blob(2, std::vector<std::uint8_t>(3000, 8))});
  }
}

TEST(ObjectStore, KillAfterAFlushKeepsTheFlushedRecordsAndAValidVolume) {
  TempDevice device;
  BuildVolume(u"\\v.vol", {{DatabaseInfo(u"x", 0), {}}});
  const auto marker = device.root() / "flushed";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("UVO_TEST_DEVICE", device.root().c_str(), 1);
    setenv("UVO_TEST_MARKER", marker.c_str(), 1);
    // Runs this same test binary again, limited to the child test, so the child starts with fresh
    // process state instead of a forked copy of the store. The second flag is needed because the
    // name starts with DISABLED_.
    execl("/proc/self/exe", "child", "--gtest_filter=ObjectStoreChild.DISABLED_WriteUntilKilled",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit skips the parent's exit handlers in the copy, and the loop
    // below notices that the child has ended.
    _exit(127);
  }
  int status = 0;
  bool exited = false;
  // Polls every half millisecond for at most 60000 rounds, about 30 seconds of sleep, and stops
  // early if the child ends by itself.
  for (int i = 0; i < 60000 && !std::filesystem::exists(marker) && !exited; ++i) {
    usleep(500);
    exited = waitpid(pid, &status, WNOHANG) == pid;
  }
  ASSERT_FALSE(exited) << "the child ended before it flushed";
  usleep(300000);  // let it write a good part of an unflushed transaction
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  // Confirms that the signal ended the child, so it was still running when it was struck.
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto back = ReadVolume(u"\\v.vol");
  ASSERT_EQ(back.size(), 1u);
  // Exactly 100: fewer would mean flushed records were lost, more that part of the open
  // transaction got through.
  ASSERT_EQ(back[0].records.size(), 100u);
  for (std::uint32_t i = 0; i < 100; ++i) EXPECT_TRUE(back[0].records[i].props[0] == U32(1, i));
}

// Volumes are written through the device's file layer: a card's capacity and
// a failing medium reach them, the flush reports it, and the volume keeps what
// was flushed before.
TEST(ObjectStore, AFullCardOrAFailingSyncFailsTheFlushAndKeepsTheVolume) {
  host::DeviceConfig config = uvo::test::TestDeviceConfig();
  config.cards[0].capacityBytes = 256 * 1024;
  TempDevice device(config);
  const std::u16string path = u"\\Storage Card\\v.vol";
  BuildVolume(path, {{DatabaseInfo(u"x", 0), {{0, {U32(1, 1)}}}}});
  // Tries to add count records of 1000 bytes and returns the error of the flush, or ERROR_SUCCESS.
  // A failed write only ends the loop, because the flush has to report the failure too.
  auto writeRecords = [&](int count) {
    CEGUID guid;
    EXPECT_TRUE(MountVolume(path, &guid, OPEN_EXISTING));
    const DatabaseHandle db = OpenDatabase(guid, 0, u"x", 0);
    for (int i = 0; i < count; ++i) {
      if (WriteRecordProps(db, 0, std::vector{Blob(2, std::vector<std::uint8_t>(1000, static_cast<std::uint8_t>(i)))}) ==
          0) {
        break;
      }
    }
    CloseHandle(db);
    // Clears any error left by a failed write, so that the result comes from FlushVolume itself.
    // It is fetched before UnmountVolume, which might change it.
    SetLastError(0);
    const bool flushed = FlushVolume(guid);
    const std::uint32_t error = GetLastError();
    UnmountVolume(guid);
    return flushed ? ERROR_SUCCESS : error;
  };

  // 400 records of 1000 bytes are 400000 bytes, against a capacity of 262144.
  EXPECT_EQ(writeRecords(400), ERROR_DISK_FULL) << "400 KB do not fit on a card of 256 KB";
  std::uint64_t free = 0, total = 0, totalFree = 0;
  ASSERT_TRUE(GetDiskFreeSpaceEx(u"\\Storage Card", &free, &total, &totalFree));
  EXPECT_EQ(total, 256u * 1024);
  // SQLite keeps its rollback data in a file with this suffix; one left behind would take up card
  // space and mark the volume as unfinished.
  EXPECT_FALSE(std::filesystem::exists(device.root() / "cards" / "Storage Card" / "v.vol-journal"));
  auto volume = ReadVolume(path);
  ASSERT_EQ(volume.size(), 1u);
  EXPECT_EQ(volume[0].records.size(), 1u) << "the volume keeps what was flushed";

  {
    // Syncs fail only while this object lives, so the block ends before the volume is read and
    // written again.
    uvo::test::FailingHostCalls failingSync(uvo::test::HostCall::Sync, 0);
    EXPECT_EQ(writeRecords(1), ERROR_WRITE_FAULT);
  }
  volume = ReadVolume(path);
  ASSERT_EQ(volume.size(), 1u);
  EXPECT_EQ(volume[0].records.size(), 1u);
  EXPECT_EQ(writeRecords(10), ERROR_SUCCESS) << "room and a working medium again";
  // The first record plus the last 10: nothing from the failed batches of 400 and 1 came back.
  EXPECT_EQ(ReadVolume(path)[0].records.size(), 11u);
}

// A volume that cannot be created leaves no file behind that looks like one.
TEST(ObjectStore, AVolumeThatCannotBeCreatedLeavesNoFile) {
  TempDevice device;
  // Stays in force to the end of the test, so removing the half-made file must work without a
  // successful sync.
  uvo::test::FailingHostCalls failingSync(uvo::test::HostCall::Sync, 0);
  CEGUID guid;
  SetLastError(0);
  EXPECT_FALSE(MountVolume(u"\\new.vol", &guid, CREATE_ALWAYS));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_FALSE(std::filesystem::exists(device.root() / "fs" / "new.vol"));
  EXPECT_FALSE(std::filesystem::exists(device.root() / "fs" / "new.vol-journal"));
}

}  // namespace
}  // namespace ce
