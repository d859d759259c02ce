// Fonts behind the GDI: fontconfig picks the installed face nearest to a
// description, FreeType measures and draws its glyphs. Host-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/gdi.h"

namespace ce::host {

struct ResolvedFont;

struct FontMetrics {
  int ascent = 0;
  int descent = 0;
  int height = 0;        // ascent + descent
  int averageWidth = 0;  // of the Latin alphabet, rounded, as dialog base units use
};

// The face nearest to the description at its pixel size; never null (falls
// back to fontconfig's default sans face). Faces are cached per process.
std::shared_ptr<const ResolvedFont> ResolveFont(const LogFont& description);
FontMetrics MetricsOf(const ResolvedFont& font);
int TextWidth(const ResolvedFont& font, std::u16string_view text);
// The family fontconfig chose, for diagnostics and tests.
std::string FamilyOf(const ResolvedFont& font);

// Draws text with the top of its cell at y and its start at x into a 0x00RRGGBB
// surface, blending the glyphs' coverage with rgb, inside clip only.
void DrawGlyphs(const ResolvedFont& font, std::u16string_view text, int x, int y, std::uint32_t rgb,
                std::uint32_t* pixels, int width, int height, const Rect& clip);

}  // namespace ce::host
