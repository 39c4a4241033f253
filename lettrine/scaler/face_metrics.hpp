// Per-glyph metric lookups in font units that the scaler and the load
// modes share: the hmtx and vmtx entries of a glyph (with the rules for
// glyphs beyond the long metrics) and the vertical fallbacks of faces
// without a vmtx.
#pragma once

#include "lettrine/tables.hpp"

#include <cstdint>

namespace lettrine::scaler {

struct VerticalMetric {
    std::int32_t advance = 0;
    std::int32_t top_side_bearing = 0;
};

// A glyph below the long-metric count takes its own entry; a later one the
// last long advance (0 without any) and its bearing from the trailing
// array (0 beyond it).
VerticalMetric vmtx_metric(const tt::vmtx::VmtxTable& vmtx, std::uint32_t glyph) noexcept;

// The hmtx advance by the same rule (0 without long metrics).
std::int32_t hmtx_advance(const tt::hmtx::HmtxTable& hmtx, std::uint32_t glyph) noexcept;

// The face's typographic ascender and descender: OS/2's when the face has
// one, else hhea's.
struct AscenderDescender {
    std::int32_t ascender = 0;
    std::int32_t descender = 0;
};
AscenderDescender line_extent(const tables::FontData& face) noexcept;

// The line height of line_extent (ascender − descender): the vertical
// advance of faces without a vmtx.
std::int32_t line_height_units(const tables::FontData& face) noexcept;

// The metrics-only fallback of faces without a vmtx: OS/2's typographic
// values unless its version is 0xFFFF, else hhea's; advance |a − d| and
// top side bearing a.
VerticalMetric vertical_fallback_b(const tables::FontData& face) noexcept;

}  // namespace lettrine::scaler
