// The kit's control fonts: push buttons in bold 8-point, and any control of a
// page made bold the same way. A page's bold font lives in its DialogContext,
// so these work on pages opened through MivoDialgoBox only.
#pragma once

#include "platform/ui/window.h"

namespace uvo {

// Gives the page's control the page's bold font (created on first use from that
// control's font: weight 700, 8 points at the screen's vertical resolution).
// False when the page has no such control or the font cannot be created.
bool Mivo_SetBoldFont(ce::WindowHandle page, int controlId);
// Makes the page's push buttons bold; check boxes, radio buttons and group
// boxes keep the template's font.
void ApplyControlFonts(ce::WindowHandle page);

}  // namespace uvo
