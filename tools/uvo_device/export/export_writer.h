// Writing an export into its folder: contacts.vcf, calendar.ics, mail/ (one
// mbox per mail folder), documents/, registry.txt, as the categories ask and
// the source holds, then export.txt, which says what was written and what was
// not. An item that cannot be exported (a damaged record, a document that does
// not unpack) is named in the report and the rest goes on; a file that cannot
// be written ends the export.
#pragma once

#include <filesystem>
#include <string>

#include "tools/uvo_device/export/export_report.h"
#include "tools/uvo_device/export/export_source.h"
#include "tools/uvo_device/progress_line.h"

namespace uvotool {

// What the writers of each part share.
struct ExportRun {
  const ExportSource& source;
  const Categories& categories;
  std::filesystem::path out;
  ProgressLine& progress;
  ExportReport& report;
};

// Asks a running export to stop before its next item; safe in a signal handler.
void RequestExportStop();
bool ExportStopRequested();

// Writes every part and export.txt; false with the reason when a file cannot
// be written or a stop was asked for.
bool WriteExport(ExportRun& run, std::string* reason);

// The parts, each in its own unit; the same contract.
bool WritePim(ExportRun& run, std::string* reason);        // contacts.vcf, calendar.ics
bool WriteMail(ExportRun& run, std::string* reason);       // mail/
bool WriteDocuments(ExportRun& run, std::string* reason);  // documents/

}  // namespace uvotool
