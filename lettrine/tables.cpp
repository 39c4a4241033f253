#include "lettrine/tables.hpp"

#include "lettrine/fixed.hpp"

#include <algorithm>

namespace lettrine::tables {

using error::FontError;
using error::FontResult;

namespace {

// Rebases a view into one byte vector onto the same range of a copy.
std::span<const std::uint8_t> rebase(std::span<const std::uint8_t> view, const std::vector<std::uint8_t>& from,
                                     const std::vector<std::uint8_t>& to) {
    if (view.empty()) return {};
    const auto at = static_cast<std::size_t>(view.data() - from.data());
    return std::span<const std::uint8_t>(to).subspan(at, view.size());
}

}  // namespace

FontData::FontData(const FontData& o)
    : deferred_error(o.deferred_error),
      data(o.data),
      table_directory(o.table_directory),
      directory_offset(o.directory_offset),
      face_count(o.face_count),
      face_word(o.face_word),
      cmap(o.cmap),
      design_coords(o.design_coords),
      normalized_coords(o.normalized_coords),
      normalized_coords_fixed(o.normalized_coords_fixed),
      normalized_coords_copy(o.normalized_coords_copy),
      hmtx(o.hmtx),
      name(o.name),
      loca(rebase(o.loca, o.data, data)),
      glyf(rebase(o.glyf, o.data, data)),
      fvar(o.fvar),
      avar(o.avar),
      gvar(o.gvar),
      hvar(o.hvar),
      mvar(o.mvar),
      post(o.post),
      cff(o.cff),
      cff2(o.cff2),
      outline_table_error(o.outline_table_error),
      fpgm(o.fpgm),
      prep(o.prep),
      cvt(o.cvt),
      os2(o.os2),
      outline_format(o.outline_format),
      interpreter_version(o.interpreter_version),
      size(o.size),
      scale(o.scale),
      has_vertical(o.has_vertical),
      vhea(o.vhea),
      head(o.head),
      hhea(o.hhea),
      maxp(o.maxp),
      coords_non_default(o.coords_non_default),
      glyph_cache_(o.glyph_cache_) {}

std::shared_ptr<FontData> FontData::make_shared(FontData&& built) {
    // The spans into `data` stay valid: moving a vector keeps its buffer.
    auto shared = std::make_shared<FontData>(std::move(built));
    shared->self_handle_ = shared;
    return shared;
}

std::shared_ptr<const FontData> FontData::handle() const {
    if (auto held = self_handle_.lock()) return held;
    auto copy = std::make_shared<FontData>(*this);
    copy->self_handle_ = copy;
    return copy;
}

bool FontData::is_varied() const noexcept {
    return std::any_of(normalized_coords_fixed.begin(), normalized_coords_fixed.end(),
                       [](std::int32_t c) { return c != 0; });
}

tt::glyf::GlyfLoadContext FontData::glyf_context() const noexcept {
    tt::glyf::GlyfLoadContext ctx;
    if (gvar && is_varied()) {
        ctx.gvar = &*gvar;
        ctx.coords = normalized_coords_fixed;
    }
    return ctx;
}

FontResult<tt::glyf::GlyphOutline> FontData::load_unshared(std::uint16_t glyph, bool instructions) const {
    if (outline_format == OutlineFormat::Cff || outline_format == OutlineFormat::Cff2) {
        if (cff) return cff->load_glyph(glyph);
        if (cff2) return cff2->load_glyph(glyph);
        return std::unexpected(outline_table_error.value_or(FontError(FontError::Kind::InvalidFontTable, "CFF table missing")));
    }
    auto ctx = glyf_context();
    ctx.load_instructions = instructions;
    return tt::glyf::load_glyph_inner(glyf, loca, static_cast<std::uint16_t>(head.index_to_loc_format), glyph, hmtx,
                                      ctx);
}

FontResult<GlyphOutlineHandle> FontData::load_glyph_outline_no_hinting(std::uint16_t glyph) const {
    auto outline = load_unshared(glyph, false);
    if (!outline) return std::unexpected(outline.error());
    return std::make_shared<const tt::glyf::GlyphOutline>(std::move(*outline));
}

FontResult<GlyphOutlineHandle> FontData::load_glyph_outline(std::uint16_t glyph) const {
    if (outline_format == OutlineFormat::Cff) {
        auto outline = load_unshared(glyph, true);
        if (!outline) return std::unexpected(outline.error());
        return std::make_shared<const tt::glyf::GlyphOutline>(std::move(*outline));
    }
    if (auto found = glyph_cache_.find(glyph); found != glyph_cache_.end()) return found->second;
    auto outline = load_unshared(glyph, true);
    if (!outline) return std::unexpected(outline.error());
    auto shared = std::make_shared<const tt::glyf::GlyphOutline>(std::move(*outline));
    glyph_cache_.emplace(glyph, shared);
    return shared;
}

FontResult<tt::glyf::GlyphOutline> FontData::load_glyph_scaled_no_hinting(std::uint16_t glyph, std::int32_t x_scale,
                                                                         std::int32_t y_scale) const {
    auto ctx = glyf_context();
    ctx.scale = true;
    ctx.x_scale = x_scale;
    ctx.y_scale = y_scale;
    ctx.precise = is_varied();
    return tt::glyf::load_glyph_inner(glyf, loca, static_cast<std::uint16_t>(head.index_to_loc_format), glyph, hmtx,
                                      ctx);
}

FontResult<std::int32_t> FontData::hmtx_hori_advance_with_gvar_delta(std::uint16_t glyph,
                                                                     std::size_t point_count) const {
    std::int32_t base = 0;
    if (glyph < hmtx.metrics.size()) base = hmtx.metrics[glyph].advance_width;
    else if (!hmtx.metrics.empty()) base = hmtx.metrics.back().advance_width;
    if (!is_varied()) return base;
    if (hvar) return base + hvar->advance_delta(glyph, normalized_coords);
    if (!gvar) return base;
    std::vector<std::int32_t> coords;
    coords.reserve(normalized_coords.size());
    for (std::int16_t c : normalized_coords) coords.push_back(std::int32_t{c} * 4);
    auto deltas = gvar->glyph_deltas_fixed_inner(glyph, point_count + 4, coords, nullptr);
    if (!deltas) return std::unexpected(deltas.error());
    if (!*deltas) return base;
    auto x_at = [&](std::size_t i) -> std::int64_t {
        if (i >= (*deltas)->size()) return 0;
        return (std::int64_t{(**deltas)[i].x} + 0x8000) >> 16;
    };
    return fixed::wrap32(base + x_at(point_count + 1) - x_at(point_count));
}

}  // namespace lettrine::tables
