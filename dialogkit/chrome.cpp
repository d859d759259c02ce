/*
 * Draws the header of dialog pages and moves a page's controls to the places given by another
 * dialog template. Layout runs in two passes: all controls move in one batch, then each moved
 * control is adjusted by its class, which for bitmap controls ends in the grid stretcher. Sizes
 * are written for normal screens and doubled on high-dpi ones, either by the small scaling helper
 * or inside the line drawing, so a value must pass through only one of them. GDI objects are put
 * back into their device context before anything made here is deleted.
 */
#include "dialogkit/chrome.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "dialogkit/device_resolution_aware.h"
#include "dialogkit/dialog_kit.h"
#include "platform/kernel/device_paths.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/image_list.h"
#include "platform/ui/message_box.h"

namespace uvo {
namespace {

// Laid out as 0x00BBGGRR, so the 9C is the blue part.
constexpr ce::COLORREF kTitleColour = 0x009C0000;

int Scaled(int value) { return IsHighDpi() ? 2 * value : value; }

// Puts the template's bitmap, stretched to the control's client size, into a
// bitmap control; only on high-dpi screens and only for bitmap styles.
void RescaleBitmap(ce::ModuleHandle instance, ce::WindowHandle control, const ce::DialogItemTemplate& item) {
  if (!item.title.isOrdinal || (item.style & 0x0E) != 0x0E || !IsHighDpi()) return;
  ce::GdiObject previous{static_cast<std::uint32_t>(ce::SendMessage(control, ce::STM_GETIMAGE, ce::IMAGE_BITMAP, 0))};
  // Loaded from the resource again on each call rather than taken from the control, so repeated
  // rotations do not stretch an already stretched picture.
  ce::GdiObject bitmap = ce::LoadBitmap(instance, ce::ResourceOrdinal(item.title.ordinal));
  if (!bitmap) return;
  ce::Rect client;
  ce::GetClientRect(control, &client);
  // If the stretch fails or the size already matches, the slot still holds the loaded bitmap,
  // which is then shown as it is.
  ReplaceWithStretched(&bitmap, client.Width(), client.Height(), 1, 1);
  ce::SendMessage(control, ce::STM_SETIMAGE, ce::IMAGE_BITMAP, static_cast<ce::LPARAM>(bitmap.value));
  // Deleted only after the control has been given its new bitmap, so it never refers to a deleted
  // one.
  if (previous) ce::DeleteObject(previous);
}

// Setting the selection to the value it already has makes the control scroll that item into view.
// With nothing selected the query gives -1, and the control is left alone.
void ReselectCurrent(ce::WindowHandle control, std::uint32_t getMessage, std::uint32_t setMessage) {
  ce::LRESULT selection = ce::SendMessage(control, getMessage, 0, 0);
  if (selection != -1) ce::SendMessage(control, setMessage, static_cast<ce::WPARAM>(selection), 0);
}

void AdjustControl(ce::ModuleHandle instance, ce::WindowHandle control, const ce::DialogItemTemplate& item) {
  // Controls whose class is given by name are moved but not adjusted.
  if (!item.windowClass.isOrdinal) return;
  switch (item.windowClass.ordinal) {
    case ce::kButtonClass:
      RescaleBitmap(instance, control, item);
      break;
    case ce::kStaticClass:
      // This replaces the whole style word instead of adding bits, so style changes made at run
      // time give way to the template's.
      ce::SetWindowLong(control, ce::GWL_STYLE, static_cast<ce::LPARAM>(item.style));
      ce::SetWindowLong(control, ce::GWL_EXSTYLE, static_cast<ce::LPARAM>(item.exStyle));
      RescaleBitmap(instance, control, item);
      break;
    case ce::kListBoxClass:
      ReselectCurrent(control, ce::LB_GETCURSEL, ce::LB_SETCURSEL);
      break;
    case ce::kComboBoxClass:
      ReselectCurrent(control, ce::CB_GETCURSEL, ce::CB_SETCURSEL);
      break;
    default:
      break;
  }
}

}  // namespace

int HeaderBandHeight() { return Scaled(26); }

void EraseDialogBackground(ce::WindowHandle page, ce::DeviceContext dc) {
  DialogContext* context = PageContext(page);
  ce::Rect client;
  ce::GetClientRect(page, &client);
  if (context) ce::FillRect(dc, client, context->backgroundBrush);
  // The body fill above covers the whole client area, so the band has to be painted after it. A
  // page without a context gets the band alone.
  ce::Rect band = client;
  band.bottom = band.top + HeaderBandHeight();
  ce::FillRect(dc, band, ce::GetStockObject(ce::WHITE_BRUSH));
}

void PaintHeader(ce::DeviceContext dc, std::u16string_view title) {
  const char16_t* iconName = IsHighDpi() ? u"IDB_ALHEADER_HI" : u"IDB_ALHEADER";
  if (ce::ImageListHandle icons = ce::ImageList_LoadImage(gMivoApp.resourceInstance, ce::ResourceName(iconName),
                                                          Scaled(16), 0, ce::CLR_NOMASK, ce::IMAGE_BITMAP_TYPE, 0)) {
    ce::ImageList_Draw(icons, 0, dc, Scaled(5), Scaled(5), ce::ILD_TRANSPARENT);
    ce::ImageList_Destroy(icons);
  }
  int screenWidth = ce::GetSystemMetrics(ce::SM_CXSCREEN);
  // These coordinates stay unscaled because DrawHeaderLine doubles them itself: 26 becomes 52 on
  // high-dpi screens, and the doubled right end lies beyond the screen, where it is clipped.
  DrawHeaderLine(dc, 0, 26, screenWidth, 26);

  // Selecting a stock font is the way to learn which font the context had. That font's description
  // is the base for the title font, and it is selected again at the end.
  ce::GdiObject previousFont = ce::SelectObject(dc, ce::GetStockObject(ce::SYSTEM_FONT));
  ce::LogFont description;
  ce::GetObject(previousFont, sizeof description, &description);
  description.faceName = u"Tahoma";
  description.weight = ce::FW_BOLD;
  description.height = PointHeight(8, ce::GetDeviceCaps(dc, ce::LOGPIXELSY));
  ce::GdiObject titleFont = ce::CreateFontIndirect(description);
  ce::SelectObject(dc, titleFont);
  int previousMode = ce::SetBkMode(dc, ce::TRANSPARENT);
  ce::COLORREF previousColour = ce::SetTextColor(dc, kTitleColour);

  ce::Rect titleRect{Scaled(23), Scaled(5), screenWidth, Scaled(21)};
  ce::DrawText(dc, title, &titleRect, ce::DT_LEFT | ce::DT_TOP | ce::DT_SINGLELINE);

  ce::SetBkMode(dc, previousMode);
  // The title font must leave the context before it is deleted.
  ce::SelectObject(dc, previousFont);
  ce::DeleteObject(titleFont);
  ce::SetTextColor(dc, previousColour);
}

int DrawHeaderLine(ce::DeviceContext dc, int x1, int y1, int x2, int y2) {
  bool highDpi = IsHighDpi();
  ce::GdiObject pen, previousPen;
  if (highDpi) {
    pen = ce::CreatePen(ce::PS_SOLID, 2, ce::RGB(0, 0, 0));
    previousPen = ce::SelectObject(dc, pen);
    x1 *= 2, y1 *= 2, x2 *= 2, y2 *= 2;
  }
  const ce::Point points[2] = {{x1, y1}, {x2, y2}};
  int result = ce::Polyline(dc, points) ? 1 : 0;
  if (highDpi) {
    ce::SelectObject(dc, previousPen);
    ce::DeleteObject(pen);
  }
  return result;
}

bool ApplyTemplateLayout(ce::ModuleHandle instance, ce::WindowHandle page, std::u16string_view templateName) {
  auto bytes = ce::FindResource(instance, ce::RT_DIALOG, ce::ResourceName(templateName));
  if (!bytes) return false;
  std::optional<ce::DialogTemplate> layout = ce::ParseDialogTemplate(*bytes);
  if (!layout) return false;
  ce::DeferHandle batch = ce::BeginDeferWindowPos(static_cast<int>(layout->items.size()));
  if (!batch) return false;
  bool ok = true;
  // The pointers refer to the items of layout, which must stay unchanged until the second pass is
  // done.
  std::vector<std::pair<ce::WindowHandle, const ce::DialogItemTemplate*>> moved;
  for (const ce::DialogItemTemplate& item : layout->items) {
    ce::WindowHandle control = ce::GetDlgItem(page, item.id);
    // Template places are in dialog units; MapDialogRect turns them into pixels for this page's
    // font.
    ce::Rect place{item.x, item.y, item.x + item.cx, item.y + item.cy};
    if (!control || !ce::MapDialogRect(page, &place)) {
      ok = false;
      continue;
    }
    if (ce::DeferWindowPos(batch, control, {}, place.left, place.top, place.Width(), place.Height(),
                           ce::SWP_NOZORDER)) {
      moved.emplace_back(control, &item);
    } else {
      ok = false;
    }
  }
  if (!ce::EndDeferWindowPos(batch)) ok = false;
  // Adjusted after the moves, so that selections are brought into view and
  // bitmaps stretched for the controls' new sizes.
  for (const auto& [control, item] : moved) AdjustControl(instance, control, *item);
  return ok;
}

bool StretchBitmapGrid(ce::GdiObject source, ce::GdiObject* out, int width, int height, int across, int down) {
  // One side may be 0, but not both, since then nothing would set the scale.
  if (!out || (width == 0 && height == 0) || across == 0 || down == 0 || !source) return false;
  ce::BitmapInfo bm;
  int size = ce::GetObject(source, sizeof bm, &bm);
  // An object that is not a bitmap, such as a font, gives another size here.
  if (size != static_cast<int>(sizeof bm)) {
    ce::MessageBox({}, u"nSize = " + ce::FromUtf8(std::to_string(size)) + u", sizeof(bm) = 24.", u"Status",
                   ce::MB_TOPMOST);
    return false;
  }
  int sourceWidth = bm.width / across;
  int sourceHeight = bm.height / down;
  if (sourceWidth <= 0 || sourceHeight <= 0) return false;  // fewer pixels than images: nothing to scale
  // Success with *out untouched, which ReplaceWithStretched takes as a sign to keep the old
  // bitmap.
  if (width == sourceWidth && height == sourceHeight) return true;
  if (width == 0) {
    // The missing side follows from the size of one image, not of the whole grid. For example, 66
    // x 35 with two images across gives 33 x 35 each; width 44 and height 0 give height 47, so the
    // new bitmap is 88 x 47.
    width = MulDivRound(height, sourceWidth, sourceHeight);
  } else if (height == 0) {
    height = MulDivRound(width, sourceHeight, sourceWidth);
  }

  ce::DeviceContext screen = ce::GetDC({});
  ce::DeviceContext from = ce::CreateCompatibleDC(screen);
  ce::DeviceContext to = ce::CreateCompatibleDC(screen);
  // Made compatible with the screen, because a new memory context holds a monochrome bitmap and
  // would yield one without colours.
  ce::GdiObject stretched = screen ? ce::CreateCompatibleBitmap(screen, width * across, height * down) : ce::GdiObject{};
  bool ok = screen && from && to && stretched;
  ce::GdiObject fromPrevious, toPrevious;
  if (ok) {
    fromPrevious = ce::SelectObject(from, source);
    toPrevious = ce::SelectObject(to, stretched);
    ok = fromPrevious && toPrevious;
  }
  // Copying image by image keeps the scaling from mixing pixels across the border of two
  // neighbours.
  for (int r = 0; ok && r < down; ++r) {
    for (int c = 0; ok && c < across; ++c) {
      ok = ce::StretchBlt(to, c * width, r * height, width, height, from, c * sourceWidth, r * sourceHeight,
                          sourceWidth, sourceHeight, ce::SRCCOPY);
    }
  }
  if (fromPrevious) ce::SelectObject(from, fromPrevious);
  // The new bitmap has to be out of its context before it is handed to the caller or deleted.
  if (toPrevious) ce::SelectObject(to, toPrevious);
  if (screen) ce::ReleaseDC({}, screen);
  if (from) ce::DeleteDC(from);
  if (to) ce::DeleteDC(to);
  if (!ok) {
    if (stretched) ce::DeleteObject(stretched);
    return false;
  }
  *out = stretched;
  return true;
}

bool ReplaceWithStretched(ce::GdiObject* slot, int width, int height, int across, int down) {
  if (!slot) return false;
  ce::GdiObject stretched;
  if (!StretchBitmapGrid(*slot, &stretched, width, height, across, down)) return false;
  // Empty after a success means the size was right already. On failure the slot keeps its old
  // bitmap too.
  if (stretched) {
    ce::DeleteObject(*slot);
    *slot = stretched;
  }
  return true;
}

int MulDivRound(int a, int b, int c) {
  if (c == 0) return -1;
  // Rounds on the magnitude and restores the sign of a afterwards: -5 * 3 / 2 becomes (15 + 1) / 2
  // = 8, then -8. The product is formed in 64 bits so it does not overflow an int.
  long long magnitude = (static_cast<long long>(std::llabs(a)) * b + c / 2) / c;
  return static_cast<int>(a < 0 ? -magnitude : magnitude);
}

}  // namespace uvo
