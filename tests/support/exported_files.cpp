/*
 * Writes a test's expectations as JSON and has a Python script compare an exported file with them.
 * JsonString and JsonList build the text, and CheckExportedFile passes it on through a temporary
 * file that lives until RunShell returns.
 */
#include "tests/support/exported_files.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace uvo::test {

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonList(const std::vector<std::string>& utf8) {
  std::string out = "[";
  for (std::size_t i = 0; i < utf8.size(); ++i) out += (i ? ", " : "") + JsonString(utf8[i]);
  return out + "]";
}

CommandResult CheckExportedFile(const std::string& kind, const std::filesystem::path& file,
                                const std::string& expectedJson) {
  char pattern[] = "/tmp/uvo-expected-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return {-1, "cannot create a temporary file"};
  close(fd);
  std::ofstream(pattern, std::ios::binary) << expectedJson;
  // Debian's interpreter, which has the packages tools/setup.sh installs.
  CommandResult result = RunShell("/usr/bin/python3 " + Quote(UVO_CHECK_EXPORTS) + " " + kind + " " + Quote(file) +
                                  " " + Quote(pattern));
  std::remove(pattern);
  return result;
}

}  // namespace uvo::test
