/*
 * Runs the parts of an export in a fixed order and writes export.txt last, because the parts add
 * their counts and failures to the shared report as they go. A part that returns false ends the
 * run at once, and no export.txt is written then. The stop flag is kept here too, set by
 * RequestExportStop and polled while mail is read.
 */
#include "tools/uvo_device/export/export_writer.h"

#include <atomic>

#include "tools/uvo_device/export/output_file.h"
#include "tools/uvo_device/export/registry_text.h"

namespace uvotool {
namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "asked for from a signal handler");

bool WriteRegistry(ExportRun& run, std::string* reason) {
  if (!run.categories.Has(Category::kRegistry)) return true;
  // An unreadable registry is a line in the report, not an end to the export.
  if (!run.source.registryProblem.empty()) run.report.failures.push_back("registry: " + run.source.registryProblem);
  if (!run.source.registry) return true;
  OutputFile out(run.out / "registry.txt");
  out.Write(RegistryText(*run.source.registry));
  // Write's outcome is not looked at before; Close is where a failure is asked for.
  if (!out.Close()) {
    *reason = out.error();
    return false;
  }
  const RegistryCounts counts = CountRegistry(*run.source.registry);
  run.report.Add("registry keys", counts.keys, "registry.txt");
  run.report.Add("registry values", counts.values, "registry.txt");
  return true;
}

}  // namespace

void RequestExportStop() { stopRequested = true; }
bool ExportStopRequested() { return stopRequested; }

bool WriteExport(ExportRun& run, std::string* reason) {
  for (std::size_t c = 0; c < kCategoryNames.size(); ++c) {
    if (!run.categories.on[c]) run.report.notAsked.emplace_back(kCategoryNames[c]);
  }
  run.report.absent.insert(run.report.absent.end(), run.source.absent.begin(), run.source.absent.end());
  if (!WritePim(run, reason) || !WriteMail(run, reason) || !WriteDocuments(run, reason) ||
      !WriteRegistry(run, reason)) {
    return false;
  }
  OutputFile out(run.out / "export.txt");
  out.Write(run.report.Text());
  if (!out.Close()) {
    *reason = out.error();
    return false;
  }
  return true;
}

}  // namespace uvotool
