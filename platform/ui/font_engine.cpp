/*
 * Matches font descriptions to installed faces, measures text with them and blends it into a
 * caller's pixel buffer. ResolveFont gets a face from OpenFace, derives the pixel size and metrics
 * from its design units and caches the result; TextWidth and DrawGlyphs then walk the text through
 * GlyphOf, which renders a character on its first use. The caches live in one process-wide Engine,
 * whose mutex guards them and the FreeType faces. Fonts of different sizes can share one FT_Face,
 * so the size has to be set again before a glyph is loaded.
 */
#include "platform/ui/font_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/kernel/device_paths.h"

namespace ce::host {

// A glyph that failed to load keeps these zeros: it draws nothing and does not move the pen.
struct Glyph {
  int left = 0;     // from the pen position
  int top = 0;      // from the baseline, upwards
  int advance = 0;  // pixels
  int width = 0;
  int rows = 0;
  // One byte per pixel, 0 to 255, in width * rows order from the top row down, without padding
  // between rows.
  std::vector<std::uint8_t> coverage;
};

// A null face is a valid state: the metrics are then estimates, and text can be measured but is
// not drawn.
struct ResolvedFont {
  FT_Face face = nullptr;  // owned by the engine's face cache
  int pixelSize = 0;
  FontMetrics metrics;
  std::string family;
  // Mutable because glyphs are added while the font is used through const references; access needs
  // the engine's mutex. A map keeps references to its elements valid as others are added.
  mutable std::map<char32_t, Glyph> glyphs;
};

namespace {

struct Engine {
  std::recursive_mutex mutex;
  FT_Library library = nullptr;
  // The index is part of the key because one font file can hold several faces.
  std::map<std::pair<std::string, int>, FT_Face> faces;  // file, index
  std::map<std::tuple<std::u16string, int, int, bool>, std::shared_ptr<ResolvedFont>> fonts;
  Engine() {
    FT_Init_FreeType(&library);
    FcInit();
  }
  ~Engine() {
    fonts.clear();
    // Faces have to be released while the library still exists, since FT_Done_FreeType destroys
    // what belongs to it.
    for (auto& [_, face] : faces) FT_Done_Face(face);
    FT_Done_FreeType(library);
    FcFini();
  }
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// Encodes unit by unit in one, two or three bytes: 0x41 stays 41, 0xE9 becomes C3 A9 and 0x20AC
// becomes E2 82 AC.
std::string Utf8(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The device's dialog faces are narrow sans faces; asking fontconfig for a
// condensed width keeps text and dialog units close to the device's proportions.
bool IsNarrowDeviceFace(std::u16string_view face) {
  // An empty name counts as narrow because OpenFace asks for Tahoma in that case.
  if (face.empty()) return true;
  for (std::u16string_view narrow : {u"Tahoma", u"MS Shell Dlg", u"MS Sans Serif", u"System"})
    if (CompareNoCase(face, narrow) == 0) return true;
  return false;
}

// Returns null when fontconfig finds no match or FreeType cannot open the file. The face belongs
// to e.faces, so callers must not release it, and they must hold the engine's mutex.
FT_Face OpenFace(Engine& e, const LogFont& d) {
  FcPattern* pattern = FcPatternCreate();
  std::string family = Utf8(d.faceName.empty() ? u"Tahoma" : d.faceName);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // A second family is a weaker wish: it matters when the first one is not installed.
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  // Two weights are asked for: 599 still gives regular, 600 and above bold.
  FcPatternAddInteger(pattern, FC_WEIGHT, d.weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, d.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (IsNarrowDeviceFace(d.faceName)) FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_SEMICONDENSED);
  // Both substitutions must run before FcFontMatch: they apply the user's configuration and fill
  // in the properties left open above.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FT_Face face = nullptr;
  if (match) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      // The file name belongs to match, so the key copies it before match is destroyed below.
      auto key = std::make_pair(std::string(reinterpret_cast<char*>(file)), index);
      auto it = e.faces.find(key);
      if (it != e.faces.end()) {
        face = it->second;
      } else if (FT_New_Face(e.library, key.first.c_str(), index, &face) == 0) {
        e.faces[key] = face;
      } else {
        face = nullptr;
      }
    }
    FcPatternDestroy(match);
  }
  return face;
}

// Needs a non-null face and the engine's mutex. The returned reference stays valid as long as the
// font, because glyphs are not removed from the map.
const Glyph& GlyphOf(const ResolvedFont& f, char32_t c) {
  auto it = f.glyphs.find(c);
  if (it != f.glyphs.end()) return it->second;
  Glyph g;
  // The size is state of the shared face, and another font may have changed it since the last
  // glyph was loaded.
  FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(f.pixelSize));
  if (FT_Load_Char(f.face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
    FT_GlyphSlot slot = f.face->glyph;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // The advance is in 1/64 pixel, and adding 32 rounds it to the nearest pixel: 416 (6.5 pixels)
    // gives 448 >> 6 = 7.
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.width = static_cast<int>(slot->bitmap.width);
    g.rows = static_cast<int>(slot->bitmap.rows);
    g.coverage.resize(static_cast<std::size_t>(g.width * g.rows));
    // Copies out of the slot, which the next load overwrites. Source rows are pitch bytes apart,
    // which can be more than width.
    for (int r = 0; r < g.rows; ++r)
      std::copy_n(slot->bitmap.buffer + r * slot->bitmap.pitch, g.width, g.coverage.begin() + r * g.width);
  }
  return f.glyphs.emplace(c, std::move(g)).first->second;
}

}  // namespace

std::shared_ptr<const ResolvedFont> ResolveFont(const LogFont& d) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  // Names are compared exactly here, so two spellings that differ in case get separate entries,
  // though they may share a face.
  auto key = std::make_tuple(d.faceName, d.height, d.weight, d.italic);
  if (auto it = e.fonts.find(key); it != e.fonts.end()) return it->second;
  auto font = std::make_shared<ResolvedFont>();
  font->face = OpenFace(e, d);
  if (font->face) {
    FT_Face face = font->face;
    font->family = face->family_name ? face->family_name : "";
    // The descender is negative, so the difference is the full cell. With 1000 units per em,
    // ascender 950 and descender -250 the ratio is 1.2, and a requested cell height of 12 becomes
    // 10 pixels.
    double cellPerEm = static_cast<double>(face->ascender - face->descender) / face->units_per_EM;
    int requested = d.height == 0 ? 12 : d.height;
    // Negative: the character (em) height; positive: the cell height.
    font->pixelSize = requested < 0 ? -requested : std::max(1, static_cast<int>(std::lround(requested / cellPerEm)));
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font->pixelSize));
    // Rounded from the design units, so that an 11-pixel face has the 13-pixel cell of the device's font.
    double scale = static_cast<double>(font->pixelSize) / face->units_per_EM;
    // In the same example 11 pixels give 13.2, so height 13, ascent 10 (from 10.45) and descent 3.
    // Taking the descent as the remainder keeps ascent + descent equal to height despite the
    // rounding.
    font->metrics.height = static_cast<int>(std::lround((face->ascender - face->descender) * scale));
    font->metrics.ascent = static_cast<int>(std::lround(face->ascender * scale));
    font->metrics.descent = font->metrics.height - font->metrics.ascent;
    int sum = 0;
    for (char c = 'A'; c <= 'Z'; ++c) sum += GlyphOf(*font, static_cast<char32_t>(c)).advance;
    for (char c = 'a'; c <= 'z'; ++c) sum += GlyphOf(*font, static_cast<char32_t>(c)).advance;
    // Averages the 52 letters with rounding: a sum of 338 gives 13, then 14 / 2 = 7 for a true
    // average of 6.5. GlyphOf reads pixelSize, so this has to come after it is set.
    font->metrics.averageWidth = (sum / 26 + 1) / 2;
  } else {
    font->pixelSize = d.height < 0 ? -d.height : 12;
    font->metrics = FontMetrics{font->pixelSize, 0, font->pixelSize, font->pixelSize / 2};
  }
  // A font without a face is cached too, so the search is not repeated for that description.
  e.fonts[key] = font;
  return font;
}

FontMetrics MetricsOf(const ResolvedFont& font) { return font.metrics; }

std::string FamilyOf(const ResolvedFont& font) { return font.family; }

int TextWidth(const ResolvedFont& font, std::u16string_view text) {
  // Measuring can render and store new glyphs, so it needs the lock as much as drawing does.
  std::lock_guard lock(TheEngine().mutex);
  if (!font.face) return static_cast<int>(text.size()) * font.metrics.averageWidth;
  int w = 0;
  for (char16_t c : text) w += GlyphOf(font, c).advance;
  return w;
}

void DrawGlyphs(const ResolvedFont& font, std::u16string_view text, int x, int y, std::uint32_t rgb,
                std::uint32_t* pixels, int width, int height, const Rect& clip) {
  if (!font.face) return;
  std::lock_guard lock(TheEngine().mutex);
  // Limiting the clip to the surface here is what keeps the pixel index below inside the buffer.
  Rect c{std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, width), std::min(clip.bottom, height)};
  int baseline = y + font.metrics.ascent;
  int pen = x;
  const int tr = (rgb >> 16) & 0xFF, tg = (rgb >> 8) & 0xFF, tb = rgb & 0xFF;
  for (char16_t ch : text) {
    const Glyph& g = GlyphOf(font, ch);
    for (int r = 0; r < g.rows; ++r) {
      // Rows count down from the glyph's top: with the baseline at 20 and top 9, the first row
      // lands on 11.
      int py = baseline - g.top + r;
      if (py < c.top || py >= c.bottom) continue;
      for (int col = 0; col < g.width; ++col) {
        int px = pen + g.left + col;
        if (px < c.left || px >= c.right) continue;
        int a = g.coverage[static_cast<std::size_t>(r * g.width + col)];
        if (a == 0) continue;
        std::uint32_t& p = pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(px)];
        int pr = (p >> 16) & 0xFF, pg = (p >> 8) & 0xFF, pb = p & 0xFF;
        // Adding 127 rounds the division. Coverage 255 gives exactly the text colour, and black on
        // white at coverage 128 gives 32512 / 255 = 127.
        pr = (tr * a + pr * (255 - a) + 127) / 255;
        pg = (tg * a + pg * (255 - a) + 127) / 255;
        pb = (tb * a + pb * (255 - a) + 127) / 255;
        p = (static_cast<std::uint32_t>(pr) << 16) | (static_cast<std::uint32_t>(pg) << 8) |
            static_cast<std::uint32_t>(pb);
      }
    }
    // Advances by the same amount TextWidth adds up, so drawn text fills the measured width.
    pen += g.advance;
  }
}

}  // namespace ce::host
