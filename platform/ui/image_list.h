// Image lists: a row of equal-width images cut from one bitmap resource, drawn
// one at a time, optionally leaving out the pixels of a mask colour.
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"

namespace ce {

using ImageListHandle = Handle<struct ImageListTag>;

// Mask colour values that mean "no mask colour": every pixel is drawn.
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
inline constexpr COLORREF CLR_NOMASK = 0xFF000000;
inline constexpr std::uint32_t IMAGE_BITMAP_TYPE = 0;
inline constexpr std::uint32_t ILD_NORMAL = 0x0;
inline constexpr std::uint32_t ILD_TRANSPARENT = 0x1;

// Loads the bitmap resource name of instance and cuts it into images of
// imageWidth pixels (the bitmap's height high). Null with a last error when the
// bitmap is missing or the width is not positive.
ImageListHandle ImageList_LoadImage(ModuleHandle instance, const NameOrOrdinal& name, int imageWidth, int grow,
                                    COLORREF mask, std::uint32_t type, std::uint32_t flags);
// Draws image index with its top-left corner at x, y; with ILD_TRANSPARENT the
// mask colour's pixels are left out.
bool ImageList_Draw(ImageListHandle list, int index, DeviceContext dc, int x, int y, std::uint32_t style);
int ImageList_GetImageCount(ImageListHandle list);
bool ImageList_Destroy(ImageListHandle list);

}  // namespace ce
