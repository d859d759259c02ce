/*
 * Turns binary resource images into modules and answers lookups by type and name in them.
 * ParseResFile splits an image into entries whose data are spans into the original bytes, so
 * nothing is copied and the bytes must stay alive as long as the module is used. Modules sit in
 * one table behind a mutex, keyed by handle number. FindResource is the common way in: bitmaps,
 * strings and menus first get their bytes from it and then decode them. Failures are reported
 * through SetLastError along with an empty result.
 */
#include "platform/ui/resources_host.h"

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/last_error.h"

namespace ce {
namespace host {
namespace {

struct Module {
  // The entries' spans point into this buffer, so it must not be changed once they have been
  // parsed.
  std::vector<std::uint8_t> owned;  // empty when the bytes belong to the program image
  std::vector<ResourceEntry> entries;
};

struct Modules {
  std::mutex mutex;
  std::map<std::uint32_t, std::shared_ptr<Module>> byHandle;
  std::uint32_t next = 2;  // 1 is the program's own module
};

// Built on first use, so that start-up code in another source file can register resources before
// main runs.
Modules& TheModules() {
  static Modules modules;
  return modules;
}

constexpr std::uint32_t kProgramModule = 1;

// Little-endian and unchecked: callers make sure that at + 2 bytes, or at + 4 for U32, are inside
// the span.
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return U16(b, at) | (std::uint32_t{U16(b, at + 2)} << 16);
}

// A name-or-ordinal inside [at, end); false when it runs past end.
bool ReadId(std::span<const std::uint8_t> b, std::size_t& at, std::size_t end, NameOrOrdinal* id) {
  if (at + 2 > end) return false;
  // A first word of 0xFFFF marks an ordinal in the next word: FFFF 0005 reads as ordinal 5 and
  // moves at on by 4. Any other first word is already the first character of a zero-terminated
  // text.
  if (U16(b, at) == 0xFFFF) {
    if (at + 4 > end) return false;
    *id = NameOrOrdinal{true, U16(b, at + 2), u""};
    at += 4;
    return true;
  }
  id->isOrdinal = false;
  id->name.clear();
  for (;;) {
    if (at + 2 > end) return false;
    std::uint16_t c = U16(b, at);
    at += 2;
    if (c == 0) return true;
    id->name.push_back(static_cast<char16_t>(c));
  }
}

// An ordinal never matches a text, even one spelling the same number.
bool SameId(const NameOrOrdinal& a, const NameOrOrdinal& b) {
  if (a.isOrdinal != b.isOrdinal) return false;
  return a.isOrdinal ? a.ordinal == b.ordinal : CompareNoCase(a.name, b.name) == 0;
}

// Returns a shared owner, so a module freed by another thread meanwhile lives until the caller
// lets go of it.
std::shared_ptr<Module> FindModule(ModuleHandle module) {
  std::lock_guard lock(TheModules().mutex);
  auto it = TheModules().byHandle.find(module.value);
  return it == TheModules().byHandle.end() ? nullptr : it->second;
}

// Handle 0 asks for the next free number; a given handle replaces the module already stored under
// it.
ModuleHandle AddModule(std::shared_ptr<Module> m, std::uint32_t handle = 0) {
  std::lock_guard lock(TheModules().mutex);
  if (!handle) handle = TheModules().next++;
  TheModules().byHandle[handle] = std::move(m);
  return ModuleHandle{handle};
}

// Reads one menu level into items; false when the bytes end inside it.
bool ReadMenuLevel(std::span<const std::uint8_t> b, std::size_t& at, std::vector<MenuItem>& items) {
  for (;;) {
    if (at + 2 > b.size()) return false;
    MenuItem item;
    item.flags = U16(b, at);
    at += 2;
    // A pop-up (0x10) has no command id; its text is followed directly by its own level of items.
    bool popup = item.flags & 0x10;
    if (!popup) {
      if (at + 2 > b.size()) return false;
      item.id = U16(b, at);
      at += 2;
    }
    for (;;) {
      if (at + 2 > b.size()) return false;
      std::uint16_t c = U16(b, at);
      at += 2;
      if (c == 0) break;
      item.text.push_back(static_cast<char16_t>(c));
    }
    // The nested level must be read before the end flag is acted on: an item with 0x90 is both a
    // pop-up and the last of its level, and its children still come first.
    if (popup && !ReadMenuLevel(b, at, item.popup)) return false;
    bool last = item.flags & 0x80;
    // Both structure flags are dropped, since the nesting of the vectors now carries that
    // information.
    item.flags = static_cast<std::uint16_t>(item.flags & ~0x90);
    items.push_back(std::move(item));
    if (last) return true;
  }
}

// A device-independent bitmap (info header, palette, bottom-up rows) as 0x00RRGGBB pixels.
GdiObject BitmapFromDib(std::span<const std::uint8_t> b) {
  if (b.size() < 40 || U32(b, 0) < 40) return {};
  std::uint32_t headerSize = U32(b, 0);
  auto width = static_cast<std::int32_t>(U32(b, 4));
  auto height = static_cast<std::int32_t>(U32(b, 8));
  std::uint16_t bits = U16(b, 14);
  std::uint32_t compression = U32(b, 16);
  std::uint32_t used = U32(b, 32);
  bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || (compression != 0 && compression != 3)) return {};
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return {};
  // With no count in the header a palette has its full size, such as 256 colours for 8 bits; above
  // 8 bits none is read.
  std::size_t paletteCount = bits <= 8 ? (used ? used : (1u << bits)) : 0;
  // Compression 3 puts three 4-byte colour masks before the pixels; they are skipped, not applied.
  std::size_t palette = headerSize + (compression == 3 ? 12 : 0);
  std::size_t pixelsAt = palette + paletteCount * 4;
  // Rows are padded to 4 bytes: 10 pixels of 1 bit take (10 + 31) / 32 * 4 = 4 bytes, 3 pixels of
  // 24 bits take 12.
  std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  if (pixelsAt + stride * static_cast<std::size_t>(height) > b.size()) return {};
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  auto colour = [&](std::size_t i) -> std::uint32_t {
    // A pixel may hold an index beyond a short palette; it becomes black.
    if (i >= paletteCount) return 0;
    std::size_t p = palette + i * 4;
    return (std::uint32_t{b[p + 2]} << 16) | (std::uint32_t{b[p + 1]} << 8) | b[p];
  };
  for (std::int32_t y = 0; y < height; ++y) {
    // The output always starts with the top row, so bottom-up images are read from their last
    // stored row.
    std::size_t row = pixelsAt + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
    for (std::int32_t x = 0; x < width; ++x) {
      auto ux = static_cast<std::size_t>(x);
      std::uint32_t p = 0;
      switch (bits) {
        // The leftmost pixel is in the highest bit: pixel 10 is bit 5 of byte 1.
        case 1: p = colour((b[row + ux / 8] >> (7 - ux % 8)) & 1); break;
        case 4: p = colour((b[row + ux / 2] >> (ux % 2 ? 0 : 4)) & 0xF); break;
        case 8: p = colour(b[row + ux]); break;
        case 24: p = (std::uint32_t{b[row + ux * 3 + 2]} << 16) | (std::uint32_t{b[row + ux * 3 + 1]} << 8) | b[row + ux * 3]; break;
        case 32: p = U32(b, row + ux * 4) & 0xFFFFFF; break;
      }
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + ux] = p;
    }
  }
  return CreateBitmapFromPixels(width, height, out);
}

}  // namespace

std::optional<std::vector<ResourceEntry>> ParseResFile(std::span<const std::uint8_t> b) {
  std::vector<ResourceEntry> entries;
  std::size_t at = 0;
  while (at < b.size()) {
    if (at + 8 > b.size()) return std::nullopt;
    std::uint32_t dataSize = U32(b, at);
    std::uint32_t headerSize = U32(b, at + 4);
    std::size_t headerEnd = at + headerSize;
    // The data size is compared with what is left after the header, which avoids a sum that could
    // wrap.
    if (headerSize < 16 || headerEnd > b.size() || dataSize > b.size() - headerEnd) return std::nullopt;
    ResourceEntry e;
    std::size_t p = at + 8;
    if (!ReadId(b, p, headerEnd, &e.type) || !ReadId(b, p, headerEnd, &e.name)) return std::nullopt;
    // The fixed fields start on a 4-byte boundary after the two names, whose length varies.
    p = (p + 3) & ~std::size_t{3};
    if (p + 16 > headerEnd) return std::nullopt;
    e.language = U16(b, p + 6);
    e.data = b.subspan(headerEnd, dataSize);
    // The first entry of a .res file is an empty marker.
    if (!(dataSize == 0 && e.type.isOrdinal && e.type.ordinal == 0)) entries.push_back(e);
    // Entries are aligned too: one ending at 37 is followed by the next at 40. Missing padding
    // after the last entry just ends the loop.
    at = (headerEnd + dataSize + 3) & ~std::size_t{3};
  }
  return entries;
}

// Compares addresses, not contents, so data must be the start of the span FindResource gave. A
// dialog named by ordinal yields an empty text.
std::u16string DialogResourceName(const std::uint8_t* data) {
  std::lock_guard lock(TheModules().mutex);
  for (auto& [_, m] : TheModules().byHandle)
    for (const ResourceEntry& e : m->entries)
      if (e.type.isOrdinal && e.type.ordinal == RT_DIALOG && e.data.data() == data && !e.name.isOrdinal) return e.name.name;
  return {};
}

void RegisterProgramResources(std::span<const std::uint8_t> resFile) {
  auto m = std::make_shared<Module>();
  // An image that does not parse still leaves a module registered, with no entries.
  if (auto entries = ParseResFile(resFile)) m->entries = std::move(*entries);
  AddModule(std::move(m), kProgramModule);
}

ModuleHandle LoadLibraryFromHost(const std::filesystem::path& hostFile) {
  std::ifstream in(hostFile, std::ios::binary);
  // Opening a directory as a stream can succeed, hence the separate check.
  if (!in || std::filesystem::is_directory(hostFile)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ModuleFromBytes(std::move(bytes));
}

ModuleHandle ModuleFromBytes(std::vector<std::uint8_t> resFile) {
  auto m = std::make_shared<Module>();
  // The bytes move to their final place before parsing, because the entries will point into them.
  m->owned = std::move(resFile);
  auto entries = ParseResFile(m->owned);
  if (!entries) {
    SetLastError(ERROR_BAD_FORMAT);
    return {};
  }
  m->entries = std::move(*entries);
  return AddModule(std::move(m));
}

}  // namespace host

ModuleHandle GetProgramModule() {
  return host::FindModule(ModuleHandle{host::kProgramModule}) ? ModuleHandle{host::kProgramModule} : ModuleHandle{};
}

ModuleHandle LoadLibrary(std::u16string_view devicePath) {
  auto resolved = host::ResolveDevicePath(devicePath);
  if (!resolved) return {};
  if (!resolved->exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
  }
  return host::LoadLibraryFromHost(resolved->hostPath);
}

// The program's own module is never removed, yet the call succeeds. For a library, spans obtained
// from FindResource must no longer be used afterwards.
bool FreeLibrary(ModuleHandle module) {
  if (module.value == host::kProgramModule) return true;
  std::lock_guard lock(host::TheModules().mutex);
  return host::TheModules().byHandle.erase(module.value) > 0;
}

std::optional<std::span<const std::uint8_t>> FindResource(ModuleHandle module, std::uint16_t type,
                                                          const NameOrOrdinal& name) {
  auto m = host::FindModule(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  bool typeSeen = false;
  for (const host::ResourceEntry& e : m->entries) {
    if (!e.type.isOrdinal || e.type.ordinal != type) continue;
    // Remembered to tell a missing name from a missing type in the error. Language is ignored: the
    // first entry that matches wins.
    typeSeen = true;
    if (host::SameId(e.name, name)) return e.data;
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return std::nullopt;
}

GdiObject LoadBitmap(ModuleHandle module, const NameOrOrdinal& name) {
  auto bytes = FindResource(module, RT_BITMAP, name);
  if (!bytes) return {};
  GdiObject bitmap = host::BitmapFromDib(*bytes);
  if (!bitmap) SetLastError(ERROR_BAD_FORMAT);
  return bitmap;
}

std::u16string LoadString(ModuleHandle module, std::uint16_t id) {
  // Strings are stored in blocks of 16, numbered from 1: id 35 is in block (35 >> 4) + 1 = 3, at
  // slot 35 & 15 = 3.
  auto block = FindResource(module, RT_STRING, ResourceOrdinal(static_cast<std::uint16_t>((id >> 4) + 1)));
  if (!block) return {};
  std::size_t at = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (at + 2 > block->size()) break;
    // Each slot is a length in characters followed by the text without a terminator, so earlier
    // slots must be walked to reach a later one.
    std::size_t length = host::U16(*block, at);
    at += 2;
    if (at + length * 2 > block->size()) break;
    if (i == (id & 15u)) {
      std::u16string s;
      for (std::size_t k = 0; k < length; ++k) s.push_back(static_cast<char16_t>(host::U16(*block, at + k * 2)));
      // An unused slot has length 0, so an empty string is reported as missing.
      if (!s.empty()) return s;
      break;
    }
    at += length * 2;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return {};
}

std::optional<std::vector<MenuItem>> LoadMenuItems(ModuleHandle module, const NameOrOrdinal& name) {
  auto bytes = FindResource(module, RT_MENU, name);
  if (!bytes) return std::nullopt;
  if (bytes->size() < 4) {
    SetLastError(ERROR_BAD_FORMAT);
    return std::nullopt;
  }
  // The second header word gives the number of extra header bytes before the first item. An offset
  // past the end is rejected by ReadMenuLevel's first check.
  std::size_t at = 4 + host::U16(*bytes, 2);
  std::vector<MenuItem> items;
  if (!host::ReadMenuLevel(*bytes, at, items)) {
    SetLastError(ERROR_BAD_FORMAT);
    return std::nullopt;
  }
  return items;
}

}  // namespace ce
