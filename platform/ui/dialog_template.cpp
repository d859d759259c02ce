/*
 * Converts dialog templates between their packed little-endian bytes and DialogTemplate values, in
 * both directions. ParseDialogTemplate reads the header, whose item count sizes the item list,
 * then passes the offset returned by one ParseDialogItem call to the next. A Reader carries the
 * position and a failure flag, so the parsers read a run of fields and test the flag before
 * handing out a result. WriteDialogTemplate puts the same fields in the same order through a
 * Writer, so a change of layout has to be made on both sides.
 */
#include "platform/ui/dialog_template.h"

#include "platform/kernel/device_paths.h"

namespace ce {
namespace {

// A cursor over the template's bytes; every read fails once the bytes run out.
struct Reader {
  std::span<const std::uint8_t> bytes;
  // Align4 can move this past the end of the bytes; the bounds test in U16 then fails the next
  // read.
  std::size_t at = 0;
  // Once false it stays false, so one test after a run of reads covers them all.
  bool ok = true;

  std::uint16_t U16() {
    if (at + 2 > bytes.size()) {
      ok = false;
      return 0;
    }
    std::uint16_t v = static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    at += 2;
    return v;
  }
  std::uint32_t U32() {
    // The low half needs its own statement because the operands of | have no fixed evaluation
    // order; bytes 01 00 FF FF give 0xFFFF0001.
    std::uint32_t low = U16();
    return low | (std::uint32_t{U16()} << 16);
  }
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::u16string Text() {
    std::u16string s;
    // Running out of bytes also ends the loop: the partial text is returned and ok is false.
    for (std::uint16_t c = U16(); ok && c != 0; c = U16()) s.push_back(static_cast<char16_t>(c));
    return s;
  }
  NameOrOrdinal NameOrOrd() {
    NameOrOrdinal n;
    std::uint16_t first = U16();
    if (first == 0xFFFF) {
      n.isOrdinal = true;
      n.ordinal = U16();
    } else if (first != 0) {
      // The word just read is already the text's first character, so Text only supplies the rest.
      n.name.push_back(static_cast<char16_t>(first));
      n.name += Text();
    }
    return n;
  }
  // Rounds up from the template's start: 62 becomes 64, and 64 stays.
  void Align4() { at = (at + 3) & ~std::size_t{3}; }
};

}  // namespace

std::optional<std::size_t> ParseDialogHeader(std::span<const std::uint8_t> bytes, DialogTemplate* header) {
  Reader r{bytes};
  DialogTemplate t;
  t.style = r.U32();
  // The extended layout (DIALOGEX) starts with version 1 and 0xFFFF; only the standard layout is read.
  if (t.style == 0xFFFF0001) return std::nullopt;
  t.exStyle = r.U32();
  std::uint16_t count = r.U16();
  t.x = r.I16();
  t.y = r.I16();
  t.cx = r.I16();
  t.cy = r.I16();
  t.menu = r.NameOrOrd();
  t.windowClass = r.NameOrOrd();
  t.title = r.Text();
  if (t.style & DS_SETFONT) {
    t.hasFont = true;
    t.pointSize = r.U16();
    t.fontFace = r.Text();
  }
  if (!r.ok) return std::nullopt;
  // The items are still blank; their number alone tells ParseDialogTemplate how many to read.
  t.items.resize(count);
  *header = std::move(t);
  r.Align4();
  return r.at;
}

std::optional<std::size_t> ParseDialogItem(std::span<const std::uint8_t> bytes, std::size_t offset,
                                           DialogItemTemplate* item) {
  Reader r{bytes, offset};
  r.Align4();
  DialogItemTemplate it;
  it.style = r.U32();
  it.exStyle = r.U32();
  it.x = r.I16();
  it.y = r.I16();
  it.cx = r.I16();
  it.cy = r.I16();
  it.id = r.U16();
  it.windowClass = r.NameOrOrd();
  if (!it.windowClass.isOrdinal) {
    // windres writes the predefined classes of CONTROL statements by name; the
    // device's resource compiler writes their ordinals, and readers expect those.
    for (std::uint16_t ordinal = kButtonClass; ordinal <= kComboBoxClass; ++ordinal) {
      // A match empties the name, so the remaining rounds compare with an empty text and leave the
      // ordinal alone.
      if (CompareNoCase(PredefinedClassName(ordinal), it.windowClass.name) == 0)
        it.windowClass = NameOrOrdinal{true, ordinal, u""};
    }
  }
  it.title = r.NameOrOrd();
  std::uint16_t size = r.U16();
  if (!r.ok) return std::nullopt;
  // The size counts its own two bytes: 6 means 4 data bytes follow, while 0, 1 and 2 mean none.
  if (size > 2) {
    std::size_t dataLength = size - 2u;
    if (r.at + dataLength > bytes.size()) return std::nullopt;
    it.creationData.assign(bytes.begin() + static_cast<std::ptrdiff_t>(r.at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(r.at + dataLength));
    r.at += dataLength;
  }
  *item = std::move(it);
  return r.at;
}

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const std::uint8_t> bytes) {
  DialogTemplate t;
  std::optional<std::size_t> at = ParseDialogHeader(bytes, &t);
  for (DialogItemTemplate& item : t.items) {
    // A failed header leaves items empty and a failed item stops here, so an empty offset is never
    // dereferenced.
    if (!at) break;
    at = ParseDialogItem(bytes, *at, &item);
  }
  if (!at) return std::nullopt;
  return t;
}

namespace {

struct Writer {
  std::vector<std::uint8_t> bytes;
  void U16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void Text(std::u16string_view s) {
    for (char16_t c : s) U16(c);
    U16(0);
  }
  void NameOrOrd(const NameOrOrdinal& n) {
    if (n.isOrdinal) {
      U16(0xFFFF);
      U16(n.ordinal);
    } else {
      Text(n.name);
    }
  }
  void Align4() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
};

}  // namespace

std::vector<std::uint8_t> WriteDialogTemplate(const DialogTemplate& t) {
  Writer w;
  w.U32(t.style);
  w.U32(t.exStyle);
  w.U16(static_cast<std::uint16_t>(t.items.size()));
  for (std::int16_t v : {t.x, t.y, t.cx, t.cy}) w.U16(static_cast<std::uint16_t>(v));
  w.NameOrOrd(t.menu);
  w.NameOrOrd(t.windowClass);
  w.Text(t.title);
  // The style bit decides, not hasFont, because ParseDialogHeader looks for a font entry by that
  // bit alone.
  if (t.style & DS_SETFONT) {
    w.U16(t.pointSize);
    w.Text(t.fontFace);
  }
  for (const DialogItemTemplate& it : t.items) {
    w.Align4();
    w.U32(it.style);
    w.U32(it.exStyle);
    for (std::int16_t v : {it.x, it.y, it.cx, it.cy}) w.U16(static_cast<std::uint16_t>(v));
    w.U16(it.id);
    w.NameOrOrd(it.windowClass);
    w.NameOrOrd(it.title);
    // Empty data is written as 0, so a size word of 2 that was parsed comes back as 0.
    w.U16(it.creationData.empty() ? 0 : static_cast<std::uint16_t>(it.creationData.size() + 2));
    w.bytes.insert(w.bytes.end(), it.creationData.begin(), it.creationData.end());
  }
  return w.bytes;
}

std::u16string PredefinedClassName(std::uint16_t ordinal) {
  switch (ordinal) {
    case kButtonClass: return u"Button";
    case kEditClass: return u"Edit";
    case kStaticClass: return u"Static";
    case kListBoxClass: return u"ListBox";
    case kScrollBarClass: return u"ScrollBar";
    case kComboBoxClass: return u"ComboBox";
    default: return {};
  }
}

}  // namespace ce
