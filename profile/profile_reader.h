// Reading profile files: the line reader and the scan for a section and its
// entries that lookups and listings share. Lines are 8-bit text of at most
// kProfileLineLimit characters; line numbers count lines in that sense from 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace uvo {

inline constexpr std::size_t kProfileLineLimit = 165;

// Where the last lookup stopped (module-wide, filled by ReadProfileString and read
// by WriteProfileString right after its own lookup).
struct ProfilePosition {
  std::int32_t sectionLine = 0;     // the matched header; 0 when the section was not found
  std::int32_t entryLine = 0;       // the last line taken up inside the section; the entry's first on success
  std::int32_t entryLineCount = 0;  // lines the entry spans: 1 plus its continuation lines
};

// A profile file open for reading, byte by byte through a small read-ahead buffer.
// The caller owns the stream.
struct ProfileStream {
  ce::StreamHandle stream;
  std::array<char, 512> ahead{};
  std::size_t next = 0;
  std::size_t filled = 0;
};

// Reads one line into line: a line feed or NUL ends it and is not stored, a
// carriage return is dropped, a form feed or Ctrl-Z is stored and ends it, and it
// ends after kProfileLineLimit characters (the rest is the next line). Returns the
// number of characters stored, -1 at the end of the file when nothing was read, -2
// on a read error. A last line without a line break is still a line.
int ReadProfileLine(ProfileStream& in, std::string& line);

// A scan through one profile file, counting lines.
struct ProfileScan {
  ProfileStream in;
  std::int32_t lineNumber = 0;
};

// Finds the first header naming section (case-sensitive), checking every header
// before it. Returns 0 with position.sectionLine set, -1 when the file ends first,
// -12 on a read error, -14 at a header that does not end in ']'.
int FindProfileSection(ProfileScan& scan, std::string_view section, ProfilePosition& position);

// Reads the next entry of the section found: skips blank lines and comments, joins
// continuation lines ('+' at the end) and leaves the joined line, trimmed, in
// entry. Sets position.entryLine and entryLineCount. Returns 0 for an entry, -2 at
// the next header or the end of the file, -12 on a read error, -22 when the joined
// line would pass kProfileLineLimit characters.
int NextProfileEntry(ProfileScan& scan, std::string& entry, ProfilePosition& position);

// The next line that is neither blank nor a comment, trimmed of spaces at both
// ends: 0, -1 at the end of the file, -12 on a read error.
int NextProfileLine(ProfileScan& scan, std::string& line);

// Classifies a trimmed line: 1 for a header (name set to the text between the
// brackets), 0 for any other line, -14 for a header of more than two characters
// that does not end in ']'.
int ClassifyProfileHeader(std::string_view line, std::string_view& name);

}  // namespace uvo
