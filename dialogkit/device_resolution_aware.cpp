/*
 * Reads screen capabilities through a briefly held device context and caches the horizontal
 * resolution for the process.
 */
#include "dialogkit/device_resolution_aware.h"

#include <cstdio>

#include "platform/ui/gdi.h"

namespace uvo {
namespace {

// 0 until the screen has been asked.
int gScreenDpiX = 0;

}  // namespace

int QueryScreenDpi(int capabilityIndex) {
  ce::DeviceContext dc = ce::GetDC({});
  if (!dc) {
    std::fputs("assertion failed: hDC != NULL\n", stderr);
    return -1;
  }
  int value = ce::GetDeviceCaps(dc, capabilityIndex);
  ce::ReleaseDC({}, dc);
  return value;
}

int ScreenDpiX() {
  if (gScreenDpiX == 0) gScreenDpiX = QueryScreenDpi(ce::LOGPIXELSX);
  return gScreenDpiX;
}

bool IsHighDpi() { return ScreenDpiX() > 96; }

// Working in 144ths rounds half up without fractions: 8 points at 96 dpi give (1536 + 72) / 144 =
// 11, returned as -11.
int PointHeight(int points, int dpi) { return -((2 * points * dpi + 72) / 144); }

void ForgetScreenDpi() { gScreenDpiX = 0; }

}  // namespace uvo
