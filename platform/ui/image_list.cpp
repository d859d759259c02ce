/*
 * Keeps image lists in one table for the whole process, found by handle number. Loading copies the
 * bitmap's pixels into the list and deletes the bitmap, so drawing needs only the table and
 * SetPixel. One mutex guards both the table and the handle counter.
 */
#include "platform/ui/image_list.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/kernel/last_error.h"
#include "platform/ui/gdi_host.h"

namespace ce {
namespace {

struct ImageList {
  int imageWidth = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
  bool masked = false;
  // Held in the byte order of pixels, so that drawing can compare the two directly.
  std::uint32_t maskRgb = 0;
};

struct Lists {
  std::mutex mutex;
  std::map<std::uint32_t, ImageList> byHandle;
  std::uint32_t next = 1;
};

Lists& TheLists() {
  static Lists lists;
  return lists;
}

}  // namespace

ImageListHandle ImageList_LoadImage(ModuleHandle instance, const NameOrOrdinal& name, int imageWidth, int,
                                    COLORREF mask, std::uint32_t type, std::uint32_t) {
  if (imageWidth <= 0 || type != IMAGE_BITMAP_TYPE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  GdiObject bitmap = LoadBitmap(instance, name);
  if (!bitmap) return {};
  ImageList list;
  list.imageWidth = imageWidth;
  host::BitmapPixels(bitmap, &list.width, &list.height, &list.pixels);
  DeleteObject(bitmap);
  list.masked = mask != CLR_NONE && mask != CLR_NOMASK;
  // Swaps red and blue: a red mask 0x000000FF becomes 0x00FF0000.
  list.maskRgb = ((mask & 0xFF) << 16) | (mask & 0xFF00) | ((mask >> 16) & 0xFF);
  std::lock_guard lock(TheLists().mutex);
  // Numbers count up from 1, and destroying a list does not give its number back.
  ImageListHandle h{TheLists().next++};
  TheLists().byHandle.emplace(h.value, std::move(list));
  return h;
}

bool ImageList_Draw(ImageListHandle handle, int index, DeviceContext dc, int x, int y, std::uint32_t style) {
  ImageList list;
  {
    std::lock_guard lock(TheLists().mutex);
    auto it = TheLists().byHandle.find(handle.value);
    if (it == TheLists().byHandle.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    // Draws from a copy, so the mutex is not held during the SetPixel calls and the list may be
    // destroyed meanwhile.
    list = it->second;
  }
  // Only whole images count: with a bitmap 66 wide and images of 33, index 1 ends at 66 and
  // passes, index 2 would end at 99.
  if (index < 0 || (index + 1) * list.imageWidth > list.width) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  bool transparent = (style & ILD_TRANSPARENT) && list.masked;
  for (int row = 0; row < list.height; ++row) {
    for (int col = 0; col < list.imageWidth; ++col) {
      std::uint32_t p = list.pixels[static_cast<std::size_t>(row * list.width + index * list.imageWidth + col)];
      if (transparent && p == list.maskRgb) continue;
      SetPixel(dc, x + col, y + row, ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF));
    }
  }
  return true;
}

int ImageList_GetImageCount(ImageListHandle handle) {
  std::lock_guard lock(TheLists().mutex);
  auto it = TheLists().byHandle.find(handle.value);
  // Loading refuses widths below 1, so the division is never by zero; columns left over at the
  // right are not counted.
  return it == TheLists().byHandle.end() ? 0 : it->second.width / it->second.imageWidth;
}

bool ImageList_Destroy(ImageListHandle handle) {
  std::lock_guard lock(TheLists().mutex);
  return TheLists().byHandle.erase(handle.value) > 0;
}

}  // namespace ce
