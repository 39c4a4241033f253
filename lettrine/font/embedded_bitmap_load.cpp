// Embedded bitmaps as the load entry serves them: an image from the strike
// of the active size, the metrics-only glyph of an sbix or colour face that
// has no image for a glyph, and the scaled advance those fall back on.
#include "lettrine/font/font_face.hpp"

#include "lettrine/fixed.hpp"
#include "lettrine/scaler/face_metrics.hpp"

namespace lettrine::font {

namespace {

using fixed::mul_fix;

// A glyph with metrics and no image: the hmtx values and the vertical ones
// (the vmtx entry, or the typographic fallback) scaled to the size.
tt::sbit::SbitGlyph metrics_only_glyph(const Font& f, std::uint16_t glyph) {
    const tables::FontData& d = *f.font_data;
    const scaler::VerticalMetric v =
        d.vmtx ? scaler::vmtx_metric(*d.vmtx, glyph) : scaler::vertical_fallback_b(d);
    tt::sbit::SbitGlyph g;
    g.metrics.hori_bearing_x = mul_fix(tt::glyf::hmtx_lsb(d.hmtx, glyph), f.scale.x_scale);
    g.metrics.hori_advance = mul_fix(scaler::hmtx_advance(d.hmtx, glyph), f.scale.x_scale);
    g.metrics.vert_bearing_y = mul_fix(v.top_side_bearing, f.scale.y_scale);
    g.metrics.vert_advance = mul_fix(v.advance, f.scale.y_scale);
    return g;
}

std::unexpected<error::FontError> strike_not_selected() {
    return std::unexpected(
        error::FontError(error::FontError::Kind::InvalidArgument, "embedded bitmap strike not selected"));
}

}  // namespace

std::optional<tt::sbit::SbitGlyph> Font::sbix_missing_bitmap_glyph(std::uint16_t glyph, std::uint16_t y_ppem) const {
    const tables::FontData& d = *font_data;
    if (!d.sbix) return std::nullopt;
    const tt::sbix::SbixStrike* strike = nullptr;
    for (const auto& s : d.sbix->strikes) {
        if (s.ppem == y_ppem) {
            strike = &s;
            break;
        }
    }
    if (strike == nullptr || (face_flags() & face_flag::kScalable)) return std::nullopt;
    const error::FontError why = d.sbix->load_glyph_error(glyph, d.maxp.num_glyphs, strike->ppem);
    if (why.kind() != error::FontError::Kind::MissingEmbeddedBitmap) return std::nullopt;
    return metrics_only_glyph(*this, glyph);
}

error::FontResult<tt::sbit::SbitGlyph> Font::load_sbit_only_glyph(std::uint16_t glyph) const {
    const tables::FontData& d = *font_data;
    if (!d.sbit) return strike_not_selected();
    const tt::sbit::SbitTable& table = *d.sbit;
    const tt::sbit::SbitStrike* strike = nullptr;
    if (size_metrics.x_ppem < 256 && size_metrics.y_ppem < 256) {
        for (const auto& s : table.strikes) {
            if (s.ppem_x == size_metrics.x_ppem && s.ppem_y == size_metrics.y_ppem) {
                strike = &s;
                break;
            }
        }
    }
    error::FontResult<tt::sbit::SbitGlyph> found =
        strike ? strike->find_image(table.location, table.data, glyph, 0) : strike_not_selected();
    if (found) {
        if (!table.is_color) {
            if (found->metrics.hori_advance == 0) found->metrics.hori_advance = glyph_index_hori_advance_26dot6(glyph);
            if (found->metrics.vert_advance == 0) {
                const std::int32_t units =
                    d.vmtx ? scaler::vmtx_metric(*d.vmtx, glyph).advance : scaler::line_height_units(d);
                found->metrics.vert_advance = mul_fix(units, scale.y_scale);
            }
        }
        return found;
    }
    // A colour face without an image for the glyph still lays it out.
    if (table.is_color) return metrics_only_glyph(*this, glyph);
    return found;
}

std::int32_t Font::glyph_index_hori_advance_26dot6(std::uint16_t glyph) const {
    const tables::FontData& d = *font_data;
    std::int32_t advance = scaler::hmtx_advance(d.hmtx, glyph);
    if (auto outline = d.load_glyph_outline(glyph)) {
        const auto& o = **outline;
        if (auto varied = d.hmtx_hori_advance_with_gvar_delta(glyph, o.is_composite ? o.components.size()
                                                                                    : o.points.size())) {
            advance = *varied;
        }
    }
    return mul_fix(advance, scale.x_scale);
}

}  // namespace lettrine::font
