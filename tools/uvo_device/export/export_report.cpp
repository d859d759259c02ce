/*
 * Turns category names into Category values and the counts and lines collected in an ExportReport
 * into the plain text of export.txt, leaving out the headings of empty lists after the counts.
 */
#include "tools/uvo_device/export/export_report.h"

#include <algorithm>
#include <cstdio>

namespace uvotool {

std::optional<Category> CategoryNamed(std::string_view name) {
  const auto found = std::ranges::find(kCategoryNames, name);
  if (found == kCategoryNames.end()) return std::nullopt;
  // The position in kCategoryNames is the enum value, so both must keep the same order: "mail" at
  // position 3 gives kMail.
  return static_cast<Category>(found - kCategoryNames.begin());
}

std::string ExportReport::Text() const {
  std::string text = "UVO BackUp export of " + source + "\n\nExported:\n";
  if (counts.empty()) text += "  nothing\n";
  for (const Count& c : counts) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-14s %8llu  %s\n", c.kind.c_str(), static_cast<unsigned long long>(c.number),
                  c.where.c_str());
    text += line;
  }
  auto section = [&](const char* heading, const std::vector<std::string>& lines) {
    // An empty list adds no heading.
    if (lines.empty()) return;
    text += std::string("\n") + heading + ":\n";
    for (const std::string& line : lines) text += "  " + line + "\n";
  };
  section("Not in the source", absent);
  section("Not asked for", notAsked);
  section("Could not be exported", failures);
  section("Notes", notes);
  return text;
}

}  // namespace uvotool
