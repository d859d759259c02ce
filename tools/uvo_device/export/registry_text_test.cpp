/*
 * Builds one registry image in memory and compares the whole text RegistryText gives for it, then
 * the counts from CountRegistry. The values cover each branch of the formatting, including a
 * number of the wrong size and a string without data.
 */
#include "tools/uvo_device/export/registry_text.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"

namespace uvotool {
namespace {

// Lays the text out as the registry stores it, low byte first, which is the order the code under
// test reads.
std::vector<std::uint8_t> Utf16(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

TEST(RegistryText, EachKeyALineAndEachValueWithItsType) {
  using namespace std::literals;
  ce::host::RegistryImage image;
  // The sv suffix keeps the NULs inside the literals; a plain literal would end at its first NUL,
  // and the dropping and splitting would go untested.
  image.roots.push_back({ce::HKEY_CURRENT_USER.value,
                         {{u"", {}},
                          {u"ControlPanel\\Owner",
                           {{u"Name", ce::REG_SZ, Utf16(u"Anna \"A\" Berg\r\nZürich\0"sv)},
                            {u"", ce::REG_EXPAND_SZ, Utf16(u"%1\\x\0"sv)},
                            {u"Folders", ce::REG_MULTI_SZ, Utf16(u"Storage Card\0Built-in\0\0"sv)},
                            {u"Timeout", ce::REG_DWORD, {30, 0, 0, 0}},
                            {u"Odd", ce::REG_DWORD, {1, 2}},
                            {u"Blob", ce::REG_BINARY, {0xc0, 0xa8}},
                            {u"Empty", ce::REG_SZ, {}}}}}});
  image.roots.push_back({ce::HKEY_USERS.value, {{u"", {}}}});
  EXPECT_EQ(RegistryText(image),
            "HKEY_CURRENT_USER\n"
            "HKEY_CURRENT_USER\\ControlPanel\\Owner\n"
            "  \"Name\" = sz \"Anna \\\"A\\\" Berg\\r\\nZürich\"\n"
            "  (default) = expand_sz \"%1\\\\x\"\n"
            "  \"Folders\" = multi_sz \"Storage Card\" \"Built-in\"\n"
            "  \"Timeout\" = dword 0x0000001e\n"
            "  \"Odd\" = type 4 hex 01 02\n"
            "  \"Blob\" = type 3 hex c0 a8\n"
            "  \"Empty\" = sz \"\"\n"
            "HKEY_USERS\n");
  const RegistryCounts counts = CountRegistry(image);
  // Both roots count through their empty-path keys, and Owner is the third.
  EXPECT_EQ(counts.keys, 3u);
  EXPECT_EQ(counts.values, 7u);
}

}  // namespace
}  // namespace uvotool
