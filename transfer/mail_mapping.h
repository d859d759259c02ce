// The mail import's bookkeeping of new identifiers, \mailbackup.ini: one
// section per backup database (its name as narrow text), one entry per record
// copied, keyed by the record's position from 1, valued by its new identifier
// in signed decimal. The entries are kept in memory, where the rewrite finds
// them by section and position at once, and the file is written whole when
// the copy pass ends, byte for byte as the profile module would have left it
// after setting each entry in turn: a new section at the end of the file, a
// new key directly under its section's header, a changed key in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace uvo {

inline constexpr std::u16string_view kMailMappingPath = u"\\mailbackup.ini";

class MailMapping {
 public:
  // Sets the entry (position, identifier) of section. Positions count from
  // 1, as the import numbers records; a section keeps a few bytes for each
  // position up to the largest set, so the import's mapping costs about
  // eight bytes a record.
  void Set(std::string_view section, std::int32_t position, std::uint32_t identifier);
  // The identifier set for the position of section, if any. Sections are
  // found without regard to letter case, as the import matches a backup
  // database with the live one of its name (the first of sections differing
  // only in case wins).
  std::optional<std::uint32_t> Find(std::string_view section, std::int32_t position) const;
  void Clear();

  // The file's text. A section whose name a profile header cannot hold (a
  // ']' or a line break in it, or too long) is left out, as the profile
  // module refuses such entries; Find still knows it.
  std::string FileText() const;
  // Writes FileText to path, replacing the file; false when that failed.
  // Without entries nothing is written, as no profile write would have run.
  bool WriteFile(std::u16string_view path) const;

 private:
  // Hands the file's text to take in pieces of some KB, in order; false as
  // soon as take gives false.
  bool EachPiece(const std::function<bool(std::string_view)>& take) const;

  struct Section {
    std::string name;
    std::vector<std::int32_t> keys;     // in the order first set
    std::vector<std::uint32_t> values;  // by position, 1 up
    std::vector<bool> set;              // whether the position has an entry
  };
  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> byName_;
  std::unordered_map<std::string, std::size_t> byFoldedName_;
};

// The section name of a database: its name with each code unit narrowed to
// its low byte, as the profile module's callers convert names.
std::string MappingSectionName(std::u16string_view databaseName);

}  // namespace uvo
