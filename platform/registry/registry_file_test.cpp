/*
 * Checks the registry file's writer and parser against each other without needing a device, since
 * both work on strings alone. A sample image is formatted, parsed back and compared field by
 * field; the same text is then cut short, altered by one bit or extended, and has to be refused.
 * The last test appends a correct checksum to hand-written bodies, so that the parser gets past
 * the sum and has to judge the structure itself.
 */
#include "platform/registry/registry_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

namespace ce::host {
namespace {

// The sample gathers the awkward cases: values on a root itself, an unnamed value, a value with no
// data, keys without values, and names holding a backslash, quotes, a percent sign and a non-ASCII
// letter.
RegistryImage Sample() {
  RegistryImage image;
  image.roots.push_back({0x80000000, {{u"", {{u"", 1, {0x41, 0, 0, 0}}}}, {u".txt", {{u"", 1, {}}}}}});
  image.roots.push_back(
      {0x80000002,
       {{u"", {}},
        {u"Software", {}},
        {u"Software\\Caf\u00e9 \"100%\"", {{u"Na\\me \"q\"", 4, {1, 2, 3, 4}}, {u"Bin", 3, {0, 255}}}}}});
  return image;
}

// Sizes are compared before elements at each level, so b is not indexed past its end. Order
// counts: the same keys in another order are not the same image.
bool Same(const RegistryImage& a, const RegistryImage& b) {
  if (a.roots.size() != b.roots.size()) return false;
  for (std::size_t r = 0; r < a.roots.size(); ++r) {
    const auto& x = a.roots[r];
    const auto& y = b.roots[r];
    if (x.root != y.root || x.keys.size() != y.keys.size()) return false;
    for (std::size_t k = 0; k < x.keys.size(); ++k) {
      if (x.keys[k].path != y.keys[k].path || x.keys[k].values.size() != y.keys[k].values.size()) return false;
      for (std::size_t v = 0; v < x.keys[k].values.size(); ++v) {
        const auto& p = x.keys[k].values[v];
        const auto& q = y.keys[k].values[v];
        if (p.name != q.name || p.type != q.type || p.data != q.data) return false;
      }
    }
  }
  return true;
}

TEST(RegistryFile, RoundTripsAsReadableText) {
  const std::string text = FormatRegistryFile(Sample());
  // A backslash in a path separates components and stays as it is, while the one in the value name
  // below has to become %u005c.
  EXPECT_NE(text.find("root HKEY_LOCAL_MACHINE\nkey Software\nkey Software\\Caf%u00e9 %u0022100%u0025%u0022\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("value \"Na%u005cme %u0022q%u0022\" 4 01020304\n"), std::string::npos) << text;
  std::string error;
  const auto back = ParseRegistryFile(text, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_TRUE(Same(*back, Sample()));
}

TEST(RegistryFile, EveryTruncationAndDamageIsRefused) {
  const std::string text = FormatRegistryFile(Sample());
  // Covers each proper prefix, from the empty text to the one that lacks only the last newline.
  for (std::size_t n = 0; n < text.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(ParseRegistryFile(text.substr(0, n), nullptr));
  }
  for (std::size_t at = 0; at < text.size(); at += 7) {
    SCOPED_TRACE(at);
    std::string damaged = text;
    // Flips a single bit, so the length stays the same and only the content differs.
    damaged[at] ^= 0x04;
    EXPECT_FALSE(ParseRegistryFile(damaged, nullptr));
  }
  EXPECT_FALSE(ParseRegistryFile(text + "x", nullptr));
}

TEST(RegistryFile, WellSummedButMalformedContentIsRefused) {
  // Each body is given a correct checksum, so only the structure can refuse it.
  const std::string header = "UVO registry file 1\n";
  const char* bodies[] = {
      "key Software\n",                                          // a key before any root
      "root HKEY_NOWHERE\n",                                     // unknown root
      "root HKEY_USERS\nroot HKEY_USERS\n",                      // repeated root
      "root HKEY_USERS\nkey A\\B\n",                             // parent not written
      "root HKEY_USERS\nkey A\nkey a\n",                         // duplicate key
      "root HKEY_USERS\nvalue \"x\" 1 0\n",                      // odd hex
      "root HKEY_USERS\nvalue \"x\" 1 zz\n",                     // not hex
      "root HKEY_USERS\nvalue \"x\" 1 00\nvalue \"X\" 4 00\n",   // repeated value
      "root HKEY_USERS\nvalue x 1 00\n",                         // unquoted name
      "root HKEY_USERS\nvalue \"%u00\" 1 00\n",                  // bad escape
      "root HKEY_USERS\nkey \\A\n",                              // empty component
      "root HKEY_USERS\nfrobnicate\n",                           // unknown line
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const std::string content = header + body;
    char end[32];
    // The sum covers header and body but not the end line; %08lx keeps leading zeros, so the line
    // has eight digits whatever the sum.
    std::snprintf(end, sizeof end, "end %08lx\n",
                  crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()),
                        static_cast<uInt>(content.size())));
    std::string error;
    EXPECT_FALSE(ParseRegistryFile(content + end, &error));
    EXPECT_FALSE(error.empty());
  }
  // The same construction accepts a well-formed body, so the rows above fail for their own reason.
  const std::string good = header + "root HKEY_USERS\nkey A\nkey A\\B\nvalue \"x\" 1 00\n";
  char end[32];
  std::snprintf(end, sizeof end, "end %08lx\n",
                crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(good.data()), static_cast<uInt>(good.size())));
  EXPECT_TRUE(ParseRegistryFile(good + end, nullptr));
}

}  // namespace
}  // namespace ce::host
