/*
 * Checks the calendar text by reading it back with libical's own parser instead of comparing
 * strings. Each test makes records by hand, turns them into components, wraps these in head and
 * tail and hands the whole to Parsed, which checks the raw lines before parsing. The tests then
 * query the parsed components for standard fields and for the extension properties that hold the
 * rest.
 */
#include "tools/uvo_device/export/calendar_items.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "tools/uvo_device/device_records.h"

namespace uvotool {
namespace {

// The fields run year, month, day of week, day, then the time; the day of week is left 0 here and
// in the records below, as the calendar code does not read it.
constexpr ce::SystemTime kStamp{2006, 5, 0, 11, 8, 30, 0, 0};

ce::CEPROPVAL Text(std::uint32_t tag, std::u16string_view text) { return {tag, 0, 0, std::u16string(text)}; }
// Records hold times as FileTime, so the readable fields are converted first.
ce::CEPROPVAL Time(std::uint32_t tag, const ce::SystemTime& t) {
  ce::FileTime ft;
  ce::SystemTimeToFileTime(t, &ft);
  return {tag, 0, 0, ft};
}

// Parses the whole calendar with libical's parser; checks the lines as it goes.
struct Parsed {
  icalcomponent* calendar = nullptr;
  explicit Parsed(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
      // Going on without a line end would wrap the position round to 1 and the loop would never
      // finish.
      if (end == std::string::npos) break;
      // iCalendar limits a line to 75 octets without its line break; longer ones must be folded.
      EXPECT_LE(end - at, 75u) << text.substr(at, end - at);
      // Each line is decoded by itself, so a fold in the middle of a multi-byte character shows up
      // as an error here.
      EXPECT_NO_THROW(ce::FromUtf8(text.substr(at, end - at))) << "valid UTF-8 on every line";
      at = end + 2;
    }
    // Null when libical cannot parse the text, which is why tests assert on it before going
    // further.
    calendar = icalparser_parse_string(text.c_str());
  }
  // Components returned by First belong to this calendar, so they must not be used after Parsed is
  // gone.
  ~Parsed() { icalcomponent_free(calendar); }
  icalcomponent* First(icalcomponent_kind kind) const { return icalcomponent_get_first_component(calendar, kind); }
};

std::string Calendar(std::initializer_list<std::string> items) {
  std::string text = CalendarHead();
  for (const std::string& item : items) text += item;
  return text + CalendarTail();
}

// The marker for a missing property keeps it distinct from one that is present with an empty
// value.
std::string XValue(icalcomponent* component, const char* name) {
  for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_X_PROPERTY); p;
       p = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
    if (std::string(icalproperty_get_x_name(p)) == name) return icalproperty_get_x(p);
  }
  return "(none)";
}

// An appointment's fields come back through libical's parser as the device
// held them: floating local times, text of every kind, kept extra values.
TEST(CalendarItems, AnAppointmentRoundTripsThroughLibical) {
  std::u16string longText;
  // libical's parser trims a value's spaces at both ends, so this text has none there.
  for (int i = 0; i < 30; ++i) longText += u"Zürich; \"HB\", Gleis 7\\8 \U0001F686/";
  const std::vector<ce::CEPROPVAL> record = {
      Text(kTagSubject, u"Review; budget, \"Q2\"\\final\r\nsecond line"),
      Time(kTagStart, {2006, 5, 0, 14, 9, 30, 0, 0}),
      {kTagDuration, 0, 0, std::int32_t{90}},
      Text(kTagLocation, longText),
      {kTagAllDay, 0, 0, false},
      {0x000A0012, 0, 0, std::uint16_t{2}},
      Text(0x7001001F, u"kept;\nas it was"),
  };
  const auto event = AppointmentEvent(0x0101A4F2, record, kStamp);
  ASSERT_TRUE(event);
  const Parsed parsed(Calendar({*event}));
  ASSERT_NE(parsed.calendar, nullptr);
  icalcomponent* e = parsed.First(ICAL_VEVENT_COMPONENT);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(icalcomponent_get_uid(e), "uvo-appointment-0101a4f2");
  // The CR LF of the record comes back as a single line feed, since iCalendar text has just one
  // escape for a line break.
  EXPECT_STREQ(icalcomponent_get_summary(e), "Review; budget, \"Q2\"\\final\nsecond line");
  EXPECT_EQ(icalcomponent_get_location(e), ce::ToUtf8(longText));
  const icaltimetype start = icalcomponent_get_dtstart(e);
  EXPECT_EQ(std::string(icaltime_as_ical_string(start)), "20060514T093000");
  EXPECT_EQ(start.zone, nullptr) << "a floating time";
  EXPECT_FALSE(icaltime_is_utc(start));
  EXPECT_EQ(icaldurationtype_as_int(icalcomponent_get_duration(e)), 90 * 60);
  const icaltimetype stamp = icalcomponent_get_dtstamp(e);
  EXPECT_TRUE(icaltime_is_utc(stamp));
  EXPECT_EQ(std::string(icaltime_as_ical_string(stamp)), "20060511T083000Z");
  // A tag with no calendar field is named by its eight hex digits, and its number is written in
  // decimal.
  EXPECT_EQ(XValue(e, "X-UVO-000A0012"), "2");
  EXPECT_EQ(XValue(e, "X-UVO-7001001F"), "kept;\nas it was");
  EXPECT_EQ(XValue(e, "X-UVO-0009000B"), "(none)") << "the all-day flag is DTSTART's form";
}

TEST(CalendarItems, AllDayAppointmentsAreDates) {
  const struct {
    std::int32_t minutes;
    const char* end;
  } cases[] = {{30, "20060515"}, {1440, "20060515"}, {1441, "20060516"}, {3 * 1440, "20060517"}, {-5, "20060515"}};
  // The end date is exclusive: 1440 minutes from the 14th end on the 15th, one minute more moves
  // that to the 16th, and three days give the 17th. The length of -5 is out of range, so the event
  // falls back to one day.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    // The start has a time of day on purpose: it must vanish from DTSTART once the all-day flag is
    // set.
    const std::vector<ce::CEPROPVAL> record = {Time(kTagStart, {2006, 5, 0, 14, 9, 30, 0, 0}),
                                              {kTagDuration, 0, 0, c.minutes},
                                              {kTagAllDay, 0, 0, true}};
    const Parsed parsed(Calendar({*AppointmentEvent(1, record, kStamp)}));
    icalcomponent* e = parsed.First(ICAL_VEVENT_COMPONENT);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(icalcomponent_get_dtstart(e).is_date);
    EXPECT_EQ(std::string(icaltime_as_ical_string(icalcomponent_get_dtstart(e))), "20060514");
    EXPECT_TRUE(icalcomponent_get_dtend(e).is_date);
    EXPECT_EQ(std::string(icaltime_as_ical_string(icalcomponent_get_dtend(e))), c.end);
    EXPECT_EQ(XValue(e, "X-UVO-00030003"), c.minutes < 0 ? "-5" : "(none)") << "a negative length is kept as stored";
  }
  EXPECT_FALSE(AppointmentEvent(1, std::vector<ce::CEPROPVAL>{Text(kTagSubject, u"no start")}, kStamp))
      << "a VEVENT needs a start";
}

TEST(CalendarItems, TasksHaveTheirDueDateAndCompletion) {
  // A due time at midnight is still written as a date with a time, not as a bare date.
  const std::vector<ce::CEPROPVAL> done = {Text(kTagSubject, u"Car service"), Time(kTagDue, {2006, 6, 0, 1, 0, 0, 0, 0}),
                                           {kTagCompleted, 0, 0, true}, {0x00260012, 0, 0, std::uint16_t{1}}};
  const std::vector<ce::CEPROPVAL> open = {Text(kTagSubject, u"Gym"), {kTagCompleted, 0, 0, false}};
  // An empty subject and no flag: the component must carry neither SUMMARY nor STATUS.
  const std::vector<ce::CEPROPVAL> bare = {Text(kTagSubject, u"")};
  const Parsed parsed(Calendar({TaskTodo(0x10, done, kStamp), TaskTodo(0x11, open, kStamp), TaskTodo(0x12, bare, kStamp)}));
  ASSERT_NE(parsed.calendar, nullptr);
  EXPECT_EQ(icalcomponent_count_components(parsed.calendar, ICAL_VTODO_COMPONENT), 3);
  icalcomponent* t = parsed.First(ICAL_VTODO_COMPONENT);
  EXPECT_STREQ(icalcomponent_get_uid(t), "uvo-task-00000010");
  EXPECT_EQ(std::string(icaltime_as_ical_string(icalcomponent_get_due(t))), "20060601T000000");
  EXPECT_EQ(icalcomponent_get_due(t).zone, nullptr);
  EXPECT_EQ(icalcomponent_get_status(t), ICAL_STATUS_COMPLETED);
  EXPECT_EQ(XValue(t, "X-UVO-00260012"), "1");
  // The calendar keeps the position of the last lookup, so this continues from First and returns
  // the tasks in the order they were added.
  t = icalcomponent_get_next_component(parsed.calendar, ICAL_VTODO_COMPONENT);
  EXPECT_EQ(icalcomponent_get_status(t), ICAL_STATUS_NEEDSACTION);
  EXPECT_TRUE(icaltime_is_null_time(icalcomponent_get_due(t)));
  t = icalcomponent_get_next_component(parsed.calendar, ICAL_VTODO_COMPONENT);
  EXPECT_EQ(icalcomponent_get_first_property(t, ICAL_STATUS_PROPERTY), nullptr);
  EXPECT_EQ(icalcomponent_get_first_property(t, ICAL_SUMMARY_PROPERTY), nullptr) << "an empty subject is no summary";
  // The empty subject counts as taken, so it does not come back as an extension property either.
  EXPECT_EQ(XValue(t, "X-UVO-0037001F"), "(none)");
}

}  // namespace
}  // namespace uvotool
