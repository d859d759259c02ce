// contacts.vcf and calendar.ics from the PIM volume's databases.
#include <optional>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/last_error.h"
#include "platform/objectstore/volume_reader.h"
#include "tools/uvo_device/device_records.h"
#include "tools/uvo_device/device_words.h"
#include "tools/uvo_device/export/calendar_items.h"
#include "tools/uvo_device/export/contact_cards.h"
#include "tools/uvo_device/export/export_writer.h"
#include "tools/uvo_device/export/output_file.h"

namespace uvotool {
namespace {

// An estimate of a record's size for the progress display: two bytes per UTF-16 unit of text plus
// the length of each blob; other values count nothing. A text of 10 units and a blob of 100 bytes
// give 120.
std::uint64_t Bytes(RecordProps props) {
  std::uint64_t bytes = 0;
  for (const ce::CEPROPVAL& p : props) {
    if (const auto* text = std::get_if<std::u16string>(&p.val)) bytes += text->size() * 2;
    if (const auto* blob = std::get_if<std::vector<std::uint8_t>>(&p.val)) bytes += blob->size();
  }
  return bytes;
}

// Writes every record of a database through write(oid, props, *file); counts
// them in the report as kind. False only when the file cannot be written or a
// stop was asked for; a database that is missing or damaged is reported.
template <class Write>
bool WriteDatabase(ExportRun& run, ce::host::VolumeReader& volume, std::u16string_view database, const char* kind,
                   const char* file, OutputFile& out, Write write, std::string* reason) {
  const std::optional<ce::host::VolumeDatabase> found = volume.FindDatabase(database);
  if (!found) {
    run.report.absent.push_back(std::string(kind) + ": the volume holds no " + ce::ToUtf8(database));
    return true;
  }
  run.progress.Restart("export: " + std::string(kind), 0, ProgressLine::Unit::kBytes);
  std::uint64_t written = 0;
  const bool read = volume.ReadRecords(found->oid, [&](ce::CEOID oid, std::vector<ce::CEPROPVAL>& props) {
    // write returns false for a record it left out, which keeps that record out of the count but
    // does not end the reading.
    if (write(oid, props, found->info)) ++written;
    run.progress.Count(1, Bytes(props));
    // Asked after each record, so a stop request or a full disk ends the reading at a record
    // boundary.
    return out.ok() && !ExportStopRequested();
  });
  if (!read) {
    run.report.failures.push_back(std::string(kind) + ": the records after the first " + std::to_string(written) +
                                  " of " + std::to_string(found->info.dwNumRecords) + " cannot be read: " +
                                  ErrorInWords(ce::GetLastError()));
  }
  // Reached after a failed read too, so the report still counts the records that did go into the
  // file.
  run.report.Add(kind, written, file);
  if (!out.ok()) *reason = out.error();
  // An interruption replaces a write error as the reason.
  if (ExportStopRequested()) *reason = "interrupted";
  return out.ok() && !ExportStopRequested();
}

// The time the database was last modified, not the present time; all records of one database get
// the same stamp.
ce::SystemTime Stamp(const ce::CEDBASEINFOEX& info) {
  ce::SystemTime stamp;
  ce::FileTimeToSystemTime(info.ftLastModified, &stamp);
  return stamp;
}

}  // namespace

// A volume that is absent or cannot be opened still returns true, the latter with an entry in the
// report. False is kept for output that cannot be written and for a stop request, with *reason
// set.
bool WritePim(ExportRun& run, std::string* reason) {
  const Categories& want = run.categories;
  if (!run.source.pimVolume) return true;
  if (!want.Has(Category::kContacts) && !want.Has(Category::kCalendar) && !want.Has(Category::kTasks)) return true;
  ce::host::VolumeReader volume;
  if (!volume.Open(*run.source.pimVolume)) {
    run.report.failures.push_back("contacts, calendar and tasks: the volume \\pim.vol cannot be read: " +
                                  ErrorInWords(ce::GetLastError()));
    return true;
  }
  if (want.Has(Category::kContacts)) {
    OutputFile out(run.out / "contacts.vcf");
    const bool ok = WriteDatabase(run, volume, kContactsDatabase, "contacts", "contacts.vcf", out,
                                  [&](ce::CEOID oid, const std::vector<ce::CEPROPVAL>& props, const ce::CEDBASEINFOEX&) {
                                    out.Write(ContactCard(oid, props));
                                    return true;
                                  },
                                  reason);
    // When WriteDatabase fails it has set *reason already. When only Close fails, *reason is still
    // empty and is taken from the file, hence the check below.
    if (!ok || !out.Close()) {
      if (reason->empty()) *reason = out.error();
      return false;
    }
  }
  if (!want.Has(Category::kCalendar) && !want.Has(Category::kTasks)) return true;
  // Appointments and tasks share this one calendar, so it is opened once, the head goes in before
  // either database and the tail after both. An early return leaves the file without its tail,
  // closed by the destructor.
  OutputFile out(run.out / "calendar.ics");
  out.Write(CalendarHead());
  if (want.Has(Category::kCalendar)) {
    const bool ok = WriteDatabase(
        run, volume, kAppointmentsDatabase, "appointments", "calendar.ics", out,
        [&](ce::CEOID oid, const std::vector<ce::CEPROPVAL>& props, const ce::CEDBASEINFOEX& info) {
          const std::optional<std::string> event = AppointmentEvent(oid, props, Stamp(info));
          if (!event) {
            run.report.failures.push_back("appointment 0x" + Hex8(oid) + ": it has no start time");
            // The appointment is reported and skipped; the ones after it are still written.
            return false;
          }
          out.Write(*event);
          return true;
        },
        reason);
    if (!ok) return false;
  }
  if (want.Has(Category::kTasks)) {
    const bool ok = WriteDatabase(run, volume, kTasksDatabase, "tasks", "calendar.ics", out,
                                  [&](ce::CEOID oid, const std::vector<ce::CEPROPVAL>& props,
                                      const ce::CEDBASEINFOEX& info) {
                                    out.Write(TaskTodo(oid, props, Stamp(info)));
                                    return true;
                                  },
                                  reason);
    if (!ok) return false;
  }
  out.Write(CalendarTail());
  // If a database is absent, WriteDatabase returns true without looking at the file, so an error
  // in creating it or in writing the head comes out here.
  if (!out.Close()) {
    *reason = out.error();
    return false;
  }
  return true;
}

}  // namespace uvotool
