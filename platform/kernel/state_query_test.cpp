/*
 * Checks StateQuery on a fresh in-memory SQLite database with one table. One test sends device
 * text and a large integer through a write and a read; the other makes preparing, stepping and
 * binding fail in turn and expects no false success.
 */
#include "platform/kernel/state_query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace {

using ce::host::StateQuery;

class StateQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    db_.reset(raw);
    ASSERT_TRUE(StateQuery(db(), "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)").Run());
  }
  sqlite3* db() { return db_.get(); }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_{nullptr, sqlite3_close};
};

TEST_F(StateQueryTest, DeviceTextRoundTripsAsUtf8) {
  StateQuery insert(db(), "INSERT INTO t(id, name) VALUES(?, ?)");
  ASSERT_TRUE(insert.Bind(1, 0xFFFE0002).Bind(2, u"Résumé €.doc").Run());
  StateQuery read(db(), "SELECT id, name, name FROM t");
  ASSERT_TRUE(read.Step());
  // The value exceeds the signed 32-bit range, so it survives only if all 64 bits are carried.
  EXPECT_EQ(read.Int(0), 0xFFFE0002);
  EXPECT_EQ(read.Text(1), u"Résumé €.doc");
  EXPECT_EQ(read.Utf8(2), "Résumé €.doc");
  EXPECT_FALSE(read.Step());
  EXPECT_TRUE(read.Done());
}

// A failing statement never reads as a finished one.
TEST_F(StateQueryTest, FailuresAreNotMistakenForTheEnd) {
  StateQuery badSql(db(), "SELECT nothing FROM nowhere");
  EXPECT_FALSE(badSql.Step());
  EXPECT_FALSE(badSql.Done());
  EXPECT_FALSE(badSql.Run());

  // This SQL prepares without error; the NOT NULL rule refuses it only when stepped.
  StateQuery constraint(db(), "INSERT INTO t(id, name) VALUES(1, NULL)");
  EXPECT_FALSE(constraint.Run());
  EXPECT_FALSE(constraint.Done());

  StateQuery badIndex(db(), "SELECT id FROM t WHERE id = ?");
  // Without the bad bind the query would simply find no rows and succeed, so false here shows that
  // the bind failure was kept.
  EXPECT_FALSE(badIndex.Bind(2, 1).Run());
}

}  // namespace
