// What an export did, as export.txt says it: the source, how many items of
// each kind went into which file, the categories the source does not hold or
// that were not asked for, everything that could not be exported with the
// reason, and notes on what was exported in part.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uvotool {

enum class Category { kContacts, kCalendar, kTasks, kMail, kDocuments, kRegistry };
inline constexpr std::array<std::string_view, 6> kCategoryNames = {"contacts", "calendar", "tasks",
                                                                   "mail",     "documents", "registry"};

// The category of a name of kCategoryNames.
std::optional<Category> CategoryNamed(std::string_view name);

// The categories an export takes, all of them by default.
struct Categories {
  std::array<bool, 6> on{true, true, true, true, true, true};
  bool Has(Category c) const { return on[static_cast<std::size_t>(c)]; }
};

struct ExportReport {
  std::string source;  // "BackUp2006_5_14.exe, a full backup"
  struct Count {
    std::string kind;   // "contacts"
    std::uint64_t number = 0;
    std::string where;  // "contacts.vcf"
  };
  std::vector<Count> counts;
  std::vector<std::string> absent;     // categories the source does not hold, with why
  std::vector<std::string> notAsked;   // categories left out by --only
  std::vector<std::string> failures;   // "appointment 0x0101a4f2: it has no start time"
  std::vector<std::string> notes;

  void Add(std::string kind, std::uint64_t number, std::string where) {
    counts.push_back({std::move(kind), number, std::move(where)});
  }
  // The text of export.txt.
  std::string Text() const;
};

}  // namespace uvotool
