// uvo-device export SOURCE OUT [--only LIST]: the contacts, calendar, tasks,
// mail, documents and registry of a backup (or of a device) as files every
// program reads: contacts.vcf, calendar.ics, mail/*.mbox, documents/,
// registry.txt, and export.txt saying what was exported and what was not.
// A backup is checked whole before anything is written; its pieces are
// unpacked into a work folder that is removed at the end.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"
#include "tools/uvo_device/export/export_writer.h"
#include "tools/uvo_device/work_folder.h"

namespace uvotool {
namespace {

namespace fs = std::filesystem;

// Turns a backup or an attached device into ordinary files in OUT. RunExport checks the arguments
// and both paths before it creates anything, then opens the source, which for a backup means
// unpacking into the work folder. Only when that has succeeded is OUT made and handed to
// WriteExport, which fills the report printed at the end. If the writing fails as a whole, Undo
// clears OUT again; single items that failed are listed and turn the exit status to 1. A signal
// handler only asks for a stop, so that the normal return path does the cleaning up.
int RunExport(const std::vector<std::string>& args);
// Must be initialised before the registration below, which takes it; within one file that follows
// the order of the declarations.
const Command kExport{
    "export", "SOURCE OUT [--only LIST]",
    "write the contacts, calendar, mail, documents and registry of a backup as ordinary files", RunExport,
    "SOURCE is a backup executable (full, custom or scheduled), a ZIP archive of one,\n"
    "or a device folder. OUT is a new or empty folder; it receives:\n"
    "\n"
    "  contacts.vcf   every contact as a vCard 4.0\n"
    "  calendar.ics   appointments (VEVENT) and tasks (VTODO), in local time\n"
    "  mail/          one mbox file per mail folder, attachments inside the messages\n"
    "  documents/     the My Documents tree, with the files' times\n"
    "  registry.txt   the registry, a key a line, each value with its type\n"
    "  export.txt     what was exported, and what could not be and why\n"
    "\n"
    "  --only LIST  only these, separated by commas: contacts, calendar, tasks, mail,\n"
    "               documents, registry\n"
    "\n"
    "A backup is checked whole first; a damaged one is refused and nothing is written.\n"
    "What a custom backup does not hold is said in export.txt. Exit status 1 when\n"
    "anything could not be exported (the reasons are printed).\n"
    "\n"
    "example: uvo-device export 'my-device/fs/My Documents/BackUp2006_5_14.exe' my-data\n"};
const CommandRegistration registration(kExport);

// Runs in signal context, where little of the library may be called, so it passes the request on
// and leaves printing and deleting to the normal flow.
void OnStopSignal(int) { RequestExportStop(); }

// Ctrl-C or a hang-up ends the export between two items, so that the work
// folder and a part-written OUT are cleaned up; a second one ends it at once.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // The system puts the default action back as the handler is entered, which is what lets a repeat
  // of the same signal end the process. The reset holds for the signal that arrived; the other two
  // keep the handler.
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

std::optional<Categories> ParseOnly(const std::string& list) {
  Categories categories;
  // Starts from nothing chosen, so the result holds just the named categories. A name given twice
  // sets the same flag again and does no harm.
  categories.on.fill(false);
  std::size_t at = 0;
  // The bound includes list.size() so that an empty last piece is looked up too, not dropped. For
  // "contacts,mail" the pieces start at 0 and 9; the second finds no comma, ends at 13 and moves
  // at to 14, which ends the loop.
  while (at <= list.size()) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const auto category = CategoryNamed(std::string_view(list).substr(at, comma - at));
    // One unknown name refuses the whole list, so a misspelt category is not quietly left out of
    // the export.
    if (!category) return std::nullopt;
    categories.on[static_cast<std::size_t>(*category)] = true;
    at = comma + 1;
  }
  return categories;
}

// Removes what the export wrote into out, and out itself when the export made it.
void Undo(const fs::path& out, bool made) {
  std::error_code ec;
  if (made) {
    fs::remove_all(out, ec);
    return;
  }
  // OUT existed before, so the folder itself stays. Everything in it may go only because RunExport
  // accepted it empty.
  for (const auto& e : fs::directory_iterator(out, ec)) fs::remove_all(e.path(), ec);
}

// Returns the exit status so that a caller can report and leave in one statement.
int Fail(const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "uvo-device export: %s: %s\n", what.c_str(), reason.c_str());
  return 1;
}

// Whether path lies inside folder (or is it).
bool Inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  // Both paths are made canonical first, which also works for an OUT that does not exist yet. For
  // a folder dev, dev/fs/x gives "fs/x" and dev itself gives ".", both inside; a sibling gives a
  // path that begins with ".." and is outside.
  const fs::path relative = fs::weakly_canonical(path, ec).lexically_relative(fs::weakly_canonical(folder, ec));
  return !ec && !relative.empty() && *relative.begin() != "..";
}

int RunExport(const std::vector<std::string>& args) {
  std::optional<CommandLine> line = ParseCommandLine(kExport, args, {{"SOURCE", "OUT"}, {"--only"}, {}});
  if (!line) return 2;
  Categories categories;
  if (const std::string* only = line->Value("--only")) {
    const std::optional<Categories> chosen = ParseOnly(*only);
    if (!chosen) {
      return UsageError(kExport, "--only takes contacts, calendar, tasks, mail, documents or registry, separated by "
                                 "commas, not '" + *only + "'");
    }
    categories = *chosen;
  }
  const std::string& sourceArg = line->operands[0];
  const fs::path out = line->operands[1];
  const bool device = IsDeviceFolder(sourceArg);
  std::error_code ec;
  if (!device && !fs::is_regular_file(sourceArg, ec)) {
    return Fail(sourceArg, fs::exists(sourceArg, ec) ? "neither a backup file nor a device folder" : "no such file");
  }
  if (fs::exists(out, ec) && !fs::is_directory(out, ec)) return Fail(out.string(), "not a folder");
  if (fs::is_directory(out, ec) && !fs::is_empty(out, ec)) return Fail(out.string(), "not empty; give a new or empty folder");
  // An OUT in there would add the exported files to the very device that is being read.
  if (device && Inside(out, sourceArg)) return Fail(out.string(), "lies inside the device");

  // Installed before the work folder is made: a signal's default action would end the process
  // without running the destructor that removes it.
  CatchStopSignals();
  ExportSource source;
  WorkFolder work("uvo-export-");
  {
    // Lives only in this block, so it is gone before the second progress line is created.
    ProgressLine progress("export", 0, ProgressLine::Unit::kBytes);
    std::string reason;
    if (device) {
      if (!AttachForCommand(kExport, sourceArg)) return 1;
      OpenDeviceSource(categories, &source);
    } else if (work.path().empty()) {
      return Fail(sourceArg, "no temporary folder can be made");
    } else if (!OpenBackupSource(sourceArg, categories, work.path(), progress, &source, &reason)) {
      Fail(sourceArg, reason);
      std::fprintf(stderr, "uvo-device export: nothing exported\n");
      return 1;
    }
  }
  // Opening a device returns no result to test, so a stop requested during either kind of opening
  // is caught here, while OUT is still untouched.
  if (ExportStopRequested()) return Fail(sourceArg, "interrupted; nothing exported");

  // Must be asked before the folder is created, since Undo later uses it to choose between
  // removing OUT and merely emptying it.
  const bool made = !fs::exists(out, ec);
  if (made && !fs::create_directories(out, ec)) return Fail(out.string(), "cannot be created: " + ec.message());
  ExportReport report;
  report.source = fs::path(sourceArg).filename().string() + ", " + source.description;
  std::string reason;
  bool written = false;
  {
    ProgressLine progress("export", 0, ProgressLine::Unit::kBytes);
    ExportRun run{source, categories, out, progress, report};
    written = WriteExport(run, &reason);
  }
  // False means the export as a whole failed. Items that failed singly are in report.failures
  // instead, and then OUT is kept.
  if (!written) {
    Undo(out, made);
    Fail(out.string(), reason);
    std::fprintf(stderr, "uvo-device export: nothing exported\n");
    return 1;
  }
  for (const ExportReport::Count& c : report.counts) {
    std::printf("%-16s %8llu  %s\n", c.kind.c_str(), static_cast<unsigned long long>(c.number), c.where.c_str());
  }
  for (const std::string& failure : report.failures) std::fprintf(stderr, "uvo-device export: %s\n", failure.c_str());
  std::printf("%s: see export.txt\n", out.string().c_str());
  return report.failures.empty() ? 0 : 1;
}

}  // namespace
}  // namespace uvotool
