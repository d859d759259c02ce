// The registry file parser over any text: nothing may crash, and a file that
// parses formats to text that parses to the same file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto image = ce::host::ParseRegistryFile(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (image) {
    const std::string text = ce::host::FormatRegistryFile(*image);
    const auto again = ce::host::ParseRegistryFile(text, &error);
    if (!again || ce::host::FormatRegistryFile(*again) != text) std::abort();
  }
  return 0;
}
