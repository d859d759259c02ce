// Text helpers of the profile module: the UTF-16 <-> 8-bit conversions callers use
// around every profile call, the value readers ProfileToInt and ProfileIsTrue, and
// the in-place trimming and key/value splitting of profile lines.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace uvo {

// Keeps the low byte of each code unit of text (up to its first zero unit) and
// ends dest with a zero. A unit whose low byte is 0 (U+0100, U+4E00, ...) becomes
// '?' so that the text is not cut short. Text longer than dest.size() - 1 is cut
// to fit; an empty dest is left alone.
void WideToNarrow(std::u16string_view text, std::span<char> dest);

// Turns each byte of text (up to its first NUL) into the code unit of the same
// value (0 to 255) and ends dest with a zero; cut to fit like WideToNarrow.
void NarrowToWide(std::string_view text, std::span<char16_t> dest);

// The decimal value of text: leading white space and a sign allowed, conversion
// stops at the first non-digit, no digits give 0. Values beyond the 32-bit range
// give its nearest end.
int ProfileToInt(std::string_view text);

// True when text is exactly "true" (case-sensitive).
bool ProfileIsTrue(std::string_view text);

// Remove space characters (32 only; tabs stay) at the start or end of line.
void TrimLeadingSpaces(std::string& line);
void TrimTrailingSpaces(std::string& line);

// Splits "key = value": spaces and tabs before the key are skipped, the key ends
// at the first '=' and loses its trailing spaces, spaces and tabs after the '='
// are skipped and the value is the rest. Returns 1 when split, 0 for a blank line,
// -1 when the line begins with '=', -2 when it holds no '='. key and value view
// into line and are set only on 1.
int SplitKeyValue(std::string_view line, std::string_view& key, std::string_view& value);

// SplitKeyValue at the first ':' instead of '=', with the same results.
int SplitColonPair(std::string_view text, std::string_view& first, std::string_view& second);

// Sets out to first, ':' and second; returns 0 (out emptied) when either is empty, else 1.
int JoinColonPair(std::string_view first, std::string_view second, std::string& out);

}  // namespace uvo
