/*
 * Exercises SqlStatement and SqlStatementCache against a real SQLite database in memory, opened
 * afresh for each test with one table t. The tests insert through one statement and read back
 * through another, so that binding and column reading check each other. Failure cases look at
 * Step, Done, Run and Error together, because a caller that sees Step return false depends on Done
 * to know why. The cache test asks SQLite itself about open reads and live statements.
 */
#include "platform/kernel/sql_statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

using ce::host::SqlStatement;
using ce::host::SqlStatementCache;

class SqlStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    db_.reset(raw);
    ASSERT_TRUE(SqlStatement(db(), "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL, data BLOB)").Run());
  }
  sqlite3* db() { return db_.get(); }
  // Walks SQLite's own list of statements on the connection that are not yet finalized, so a
  // leaked or twice-prepared one shows in the count.
  int PreparedStatements() {
    int count = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db(), nullptr); s != nullptr; s = sqlite3_next_stmt(db(), s)) ++count;
    return count;
  }
  // sqlite3_close refuses while statements are unfinalized; those local to a test body are
  // destroyed before the fixture closes the connection.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_{nullptr, sqlite3_close};
};

TEST_F(SqlStatementTest, ValuesRoundTrip) {
  const std::vector<std::uint8_t> bytes = {0, 1, 0, 0xFF};
  SqlStatement insert(db(), "INSERT INTO t(id, name, data) VALUES(?, ?, ?)");
  // 0xFFFE0002 is above the signed 32-bit range and would come back negative if it were narrowed
  // on the way. The emoji needs a surrogate pair in UTF-16 and four bytes in UTF-8.
  ASSERT_TRUE(insert.Bind(1, 0xFFFE0002).Bind(2, u"Résumé €\U0001F600.doc").Bind(3, bytes).Run());
  SqlStatement empty(db(), "INSERT INTO t(id, name, data) VALUES(?, ?, ?)");
  // The name has a zero byte in the middle, so a length taken by strlen would store only "a".
  ASSERT_TRUE(empty.Bind(1, 2).Bind(2, std::string_view("a\0b", 3)).Bind(3, std::span<const std::uint8_t>()).Run());

  SqlStatement read(db(), "SELECT id, name, name, data, typeof(data), id / 4.0 FROM t ORDER BY id");
  // Id 2 was inserted last but sorts first, so this row is the one with the empty blob, and id /
  // 4.0 is 0.5.
  ASSERT_TRUE(read.Step());
  EXPECT_EQ(read.Int(0), 2);
  EXPECT_EQ(read.Utf8(1), std::string("a\0b", 3));
  EXPECT_TRUE(read.Blob(3).empty());
  EXPECT_EQ(read.Utf8(4), "blob");  // an empty blob, not NULL
  EXPECT_DOUBLE_EQ(read.Real(5), 0.5);
  ASSERT_TRUE(read.Step());
  EXPECT_EQ(read.Int(0), 0xFFFE0002);
  EXPECT_EQ(read.Text(1), u"Résumé €\U0001F600.doc");
  EXPECT_EQ(read.Utf8(2), "Résumé €\U0001F600.doc");
  const auto blob = read.Blob(3);
  EXPECT_EQ(std::vector<std::uint8_t>(blob.begin(), blob.end()), bytes);
  EXPECT_FALSE(read.Step());
  EXPECT_TRUE(read.Done());
}

// Bound text and blobs belong to the statement: the caller's buffers may go first.
TEST_F(SqlStatementTest, BoundValuesAreCopied) {
  SqlStatement insert(db(), "INSERT INTO t(id, name, data) VALUES(1, ?, ?)");
  {
    std::string name = "first";
    std::vector<std::uint8_t> data = {1, 2, 3};
    insert.Bind(1, name).Bind(2, data);
    // Both buffers are overwritten and then destroyed before the insert runs, so a statement that
    // kept only pointers would not store the first values.
    name.assign("other");
    data.assign({9, 9, 9});
  }
  ASSERT_TRUE(insert.Run());
  SqlStatement read(db(), "SELECT name, hex(data) FROM t");
  ASSERT_TRUE(read.Step());
  EXPECT_EQ(read.Utf8(0), "first");
  EXPECT_EQ(read.Utf8(1), "010203");
}

// A failing statement never reads as a finished one, and tells what failed.
TEST_F(SqlStatementTest, FailuresAreNotMistakenForTheEnd) {
  struct Case {
    const char* sql;
    int bindIndex;
    int error;
  };
  // The cases fail at different stages: preparing, stepping, binding, and preparing empty SQL. A
  // bindIndex of 0 means no bind; index 2 is out of range for a statement with one parameter.
  const Case cases[] = {
      {"SELECT nothing FROM nowhere", 0, SQLITE_ERROR},
      {"INSERT INTO t(id, name) VALUES(1, NULL)", 0, SQLITE_CONSTRAINT},
      {"SELECT id FROM t WHERE id = ?", 2, SQLITE_RANGE},
      {"", 0, SQLITE_MISUSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    SqlStatement statement(db(), c.sql);
    if (c.bindIndex != 0) statement.Bind(c.bindIndex, 1);
    EXPECT_FALSE(statement.Step());
    EXPECT_FALSE(statement.Done());
    // Run after the failure must not start the statement again or report success.
    EXPECT_FALSE(statement.Run());
    EXPECT_FALSE(statement.Ok());
    // The low byte of an extended code is the primary one: a NOT NULL violation, 1299, gives 19,
    // which is SQLITE_CONSTRAINT.
    EXPECT_EQ(statement.Error() & 0xFF, c.error);
  }
}

TEST_F(SqlStatementTest, ResetRunsAgainWithFreshBindings) {
  SqlStatement insert(db(), "INSERT INTO t(id, name) VALUES(?, ?)");
  ASSERT_TRUE(insert.Bind(1, 1).Bind(2, "one").Run());
  // The same id again fails; after Reset the failure is gone and new values go in.
  insert.Reset();
  EXPECT_FALSE(insert.Bind(1, 1).Bind(2, "again").Run());
  EXPECT_EQ(insert.Error() & 0xFF, SQLITE_CONSTRAINT);
  insert.Reset();
  EXPECT_TRUE(insert.Ok());
  ASSERT_TRUE(insert.Bind(1, 2).Bind(2, "two").Run());
  // Reset clears the bindings: an unbound name is NULL, which the table refuses.
  insert.Reset();
  EXPECT_FALSE(insert.Bind(1, 3).Run());

  // The inner ORDER BY feeds the names in id order; the refused rows "again" and id 3 must be
  // absent.
  SqlStatement count(db(), "SELECT group_concat(name, ',') FROM (SELECT name FROM t ORDER BY id)");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Utf8(0), "one,two");
}

// A cached statement is prepared once, and each use ends its read and its
// bindings when the scope ends.
TEST_F(SqlStatementTest, CachedStatementsAreReusedAndReleased) {
  ASSERT_TRUE(SqlStatement(db(), "INSERT INTO t(id, name) VALUES(1, 'a'), (2, 'b')").Run());
  SqlStatementCache cache;
  // The cache looks statements up by address, so both uses pass this one pointer rather than
  // repeating the text.
  static constexpr const char* kSelect = "SELECT name FROM t WHERE id >= ? ORDER BY id";
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    {
      SqlStatement first(db(), kSelect, cache);
      // Two rows match and only one is stepped to, which leaves the read open for the check below.
      ASSERT_TRUE(first.Bind(1, 1).Step());
      EXPECT_EQ(first.Utf8(0), "a");
      EXPECT_EQ(sqlite3_txn_state(db(), nullptr), SQLITE_TXN_READ);
    }
    EXPECT_EQ(sqlite3_txn_state(db(), nullptr), SQLITE_TXN_NONE);
    SqlStatement unbound(db(), kSelect, cache);
    // Had the earlier binding of 1 survived, this step would return row "a".
    EXPECT_FALSE(unbound.Step());  // id >= NULL matches nothing
    EXPECT_TRUE(unbound.Done());
    EXPECT_EQ(PreparedStatements(), 1);
  }

  static constexpr const char* kBad = "SELECT nothing FROM nowhere";
  SqlStatement bad(db(), kBad, cache);
  EXPECT_FALSE(bad.Run());
  EXPECT_EQ(bad.Error() & 0xFF, SQLITE_ERROR);
  // The failed prepare adds nothing; the one statement left is the cached select.
  EXPECT_EQ(PreparedStatements(), 1);
}

}  // namespace
