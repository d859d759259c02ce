// The dialog template and .res readers over any bytes: nothing may crash, and
// a template that parses writes back to bytes that parse to the same template.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/ui/dialog_template.h"
#include "platform/ui/resources_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto dialog = ce::ParseDialogTemplate(bytes)) {
    const std::vector<std::uint8_t> written = ce::WriteDialogTemplate(*dialog);
    const auto again = ce::ParseDialogTemplate(written);
    if (!again || again->items.size() != dialog->items.size() || again->title != dialog->title) std::abort();
  }
  if (const auto entries = ce::host::ParseResFile(bytes)) {
    for (const ce::host::ResourceEntry& entry : *entries) {
      if (entry.data.data() < data || entry.data.data() + entry.data.size() > data + size) std::abort();
      if (entry.type.isOrdinal && entry.type.ordinal == 5) ce::ParseDialogTemplate(entry.data);
    }
  }
  return 0;
}
