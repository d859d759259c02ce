/*
 * Answers the screen's size and resolution and writes the composed picture as a PNG file. A size
 * comes from the value set for this run if there is one, then from the attached device, then from
 * a fixed default; the resolution has no such override. SaveScreenshot pairs the size with the
 * pixels of ComposeScreen and passes them to WritePng. The settings are atomics, so they can be
 * read from any thread without a lock.
 */
#include "platform/ui/screen.h"

#include <png.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/kernel/device_image.h"

namespace ce::host {
namespace {

// 0 means "the device's own size".
std::atomic<int> gWidth{0};
std::atomic<int> gHeight{0};

std::atomic<bool> gInteractive{false};

}  // namespace

bool InteractiveDisplay() { return gInteractive; }
void SetInteractiveDisplay(bool interactive) { gInteractive = interactive; }

int ScreenWidth() {
  if (int w = gWidth) return w;
  return IsDeviceAttached() ? CurrentConfig().screenWidth : 240;
}

int ScreenHeight() {
  // Width and height fall back separately: a zero in one does not disturb the other.
  if (int h = gHeight) return h;
  return IsDeviceAttached() ? CurrentConfig().screenHeight : 320;
}

int ScreenDpi() { return IsDeviceAttached() ? CurrentConfig().dpi : 96; }

void SetScreenSize(int width, int height) {
  gWidth = width;
  gHeight = height;
}

void ResetScreenSize() { SetScreenSize(0, 0); }

namespace {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// libpng reports errors by longjmp; nothing here lives across it but the image and file.
bool WritePng(std::FILE* out, const Image& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // The one exit for failures: a null info covers either create call failing, and a libpng error
  // raised later jumps back here with a nonzero setjmp result.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t p = image.pixels[static_cast<std::size_t>(y * image.width + x)];
      // Pixels are 0x00RRGGBB and PNG wants the bytes red, green, blue, so 0x78AAEB becomes 78,
      // AA, EB; the casts drop the higher bits.
      row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>(p >> 16);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>(p >> 8);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool SaveScreenshot(const std::filesystem::path& file, std::string* error) {
  // Braced initialisers run left to right, so the size is read before the picture is composed.
  // WritePng indexes the pixels by this width and height, so they must match.
  Image image{ScreenWidth(), ScreenHeight(), ComposeScreen()};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"), std::fclose);
  if (!out || !WritePng(out.get(), image)) {
    if (error) *error = "cannot write the screenshot " + file.string();
    return false;
  }
  return true;
}

}  // namespace ce::host
