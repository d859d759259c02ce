/*
 * Formats one message as an mbox entry: the From_ line is composed first, then the message is
 * copied line by line, with a '>' put before each line that NeedsQuote picks.
 */
#include "tools/uvo_device/export/mbox.h"

#include <cstdio>

#include "tools/uvo_device/export/record_values.h"

namespace uvotool {
namespace {

bool NeedsQuote(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && line[at] == '>') ++at;
  // The space is part of the test, so "Fromage" and a bare "From" stay as they are.
  return line.substr(at).starts_with("From ");
}

}  // namespace

std::string MboxEntry(std::string_view address, const std::optional<ce::SystemTime>& when, std::string_view message) {
  // The 4 is the weekday: 1 January 1970 was a Thursday.
  const ce::SystemTime t = when.value_or(ce::SystemTime{1970, 1, 4, 1, 0, 0, 0, 0});
  std::string sender(address.empty() ? "MAILER-DAEMON" : address);
  // Blanks would blur where the address ends and the date begins, and a line break would split the
  // From_ line.
  for (char& c : sender) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = '_';
  }
  char date[64];
  std::snprintf(date, sizeof date, "%s %s %2u %02u:%02u:%02u %04u", WeekdayAbbreviation(t), MonthAbbreviation(t),
                t.day, t.hour, t.minute, t.second, t.year);
  std::string entry = "From " + sender + " " + date + "\n";
  // Room for a '>' per 64 bytes and the two closing line breaks; only a guess, the string still
  // grows if needed.
  entry.reserve(entry.size() + message.size() + message.size() / 64 + 2);
  std::size_t at = 0;
  while (at < message.size()) {
    std::size_t end = message.find('\n', at);
    end = end == std::string_view::npos ? message.size() : end + 1;
    const std::string_view line = message.substr(at, end - at);
    if (NeedsQuote(line)) entry.push_back('>');
    entry.append(line);
    at = end;
  }
  if (!entry.ends_with('\n')) entry.push_back('\n');
  entry.push_back('\n');
  return entry;
}

}  // namespace uvotool
