/*
 * Draws GDI calls in software into 32-bit surfaces and composes these into the picture of the
 * screen. Contexts and objects are numbers looked up in the tables of G(), whose mutex guards
 * them. A drawing call holds that mutex while TargetOf turns its context into a surface, an origin
 * and a clip, and then paints through Fill, Plot, Line or DrawGlyphs. A child window draws into
 * the surface of its top-level window, and ComposeScreen lays these surfaces over the desktop.
 * Drawing takes the window lock while it holds the drawing mutex, so code that needs both must
 * keep that order.
 */
#include "platform/ui/gdi_host.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <variant>

#include "platform/kernel/last_error.h"
#include "platform/ui/font_engine.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell_host.h"
#include "platform/ui/window_internal.h"

namespace ce {
namespace host {

struct Surface {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
  // The same size keeps the picture; another size discards it and starts white, so the owner has
  // to paint again.
  void Resize(int w, int h) {
    if (w == width && h == height) return;
    width = std::max(w, 0);
    height = std::max(h, 0);
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFFFFFF);
  }
};

namespace {

// Colours are kept in COLORREF order, red in the low byte, and go through ToRgb when they are
// drawn. A null brush leaves the pixels under it alone.
struct Brush {
  COLORREF colour = 0;
  bool null = false;
};
struct Pen {
  int style = PS_SOLID;
  int width = 1;
  COLORREF colour = 0;
};
struct Font {
  LogFont description;
  // Must not be null: FontOf and FontBaseUnits dereference it without a check.
  std::shared_ptr<const ResolvedFont> resolved;
};
struct Bitmap {
  std::shared_ptr<Surface> surface;
};
struct Object {
  std::variant<Brush, Pen, Font, Bitmap> value;
  // Stock objects survive DeleteObject and are left out of LiveGdiObjects.
  bool stock = false;
};

enum class DcKind { Window, Screen, Memory };

// Holds handles, not pointers, so that an object deleted while selected is noticed at its next use
// instead of leaving a dangling pointer.
struct Dc {
  DcKind kind = DcKind::Screen;
  WindowHandle window;
  // The bitmap handle stays empty for window and screen contexts, which draw into surfaces of
  // their own.
  GdiObject pen, brush, font, bitmap;
  COLORREF textColour = 0;
  COLORREF bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
  Point position;
};

// Where a context draws: a surface, the offset of its logical origin and the clip, in surface pixels.
struct Target {
  // Borrowed from a bitmap, a window or the desktop; use it only while the drawing mutex is held.
  Surface* surface = nullptr;
  Point origin;
  Rect clip;
};

struct Gdi {
  // Recursive, so a thread that holds it can call another function here that takes it again.
  std::recursive_mutex mutex;
  // Adding an element does not move the others, so a pointer from ObjectAs survives AddObject;
  // erasing that object ends it.
  std::unordered_map<std::uint32_t, Object> objects;
  // Handles count up and are not handed out again after deletion, so a stale one is not mistaken
  // for a newer object.
  std::uint32_t nextObject = 0x100;
  std::unordered_map<std::uint32_t, Dc> dcs;
  std::uint32_t nextDc = 1;
  // Keyed by top-level window, and filled when something is first drawn in it or in one of its
  // children.
  std::unordered_map<std::uint32_t, std::shared_ptr<Surface>> windowSurfaces;
  Surface desktop;
  std::map<int, GdiObject> stock;
  std::map<int, GdiObject> sysBrushes;
  GdiObject emptyBitmap;
};

Gdi& G() {
  static Gdi gdi;
  return gdi;
}

// Swaps red and blue and drops the top byte: RGB(0, 90, 190) is 0xBE5A00 and becomes 0x005ABE.
// FromRgb is the same swap back.
std::uint32_t ToRgb(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
COLORREF FromRgb(std::uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }

// Rectangles that do not meet give an empty one, not a negative size: 0 to 10 with 20 to 30 gives
// left 20 and right 20, so loops over it do not run.
Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

GdiObject AddObject(Object o) {
  Gdi& g = G();
  GdiObject h{g.nextObject++};
  g.objects.emplace(h.value, std::move(o));
  return h;
}

// Null when the handle is unknown or names another kind of object, so callers need no separate
// type check. The mutex must be held.
template <class T>
T* ObjectAs(GdiObject h) {
  auto it = G().objects.find(h.value);
  return it == G().objects.end() ? nullptr : std::get_if<T>(&it->second.value);
}

// Creates an object on its first request and returns the same handle from then on. An unknown
// index gives an empty handle and leaves nothing in the cache.
GdiObject Stock(int index) {
  Gdi& g = G();
  if (auto it = g.stock.find(index); it != g.stock.end()) return it->second;
  Object o{Brush{}, true};
  switch (index) {
    case WHITE_BRUSH: o.value = Brush{RGB(255, 255, 255)}; break;
    case LTGRAY_BRUSH: o.value = Brush{RGB(192, 192, 192)}; break;
    case GRAY_BRUSH: o.value = Brush{RGB(128, 128, 128)}; break;
    case BLACK_BRUSH: o.value = Brush{RGB(0, 0, 0)}; break;
    case NULL_BRUSH: o.value = Brush{0, true}; break;
    case WHITE_PEN: o.value = Pen{PS_SOLID, 1, RGB(255, 255, 255)}; break;
    case BLACK_PEN: o.value = Pen{PS_SOLID, 1, RGB(0, 0, 0)}; break;
    case NULL_PEN: o.value = Pen{PS_NULL, 1, 0}; break;
    case SYSTEM_FONT: {
      LogFont d{-12, 0, FW_BOLD, false, u"Tahoma"};
      o.value = Font{d, ResolveFont(d)};
      break;
    }
    default: return {};
  }
  return g.stock[index] = AddObject(std::move(o));
}

// One 1x1 bitmap shared by new memory contexts, so that they have a valid target before a bitmap
// is selected. Marked as stock because SelectObject hands it back to the program, which may try to
// delete it.
GdiObject EmptyBitmap() {
  Gdi& g = G();
  if (!g.emptyBitmap) {
    auto s = std::make_shared<Surface>();
    s->Resize(1, 1);
    g.emptyBitmap = AddObject(Object{Bitmap{s}, true});
  }
  return g.emptyBitmap;
}

Dc* FindDc(DeviceContext dc) {
  auto it = G().dcs.find(dc.value);
  return it == G().dcs.end() ? nullptr : &it->second;
}

DeviceContext AddDc(DcKind kind, WindowHandle window) {
  Dc dc;
  dc.kind = kind;
  dc.window = window;
  Gdi& g = G();
  dc.pen = Stock(BLACK_PEN);
  dc.brush = Stock(WHITE_BRUSH);
  dc.font = Stock(SYSTEM_FONT);
  if (dc.kind == DcKind::Memory) dc.bitmap = EmptyBitmap();
  DeviceContext h{g.nextDc++};
  g.dcs.emplace(h.value, dc);
  return h;
}

WindowHandle TopLevelOf(WindowHandle w) {
  // Held for the whole climb, so that the parent chain cannot change between two steps.
  std::lock_guard lock(WindowLock());
  for (;;) {
    WindowRecord* r = FindRecord(w);
    if (!r) return {};
    if (!r->parent) return w;
    w = r->parent;
  }
}

// Works the target out anew for each call, so a moved or resized window or a different selected
// bitmap takes effect at the next drawing.
bool ResolveTarget(const Dc& dc, Target* t) {
  Gdi& g = G();
  switch (dc.kind) {
    case DcKind::Memory: {
      Bitmap* b = ObjectAs<Bitmap>(dc.bitmap);
      // This is where a bitmap deleted while still selected shows up; the drawing call then fails.
      if (!b) return false;
      *t = Target{b->surface.get(), {0, 0}, Rect{0, 0, b->surface->width, b->surface->height}};
      return true;
    }
    case DcKind::Screen:
      // After the screen's size has changed, this also clears the desktop to white.
      g.desktop.Resize(ScreenWidth(), ScreenHeight());
      *t = Target{&g.desktop, {0, 0}, Rect{0, 0, g.desktop.width, g.desktop.height}};
      return true;
    case DcKind::Window: {
      // The origin is the window's offset in its top-level window: with the top at (10, 20) and a
      // child at (30, 50), the child's (0, 0) is surface pixel (20, 30).
      WindowHandle top = TopLevelOf(dc.window);
      Rect topRect, rect;
      if (!top || !GetWindowRect(top, &topRect) || !GetWindowRect(dc.window, &rect)) return false;
      auto& surface = g.windowSurfaces[top.value];
      if (!surface) surface = std::make_shared<Surface>();
      surface->Resize(topRect.Width(), topRect.Height());
      Rect clip{0, 0, surface->width, surface->height};
      // Narrows the clip by the window and each ancestor below the top-level one, whose bounds it
      // starts from. A child reaching to 120 in a parent that ends at 100 is cut at 100.
      for (WindowHandle w = dc.window; w && w != top; w = GetParent(w)) {
        Rect r;
        GetWindowRect(w, &r);
        clip = Intersect(clip, Rect{r.left - topRect.left, r.top - topRect.top, r.right - topRect.left,
                                    r.bottom - topRect.top});
      }
      *t = Target{surface.get(), {rect.left - topRect.left, rect.top - topRect.top}, clip};
      return true;
    }
  }
  return false;
}

// On success both outputs are set and *dc is not null. On failure the last error is already set,
// so callers just return.
bool TargetOf(DeviceContext h, Dc** dc, Target* t) {
  *dc = FindDc(h);
  if (!*dc || !ResolveTarget(**dc, t)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

// Takes logical coordinates and adds the origin itself; right and bottom are exclusive.
void Fill(const Target& t, Rect r, std::uint32_t rgb) {
  r = Intersect(Rect{r.left + t.origin.x, r.top + t.origin.y, r.right + t.origin.x, r.bottom + t.origin.y}, t.clip);
  // Keeps the writes below inside the pixel buffer whatever the clip says.
  r = Intersect(r, Rect{0, 0, t.surface->width, t.surface->height});
  for (int y = r.top; y < r.bottom; ++y)
    std::fill_n(t.surface->pixels.begin() + y * t.surface->width + r.left, r.Width(), rgb);
}

void Plot(const Target& t, int x, int y, std::uint32_t rgb) {
  x += t.origin.x;
  y += t.origin.y;
  if (!t.clip.Contains({x, y}) || x < 0 || y < 0 || x >= t.surface->width || y >= t.surface->height) return;
  t.surface->pixels[static_cast<std::size_t>(y * t.surface->width + x)] = rgb;
}

// A line without its last point, as the device draws it; wide pens stamp squares.
void Line(const Target& t, const Pen& pen, Point a, Point b) {
  if (pen.style == PS_NULL) return;
  std::uint32_t rgb = ToRgb(pen.colour);
  int w = std::max(pen.width, 1);
  // Bresenham's method with dy kept negative. From (0, 0) to (3, 1) it starts with err 2 and draws
  // (0, 0), (1, 0) and (2, 1), then stops on the end point without drawing it.
  int dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
  int dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  int x = a.x, y = a.y;
  // Equal end points draw nothing, not even a dot.
  while (x != b.x || y != b.y) {
    if (w == 1) {
      Plot(t, x, y, rgb);
    } else {
      // A square of exactly w pixels: width 3 at x = 10 covers 9, 10 and 11.
      Fill(t, Rect{x - w / 2, y - w / 2, x - w / 2 + w, y - w / 2 + w}, rgb);
    }
    // Both tests use the error from before the step, so a single step can move in x and y and go
    // diagonally.
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

// Falls back to the system font when the selected font has been deleted, so text calls go on
// working.
const ResolvedFont& FontOf(const Dc& dc) {
  if (Font* f = ObjectAs<Font>(dc.font)) return *f->resolved;
  return *ObjectAs<Font>(Stock(SYSTEM_FONT))->resolved;
}

// Splits text into lines that fit width, breaking at spaces (or anywhere in a word too long).
std::vector<std::u16string> WrapLines(const ResolvedFont& font, std::u16string_view text, int width) {
  std::vector<std::u16string> lines;
  std::u16string line;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u'\r') {
      ++i;
      continue;
    }
    if (text[i] == u'\n') {
      lines.push_back(line);
      line.clear();
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != u' ' && text[end] != u'\n') ++end;
    std::u16string word(text.substr(i, end - i));
    // Fills lines greedily: a word joins the current line as long as the joined text still fits.
    std::u16string candidate = line.empty() ? word : line + u" " + word;
    if (!line.empty() && TextWidth(font, candidate) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
    i = end;
    // Skips just the one space that separated the words. A second space yields an empty word,
    // which is joined with a space of its own, so "a  b" keeps both.
    if (i < text.size() && text[i] == u' ') ++i;
  }
  // Empty text still gives one empty line and so one line of height; a line break at the very end
  // adds no further line.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

bool BitmapPixels(GdiObject bitmap, int* width, int* height, std::vector<std::uint32_t>* pixels) {
  std::lock_guard lock(G().mutex);
  Bitmap* b = ObjectAs<Bitmap>(bitmap);
  if (!b) return false;
  *width = b->surface->width;
  *height = b->surface->height;
  *pixels = b->surface->pixels;
  return true;
}

// x is the average letter width and y the cell height. A handle that is not a font is measured as
// the system font.
Point FontBaseUnits(GdiObject font) {
  std::lock_guard lock(G().mutex);
  Font* f = ObjectAs<Font>(font);
  if (!f) f = ObjectAs<Font>(Stock(SYSTEM_FONT));
  FontMetrics m = MetricsOf(*f->resolved);
  return Point{m.averageWidth, m.height};
}

// Counts contexts as well as objects, so the number returns to its earlier value once a program
// has released what it created.
int LiveGdiObjects() {
  std::lock_guard lock(G().mutex);
  int n = static_cast<int>(G().dcs.size());
  for (auto& [_, o] : G().objects) n += o.stock ? 0 : 1;
  return n;
}

std::vector<std::uint32_t> ComposeScreen() {
  Gdi& g = G();
  std::lock_guard lock(g.mutex);
  int w = ScreenWidth(), h = ScreenHeight();
  g.desktop.Resize(w, h);
  // Works on a copy, so windows and shell are not painted into the desktop's own pixels. Windows
  // listed later cover earlier ones, and the shell goes over them.
  std::vector<std::uint32_t> out = g.desktop.pixels;
  for (WindowHandle top : TopLevelWindows()) {
    if (!IsWindowVisible(top)) continue;
    auto it = g.windowSurfaces.find(top.value);
    // A window in which nothing has been drawn yet has no surface and leaves the desktop visible.
    if (it == g.windowSurfaces.end()) continue;
    Rect r;
    GetWindowRect(top, &r);
    const Surface& s = *it->second;
    // A surface gets its window's new size at the next drawing, so until then the two can differ
    // and the smaller one counts.
    for (int y = 0; y < std::min(s.height, r.Height()); ++y) {
      int sy = r.top + y;
      if (sy < 0 || sy >= h) continue;
      for (int x = 0; x < std::min(s.width, r.Width()); ++x) {
        int sx = r.left + x;
        if (sx < 0 || sx >= w) continue;
        out[static_cast<std::size_t>(sy * w + sx)] = s.pixels[static_cast<std::size_t>(y * s.width + x)];
      }
    }
  }
  DrawShell(out, w, h);
  return out;
}

void DropWindowSurface(WindowHandle window) {
  std::lock_guard lock(G().mutex);
  G().windowSurfaces.erase(window.value);
}

}  // namespace host

using host::G;

DeviceContext GetDC(WindowHandle window) {
  std::lock_guard lock(G().mutex);
  // An empty handle is allowed and means the whole screen; a handle of a window that is gone is an
  // error.
  if (window && !IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return {};
  }
  return host::AddDc(window ? host::DcKind::Window : host::DcKind::Screen, window);
}

// GetDC makes a new context per call, so releasing one deletes it; without that it stays in the
// table.
bool ReleaseDC(WindowHandle, DeviceContext dc) { return DeleteDC(dc); }

// The given context does not matter, since surfaces share one 32-bit format.
DeviceContext CreateCompatibleDC(DeviceContext) {
  std::lock_guard lock(G().mutex);
  return host::AddDc(host::DcKind::Memory, {});
}

bool DeleteDC(DeviceContext dc) {
  std::lock_guard lock(G().mutex);
  // Objects selected into the context are not deleted with it.
  return G().dcs.erase(dc.value) > 0;
}

DeviceContext BeginPaint(WindowHandle window, PaintStruct* paint) {
  bool erase = false;
  {
    // The window lock ends with this block, before GetDC takes the drawing mutex. Nesting them
    // this way round could deadlock with a thread that is drawing.
    std::lock_guard lock(host::WindowLock());
    host::WindowRecord* r = host::FindRecord(window);
    if (!r) return {};
    erase = r->needsErase;
    // The flags are cleared before the painting, so a request that arrives while the window paints
    // is kept for the next round.
    r->needsErase = false;
    r->needsPaint = false;
  }
  DeviceContext dc = GetDC(window);
  Rect client;
  GetClientRect(window, &client);
  *paint = PaintStruct{dc, erase, client};
  // The context must exist first, as its handle travels with the message. A non-zero answer means
  // the window erased its background itself; after 0, paint->erase stays true and leaves that to
  // the caller.
  if (erase) paint->erase = SendMessage(window, WM_ERASEBKGND, dc.value, 0) == 0;
  return dc;
}

bool EndPaint(WindowHandle window, const PaintStruct* paint) { return ReleaseDC(window, paint->dc); }

GdiObject GetStockObject(int index) {
  std::lock_guard lock(G().mutex);
  return host::Stock(index);
}

GdiObject CreateSolidBrush(COLORREF colour) {
  std::lock_guard lock(G().mutex);
  return host::AddObject(host::Object{host::Brush{colour & 0xFFFFFF}});
}

GdiObject CreatePen(int style, int width, COLORREF colour) {
  std::lock_guard lock(G().mutex);
  return host::AddObject(host::Object{host::Pen{style, width, colour & 0xFFFFFF}});
}

GdiObject CreateFontIndirect(const LogFont& description) {
  // Resolved before the mutex is taken, so a slow font search does not hold up drawing on other
  // threads.
  auto resolved = host::ResolveFont(description);
  std::lock_guard lock(G().mutex);
  return host::AddObject(host::Object{host::Font{description, resolved}});
}

GdiObject CreateCompatibleBitmap(DeviceContext, int width, int height) {
  if (width <= 0 || height <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  auto s = std::make_shared<host::Surface>();
  s->Resize(width, height);
  // Resize leaves the surface white, but a new bitmap starts black.
  std::fill(s->pixels.begin(), s->pixels.end(), 0);
  std::lock_guard lock(G().mutex);
  return host::AddObject(host::Object{host::Bitmap{s}});
}

GdiObject CreateBitmapFromPixels(int width, int height, std::span<const std::uint32_t> pixels) {
  // The pixels are taken as 0x00RRGGBB, row by row from the top, and their number must match the
  // size exactly.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  auto s = std::make_shared<host::Surface>();
  s->width = width;
  s->height = height;
  s->pixels.assign(pixels.begin(), pixels.end());
  std::lock_guard lock(G().mutex);
  return host::AddObject(host::Object{host::Bitmap{s}});
}

// Returns the number of bytes written. A buffer that is missing or too small gives 0 without
// setting the last error; pens and brushes count as invalid handles.
int GetObject(GdiObject object, int size, void* out) {
  std::lock_guard lock(G().mutex);
  if (host::Font* f = host::ObjectAs<host::Font>(object)) {
    if (size < static_cast<int>(sizeof(LogFont)) || !out) return 0;
    *static_cast<LogFont*>(out) = f->description;
    return static_cast<int>(sizeof(LogFont));
  }
  if (host::Bitmap* b = host::ObjectAs<host::Bitmap>(object)) {
    if (size < static_cast<int>(sizeof(BitmapInfo)) || !out) return 0;
    // Reports 4 bytes per pixel, so a bitmap 10 pixels wide has rows of 40 bytes.
    BitmapInfo info{0, b->surface->width, b->surface->height, b->surface->width * 4, 1, 32, 0};
    std::memcpy(out, &info, sizeof info);
    return static_cast<int>(sizeof info);
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

// The object's type decides which slot it goes into. The previous handle is returned so that the
// caller can select it again afterwards.
GdiObject SelectObject(DeviceContext dc, GdiObject object) {
  std::lock_guard lock(G().mutex);
  host::Dc* d = host::FindDc(dc);
  auto it = G().objects.find(object.value);
  if (!d || it == G().objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return {};
  }
  GdiObject* slot = nullptr;
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, host::Brush>) slot = &d->brush;
        if constexpr (std::is_same_v<T, host::Pen>) slot = &d->pen;
        if constexpr (std::is_same_v<T, host::Font>) slot = &d->font;
        // Bitmaps fit memory contexts only; for the others slot stays null and the call fails
        // below.
        if constexpr (std::is_same_v<T, host::Bitmap>) slot = d->kind == host::DcKind::Memory ? &d->bitmap : nullptr;
      },
      it->second.value);
  if (!slot) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  GdiObject old = *slot;
  *slot = object;
  return old;
}

GdiObject GetCurrentObject(DeviceContext dc, int kind) {
  std::lock_guard lock(G().mutex);
  host::Dc* d = host::FindDc(dc);
  if (!d) return {};
  switch (kind) {
    case 1: return d->pen;
    case 2: return d->brush;
    case 6: return d->font;
    // Empty for window and screen contexts.
    case 7: return d->bitmap;
    default: return {};
  }
}

// Does not check whether a context still has the object selected. Such a context then draws
// without the pen or brush, uses the system font, or fails if it was its bitmap.
bool DeleteObject(GdiObject object) {
  std::lock_guard lock(G().mutex);
  auto it = G().objects.find(object.value);
  if (it == G().objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Reports success without deleting, because the handle is shared through the caches.
  if (it->second.stock) return true;
  G().objects.erase(it);
  return true;
}

bool FillRect(DeviceContext dc, const Rect& rect, GdiObject brush) {
  std::lock_guard lock(G().mutex);
  host::Dc* d;
  host::Target t;
  if (!host::TargetOf(dc, &d, &t)) return false;
  host::Brush* b = host::ObjectAs<host::Brush>(brush);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // A null brush succeeds without painting.
  if (!b->null) host::Fill(t, rect, host::ToRgb(b->colour));
  return true;
}

bool Rectangle(DeviceContext dc, int left, int top, int right, int bottom) {
  std::lock_guard lock(G().mutex);
  host::Dc* d;
  host::Target t;
  if (!host::TargetOf(dc, &d, &t)) return false;
  host::Brush* b = host::ObjectAs<host::Brush>(d->brush);
  // The fill leaves a one-pixel border for the outline: from 0 to 10 it covers 1 to 8, and the pen
  // runs along 0 and 9. With a null pen that border stays as it was.
  if (b && !b->null) host::Fill(t, Rect{left + 1, top + 1, right - 1, bottom - 1}, host::ToRgb(b->colour));
  if (host::Pen* p = host::ObjectAs<host::Pen>(d->pen)) {
    Point c[] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}, {left, top}};
    // Line omits its end point, but the next side starts there, so the closed path has no gap at
    // the corners.
    for (int i = 0; i < 4; ++i) host::Line(t, *p, c[i], c[i + 1]);
  }
  return true;
}

bool Ellipse(DeviceContext dc, int left, int top, int right, int bottom) {
  std::lock_guard lock(G().mutex);
  host::Dc* d;
  host::Target t;
  if (!host::TargetOf(dc, &d, &t) || right <= left || bottom <= top) return false;
  host::Brush* b = host::ObjectAs<host::Brush>(d->brush);
  host::Pen* p = host::ObjectAs<host::Pen>(d->pen);
  // 0 stands for no outline, whether the pen is missing or is a null pen.
  int penWidth = p && p->style != PS_NULL ? std::max(p->width, 1) : 0;
  // A pixel belongs to an ellipse when its centre lies inside it; the outline is
  // what lies inside the outer ellipse but not inside the one a pen width smaller.
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  auto inside = [&](int x, int y, double shrink) {
    double rx = (right - left) / 2.0 - shrink, ry = (bottom - top) / 2.0 - shrink;
    // A pen as thick as the radius leaves no inner ellipse, so the whole shape gets the pen's
    // colour.
    if (rx <= 0 || ry <= 0) return false;
    // Measures from the pixel's centre. In a 4x4 ellipse pixel (0, 0) gives 0.5625 + 0.5625 =
    // 1.125 and is outside, while (1, 0) gives 0.0625 + 0.5625 = 0.625 and is inside.
    double nx = (x + 0.5 - cx) / rx, ny = (y + 0.5 - cy) / ry;
    return nx * nx + ny * ny <= 1.0;
  };
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (!inside(x, y, 0)) continue;
      // With penWidth 0 this repeats the test just passed, so the branch is not entered and p is
      // not used when it may be null.
      if (!inside(x, y, penWidth)) {
        host::Plot(t, x, y, host::ToRgb(p->colour));
      } else if (b && !b->null) {
        host::Plot(t, x, y, host::ToRgb(b->colour));
      }
    }
  }
  return true;
}

bool Polyline(DeviceContext dc, std::span<const Point> points) {
  std::lock_guard lock(G().mutex);
  host::Dc* d;
  host::Target t;
  if (!host::TargetOf(dc, &d, &t) || points.size() < 2) return false;
  host::Pen* p = host::ObjectAs<host::Pen>(d->pen);
  if (!p) return false;
  // Joints are drawn as the start of the following segment; the very last point stays undrawn.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) host::Line(t, *p, points[i], points[i + 1]);
  return true;
}

bool MoveToEx(DeviceContext dc, int x, int y, Point* previous) {
  std::lock_guard lock(G().mutex);
  host::Dc* d = host::FindDc(dc);
  if (!d) return false;
  if (previous) *previous = d->position;
  d->position = Point{x, y};
  return true;
}

bool LineTo(DeviceContext dc, int x, int y) {
  Point from;
  {
    std::lock_guard lock(G().mutex);
    host::Dc* d = host::FindDc(dc);
    if (!d) return false;
    from = d->position;
    // The position moves even when the drawing below fails. As the end point is left out, a
    // following LineTo draws it as its start.
    d->position = Point{x, y};
  }
  Point line[] = {from, {x, y}};
  return Polyline(dc, line);
}

COLORREF SetPixel(DeviceContext dc, int x, int y, COLORREF colour) {
  std::lock_guard lock(G().mutex);
  host::Dc* d;
  host::Target t;
  if (!host::TargetOf(dc, &d, &t)) return 0xFFFFFFFF;
  host::Plot(t, x, y, host::ToRgb(colour));
  // Also returned when the point was clipped away. The failure value 0xFFFFFFFF cannot be a
  // colour, since colours have a zero top byte.
  return colour & 0xFFFFFF;
}

COLORREF GetPixel(DeviceContext dc, int x, int y) {
  std::lock_guard lock(G().mutex);
  host::Dc* d;
  host::Target t;
  if (!host::TargetOf(dc, &d, &t)) return 0xFFFFFFFF;
  x += t.origin.x;
  y += t.origin.y;
  if (!t.clip.Contains({x, y}) || x >= t.surface->width || y >= t.surface->height) return 0xFFFFFFFF;
  return host::FromRgb(t.surface->pixels[static_cast<std::size_t>(y * t.surface->width + x)]);
}

int SetBkMode(DeviceContext dc, int mode) {
  std::lock_guard lock(G().mutex);
  host::Dc* d = host::FindDc(dc);
  if (!d) return 0;
  // Returns the previous mode for a later restore; 0 means an unknown context.
  return std::exchange(d->bkMode, mode);
}

COLORREF SetTextColor(DeviceContext dc, COLORREF colour) {
  std::lock_guard lock(G().mutex);
  host::Dc* d = host::FindDc(dc);
  if (!d) return 0xFFFFFFFF;
  return std::exchange(d->textColour, colour & 0xFFFFFF);
}

COLORREF SetBkColor(DeviceContext dc, COLORREF colour) {
  std::lock_guard lock(G().mutex);
  host::Dc* d = host::FindDc(dc);
  if (!d) return 0xFFFFFFFF;
  return std::exchange(d->bkColour, colour & 0xFFFFFF);
}

int DrawText(DeviceContext dc, std::u16string_view text, Rect* rect, std::uint32_t format) {
  std::lock_guard lock(G().mutex);
  host::Dc* d;
  host::Target t;
  if (!rect || !host::TargetOf(dc, &d, &t)) return 0;
  const host::ResolvedFont& font = host::FontOf(*d);
  host::FontMetrics m = host::MetricsOf(font);
  std::vector<std::u16string> lines;
  if (format & DT_SINGLELINE) {
    std::u16string line;
    for (char16_t c : text)
      if (c != u'\r' && c != u'\n') line.push_back(c);
    lines.push_back(line);
  } else if (format & DT_WORDBREAK) {
    lines = host::WrapLines(font, text, rect->Width());
  } else {
    // A width this large does not wrap in practice, so only line breaks in the text split it.
    lines = host::WrapLines(font, text, 1 << 30);
  }
  int height = m.height * static_cast<int>(lines.size());
  // Measures without drawing: left and top stay, right and bottom are moved to fit the text. For
  // wrapped text the incoming width sets where lines break.
  if (format & DT_CALCRECT) {
    int width = 0;
    for (auto& l : lines) width = std::max(width, host::TextWidth(font, l));
    rect->right = rect->left + width;
    rect->bottom = rect->top + height;
    return height;
  }
  int y = rect->top;
  // A 13-pixel line in a height of 30 starts (30 - 13) / 2 = 8 pixels down.
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = rect->top + (rect->Height() - m.height) / 2;
  host::Target clipped = t;
  if (!(format & DT_NOCLIP)) {
    // The rectangle is logical but the clip is in surface pixels, so the origin is added before
    // they are intersected.
    clipped.clip = host::Intersect(t.clip, Rect{rect->left + t.origin.x, rect->top + t.origin.y,
                                                rect->right + t.origin.x, rect->bottom + t.origin.y});
  }
  for (const std::u16string& line : lines) {
    int w = host::TextWidth(font, line);
    int x = rect->left;
    // Text wider than the rectangle starts to its left: 60 pixels in 50 begin at -5. DT_RIGHT wins
    // when both flags are set.
    if (format & DT_CENTER) x = rect->left + (rect->Width() - w) / 2;
    if (format & DT_RIGHT) x = rect->right - w;
    // Covers just the cell of this line's text, not the full rectangle, and has to come before the
    // glyphs.
    if (d->bkMode == OPAQUE) host::Fill(clipped, Rect{x, y, x + w, y + m.height}, host::ToRgb(d->bkColour));
    // DrawGlyphs expects surface pixels, so the origin is added here, whereas Fill adds it itself.
    host::DrawGlyphs(font, line, x + t.origin.x, y + t.origin.y, host::ToRgb(d->textColour), t.surface->pixels.data(),
                     t.surface->width, t.surface->height, clipped.clip);
    y += m.height;
  }
  return height;
}

bool ExtTextOut(DeviceContext dc, int x, int y, std::u16string_view text) {
  // The size of this rectangle does not matter: DT_NOCLIP lifts the clipping to it, and
  // left-aligned text uses only its left and top.
  Rect r{x, y, x + 1, y + 1};
  return DrawText(dc, text, &r, DT_SINGLELINE | DT_NOCLIP) > 0;
}

bool GetTextExtentPoint(DeviceContext dc, std::u16string_view text, Point* size) {
  // Needs the context but no surface, so text can be measured even when the context has nothing to
  // draw on.
  std::lock_guard lock(G().mutex);
  host::Dc* d = host::FindDc(dc);
  if (!d || !size) return false;
  const host::ResolvedFont& font = host::FontOf(*d);
  *size = Point{host::TextWidth(font, text), host::MetricsOf(font).height};
  return true;
}

bool GetTextMetrics(DeviceContext dc, TextMetrics* metrics) {
  std::lock_guard lock(G().mutex);
  host::Dc* d = host::FindDc(dc);
  if (!d || !metrics) return false;
  host::FontMetrics m = host::MetricsOf(host::FontOf(*d));
  *metrics = TextMetrics{m.height, m.ascent, m.descent, m.averageWidth};
  return true;
}

bool StretchBlt(DeviceContext dest, int x, int y, int width, int height, DeviceContext src, int srcX, int srcY,
                int srcWidth, int srcHeight, std::uint32_t rop) {
  std::lock_guard lock(G().mutex);
  host::Dc* dd;
  host::Dc* sd;
  host::Target dt, st;
  if (!host::TargetOf(dest, &dd, &dt) || !host::TargetOf(src, &sd, &st)) return false;
  if (rop != SRCCOPY || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Reads the source first, so that copying within one surface works.
  std::vector<std::uint32_t> block(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  for (int j = 0; j < height; ++j) {
    // Picks the nearest source row by truncation: stretching 2 rows to 4 reads 0, 0, 1, 1, and
    // shrinking 4 to 2 reads 0 and 2. Columns work the same way.
    int sy = srcY + st.origin.y + j * srcHeight / height;
    for (int i = 0; i < width; ++i) {
      int sx = srcX + st.origin.x + i * srcWidth / width;
      // Positions outside the source surface keep the block's initial 0 and are copied as black.
      if (sx >= 0 && sy >= 0 && sx < st.surface->width && sy < st.surface->height)
        block[static_cast<std::size_t>(j * width + i)] = st.surface->pixels[static_cast<std::size_t>(sy * st.surface->width + sx)];
    }
  }
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) host::Plot(dt, x + i, y + j, block[static_cast<std::size_t>(j * width + i)]);
  return true;
}

bool BitBlt(DeviceContext dest, int x, int y, int width, int height, DeviceContext src, int srcX, int srcY,
            std::uint32_t rop) {
  // Equal sizes make the scaling step one to one, so this is a plain copy.
  return StretchBlt(dest, x, y, width, height, src, srcX, srcY, width, height, rop);
}

int GetDeviceCaps(DeviceContext dc, int index) {
  {
    std::lock_guard lock(G().mutex);
    // The context is checked for validity only; the answers describe the screen and are the same
    // for any context.
    if (!host::FindDc(dc)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
  }
  switch (index) {
    case HORZRES: return host::ScreenWidth();
    case VERTRES: return host::ScreenHeight();
    case BITSPIXEL: return 32;
    case LOGPIXELSX:
    case LOGPIXELSY: return host::ScreenDpi();
    default: return 0;
  }
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return host::ScreenWidth();
    case SM_CYSCREEN: return host::ScreenHeight();
    default: return 0;
  }
}

COLORREF GetSysColor(int index) {
  // Masks out a flag bit that an index may carry, so both forms find the same colour. COLOR_STATIC
  // is masked below for the same reason, and unknown indexes give black.
  switch (index & ~0x40000000) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 90, 190);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(214, 219, 231);
    case COLOR_BTNSHADOW: return RGB(128, 128, 140);
    case COLOR_GRAYTEXT: return RGB(140, 140, 140);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_STATIC & ~0x40000000: return RGB(231, 235, 243);
    default: return RGB(0, 0, 0);
  }
}

GdiObject GetSysColorBrush(int index) {
  std::lock_guard lock(G().mutex);
  auto& brushes = G().sysBrushes;
  if (auto it = brushes.find(index); it != brushes.end()) return it->second;
  // Marked as stock because the cached handle is given to every caller that asks for this index,
  // and a DeleteObject by one must not break the others.
  return brushes[index] = host::AddObject(host::Object{host::Brush{GetSysColor(index)}, true});
}

}  // namespace ce
