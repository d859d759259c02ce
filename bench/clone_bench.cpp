// Cloning a volume of 100,000 records, against a plain SQLite copy of the same
// rows into a new file measured in the same run. Prints both times and the
// ratio; the clone should stay within 3 times the plain copy.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_args.h"
#include "platform/kernel/device_paths.h"
#include "tests/support/device_fixture.h"
#include "tests/support/volume_fixture.h"
#include "transfer/volume_clone.h"

namespace {

constexpr int kRecords = 100000;
// The fastest of these runs counts, which keeps other load on the machine out of the result.
constexpr int kRuns = 3;

double Seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Copies every row of the source volume's records table into a new file with
// the same table and index, in one durable transaction: the floor for any copy
// that keeps the volume's structure.
bool PlainCopy(const std::filesystem::path& source, const std::filesystem::path& target) {
  // Each run starts from no file; CREATE TABLE would fail on the tables left by the run before.
  std::filesystem::remove(target);
  sqlite3* in = nullptr;
  sqlite3* out = nullptr;
  bool ok = sqlite3_open_v2(source.c_str(), &in, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_open(target.c_str(), &out) == SQLITE_OK &&
            Exec(out, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                      "CREATE TABLE records(db INTEGER NOT NULL, sort_key BLOB NOT NULL, oid INTEGER NOT NULL,"
                      " size INTEGER NOT NULL, props BLOB NOT NULL, PRIMARY KEY(db, sort_key)) WITHOUT ROWID;"
                      "CREATE UNIQUE INDEX records_oid ON records(oid); BEGIN");
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* write = nullptr;
  ok = ok && sqlite3_prepare_v2(in, "SELECT db, sort_key, oid, size, props FROM records", -1, &read, nullptr) == SQLITE_OK &&
       sqlite3_prepare_v2(out, "INSERT INTO records VALUES (?, ?, ?, ?, ?)", -1, &write, nullptr) == SQLITE_OK;
  while (ok && sqlite3_step(read) == SQLITE_ROW) {
    // Columns count from 0 and parameters from 1. Binding the value itself keeps its type, so
    // blobs and integers need no separate cases.
    for (int c = 0; c < 5; ++c) sqlite3_bind_value(write, c + 1, sqlite3_column_value(read, c));
    ok = sqlite3_step(write) == SQLITE_DONE;
    // A statement that has been stepped takes new bindings only after a reset.
    sqlite3_reset(write);
  }
  // Both statements go before the commit and the closes, since sqlite3_close refuses a connection
  // that still has open statements.
  sqlite3_finalize(read);
  sqlite3_finalize(write);
  // With synchronous=FULL the commit waits for the disk, so that wait is part of the measured
  // time.
  ok = ok && Exec(out, "COMMIT");
  sqlite3_close(in);
  sqlite3_close(out);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const uvo::bench::BenchArgs args = uvo::bench::ReadBenchArgs(
      argc, argv, "",
      "Clones a volume of 100,000 records and copies the same rows into a plain SQLite file,\n"
      "and prints both times and their ratio.",
      0);
  if (args.exitStatus) return *args.exitStatus;
  uvo::test::TempDevice device;
  uvo::test::DatabaseLiteral contacts{
      uvo::test::DatabaseInfo(u"Contacts Database", 25, {{ce::MakeTag(1, ce::CEVT_LPWSTR), ce::CEDB_SORT_CASEINSENSITIVE}}),
      {}};
  for (int i = 0; i < kRecords; ++i) {
    // 7919 shares no factor with 100000, so each number from 0 to 99999 comes up once, in
    // scattered order: 0, 7919, 15838, and at i = 13, 102947 gives 2947. The names are thus unique
    // and reach the sorted database out of order. The largest product, 791892081, still fits an
    // int.
    const std::u16string n = ce::FromUtf8(std::to_string((i * 7919) % kRecords));
    contacts.records.push_back({0,
                                {uvo::test::Str(1, u"Name " + n), uvo::test::Str(2, u"+41 44 " + n),
                                 uvo::test::U32(3, static_cast<std::uint32_t>(i)),
                                 uvo::test::Time(4, 127920798000000000ull + static_cast<std::uint64_t>(i) * 600000000ull),
                                 uvo::test::Str(5, n + u"@example.com")}});
  }
  uvo::test::BuildVolume(u"\\pim.vol", {contacts});
  const auto fs = device.root() / "fs";

  // The two minimums are kept separately and may come from different runs.
  double clone = 1e9, plain = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    bool ok = true;
    clone = std::min(clone, Seconds([&] { ok = uvo::CloneVolume(u"\\pim.vol", u"\\clone.vol") == 1; }));
    // After a failed clone the plain copy is skipped, and the check below ends the benchmark
    // before a ratio is formed from a failed run.
    plain = std::min(plain, Seconds([&] { ok = ok && PlainCopy(fs / "pim.vol", fs / "plain.vol"); }));
    if (!ok) {
      std::fprintf(stderr, "clone_bench: a copy failed\n");
      return 1;
    }
  }
  const double ratio = clone / plain;
  std::printf("records        %d\n", kRecords);
  std::printf("CloneVolume    %.3f s\n", clone);
  std::printf("plain copy     %.3f s\n", plain);
  std::printf("ratio          %.2f (limit 3.00) %s\n", ratio, ratio <= 3.0 ? "ok" : "TOO SLOW");
  // A ratio above the limit also shows in the exit status, so a script can act on it without
  // reading the output.
  return ratio <= 3.0 ? 0 : 1;
}
