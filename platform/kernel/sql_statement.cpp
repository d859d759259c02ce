/*
 * Drives a SQLite statement from prepare through bind and step to the column reads, with the first
 * failure held in error_. Bind and Step do nothing while an error is set, so calls can be chained
 * and checked once at the end. The statement belongs either to the SqlStatement, which finalizes
 * it, or to the cache, which outlives the use; cached_ tells the destructor which.
 */
#include "platform/kernel/sql_statement.h"

#include <sqlite3.h>

#include "platform/kernel/device_paths.h"

namespace ce::host {
namespace {

// Empty SQL prepares to no statement; stepping it is a misuse.
int Prepare(sqlite3* db, const char* sql, unsigned flags, sqlite3_stmt** statement) {
  const int rc = sqlite3_prepare_v3(db, sql, -1, flags, statement, nullptr);
  return rc == SQLITE_OK && *statement == nullptr ? SQLITE_MISUSE : rc;
}

}  // namespace

// Each SqlStatement taken from this cache must be gone by now, as its destructor still resets the
// statement finalized here.
SqlStatementCache::~SqlStatementCache() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
}

SqlStatement::SqlStatement(sqlite3* db, const char* sql) {
  error_ = Prepare(db, sql, 0, &statement_);
}

SqlStatement::SqlStatement(sqlite3* db, const char* sql, SqlStatementCache& cache) : cached_(true) {
  auto it = cache.statements_.find(sql);
  if (it == cache.statements_.end()) {
    sqlite3_stmt* prepared = nullptr;
    error_ = Prepare(db, sql, SQLITE_PREPARE_PERSISTENT, &prepared);
    // A failed prepare is not stored, so the next use of the same SQL tries again.
    if (error_ != SQLITE_OK) {
      sqlite3_finalize(prepared);
      return;
    }
    it = cache.statements_.emplace(sql, prepared).first;
  }
  statement_ = it->second;
}

SqlStatement::~SqlStatement() {
  if (cached_) {
    if (statement_ != nullptr) {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
  } else {
    sqlite3_finalize(statement_);
  }
}

bool SqlStatement::Bound(int rc) {
  if (rc != SQLITE_OK) error_ = rc;
  return rc == SQLITE_OK;
}

SqlStatement& SqlStatement::Bind(int index, std::int64_t value) {
  if (Ok()) Bound(sqlite3_bind_int64(statement_, index, value));
  return *this;
}

SqlStatement& SqlStatement::Bind(int index, std::u16string_view text) { return Bind(index, ToUtf8(text)); }

SqlStatement& SqlStatement::Bind(int index, std::string_view utf8) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, and the explicit length keeps
  // zero bytes inside it.
  if (Ok()) Bound(sqlite3_bind_text64(statement_, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

SqlStatement& SqlStatement::Bind(int index, std::span<const std::uint8_t> bytes) {
  // SQLite binds NULL when given a null pointer, which an empty span may hold; this byte supplies
  // an address for a blob of length 0.
  static constexpr std::uint8_t kNothing = 0;
  if (Ok()) {
    Bound(sqlite3_bind_blob64(statement_, index, bytes.empty() ? &kNothing : bytes.data(), bytes.size(),
                              SQLITE_TRANSIENT));
  }
  return *this;
}

bool SqlStatement::Step() {
  if (!Ok() || done_) return false;
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  // Set on failure too. Stepping again after SQLITE_DONE would make SQLite rewind and run the
  // statement a second time.
  done_ = true;
  if (rc != SQLITE_DONE) error_ = rc;
  return false;
}

bool SqlStatement::Run() {
  while (Step()) {
  }
  return Done();
}

void SqlStatement::Reset() {
  // After a failed prepare there is nothing to run again, so the error stays.
  if (statement_ == nullptr) return;
  // The result is ignored because sqlite3_reset repeats the error of the last failed step.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  error_ = SQLITE_OK;
  done_ = false;
}

std::int64_t SqlStatement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

double SqlStatement::Real(int column) const { return sqlite3_column_double(statement_, column); }

std::u16string SqlStatement::Text(int column) const { return FromUtf8(Utf8(column)); }

std::string SqlStatement::Utf8(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  // Asked after sqlite3_column_text, which may convert the value, so that the size is that of the
  // UTF-8 form.
  const int size = sqlite3_column_bytes(statement_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

std::span<const std::uint8_t> SqlStatement::Blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both become an
  // empty span.
  return {data, data ? static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)) : 0};
}

}  // namespace ce::host
