// A prepared statement on the device's state database, for the platform parts
// that keep tables there (processes, resets, key events). Used only inside
// WithStateDatabase; every failure is reported as false, nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace ce::host {

class StateQuery {
 public:
  StateQuery(sqlite3* db, const char* sql);
  ~StateQuery();
  StateQuery(const StateQuery&) = delete;
  StateQuery& operator=(const StateQuery&) = delete;

  // Binds parameter index (from 1); text is stored as UTF-8.
  StateQuery& Bind(int index, std::int64_t value);
  StateQuery& Bind(int index, std::u16string_view text);
  StateQuery& Bind(int index, std::string_view utf8);
  // Runs one step: true while a row is available. Done() tells a finished run
  // from a failure after Step returned false.
  bool Step();
  bool Done() const { return ok_ && done_; }
  // Runs the statement to its end; true when it succeeded.
  bool Run();

  std::int64_t Int(int column) const;
  std::u16string Text(int column) const;
  std::string Utf8(int column) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
  bool ok_ = false;
  bool done_ = false;
};

}  // namespace ce::host
