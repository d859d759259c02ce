/*
 * Checks the resource layer from lookup to use: dialog templates, bitmaps, strings, menus, image
 * lists and resource libraries. Most of the lookups go to the test program's own resources; the
 * others use .res images that ResImage and LibraryImage build in memory, given to ModuleFromBytes
 * or placed on a temporary device for LoadLibrary. Where an error code is checked, the last error
 * is first set to 0xDEADBEEF, so a match shows that the call under test wrote it.
 */
#include "platform/ui/resources_host.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/last_error.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi_host.h"
#include "platform/ui/image_list.h"
#include "platform/ui/message_queue_host.h"
#include "tests/support/device_fixture.h"

namespace ce {
namespace {

// The test binary links testdata/test.rc, compiled by windres at build time.
TEST(Resources, DialogTemplatesCompiledByWindresAreFoundAndParsed) {
  ModuleHandle program = GetProgramModule();
  ASSERT_TRUE(program);
  auto bytes = FindResource(program, RT_DIALOG, ResourceName(u"idd_demo_p"));
  ASSERT_TRUE(bytes) << "names compare without regard to case";
  auto t = ParseDialogTemplate(*bytes);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->title, u"Demo Page");
  EXPECT_EQ(t->fontFace, u"Tahoma");
  EXPECT_EQ(t->cx, 156);
  // An ASSERT, because the lines below index items up to 14 and must not run on a shorter list.
  ASSERT_EQ(t->items.size(), 19u);
  struct Want {
    std::size_t index;
    std::uint16_t id;
    NameOrOrdinal cls;
  };
  // Each row picks an item by its position in the template. The first four rows have classes
  // stored as ordinals, the last two as names, so both forms of NameOrOrdinal are covered.
  const Want wants[] = {{0, 1073, ResourceOrdinal(kStaticClass)},  {2, 1001, ResourceOrdinal(kEditClass)},
                        {3, 1057, ResourceOrdinal(kButtonClass)},  {12, 1065, ResourceOrdinal(kComboBoxClass)},
                        {13, 1043, ResourceName(u"SYSLISTVIEW32")}, {14, 1006, ResourceName(u"MSCTLS_PROGRESS32")}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.index);
    EXPECT_EQ(t->items[w.index].id, w.id);
    EXPECT_EQ(t->items[w.index].windowClass, w.cls);
  }
  EXPECT_EQ(t->items[10].windowClass, ResourceOrdinal(kStaticClass)) << "CONTROL ... \"Static\" reads as the ordinal";
  EXPECT_EQ(t->items[10].title, ResourceOrdinal(111)) << "a bitmap static names its bitmap by ordinal";
}

TEST(Resources, BitmapsStringsAndMenus) {
  ModuleHandle program = GetProgramModule();
  GdiObject picture = LoadBitmap(program, ResourceOrdinal(111));
  ASSERT_TRUE(picture);
  int w, h;
  std::vector<std::uint32_t> px;
  ASSERT_TRUE(host::BitmapPixels(picture, &w, &h, &px));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(px[0], 0x78AAEBu) << "top-left is sky: rows are read bottom-up";
  // Pixels are one row after another, so 31 * 32 = 992 is the first pixel of the last of the 32
  // rows.
  EXPECT_EQ(px[31 * 32], 0x3CA03Cu) << "bottom-left is hill";
  DeleteObject(picture);

  // Strings are stored in blocks of 16, and an id gives block id / 16 + 1 and slot id % 16. So 104
  // is block 7, slot 8, and 40009 is block 2501, slot 9.
  EXPECT_EQ(LoadString(program, 104), u"Tools");
  EXPECT_EQ(LoadString(program, 40009), u"Main");
  SetLastError(0xDEADBEEF);
  // 105 falls in block 7 like 104, so the block is found and only slot 9 has no text. That must
  // still count as a missing string.
  EXPECT_EQ(LoadString(program, 105), u"");
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

  auto menu = LoadMenuItems(program, ResourceOrdinal(102));
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->size(), 2u);
  EXPECT_EQ((*menu)[0].text, u"Tools");
  ASSERT_EQ((*menu)[0].popup.size(), 1u);
  EXPECT_EQ((*menu)[0].popup[0].text, u"About");
  EXPECT_EQ((*menu)[0].popup[0].id, 40003);
  EXPECT_EQ((*menu)[1].flags & 0x1, 0x1) << "the second button is grayed, so hidden";
}

// The header icon strip: two 16-pixel images, magenta corners in the first.
TEST(Resources, ImageListsDrawOneImageLeavingOutTheMaskColour) {
  struct Case {
    COLORREF mask;
    COLORREF corner;  // what lands at the image's top-left pixel
  };
  // Both cases load the same strip. With magenta as the mask, the grey painted beforehand shows
  // through at the corner; with the other value no pixel is left out and the magenta itself is
  // drawn.
  const Case cases[] = {{RGB(255, 0, 255), RGB(200, 200, 200)}, {0xFF000000, RGB(255, 0, 255)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    ImageListHandle list = ImageList_LoadImage(GetProgramModule(), ResourceName(u"IDB_ICONS"), 16, 0, c.mask, 0, 0);
    ASSERT_TRUE(list);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    DeviceContext dc = CreateCompatibleDC({});
    GdiObject target = CreateCompatibleBitmap(dc, 40, 30);
    GdiObject old = SelectObject(dc, target);
    GdiObject grey = CreateSolidBrush(RGB(200, 200, 200));
    FillRect(dc, Rect{0, 0, 40, 30}, grey);
    EXPECT_TRUE(ImageList_Draw(list, 0, dc, 5, 5, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(dc, 5, 5), c.corner);
    // The image is drawn at 5,5, so this is its own pixel 7,7, well inside the picture and the
    // same under both masks.
    EXPECT_EQ(GetPixel(dc, 12, 12), RGB(40, 110, 220));
    // The image covers x from 5 to 20, so 21 is the first column to its right. Drawing the whole
    // strip would put the second image here.
    EXPECT_EQ(GetPixel(dc, 21, 12), RGB(200, 200, 200)) << "only one image is drawn";
    // With two images the valid indexes are 0 and 1; 2 is the first one out of range.
    EXPECT_FALSE(ImageList_Draw(list, 2, dc, 0, 0, ILD_TRANSPARENT));
    // The old bitmap goes back in first, since GDI does not delete a bitmap that is still selected
    // into a device context.
    SelectObject(dc, old);
    DeleteObject(grey);
    DeleteObject(target);
    DeleteDC(dc);
    EXPECT_TRUE(ImageList_Destroy(list));
  }
  SetLastError(0xDEADBEEF);
  EXPECT_FALSE(ImageList_LoadImage(GetProgramModule(), ResourceName(u"IDB_ALHEADER_HI"), 32, 0, 0xFF000000, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST(Resources, MissingAndDamagedResourcesFailWithLastErrors) {
  ModuleHandle program = GetProgramModule();
  struct Case {
    const char* what;
    std::uint16_t type;
    NameOrOrdinal name;
    std::uint32_t error;
  };
  // The two errors tell apart how far the lookup got: the program has dialogs but none of this
  // name, while it has no resource of type 23 at all.
  const Case cases[] = {{"missing dialog", RT_DIALOG, ResourceName(u"IDD_ENCRYPT_L"), ERROR_RESOURCE_NAME_NOT_FOUND},
                        {"missing type", 23, ResourceOrdinal(1), ERROR_RESOURCE_TYPE_NOT_FOUND}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(FindResource(program, c.type, c.name));
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0xDEADBEEF);
  EXPECT_FALSE(host::LoadLibraryFromHost("/nonexistent/BackupRes.dll"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A resource library is a .res image beside the program; a damaged one is refused.
  std::vector<std::uint8_t> damaged = {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00};
  SetLastError(0xDEADBEEF);
  // Seven bytes cannot even hold the 32-byte empty entry that opens an image.
  EXPECT_FALSE(host::ModuleFromBytes(damaged));
  EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
}

// A .res image holding one resource (after the empty entry that starts every image).
std::string ResImage(std::uint16_t type, const NameOrOrdinal& name, const std::string& data) {
  std::string b;
  // Both helpers append to b low byte first, whatever the host's byte order; u32 is two u16 calls,
  // low half first.
  auto u16 = [&](std::uint16_t v) { b.push_back(static_cast<char>(v)), b.push_back(static_cast<char>(v >> 8)); };
  auto u32 = [&](std::uint32_t v) { u16(static_cast<std::uint16_t>(v)), u16(static_cast<std::uint16_t>(v >> 16)); };
  // The empty entry: data size 0, header size 32, type and name both ordinal 0, then 16 zero
  // bytes, which makes 32 bytes in all.
  u32(0), u32(32), u16(0xFFFF), u16(0), u16(0xFFFF), u16(0), u32(0), u16(0), u16(0), u32(0), u32(0);
  // An ordinal name takes 4 bytes, a marker and the number. A text name takes two bytes per
  // character plus a terminator, rounded up to a multiple of 4: four characters need 10 bytes and
  // take 12.
  std::size_t nameBytes = name.isOrdinal ? 4 : (name.name.size() * 2 + 2 + 3) / 4 * 4;
  // The header size counts the two size fields and the type (12 bytes), the name and the 16-byte
  // tail written below. With an ordinal name that is 32.
  u32(static_cast<std::uint32_t>(data.size())), u32(static_cast<std::uint32_t>(12 + nameBytes + 16));
  u16(0xFFFF), u16(type);
  if (name.isOrdinal) {
    u16(0xFFFF), u16(name.ordinal);
  } else {
    for (char16_t c : name.name) u16(c);
    u16(0);
    // The terminator makes an even-length name end halfway through a 4-byte unit, so one more zero
    // fills it. This must agree with the rounding in nameBytes.
    if (name.name.size() % 2 == 0) u16(0);
  }
  u32(0), u16(0x1030), u16(0x0409), u32(0), u32(0);
  // The data is not padded to 4 bytes, which is enough only because no further entry follows it.
  return b + data;
}

// A .res image holding one string table block with string 104.
std::string LibraryImage(std::u16string_view text) {
  std::string data;
  // A block always has 16 slots, each a 16-bit length followed by that many characters. Empty
  // slots still need their zero length, or slot 8 could not be found by counting.
  for (int i = 0; i < 16; ++i) {
    std::u16string_view s = i == 8 ? text : u"";  // 104 = block 7, index 8
    // The length's high byte is fixed at 0, so text must be shorter than 256 characters.
    data.push_back(static_cast<char>(s.size())), data.push_back(0);
    for (char16_t c : s) data.push_back(static_cast<char>(c)), data.push_back(static_cast<char>(c >> 8));
  }
  return ResImage(RT_STRING, ResourceOrdinal(7), data);
}

// Resource names fold as device file names do, beyond ASCII too.
TEST(Resources, NamesCompareWithoutRegardToCaseBeyondAscii) {
  std::string image = ResImage(RT_DIALOG, ResourceName(u"IDD_ÜBERSICHT_Ω"), "data");
  ModuleHandle module = host::ModuleFromBytes(std::vector<std::uint8_t>(image.begin(), image.end()));
  ASSERT_TRUE(module);
  // The stored spelling, all lower case and a mix, so the folding is tried on Ü and Ω in both
  // directions.
  for (std::u16string_view name : {u"IDD_ÜBERSICHT_Ω", u"idd_übersicht_ω", u"Idd_Übersicht_ω"}) {
    SCOPED_TRACE(ToUtf8(name));
    auto bytes = FindResource(module, RT_DIALOG, ResourceName(name));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "data");
  }
  SetLastError(0xDEADBEEF);
  EXPECT_FALSE(FindResource(module, RT_DIALOG, ResourceName(u"IDD_UBERSICHT_Ω"))) << "a letter is not its accent-free twin";
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(Resources, AResourceLibraryBesideTheProgramLoadsFromTheDevice) {
  uvo::test::TempDevice device;
  // The second file exists but holds plain text, so the cases below can tell a file that is absent
  // from one that cannot be read as an image.
  device.Build({{u"\\Program Files\\Tool\\BackupRes.dll", LibraryImage(u"Library Tools")},
                {u"\\Program Files\\Tool\\Damaged.dll", "not a resource image"}});
  ModuleHandle library = LoadLibrary(u"\\Program Files\\Tool\\BackupRes.dll");
  ASSERT_TRUE(library);
  EXPECT_EQ(LoadString(library, 104), u"Library Tools");
  EXPECT_TRUE(FreeLibrary(library));
  struct Case {
    const char16_t* path;
    std::uint32_t error;
  };
  const Case cases[] = {{u"\\Program Files\\Tool\\Missing.dll", ERROR_FILE_NOT_FOUND},
                        {u"\\Program Files\\Tool\\Damaged.dll", ERROR_BAD_FORMAT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(LoadLibrary(c.path));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(Resources, DialogsOpenByTemplateName) {
  host::ResetThreadQueue();
  auto proc = [](WindowHandle d, std::uint32_t m, WPARAM, LPARAM) -> std::intptr_t {
    // The click is posted, not sent, so it waits in the queue until the dialog is set up and its
    // modal loop runs. The button then answers with WM_COMMAND, which ends the dialog; without the
    // click DialogBoxParam would not return.
    if (m == WM_INITDIALOG) PostMessage(GetDlgItem(d, 2), WM_LBUTTONDOWN, 1, MAKELPARAM(2, 2));
    if (m == WM_INITDIALOG) PostMessage(GetDlgItem(d, 2), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    if (m == WM_COMMAND) EndDialog(d, LOWORD(m == WM_COMMAND ? 2 : 0));
    return m == WM_INITDIALOG;
  };
  EXPECT_EQ(DialogBoxParam(GetProgramModule(), ResourceName(u"IDD_SMALL_P"), {}, proc, 0), 2);
}

}  // namespace
}  // namespace ce
