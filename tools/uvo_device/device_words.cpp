/*
 * Converts between what people type or read and what the device uses: a typed UTF-8 path becomes
 * UTF-16 with backslashes, device text becomes quoted UTF-8, and an error code becomes a phrase.
 * The functions share no state and can be called in any order.
 */
#include "tools/uvo_device/device_words.h"

#include "platform/kernel/device_paths.h"
#include "platform/kernel/types.h"
#include "platform/objectstore/object_store.h"

namespace uvotool {

std::u16string DevicePathArgument(const std::string& text) {
  std::u16string path = ce::FromUtf8(text);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

std::string QuotedText(std::u16string_view text) {
  std::string out = "\"";
  for (char c : ce::ToUtf8(text)) {
    // Working on single UTF-8 bytes is sound here: the bytes of a character beyond ASCII are all
    // 0x80 or above, so none is mistaken for a quote, backslash or control character.
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\0') {
      out += "\\0";
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

std::string ErrorInWords(std::uint32_t code) {
  // These words stay for a code the switch does not list; the number added at the end still
  // identifies it.
  const char* words = "the device failed";
  switch (code) {
    case ce::ERROR_FILE_NOT_FOUND: words = "the file does not exist"; break;
    case ce::ERROR_PATH_NOT_FOUND: words = "a folder on the path does not exist"; break;
    case ce::ERROR_ACCESS_DENIED: words = "access is denied"; break;
    case ce::ERROR_INVALID_HANDLE: words = "the handle is not valid"; break;
    case ce::ERROR_NOT_ENOUGH_MEMORY: words = "not enough memory"; break;
    case ce::ERROR_WRITE_FAULT: words = "the device cannot write"; break;
    case ce::ERROR_READ_FAULT: words = "the device cannot read"; break;
    case ce::ERROR_SHARING_VIOLATION: words = "the file is in use"; break;
    case ce::ERROR_NOT_SUPPORTED: words = "not supported"; break;
    // Two codes share one phrase, so only the number after it tells them apart.
    case ce::ERROR_FILE_EXISTS:
    case ce::ERROR_ALREADY_EXISTS: words = "it exists already"; break;
    case ce::ERROR_INVALID_PARAMETER: words = "a value is not valid"; break;
    case ce::ERROR_DISK_FULL: words = "the storage is full"; break;
    case ce::ERROR_INVALID_NAME: words = "the name is not valid"; break;
    case ce::ERROR_FILENAME_EXCED_RANGE: words = "the path is too long"; break;
    case ce::ERROR_DIRECTORY: words = "it is not a folder"; break;
    case ce::ERROR_INVALID_DATA: words = "the data is damaged"; break;
    case ce::ERROR_BAD_FORMAT: words = "it is no database volume, or a damaged one"; break;
    case ce::ERROR_NO_MORE_ITEMS: words = "there are no more items"; break;
    default: break;
  }
  return std::string(words) + " (error " + std::to_string(code) + ")";
}

}  // namespace uvotool
