/*
 * Builds iCalendar text from database records through libical, one component at a time. An Item
 * collects the properties made from a record and notes the tags they used; Finish then adds what
 * is left of the record as extension properties and serialises the component. The head and tail
 * are written separately, so components go between them as plain text.
 */
#include "tools/uvo_device/export/calendar_items.h"

#include <libical/ical.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tools/uvo_device/device_records.h"

namespace uvotool {
namespace {

// Freeing a component frees the properties added to it as well, so this deleter is the only
// cleanup an Item needs.
struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

std::string Text(icalcomponent* component) {
  char* text = icalcomponent_as_ical_string_r(component);
  std::string out = text ? text : "";
  // The _r form of the call hands its buffer to the caller, so it is freed here once the text is
  // copied.
  icalmemory_free_buffer(text);
  return out;
}

// The null time has no zone, which makes the result floating. With date set, the time of day stays
// zero and is_date makes libical write 20060514 instead of 20060514T093000.
icaltimetype Floating(const ce::SystemTime& t, bool date) {
  icaltimetype time = icaltime_null_time();
  time.year = t.year;
  time.month = t.month;
  time.day = t.day;
  if (date) {
    time.is_date = 1;
  } else {
    time.hour = t.hour;
    time.minute = t.minute;
    time.second = t.second;
  }
  return time;
}

// Only labels the time as UTC and converts nothing, so t must be in UTC already.
icaltimetype Utc(const ce::SystemTime& t) {
  icaltimetype time = Floating(t, false);
  time.zone = icaltimezone_get_utc_timezone();
  return time;
}

// A component being built, and the record's properties it has taken so far.
struct Item {
  Component component;
  std::vector<std::uint32_t> taken;

  void Add(std::uint32_t tag, icalproperty* property) {
    // The component owns the property from here on.
    icalcomponent_add_property(component.get(), property);
    taken.push_back(tag);
  }
  // A text property from the record's text of the tag; an empty text is taken, as no property.
  void AddText(RecordProps props, std::uint32_t tag, icalproperty* (*make)(const char*)) {
    if (auto text = TextValue(props, tag)) {
      Add(tag, make(text->c_str()));
    } else if (FindValue(props, tag)) {
      taken.push_back(tag);
    }
  }
  // The component's text, with an X-UVO property for every property of the record not taken.
  std::string Finish(RecordProps props) {
    for (const ce::CEPROPVAL& p : props) {
      // A value that could not be turned into a field was never marked as taken, so it is kept
      // here: a duration of -5 becomes X-UVO-00030003.
      if (std::ranges::find(taken, p.propid) != taken.end()) continue;
      icalproperty* x = icalproperty_new_x(ValueText(p.val).c_str());
      icalproperty_set_x_name(x, ExtensionName(p.propid).c_str());
      icalcomponent_add_property(component.get(), x);
    }
    return Text(component.get());
  }
};

Item Started(icalcomponent* component, const std::string& uid, const ce::SystemTime& stamp, RecordProps props) {
  // The Item owns the component from its first line; the raw pointer below stays valid as long as
  // the Item holds it.
  Item item{Component(component), {}};
  icalcomponent_add_property(component, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(component, icalproperty_new_dtstamp(Utc(stamp)));
  item.AddText(props, kTagSubject, icalproperty_new_summary);
  return item;
}

}  // namespace

std::string CalendarHead() {
  Component calendar(icalcomponent_new_vcalendar());
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//UVO BackUp//uvo-device export//EN"));
  const std::string text = Text(calendar.get());
  // libical can only write a closed calendar, so the empty one is cut just before its end line,
  // which CalendarTail() supplies after the last component.
  return text.substr(0, text.rfind("END:VCALENDAR"));
}

std::string CalendarTail() { return "END:VCALENDAR\r\n"; }

std::optional<std::string> AppointmentEvent(ce::CEOID oid, RecordProps props, const ce::SystemTime& stamp) {
  const std::optional<ce::SystemTime> start = TimeValue(props, kTagStart);
  if (!start) return std::nullopt;
  Item event = Started(icalcomponent_new_vevent(), "uvo-appointment-" + Hex8(oid), stamp, props);
  const std::optional<bool> allDay = FlagValue(props, kTagAllDay);
  // Taken even when false, because the form of DTSTART already tells the two cases apart.
  if (allDay) event.taken.push_back(kTagAllDay);
  event.Add(kTagStart, icalproperty_new_dtstart(Floating(*start, allDay.value_or(false))));
  const std::optional<std::int64_t> minutes = NumberValue(props, kTagDuration);
  // The upper bound, 35791394 minutes, keeps the conversion to seconds within an int: times 60 it
  // is 2147483640.
  const bool lasts = minutes && *minutes >= 0 && *minutes <= 0x7FFFFFFF / 60;
  if (allDay.value_or(false)) {
    // The day after the last day the appointment touches: one day at least.
    icaltimetype end = Floating(*start, true);
    // Lengths round up to whole days: 30 minutes give (30 + 1439) / 1440 = 1, 1441 give 2, and 0
    // is raised to 1. icaltime_adjust carries the sum over the end of a month.
    icaltime_adjust(&end, static_cast<int>(lasts ? std::max<std::int64_t>(1, (*minutes + 1439) / 1440) : 1), 0, 0, 0);
    icalcomponent_add_property(event.component.get(), icalproperty_new_dtend(end));
    if (lasts) event.taken.push_back(kTagDuration);
  } else if (lasts) {
    event.Add(kTagDuration, icalproperty_new_duration(icaldurationtype_from_int(static_cast<int>(*minutes * 60))));
  }
  event.AddText(props, kTagLocation, icalproperty_new_location);
  return event.Finish(props);
}

std::string TaskTodo(ce::CEOID oid, RecordProps props, const ce::SystemTime& stamp) {
  Item todo = Started(icalcomponent_new_vtodo(), "uvo-task-" + Hex8(oid), stamp, props);
  // A task without a readable due time gets no DUE, and one without the flag below gets no STATUS
  // rather than a guessed one.
  if (auto due = TimeValue(props, kTagDue)) todo.Add(kTagDue, icalproperty_new_due(Floating(*due, false)));
  if (auto completed = FlagValue(props, kTagCompleted)) {
    todo.Add(kTagCompleted, icalproperty_new_status(*completed ? ICAL_STATUS_COMPLETED : ICAL_STATUS_NEEDSACTION));
  }
  return todo.Finish(props);
}

}  // namespace uvotool
