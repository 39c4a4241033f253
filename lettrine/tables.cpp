/*
 * Gives the per-face record its shared handle and its outline loaders. make_shared stores a weak
 * self-reference so that handle() returns the same shared record; a record without one yields a
 * shared copy instead. Loads go to CFF, then CFF2, then Type 1 programs, then glyf. glyf loads
 * apply gvar through a context built from the fixed-point coordinates. Only load_glyph_outline
 * caches, in a vector indexed by glyph.
 */
#include "lettrine/tables.hpp"

#include "lettrine/fixed.hpp"

#include <algorithm>

namespace lettrine::tables {

using error::FontError;
using error::FontResult;

std::shared_ptr<FontData> FontData::make_shared(FontData&& built) {
    // The spans into `data` stay valid: moving a vector keeps its buffer.
    auto shared = std::make_shared<FontData>(std::move(built));
    // The weak handle is set only once the record sits in its final allocation. SelfHandle's copy
    // and move drop it, so the moved-from record and any later copy start without one.
    shared->self_handle_.held = shared;
    return shared;
}

std::shared_ptr<const FontData> FontData::handle() const {
    // A plain copy never went through make_shared, so it has no live handle; a shared copy is made
    // instead, which shares the file bytes and the cached outlines.
    if (auto held = self_handle_.held.lock()) return held;
    return make_shared(FontData(*this));
}

bool FontData::is_varied() const noexcept {
    return std::any_of(normalized_coords_fixed.begin(), normalized_coords_fixed.end(),
                       [](std::int32_t c) { return c != 0; });
}

tt::glyf::GlyfLoadContext FontData::glyf_context(std::uint32_t* component_budget) const noexcept {
    tt::glyf::GlyfLoadContext ctx;
    ctx.component_budget = component_budget;
    // Variation applies only when a gvar was parsed and some coordinate is non-zero; at default
    // coordinates the glyf data is read as stored.
    if (gvar && is_varied()) {
        ctx.gvar = &*gvar;
        ctx.coords = normalized_coords_fixed;
    }
    return ctx;
}

FontResult<tt::glyf::GlyphOutline> FontData::load_unshared(std::uint16_t glyph, bool instructions,
                                                          std::uint32_t* component_budget) const {
    // A CFF table wins even when glyf is present; CFF2, Type 1 programs and glyf follow in that
    // order.
    if (cff) return cff->load_glyph(glyph);
    if (cff2) return cff2->load_glyph(glyph);
    if (program_outlines) return program_outlines(glyph);
    auto ctx = glyf_context(component_budget);
    ctx.load_instructions = instructions;
    return tt::glyf::load_glyph_inner(glyf, loca, static_cast<std::uint16_t>(head.index_to_loc_format), glyph, hmtx,
                                      ctx);
}

FontResult<GlyphOutlineHandle> FontData::load_glyph_outline_no_hinting(std::uint16_t glyph,
                                                                       std::uint32_t* component_budget) const {
    auto outline = load_unshared(glyph, false, component_budget);
    if (!outline) return std::unexpected(outline.error());
    return std::make_shared<const tt::glyf::GlyphOutline>(std::move(*outline));
}

FontResult<GlyphOutlineHandle> FontData::load_glyph_outline(std::uint16_t glyph,
                                                            std::uint32_t* component_budget) const {
    // Only the Cff format bypasses the cache; CFF2, glyf and Type 1 outlines go through it.
    if (outline_format == OutlineFormat::Cff) {
        auto outline = load_unshared(glyph, true, component_budget);
        if (!outline) return std::unexpected(outline.error());
        return std::make_shared<const tt::glyf::GlyphOutline>(std::move(*outline));
    }
    // A hit returns the shared entry without loading, so component_budget is not charged.
    if (glyph < glyph_cache_.size() && glyph_cache_[glyph]) return glyph_cache_[glyph];
    auto outline = load_unshared(glyph, true, component_budget);
    if (!outline) return std::unexpected(outline.error());
    auto shared = std::make_shared<const tt::glyf::GlyphOutline>(std::move(*outline));
    if (glyph >= glyph_cache_.size()) {
        // The cache grows straight to the glyph count, or further when the glyph lies beyond it;
        // for example, glyph 5 of a 300-glyph face sizes it to 300, so later glyphs need no
        // resize.
        glyph_cache_.resize(std::max<std::size_t>(maxp.num_glyphs, glyph + std::size_t{1}));
    }
    glyph_cache_[glyph] = shared;
    // A slot is filled only when it was empty, so this counts distinct cached glyphs.
    ++cached_count_;
    return shared;
}

FontResult<tt::glyf::GlyphOutline> FontData::load_glyph_scaled_no_hinting(std::uint16_t glyph, std::int32_t x_scale,
                                                                         std::int32_t y_scale,
                                                                         std::uint32_t* component_budget) const {
    auto ctx = glyf_context(component_budget);
    ctx.scale = true;
    ctx.x_scale = x_scale;
    ctx.y_scale = y_scale;
    // Varied faces are scaled with precise set.
    ctx.precise = is_varied();
    return tt::glyf::load_glyph_inner(glyf, loca, static_cast<std::uint16_t>(head.index_to_loc_format), glyph, hmtx,
                                      ctx);
}

FontResult<std::int32_t> FontData::hmtx_hori_advance_with_gvar_delta(std::uint16_t glyph,
                                                                     std::size_t point_count) const {
    std::int32_t base = 0;
    // Glyphs past the last hmtx entry take the last advance; an empty hmtx gives 0.
    if (glyph < hmtx.metrics.size()) base = hmtx.metrics[glyph].advance_width;
    else if (!hmtx.metrics.empty()) base = hmtx.metrics.back().advance_width;
    if (!is_varied()) return base;
    // HVAR is used before gvar whenever both exist.
    if (hvar) return base + hvar->advance_delta(glyph, normalized_coords);
    if (!gvar) return base;
    std::vector<std::int32_t> coords;
    coords.reserve(normalized_coords.size());
    // Each int16 coordinate is multiplied by 4 into the form the gvar call takes.
    for (std::int16_t c : normalized_coords) coords.push_back(std::int32_t{c} * 4);
    // Deltas are asked for the outline's points plus four more. The advance moves by the x delta
    // at point_count + 1 minus the x delta at point_count.
    auto deltas = gvar->glyph_deltas_fixed_inner(glyph, point_count + 4, coords, nullptr);
    if (!deltas) return std::unexpected(deltas.error());
    // No deltas for this glyph leaves the hmtx advance.
    if (!*deltas) return base;
    auto x_at = [&](std::size_t i) -> std::int64_t {
        if (i >= (*deltas)->size()) return 0;
        // The 16.16 deltas are rounded to whole units, so 0x18000 (1.5) becomes 2; entries past
        // the returned deltas count as 0.
        return (std::int64_t{(**deltas)[i].x} + 0x8000) >> 16;
    };
    return fixed::wrap32(base + x_at(point_count + 1) - x_at(point_count));
}

}  // namespace lettrine::tables
