/*
 * Runs a single prepared statement and folds each failure to prepare, bind or step into ok_. Once
 * false, ok_ stays false and later calls do nothing, so a chain of binds can be judged by the
 * result of Run. There is no rewind: an object serves one run.
 */
#include "platform/kernel/state_query.h"

#include <sqlite3.h>

#include "platform/kernel/device_paths.h"

namespace ce::host {

StateQuery::StateQuery(sqlite3* db, const char* sql) {
  ok_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) == SQLITE_OK;
}

StateQuery::~StateQuery() { sqlite3_finalize(statement_); }

StateQuery& StateQuery::Bind(int index, std::int64_t value) {
  if (ok_) ok_ = sqlite3_bind_int64(statement_, index, value) == SQLITE_OK;
  return *this;
}

StateQuery& StateQuery::Bind(int index, std::u16string_view text) { return Bind(index, ToUtf8(text)); }

StateQuery& StateQuery::Bind(int index, std::string_view utf8) {
  if (ok_) {
    // SQLITE_TRANSIENT has SQLite copy the text, so the caller's buffer need not last until Step.
    ok_ = sqlite3_bind_text(statement_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) ==
          SQLITE_OK;
  }
  return *this;
}

bool StateQuery::Step() {
  if (!ok_ || done_) return false;
  int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  // Also stops a step after the end, which SQLite would take as a new run.
  done_ = true;
  ok_ = rc == SQLITE_DONE;
  return false;
}

bool StateQuery::Run() {
  while (Step()) {
  }
  return Done();
}

std::int64_t StateQuery::Int(int column) const { return sqlite3_column_int64(statement_, column); }

std::u16string StateQuery::Text(int column) const { return FromUtf8(Utf8(column)); }

std::string StateQuery::Utf8(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  // Follows sqlite3_column_text so that it counts the bytes of the converted text.
  int size = sqlite3_column_bytes(statement_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

}  // namespace ce::host
