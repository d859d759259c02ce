/*
 * Gives a page's push buttons one shared bold font. A walk over the page's child windows picks the
 * buttons by class and style and passes each one's id to the setter. The setter builds the font on
 * its first call, keeps it in the page's DialogContext and sends it to the control. MivoDialgoBox
 * deletes the font once the dialog has closed.
 */
#include "dialogkit/control_fonts.h"

#include "dialogkit/device_resolution_aware.h"
#include "dialogkit/dialog_kit.h"
#include "platform/kernel/device_paths.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/gdi.h"

namespace uvo {
namespace {

// Button styles that are not push buttons: bits 0x1 and 0x8 (radio buttons),
// or 0x1 and 0x2 (check boxes, group boxes).
bool KeepsTemplateFont(std::uint32_t style) { return (style & 0x9) == 0x9 || (style & 0x3) == 0x3; }

// Starts from the control's current font, so the face name carries over; only weight and height
// are replaced.
ce::GdiObject CreateBoldFont(ce::WindowHandle control) {
  ce::DeviceContext screen = ce::GetDC({});
  ce::LogFont description;
  ce::GdiObject current{static_cast<std::uint32_t>(ce::SendMessage(control, ce::WM_GETFONT, 0, 0))};
  if (current) ce::GetObject(current, sizeof description, &description);
  // Without a screen device context the height is worked out for 96 dpi.
  int dpi = screen ? ce::GetDeviceCaps(screen, ce::LOGPIXELSY) : 96;
  description.weight = ce::FW_BOLD;
  description.height = PointHeight(8, dpi);
  ce::GdiObject font = ce::CreateFontIndirect(description);
  if (screen) ce::ReleaseDC({}, screen);
  return font;
}

}  // namespace

bool Mivo_SetBoldFont(ce::WindowHandle page, int controlId) {
  DialogContext* context = PageContext(page);
  if (!context) return false;
  ce::WindowHandle control = ce::GetDlgItem(page, controlId);
  // The font is made before the control is checked, so an unknown id returns false yet can leave
  // the page with its font.
  if (!context->boldFont) context->boldFont = CreateBoldFont(control);
  if (!context->boldFont || !control) return false;
  ce::SendMessage(control, ce::WM_SETFONT, static_cast<ce::WPARAM>(context->boldFont.value), 0);
  return true;
}

void ApplyControlFonts(ce::WindowHandle page) {
  for (ce::WindowHandle child = ce::GetWindow(page, ce::GW_CHILD); child;
       child = ce::GetWindow(child, ce::GW_HWNDNEXT)) {
    auto style = static_cast<std::uint32_t>(ce::GetWindowLong(child, ce::GWL_STYLE));
    if (ce::CompareNoCase(ce::GetClassName(child), ce::kButtonClassName) == 0 && !KeepsTemplateFont(style))
      Mivo_SetBoldFont(page, ce::GetDlgCtrlID(child));
  }
}

}  // namespace uvo
