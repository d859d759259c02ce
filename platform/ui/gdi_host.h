// Host-only: bitmaps' pixels, dialog base units and object counts, for the platform and tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/gdi.h"

namespace ce::host {

// The pixels of a bitmap (0x00RRGGBB, rows top-down); empty for other objects.
bool BitmapPixels(GdiObject bitmap, int* width, int* height, std::vector<std::uint32_t>* pixels);
// Base units of dialogs in a font (average character width, character height).
Point FontBaseUnits(GdiObject font);
// Number of live objects and contexts, for leak checks in tests.
int LiveGdiObjects();

}  // namespace ce::host
