/*
 * Converts text between 16-bit and 8-bit units, reads numbers and truth values, and trims, splits
 * and joins profile text. The two public splitters share SplitPair and differ only in the
 * separator. The conversions write into the caller's buffer, while split results are views into
 * the caller's line, so that line must outlive them.
 */
#include "profile/profile_text.h"

#include <climits>
#include <cstdint>

namespace uvo {
namespace {

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// SplitKeyValue with the separator as a parameter.
int SplitPair(std::string_view line, char separator, std::string_view& first, std::string_view& second) {
  std::size_t start = 0;
  while (start < line.size() && IsSpaceOrTab(line[start])) {
    ++start;
  }
  if (start == line.size()) {
    return 0;
  }
  if (line[start] == separator) {
    return -1;
  }
  const std::size_t at = line.find(separator, start);
  if (at == std::string_view::npos) {
    return -2;
  }
  std::size_t end = at;
  // Only spaces are dropped here, so "Time\t= 8:30" keeps its tab in the key. line[start] is
  // neither blank nor the separator, so the key keeps at least one character.
  while (end > start && line[end - 1] == ' ') {
    --end;
  }
  std::size_t valueStart = at + 1;
  while (valueStart < line.size() && IsSpaceOrTab(line[valueStart])) {
    ++valueStart;
  }
  first = line.substr(start, end - start);
  second = line.substr(valueStart);
  return 1;
}

}  // namespace

void WideToNarrow(std::u16string_view text, std::span<char> dest) {
  if (dest.empty()) {
    return;
  }
  std::size_t i = 0;
  // i + 1 < dest.size() keeps one element free for the closing zero: a buffer of 4 takes 3
  // characters.
  for (; i < text.size() && i + 1 < dest.size() && text[i] != 0; ++i) {
    const char low = static_cast<char>(text[i] & 0xFF);
    dest[i] = low == '\0' ? '?' : low;
  }
  dest[i] = '\0';
}

void NarrowToWide(std::string_view text, std::span<char16_t> dest) {
  if (dest.empty()) {
    return;
  }
  std::size_t i = 0;
  for (; i < text.size() && i + 1 < dest.size() && text[i] != '\0'; ++i) {
    // Where char is signed, 0xE9 would widen to 0xFFE9; going through unsigned char gives 0x00E9.
    dest[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  }
  dest[i] = u'\0';
}

int ProfileToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Leaving here keeps long runs of digits from overflowing 64 bits. 2147483648 must still pass,
    // because with a minus sign it is INT_MIN; without one it is clamped below.
    if (value > std::int64_t{INT_MAX} + 1) {
      break;
    }
  }
  value = negative ? -value : value;
  if (value > INT_MAX) {
    return INT_MAX;
  }
  if (value < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(value);
}

bool ProfileIsTrue(std::string_view text) { return text == "true"; }

// On a line of spaces only, find_first_not_of gives npos and erase removes the whole line.
void TrimLeadingSpaces(std::string& line) { line.erase(0, line.find_first_not_of(' ')); }

void TrimTrailingSpaces(std::string& line) {
  const std::size_t last = line.find_last_not_of(' ');
  line.erase(last == std::string::npos ? 0 : last + 1);
}

int SplitKeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  return SplitPair(line, '=', key, value);
}

int SplitColonPair(std::string_view text, std::string_view& first, std::string_view& second) {
  return SplitPair(text, ':', first, second);
}

int JoinColonPair(std::string_view first, std::string_view second, std::string& out) {
  out.clear();
  if (first.empty() || second.empty()) {
    return 0;
  }
  out.append(first).append(1, ':').append(second);
  return 1;
}

}  // namespace uvo
