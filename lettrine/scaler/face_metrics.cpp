/*
 * Looks up per-glyph advances and bearings in hmtx and vmtx. For faces without vertical metrics,
 * it derives line extents and a vertical fallback from OS/2 or hhea.
 */
#include "lettrine/scaler/face_metrics.hpp"

#include <cstdlib>

namespace lettrine::scaler {

VerticalMetric vmtx_metric(const tt::vmtx::VmtxTable& vmtx, std::uint32_t glyph) noexcept {
    if (glyph < vmtx.metrics.size()) return {vmtx.metrics[glyph].advance_height, vmtx.metrics[glyph].top_side_bearing};
    VerticalMetric m;
    if (!vmtx.metrics.empty()) m.advance = vmtx.metrics.back().advance_height;
    // For example, with 3 long metrics glyph 5 takes the last long advance and bearing entry 2 of
    // the trailing array.
    const std::size_t extra = glyph - vmtx.metrics.size();
    if (extra < vmtx.top_side_bearings.size()) m.top_side_bearing = vmtx.top_side_bearings[extra];
    return m;
}

std::int32_t hmtx_advance(const tt::hmtx::HmtxTable& hmtx, std::uint32_t glyph) noexcept {
    if (glyph < hmtx.metrics.size()) return hmtx.metrics[glyph].advance_width;
    return hmtx.metrics.empty() ? 0 : hmtx.metrics.back().advance_width;
}

AscenderDescender line_extent(const tables::FontData& face) noexcept {
    // Any OS/2 table is used whatever its version, unlike vertical_fallback_b, which rejects
    // version 0xFFFF.
    if (face.os2) return {face.os2->s_typo_ascender, face.os2->s_typo_descender};
    return {face.hhea.ascender, face.hhea.descender};
}

std::int32_t line_height_units(const tables::FontData& face) noexcept {
    const AscenderDescender e = line_extent(face);
    return e.ascender - e.descender;
}

VerticalMetric vertical_fallback_b(const tables::FontData& face) noexcept {
    const bool typo = face.os2 && face.os2->version != 0xFFFF;
    const std::int32_t a = typo ? face.os2->s_typo_ascender : face.hhea.ascender;
    const std::int32_t d = typo ? face.os2->s_typo_descender : face.hhea.descender;
    // The absolute value keeps the advance positive whatever the signs; for example a=800 and
    // d=−200 give an advance of 1000 and a bearing of 800.
    return {std::abs(a - d), a};
}

}  // namespace lettrine::scaler
