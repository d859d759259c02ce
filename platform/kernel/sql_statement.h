// A prepared SQLite statement, for every platform part that keeps tables in
// SQLite (the state database, object store volumes) and for the device tool.
// Nothing throws: a failure to prepare, bind or step is kept, every later step
// fails, and Error() gives SQLite's result code.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace ce::host {

// Statements prepared once on one connection and kept for reuse; destroy it
// before the connection closes.
class SqlStatementCache {
 public:
  SqlStatementCache() = default;
  ~SqlStatementCache();
  SqlStatementCache(const SqlStatementCache&) = delete;
  SqlStatementCache& operator=(const SqlStatementCache&) = delete;

 private:
  friend class SqlStatement;
  // Keyed by the SQL text's address: callers pass string literals.
  std::map<const char*, sqlite3_stmt*> statements_;
};

class SqlStatement {
 public:
  // Prepares sql on db for this one use; finalized on destruction.
  SqlStatement(sqlite3* db, const char* sql);
  // Takes sql's statement from cache, preparing it there on first use; on
  // destruction it is reset and unbound for the next use, which also ends the
  // read it held. One use of a cached statement at a time.
  SqlStatement(sqlite3* db, const char* sql, SqlStatementCache& cache);
  ~SqlStatement();
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  // Binds parameter index (from 1). Values are copied; device text is stored
  // as UTF-8, and an empty blob is an empty blob, never NULL.
  SqlStatement& Bind(int index, std::int64_t value);
  SqlStatement& Bind(int index, std::u16string_view text);
  SqlStatement& Bind(int index, std::string_view utf8);
  SqlStatement& Bind(int index, std::span<const std::uint8_t> bytes);

  // Runs one step: true while a row is available. Done() tells a finished run
  // from a failure after Step returned false.
  bool Step();
  bool Done() const { return error_ == 0 && done_; }
  // Runs the statement to its end; true when it succeeded.
  bool Run();
  // Rewinds the statement and clears its bindings and a failed step, for
  // another run.
  void Reset();

  // False once preparing, binding or stepping failed; Error() is SQLite's
  // (extended, where the connection asks for them) result code, 0 while none.
  bool Ok() const { return error_ == 0; }
  int Error() const { return error_; }

  // Columns of the current row, from 0. Text() decodes UTF-8 to device text;
  // Blob() stays valid until the next Step or Reset.
  std::int64_t Int(int column) const;
  double Real(int column) const;
  std::u16string Text(int column) const;
  std::string Utf8(int column) const;
  std::span<const std::uint8_t> Blob(int column) const;

 private:
  bool Bound(int rc);

  sqlite3_stmt* statement_ = nullptr;
  bool cached_ = false;
  int error_ = 0;
  bool done_ = false;
};

}  // namespace ce::host
