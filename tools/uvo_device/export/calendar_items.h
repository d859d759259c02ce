// Appointments and tasks of \pim.vol as iCalendar (RFC 5545), built with
// libical. A calendar file is written a component at a time, CalendarHead(),
// a VEVENT or VTODO per record, CalendarTail(), so a calendar of any size takes
// the memory of one component.
//
//   VEVENT  DTSTART at the start and DURATION for the minutes it lasts; an
//           all-day appointment has DTSTART and DTEND as dates (DTEND the day
//           after its last day); SUMMARY, LOCATION
//   VTODO   DUE, SUMMARY, STATUS COMPLETED or NEEDS-ACTION by its completion
//
// Times are floating local times, with no time zone: the device keeps local
// times and knows nothing of their zone. Every component has a UID
// (uvo-appointment- or uvo-task- and the record's identifier in hex) and a
// DTSTAMP, the time its database was made (the device keeps no time of change
// per record), and keeps every other property the record holds as X-UVO-<tag>.
#pragma once

#include <optional>
#include <string>

#include "tools/uvo_device/export/record_values.h"

namespace uvotool {

// BEGIN:VCALENDAR with VERSION and PRODID, and END:VCALENDAR.
std::string CalendarHead();
std::string CalendarTail();

// The VEVENT of an appointment; nothing for one without a start, which a VEVENT needs.
std::optional<std::string> AppointmentEvent(ce::CEOID oid, RecordProps props, const ce::SystemTime& stamp);
std::string TaskTodo(ce::CEOID oid, RecordProps props, const ce::SystemTime& stamp);

}  // namespace uvotool
