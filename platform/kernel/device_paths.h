// Device paths: UTF-16, rooted at \, at most 260 code units, compared without
// regard to letter case. This unit maps them onto the attached device image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ce {

// Case-insensitive comparison of two device texts (ASCII, Latin-1 and the other
// letters of the device's case table); 0 when equal, <0 or >0 as for ordering.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
char16_t FoldCase(char16_t c);
std::u16string FoldCase(std::u16string_view text);  // each character folded

// UTF-16 <-> UTF-8 for texts that leave the device (host file names, logs).
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace ce
