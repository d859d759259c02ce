// The screen's resolution as the dialog kit sees it: one device capability of
// the whole screen, its horizontal pixels per inch (read once per process), and
// whether the screen counts as high-dpi, which doubles every size the kit paints
// and re-arranges.
#pragma once

namespace uvo {

// One capability (LOGPIXELSX, LOGPIXELSY, ...) of the screen's device context;
// -1, after the diagnostic "hDC != NULL" on stderr, when the screen has none.
int QueryScreenDpi(int capabilityIndex);
// The screen's horizontal pixels per inch, read on first use and kept.
int ScreenDpiX();
// True when ScreenDpiX is above 96 (a failed read counts as not high-dpi).
bool IsHighDpi();
// The font height (negative: character height) of points at dpi pixels per
// inch, rounded half up: -floor(points * dpi / 72 + 0.5).
int PointHeight(int points, int dpi);
// Forgets the kept value, so that the next ScreenDpiX reads the screen again;
// for hosts that attach another device within one process (the page gallery, tests).
void ForgetScreenDpi();

}  // namespace uvo
