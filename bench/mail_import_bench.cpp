// Importing a mail store of 10,000 messages with 5,000 attachments (records
// that refer to one another) against CloneVolume of the same store, measured
// in the same run. Prints both times and the ratio; the import should stay
// within 3 times the clone. The message files are left out: renaming them
// costs the device's file system, not the import.
//
// Then the import's peak memory with 10,000 and with 40,000 messages, each
// import alone in a child process: the peak with four times the messages
// should stay within 1.2 times the peak with 10,000. The object store runs in
// this process, and its page cache (up to 32 MB a mounted volume) holds all
// of a small store but not of a large one; on the device it is the store's,
// not the program's. So the figure judged is taken with SQLite's heap held
// to 4 MB, which leaves what the import itself keeps; the peaks with the
// store's cache unbounded are printed beside it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/device_fixture.h"
#include "tests/support/volume_fixture.h"
#include "transfer/identifier_table.h"
#include "transfer/mail_export.h"
#include "transfer/mail_import.h"
#include "transfer/volume_clone.h"

namespace {

constexpr std::uint32_t kMessages = 10000;
constexpr std::uint32_t kAttachments = kMessages / 2;
constexpr std::uint32_t kManyMessages = 4 * kMessages;
constexpr std::uint32_t kFirstFolder = 0x00000100;
constexpr std::uint32_t kFirstMessage = 0x80001000;
constexpr std::uint32_t kFirstAttachment = 0x90001000;
constexpr int kRuns = 5;

using uvo::test::U32;

double Seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ce::CEPROPVAL Ids(std::uint32_t tag, std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return {tag, 0, 0, bytes};
}

// A store of the given messages, half of them with an attachment.
void BuildStore(std::uint32_t messageCount) {
  using uvo::test::DatabaseInfo;
  using uvo::test::Str;
  uvo::test::DatabaseLiteral folders{DatabaseInfo(u"fldr2", 5), {}};
  for (std::uint32_t f = 0; f < 6; ++f) {
    const std::uint32_t id = kFirstFolder + f;
    folders.records.push_back({id, {U32(0x8001, id), Str(0x3001, u"Folder"), U32(0x8006, f ? kFirstFolder : 0)}});
  }
  uvo::test::DatabaseLiteral messages{
      DatabaseInfo(u"pmailMsgs", 1, {{ce::MakeTag(0x0039, ce::CEVT_FILETIME), ce::CEDB_SORT_DESCENDING}}), {}};
  for (std::uint32_t m = 0; m < messageCount; ++m) {
    const std::uint32_t id = kFirstMessage + m, folder = kFirstFolder + 1 + m % 5;
    const std::uint32_t attachment = m % 2 ? 0 : kFirstAttachment + m / 2;
    messages.records.push_back(
        {id,
         {U32(0x8001, id), U32(0x001A, folder), U32(0x0E09, kFirstFolder), Str(0x0037, u"Quarterly report"),
          Str(0x0C1A, u"Anna <anna@example.com>"), uvo::test::Time(0x0039, 127920798000000000ull - m * 600000000ull),
          U32(0x8005, attachment), Ids(0x80060041, {folder, kFirstFolder, id, attachment, 0, 0}),
          Ids(0x82020041, {m ? id - 1 : 0, id, 0, 0, 0, 0})}});
  }
  uvo::test::DatabaseLiteral attachments{DatabaseInfo(u"pmailAttachs", 2, {{0x80110013, 0}}), {}};
  for (std::uint32_t a = 0; a < messageCount / 2; ++a) {
    const std::uint32_t id = kFirstAttachment + a, message = kFirstMessage + 2 * a;
    attachments.records.push_back({id,
                                   {U32(0x8001, id), U32(0x8011, message), U32(0x8100, kFirstFolder + 1),
                                    Str(0x3707, u"picture.jpg"),
                                    Ids(0x850F0041, {message, kFirstFolder + 1, id, kFirstFolder, 0, 0})}});
  }
  uvo::test::BuildVolume(uvo::kMailStorePath, {folders, messages, attachments});
}

void UnmountIdTable() {
  ce::CEGUID guid;
  if (!ce::MountVolume(uvo::kIdTableVolumePath, &guid, ce::OPEN_EXISTING)) return;
  while (ce::UnmountVolume(guid)) {
  }
}

// Runs fn in a child process; its peak resident memory in KB, or 0 when it failed.
long ChildPeakKilobytes(const std::function<bool()>& fn) {
  const pid_t child = fork();
  if (child == 0) _exit(fn() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || status != 0) return 0;
  return usage.ru_maxrss;
}

struct ImportPeaks {
  long storeCacheHeld = 0;  // KB, SQLite's heap held to 4 MB
  long storeCacheFree = 0;  // KB, as the object store sets its cache
};

// The peak memory of importing a store of messageCount messages, built and
// exported by a child of its own so that the import's children start small.
// Both imports do the same work: each replaces the records of a live store
// that holds what the backup holds.
ImportPeaks ImportPeakKilobytes(std::uint32_t messageCount) {
  const long built = ChildPeakKilobytes([&] {
    BuildStore(messageCount);
    return uvo::ExportMailStore(u"\\EmailBackup.vol") == 1;
  });
  if (built == 0) return {};
  const auto import = [](bool holdStoreCache) {
    return ChildPeakKilobytes([&] {
      if (holdStoreCache) sqlite3_soft_heap_limit64(4 << 20);
      uvo::CreateIdTable();
      return uvo::ImportMailStore(u"\\EmailBackup.vol") == 1;
    });
  };
  return {import(true), import(false)};
}

}  // namespace

int main() {
  uvo::test::TempDevice device;
  device.Build({{u"\\Windows\\", ""}});
  // Memory first, while this process is still small: each child starts as large as it.
  const ImportPeaks peak = ImportPeakKilobytes(kMessages);
  const ImportPeaks manyPeak = ImportPeakKilobytes(kManyMessages);
  if (peak.storeCacheHeld == 0 || peak.storeCacheFree == 0 || manyPeak.storeCacheHeld == 0 ||
      manyPeak.storeCacheFree == 0) {
    std::fprintf(stderr, "mail_import_bench: an import for the memory figures failed\n");
    return 1;
  }
  BuildStore(kMessages);
  if (uvo::ExportMailStore(u"\\EmailBackup.vol") != 1) {
    std::fprintf(stderr, "mail_import_bench: the export failed\n");
    return 1;
  }
  double clone = 1e9, import = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    bool ok = true;
    clone = std::min(clone, Seconds([&] { ok = uvo::CloneVolume(uvo::kMailStorePath, u"\\clone.vol") == 1; }));
    import = std::min(import, Seconds([&] {
                        uvo::CreateIdTable();
                        ok = ok && uvo::ImportMailStore(u"\\EmailBackup.vol") == 1;
                      }));
    UnmountIdTable();
    if (!ok) {
      std::fprintf(stderr, "mail_import_bench: a run failed\n");
      return 1;
    }
  }
  const double ratio = import / clone;
  std::printf("messages        %u (+ %u attachments)\n", kMessages, kAttachments);
  std::printf("ImportMailStore %.3f s\n", import);
  std::printf("CloneVolume     %.3f s\n", clone);
  std::printf("ratio           %.2f (limit 3.00) %s\n", ratio, ratio <= 3.0 ? "ok" : "TOO SLOW");
  const double memoryRatio = static_cast<double>(manyPeak.storeCacheHeld) / static_cast<double>(peak.storeCacheHeld);
  std::printf("peak memory     %ld KB importing %u messages, %ld KB importing %u\n", peak.storeCacheHeld, kMessages,
              manyPeak.storeCacheHeld, kManyMessages);
  std::printf("memory ratio    %.2f (limit 1.20) %s\n", memoryRatio, memoryRatio <= 1.2 ? "ok" : "TOO MUCH");
  std::printf("with the store's cache unbounded: %ld KB and %ld KB\n", peak.storeCacheFree, manyPeak.storeCacheFree);
  return ratio <= 3.0 && memoryRatio <= 1.2 ? 0 : 1;
}
