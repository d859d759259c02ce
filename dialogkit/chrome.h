// What the kit paints on every page and how it re-arranges an open page: the
// body colour under a white header band, the header (optional icon, separator
// line, the page title in bold Tahoma), moving the controls to another template
// of the page, and stretching bitmaps image by image. On high-dpi screens every
// size here is doubled; there is no other scale.
#pragma once

#include <string_view>

#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace uvo {

// Height of the white header band in pixels (26, or 52 on high-dpi screens).
int HeaderBandHeight();

// Fills the page's client area with its body brush and the header band with white.
void EraseDialogBackground(ce::WindowHandle page, ce::DeviceContext dc);
// Paints the header: the kit's header icon when its resources have one, the
// separator line and the title in dark blue bold 8-point Tahoma.
void PaintHeader(ce::DeviceContext dc, std::u16string_view title);
// Draws the header's separator line; on high-dpi screens with a black pen of
// width 2 and every coordinate doubled. Returns the line drawing's result.
int DrawHeaderLine(ce::DeviceContext dc, int x1, int y1, int x2, int y2);

// Moves every control of the page to its place in the template templateName of
// instance, all in one deferred batch, then adjusts controls of predefined
// classes: statics take the template's styles, bitmap controls are re-scaled on
// high-dpi screens, list and combo boxes bring their selection back into view.
// False when the template is missing or damaged (nothing moves), a control is
// missing (the others still move) or the batch fails.
bool ApplyTemplateLayout(ce::ModuleHandle instance, ce::WindowHandle page, std::u16string_view templateName);

// Stretches a bitmap holding across x down equal images so that each becomes
// width x height (0 for one side keeps the image's proportions). A new bitmap
// goes to *out; true without one when the images have that size already. False
// for bad arguments, an unreadable bitmap (with the "nSize = ..." box) or a
// failed copy.
bool StretchBitmapGrid(ce::GdiObject source, ce::GdiObject* out, int width, int height, int across, int down);
// Stretches the bitmap in *slot; a new bitmap replaces (and deletes) the old one.
bool ReplaceWithStretched(ce::GdiObject* slot, int width, int height, int across, int down);

// sign(a) * ((|a| * b + c / 2) / c): a * b / c rounded half away from zero for
// c > 0; -1 for c = 0.
int MulDivRound(int a, int b, int c);

}  // namespace uvo
