// Profile files: one key of one section of an INI-style 8-bit text file, read and
// written in place (Schedulelog.ini, \mailbackup.ini). No cache: every lookup
// scans the file from its first line; every change inside an existing section
// rewrites the whole file through the temporary file \uvo_software_ini and copies
// it back. The module serves one call at a time (module-wide position, fixed
// temporary file).
//
// Syntax as read: see profile_reader.h for lines; "[name]" opens a section, other
// lines inside it are "key=value" entries, '#' starts a comment, and an entry that
// ends with '+' continues on the next line. As written: "[name]\n" and
// "key=value\n"; a rewrite writes every other line back as read, each followed by
// a line feed.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "profile/profile_reader.h"

namespace uvo {

// Status codes of the operations that touch a file.
inline constexpr int kProfileOk = 0;
inline constexpr int kProfileNoSection = -1;
inline constexpr int kProfileNoKey = -2;
inline constexpr int kProfileCannotRead = -10;   // the file cannot be opened for reading
inline constexpr int kProfileCannotWrite = -11;  // a file cannot be opened for writing, or the copy-back failed
inline constexpr int kProfileReadError = -12;    // a read error, or the file ended before a line the rewrite needed
inline constexpr int kProfileWriteError = -13;
inline constexpr int kProfileMalformed = -14;    // a header without ']', or an entry line without a key
inline constexpr int kProfileUnwritable = -15;   // the entry could not be read back as written
inline constexpr int kProfileEntryTooLong = -22;  // a continued entry longer than kProfileLineLimit

// A line, value or name and its terminator.
inline constexpr std::size_t kProfileBufferSize = kProfileLineLimit + 1;
using ProfileBuffer = std::array<char, kProfileBufferSize>;

// The temporary file of rewrites, resolved in the root folder.
inline constexpr std::u16string_view kProfileTempFile = u"uvo_software_ini";

// Where the last ReadProfileString stopped (reset at its start).
const ProfilePosition& CurrentProfilePosition();

// Looks key up in section. On 0 the value and a terminator have been copied into
// value; on any other status value is untouched. Statuses: 0, -1, -2, -10, -12,
// -14, -22.
int ReadProfileString(std::u16string_view path, std::string_view section, std::string_view key,
                      std::span<char, kProfileBufferSize> value);

// Sets key in section to value. A missing file or section is created by appending
// "[section]\n" and "key=value\n" at the end of the file (after a line feed when
// the file's last byte is not one). A key of an existing section is rewritten in
// place as one line; a new key goes directly under the section's header.
// Returns 0, or: -15 (nothing written) when the file could not hold the entry as
// written: a line break, carriage return, NUL, form feed or Ctrl-Z anywhere, a key
// that is empty, starts with a space, a tab, '#' or '[', ends with a space or holds
// '=', a section name holding ']', a value that starts with a space or a tab, ends
// with a space or ends with '+', or a header or entry line longer than
// kProfileLineLimit; -11 for the temporary file's own path; the lookup's
// -12, -14 or -22 (file unchanged); -10, -11, -12 or -13 when a file cannot be
// opened, read or written. A failed append leaves the file as it was; a failure
// while the temporary file is filled leaves the profile unchanged and deletes the
// temporary file; a failed copy-back returns -11 and keeps the temporary file,
// which then holds the complete new contents.
int WriteProfileString(std::u16string_view path, std::string_view section, std::string_view key,
                       std::string_view value);

// Copies the names of all sections, in file order, into names (as many as fit)
// and returns their number, or -10, -12 or -14.
int ListProfileSections(std::u16string_view path, std::span<ProfileBuffer> names);

// Copies the keys of the first section named section into keys (as many as fit)
// and returns their number, or -1, -10, -12, -14 or -22.
int ListProfileKeys(std::u16string_view path, std::string_view section, std::span<ProfileBuffer> keys);

// Copies the file source over destination (created or truncated). Returns 0, -10
// when source cannot be opened, -11 when destination cannot be, -12 on a read
// error, -13 on a write error.
int CopyTextFile(std::u16string_view source, std::u16string_view destination);

}  // namespace uvo
