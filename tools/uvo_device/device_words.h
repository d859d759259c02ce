// Device paths and error codes as the people using uvo-device write and read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace uvotool {

// A device path from the command line: / and \ both separate folders, and a
// path without a leading separator starts in the root folder.
std::u16string DevicePathArgument(const std::string& text);

// Device text in double quotes, as UTF-8, with \" \\ \r \n and \0 for the
// characters that would end the quotes or the line.
std::string QuotedText(std::u16string_view text);

// "the file does not exist (error 2)": the device's last-error code in words, the number after them.
std::string ErrorInWords(std::uint32_t code);

}  // namespace uvotool
