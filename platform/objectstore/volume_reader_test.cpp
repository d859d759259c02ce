/*
 * Tests the volume reader against volumes built by the fixture on a temporary device. The first
 * test compares its results with the object store's own reads and checks that reading leaves the
 * file unchanged. The second gives it files that are not whole volumes, by device path and by host
 * path, and compares the errors. The third damages one stored record and checks where reading
 * stops. SetLastError(0) before a call that should fail keeps an older error from passing as the
 * expected one.
 */
#include "platform/objectstore/volume_reader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/last_error.h"
#include "platform/objectstore/object_ids.h"
#include "tests/support/device_fixture.h"
#include "tests/support/volume_fixture.h"

namespace ce::host {
namespace {

namespace fs = std::filesystem;
using uvo::test::Blob;
using uvo::test::BuildVolume;
using uvo::test::DatabaseInfo;
using uvo::test::DatabaseLiteral;
using uvo::test::ReadVolume;
using uvo::test::RecordLiteral;
using uvo::test::Str;
using uvo::test::TempDevice;
using uvo::test::Time;
using uvo::test::U32;

// A file that cannot be opened reads as an empty string.
std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every database and record the reader gives, in the fixture's form.
std::vector<DatabaseLiteral> ReadWithReader(VolumeReader& reader) {
  std::vector<VolumeDatabase> databases;
  EXPECT_TRUE(reader.Databases(&databases)) << GetLastError();
  std::vector<DatabaseLiteral> out;
  for (const VolumeDatabase& d : databases) {
    DatabaseLiteral literal{d.info, {}};
    EXPECT_TRUE(reader.ReadRecords(d.oid, [&](CEOID oid, std::vector<CEPROPVAL>& props) {
      // Copies the values, since the reader reuses its vector for the next record.
      literal.records.push_back({oid, props});
      return true;
    }));
    out.push_back(std::move(literal));
  }
  return out;
}

// The reader gives what the object store's own reads give, without mounting:
// information records (counts and sizes included), records in reading order
// under every kind of sort order, and the file and the identifier counter
// stay as they were.
TEST(VolumeReader, ReadsWhatTheStoreReadsAndChangesNothing) {
  TempDevice device;
  // Covers a text order that ignores case, a descending time order, an empty database and an
  // unsorted one. The first database has a record without the sorted property, and the last has a
  // record with no values at all.
  BuildVolume(u"\\v.vol",
              {{DatabaseInfo(u"By Name", 25, {{MakeTag(1, CEVT_LPWSTR), CEDB_SORT_CASEINSENSITIVE}}),
                {{0, {Str(1, u"berg"), U32(2, 7)}}, {0, {Str(1, u"Ärger")}}, {0, {Str(1, u"Adam"), Time(3, 5)}},
                 {0, {U32(2, 1)}}}},
               {DatabaseInfo(u"Newest First", 1, {{MakeTag(3, CEVT_FILETIME), CEDB_SORT_DESCENDING}}),
                {{0, {Time(3, 100)}}, {0, {Time(3, 300)}}, {0, {Time(3, 200), Blob(4, {1, 2, 3})}}}},
               {DatabaseInfo(u"Empty", 3), {}},
               {DatabaseInfo(u"Unsorted", 4), {{0, {Str(9, u"\U0001F600 x")}}, {0, {}}}}});
  // The store mounts the volume for this, so the bytes and the time are captured afterwards; a
  // later difference can then only come from the reader.
  const std::vector<DatabaseLiteral> expected = ReadVolume(u"\\v.vol");
  const fs::path host = device.root() / "fs" / "v.vol";
  const std::string bytes = ReadHostFile(host);
  const auto modified = fs::last_write_time(host);
  // Taken after the store's reads, as the starting point for the last check of this test.
  const CEOID next = AllocateObjectId();

  VolumeReader reader;
  ASSERT_TRUE(reader.Open(host)) << GetLastError();
  EXPECT_TRUE(IsVolumeFile(host));
  const std::vector<DatabaseLiteral> read = ReadWithReader(reader);
  ASSERT_EQ(read.size(), expected.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(ToUtf8(expected[i].info.szDbaseName));
    EXPECT_EQ(read[i].info, expected[i].info);
    EXPECT_EQ(read[i].records, expected[i].records);
  }
  EXPECT_EQ(read[0].info.dwNumRecords, 4u);

  // Differs from the stored name in letter case only.
  const auto found = reader.FindDatabase(u"NEWEST first");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->info.szDbaseName, u"Newest First");
  SetLastError(0);
  EXPECT_FALSE(reader.FindDatabase(u"Nothing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  int visited = 0;
  // The first visit compares 1 < 2 and goes on; the second compares 2 < 2 and stops before the
  // third record. ReadRecords still returns true.
  EXPECT_TRUE(reader.ReadRecords(found->oid, [&](CEOID, std::vector<CEPROPVAL>&) { return ++visited < 2; }));
  EXPECT_EQ(visited, 2) << "a visit that answers false ends the reading";

  VolumeReader byPath;
  // The file was created as v.vol, so this also checks that device paths ignore letter case.
  ASSERT_TRUE(byPath.OpenDevicePath(u"\\V.VOL"));
  EXPECT_EQ(ReadWithReader(byPath).size(), expected.size());

  EXPECT_EQ(ReadHostFile(host), bytes);
  EXPECT_EQ(fs::last_write_time(host), modified);
  // This call takes exactly the identifier after next, so none was used in between.
  EXPECT_EQ(AllocateObjectId(), next + 1) << "reading moves no identifier counter";
}

// Files that are no whole volume are refused with the errors a mount gives,
// and left as they are.
TEST(VolumeReader, RefusesWhatAMountRefuses) {
  TempDevice device;
  const fs::path root = device.root() / "fs";
  // The 200000-byte blob spreads the volume over many pages, so the half kept for truncated.vol
  // has an intact header but lacks pages it promises.
  BuildVolume(u"\\good.vol", {{DatabaseInfo(u"x", 0), {{0, {Blob(1, std::vector<std::uint8_t>(200000, 1))}}}}});
  const std::string good = ReadHostFile(root / "good.vol");
  std::ofstream(root / "garbage.vol", std::ios::binary) << std::string(5000, 'Z');
  std::ofstream(root / "truncated.vol", std::ios::binary) << good.substr(0, good.size() / 2);
  // SQLite opens a file of no bytes as an empty database, so it is the missing application id and
  // tables that get it refused.
  std::ofstream(root / "empty.vol", std::ios::binary) << "";
  {
    // A sound SQLite database that lacks the volume's application id and tables.
    sqlite3* db = nullptr;
    sqlite3_open((root / "other.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  fs::create_directory(root / "folder.vol");
  const struct {
    const char16_t* path;
    std::uint32_t error;
  } cases[] = {{u"\\missing.vol", ERROR_FILE_NOT_FOUND}, {u"\\garbage.vol", ERROR_BAD_FORMAT},
               {u"\\truncated.vol", ERROR_BAD_FORMAT},  {u"\\empty.vol", ERROR_BAD_FORMAT},
               {u"\\other.db", ERROR_BAD_FORMAT},       {u"\\folder.vol", ERROR_ACCESS_DENIED},
               {u"\\No Folder\\x.vol", ERROR_PATH_NOT_FOUND}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    // Skips the leading backslash to get a name below root. A backslash further on stays an
    // ordinary character of the host name.
    const fs::path host = root / ToUtf8(c.path + 1);
    // Stays empty for the missing files, the folder and the empty file, and the comparison at the
    // end of the loop is then skipped.
    const std::string before = fs::is_regular_file(host) ? ReadHostFile(host) : "";
    VolumeReader reader;
    SetLastError(0);
    EXPECT_FALSE(reader.OpenDevicePath(c.path));
    EXPECT_EQ(GetLastError(), c.error);
    // The host name for the missing folder's case still contains a backslash, so it names a
    // missing file directly in root, and Open would report ERROR_FILE_NOT_FOUND instead.
    if (c.error != ERROR_PATH_NOT_FOUND) {
      SetLastError(0);
      EXPECT_FALSE(reader.Open(host));
      EXPECT_EQ(GetLastError(), c.error);
    }
    std::vector<VolumeDatabase> databases;
    EXPECT_FALSE(reader.Databases(&databases)) << "a reader that failed to open reads nothing";
    if (!before.empty()) {
      EXPECT_EQ(ReadHostFile(host), before);
    }
  }
  EXPECT_FALSE(IsVolumeFile(root / "other.db"));
  EXPECT_FALSE(IsVolumeFile(root / "garbage.vol"));
  EXPECT_TRUE(IsVolumeFile(root / "truncated.vol")) << "the header alone cannot tell";
}

// A record whose stored values are damaged stops the reading with error 13,
// after the records before it.
TEST(VolumeReader, ADamagedRecordEndsTheReading) {
  TempDevice device;
  BuildVolume(u"\\v.vol", {{DatabaseInfo(u"d", 0), {{0, {U32(1, 1)}}, {0, {U32(1, 2)}}, {0, {U32(1, 3)}}}}});
  // Read back for the identifiers the stored records have, which the update and the last check
  // need.
  const std::vector<DatabaseLiteral> built = ReadVolume(u"\\v.vol");
  const fs::path host = device.root() / "fs" / "v.vol";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(host.c_str(), &db), SQLITE_OK);
    // Damages the middle of three records. Two bytes are too few for any value to follow the
    // leading count, which here is not zero.
    const std::string sql =
        "UPDATE records SET props = x'0500' WHERE oid = " + std::to_string(built[0].records[1].oid);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  VolumeReader reader;
  ASSERT_TRUE(reader.Open(host));
  std::vector<VolumeDatabase> databases;
  // The listing still works, because it counts records and adds up their sizes without decoding
  // props.
  ASSERT_TRUE(reader.Databases(&databases));
  std::vector<CEOID> visited;
  SetLastError(0);
  EXPECT_FALSE(reader.ReadRecords(databases[0].oid, [&](CEOID oid, std::vector<CEPROPVAL>&) {
    visited.push_back(oid);
    return true;
  }));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  // The third record is intact but never reached, since reading does not skip over damage.
  EXPECT_EQ(visited, std::vector<CEOID>{built[0].records[0].oid});
}

}  // namespace
}  // namespace ce::host
