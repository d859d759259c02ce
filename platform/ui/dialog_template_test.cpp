/*
 * Checks the template parser and writer against bytes assembled by hand, so that a mistake shared
 * by both sides cannot hide itself. The Bytes builder chains fields in layout order and
 * FullTemplate uses it to make one rich sample, which the field, truncation and round-trip tests
 * share. The other tests build small templates that isolate one rule each: the font bit, item
 * alignment and the refusal of the extended layout.
 */
#include "platform/ui/dialog_template.h"

#include <gtest/gtest.h>

#include <vector>

namespace ce {
namespace {

// Writes template bytes field by field, as a resource compiler lays them out.
struct Bytes {
  std::vector<std::uint8_t> b;
  Bytes& U16(std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  Bytes& U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16)); }
  Bytes& Text(std::u16string_view s) {
    for (char16_t c : s) U16(c);
    return U16(0);
  }
  Bytes& Ordinal(std::uint16_t v) { return U16(0xFFFF).U16(v); }
  Bytes& Align() {
    while (b.size() % 4) b.push_back(0xCC);  // padding content must not matter
    return *this;
  }
  // Writes an item only up to its id; the caller must chain the class, the title and the
  // creation-data size, in that order, to complete it. The extended style is fixed at 0x200, which
  // the parsing test expects back.
  Bytes& Item(std::uint32_t style, std::int16_t x, std::int16_t y, std::int16_t cx, std::int16_t cy,
              std::uint16_t id) {
    Align();
    return U32(style).U32(0x200).U16(static_cast<std::uint16_t>(x)).U16(static_cast<std::uint16_t>(y))
        .U16(static_cast<std::uint16_t>(cx)).U16(static_cast<std::uint16_t>(cy)).U16(id);
  }
};

// A dialog with a font and one item of every kind the pages use.
std::vector<std::uint8_t> FullTemplate() {
  Bytes t;
  // After the two style words come the item count 8, then x, y, cx and cy. The count must match
  // the Item calls below, since the parser reads exactly that many.
  t.U32(0x80C800C0 | DS_SETFONT).U32(0).U16(8).U16(0).U16(0).U16(160).U16(200);
  // The two zero words are an absent menu and an absent window class.
  t.U16(0).U16(0).Text(u"UVO  BackUp").U16(8).Text(u"Tahoma");
  t.Item(0x50010001, 5, 180, 50, 14, 1028).Ordinal(kButtonClass).Text(u"Next ->").U16(0);
  t.Item(0x50810080, 5, 30, 100, 12, 1001).Ordinal(kEditClass).Text(u"").U16(0);
  // Both the class and the title are ordinals here, which covers a title that is no text.
  t.Item(0x5000000E, 0, 0, 20, 20, 1100).Ordinal(kStaticClass).Ordinal(111).U16(0);
  t.Item(0x50A10001, 5, 50, 80, 40, 1002).Ordinal(kListBoxClass).Text(u"").U16(0);
  t.Item(0x50000000, 5, 95, 80, 8, 1003).Ordinal(kScrollBarClass).Text(u"x").U16(0);
  t.Item(0x50210102, 5, 110, 80, 60, 1004).Ordinal(kComboBoxClass).Text(u"").U16(0);
  t.Item(0x50010005, 5, 120, 150, 50, 1005).Text(u"SysListView32").Text(u"List1").U16(0);
  // The size word 6 covers itself and the four bytes of the U32. This is the last item, so the
  // sample ends in creation data with no padding after it.
  t.Item(0x50000001, 5, 175, 150, 8, 1006).Text(u"msctls_progress32").Text(u"").U16(6).U32(0xA1B2C3D4);
  return t.b;
}

TEST(DialogTemplate, ParsesHeaderFontAndEveryItemKind) {
  auto t = ParseDialogTemplate(FullTemplate());
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->hasFont);
  EXPECT_EQ(t->pointSize, 8);
  EXPECT_EQ(t->fontFace, u"Tahoma");
  EXPECT_EQ(t->title, u"UVO  BackUp");
  EXPECT_EQ(t->cx, 160);
  EXPECT_EQ(t->cy, 200);
  // Has to stop the test on a mismatch, because the loop below indexes items by the rows of the
  // table.
  ASSERT_EQ(t->items.size(), 8u);

  struct Want {
    std::uint16_t id;
    std::uint32_t style;
    NameOrOrdinal cls;
    NameOrOrdinal title;
    std::int16_t x, y, cx, cy;
    std::size_t dataSize;
  };
  // Rows follow the order of the Item calls in FullTemplate. An empty {} title stands for the
  // single zero word that Text(u"") writes, which reads back as no name and no ordinal.
  const Want want[] = {
      {1028, 0x50010001, {true, kButtonClass, u""}, {false, 0, u"Next ->"}, 5, 180, 50, 14, 0},
      {1001, 0x50810080, {true, kEditClass, u""}, {}, 5, 30, 100, 12, 0},
      {1100, 0x5000000E, {true, kStaticClass, u""}, {true, 111, u""}, 0, 0, 20, 20, 0},
      {1002, 0x50A10001, {true, kListBoxClass, u""}, {}, 5, 50, 80, 40, 0},
      {1003, 0x50000000, {true, kScrollBarClass, u""}, {false, 0, u"x"}, 5, 95, 80, 8, 0},
      {1004, 0x50210102, {true, kComboBoxClass, u""}, {}, 5, 110, 80, 60, 0},
      {1005, 0x50010005, {false, 0, u"SysListView32"}, {false, 0, u"List1"}, 5, 120, 150, 50, 0},
      {1006, 0x50000001, {false, 0, u"msctls_progress32"}, {}, 5, 175, 150, 8, 4},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const DialogItemTemplate& it = t->items[i];
    EXPECT_EQ(it.id, want[i].id);
    EXPECT_EQ(it.style, want[i].style);
    EXPECT_EQ(it.exStyle, 0x200u);
    EXPECT_EQ(it.windowClass, want[i].cls);
    EXPECT_EQ(it.title, want[i].title);
    EXPECT_EQ(it.x, want[i].x);
    EXPECT_EQ(it.y, want[i].y);
    EXPECT_EQ(it.cx, want[i].cx);
    EXPECT_EQ(it.cy, want[i].cy);
    EXPECT_EQ(it.creationData.size(), want[i].dataSize);
  }
  // Creation data is kept as raw bytes, so the little-endian 0xA1B2C3D4 shows up lowest byte
  // first.
  EXPECT_EQ(t->items[7].creationData, (std::vector<std::uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
}

TEST(DialogTemplate, WithoutTheFontBitThereIsNoFontEntry) {
  Bytes t;
  // The bytes after the title would read as a font entry if the bit were ignored.
  t.U32(0x80C80000).U32(0).U16(1).U16(1).U16(2).U16(30).U16(40);
  t.Ordinal(102).Text(u"MyClass").Text(u"T");
  t.Item(0x50000000, 1, 2, 3, 4, 77).Ordinal(kStaticClass).Text(u"Label").U16(0);
  auto parsed = ParseDialogTemplate(t.b);
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->hasFont);
  EXPECT_EQ(parsed->menu, (NameOrOrdinal{true, 102, u""}));
  EXPECT_EQ(parsed->windowClass, (NameOrOrdinal{false, 0, u"MyClass"}));
  ASSERT_EQ(parsed->items.size(), 1u);
  EXPECT_EQ(parsed->items[0].id, 77);
  EXPECT_EQ(parsed->items[0].title.name, u"Label");
}

TEST(DialogTemplate, ItemsStartAtMultiplesOfFour) {
  // Titles of every length mod 4 move the following item to each possible padding.
  Bytes t;
  // This header is 24 bytes long, so the first item needs no padding.
  t.U32(0).U32(0).U16(4).U16(0).U16(0).U16(10).U16(10).U16(0).U16(0).Text(u"");
  const std::u16string titles[] = {u"a", u"ab", u"abc", u"abcd"};
  // With a 4-byte class ordinal an item takes 24 bytes plus two per title character: 26, 28, 30
  // and 32 with the terminator counted in the 24 would be wrong to assume, so the test follows the
  // returned offsets instead.
  for (std::uint16_t i = 0; i < 4; ++i) t.Item(0, 0, 0, 1, 1, i).Ordinal(kButtonClass).Text(titles[i]).U16(0);
  std::vector<std::uint8_t> bytes = t.b;
  DialogTemplate header;
  auto at = ParseDialogHeader(bytes, &header);
  ASSERT_TRUE(at);
  EXPECT_EQ(*at % 4, 0u);
  for (std::uint16_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    DialogItemTemplate item;
    at = ParseDialogItem(bytes, *at, &item);
    ASSERT_TRUE(at);
    EXPECT_EQ(item.id, i);
    EXPECT_EQ(item.title.name, titles[i]);
  }
  // The offset after the last item is not rounded up, so it equals the unpadded length.
  EXPECT_EQ(*at, bytes.size());
}

TEST(DialogTemplate, EveryTruncationFailsCleanly) {
  std::vector<std::uint8_t> bytes = FullTemplate();
  // Even the longest prefix lacks one byte of the last item's creation data, so no cut can pass as
  // a complete template.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(ParseDialogTemplate(std::span(bytes.data(), n)));
  }
  EXPECT_TRUE(ParseDialogTemplate(bytes));
}

TEST(DialogTemplate, WrittenTemplatesReadBackByteForByte) {
  std::vector<std::uint8_t> bytes = FullTemplate();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == 0xCC) bytes[i] = 0;  // the writer pads with zeros
  auto parsed = ParseDialogTemplate(bytes);
  ASSERT_TRUE(parsed);
  // Equality holds because the sample already uses the writer's own forms: ordinals for predefined
  // classes and a size word of 0 for empty data.
  EXPECT_EQ(WriteDialogTemplate(*parsed), bytes);
}

TEST(DialogTemplate, TheExtendedLayoutIsRefused) {
  Bytes t;
  // Read as a standard header these bytes would parse, with an item count of 0, so the refusal has
  // to come from the check of the first four bytes.
  t.U16(1).U16(0xFFFF).U32(0).U32(0).U32(0x80C800C0).U16(0).U16(0).U16(0).U16(10).U16(10).U16(0).U16(0).Text(u"");
  EXPECT_FALSE(ParseDialogTemplate(t.b));
}

TEST(DialogTemplate, PredefinedClassNames) {
  EXPECT_EQ(PredefinedClassName(kButtonClass), u"Button");
  EXPECT_EQ(PredefinedClassName(kComboBoxClass), u"ComboBox");
  // 0x86 is one past the last predefined ordinal.
  EXPECT_EQ(PredefinedClassName(0x86), u"");
}

}  // namespace
}  // namespace ce
