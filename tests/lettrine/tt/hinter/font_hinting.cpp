/*
 * Loads a font file and drives the hinter with its tables. open_face parses the sfnt and extracts
 * the fpgm, prep and cvt tables. prepare turns the face and a ppem into context limits and a
 * prepared execution context. hint runs one glyph's instructions on that context, after loading
 * the glyph twice: once in font units and once scaled without hinting. Both versions go to
 * hint_glyph along with metrics from hmtx and hhea, and dump renders the result as text for
 * comparison.
 */
#include "font_hinting.hpp"

#include "lettrine/fixed.hpp"
#include "lettrine/scaler/scaler.hpp"
#include "lettrine/tt.hpp"
#include "lettrine/tt/hinter/tables.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

namespace lettrine_test::hinting {

namespace lt = lettrine::tt;

// A file that cannot be opened or parsed yields nullopt; missing tables are not errors.
std::optional<Face> open_face(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto fd = lettrine::tables::build_sfnt_font_data(bytes, 0);
    if (!fd) return std::nullopt;
    Face f;
    f.data = *fd;
    // Missing tables become empty spans, so a face without fpgm or prep gets empty programs.
    auto table = [&](const char (&tag)[5]) -> std::span<const std::uint8_t> {
        auto t = lt::table_bytes(f.data->data, f.data->table_directory, lt::make_tag(tag));
        if (!t) return {};
        return *t;
    };
    f.fpgm = lt::hinter::tables::parse_fpgm(table("fpgm"));
    // Both table("prep") calls look up the same bytes in f.data, so begin and end belong to one
    // range.
    f.prep.assign(table("prep").begin(), table("prep").end());
    // A cvt that is missing or fails to parse leaves the face with an empty CVT.
    f.cvt = lt::hinter::tables::parse_cvt(table("cvt ")).value_or(std::vector<std::int32_t>{});
    return f;
}

// Gives the 16.16 scale from font units to 26.6 pixels. For ppem 16 at 2048 units per em: 1024 /
// 2048 = 0x8000.
static std::int32_t scale_for(const Face& face, std::int32_t ppem) {
    return lettrine::fixed::div_fix(ppem * 64, face.data->head.units_per_em);
}

lt::hinter::ContextLimits limits_for(const Face& face, std::int32_t ppem, std::uint8_t render_mode, bool pedantic) {
    const std::int32_t scale = scale_for(face, ppem);
    const lettrine::scaler::ScaleSet scales{scale, scale, scale, ppem, 0x10000, 0x10000, ppem * 64};
    return lettrine::scaler::context_limits(*face.data, scales, static_cast<lettrine::font::RenderMode>(render_mode),
                                            pedantic);
}

lettrine::error::FontResult<lt::hinter::ExecContext> prepare(const Face& face, std::int32_t ppem,
                                                             std::uint8_t render_mode, bool pedantic) {
    return lt::hinter::prepare_context(face.cvt, face.fpgm, face.prep, limits_for(face, ppem, render_mode, pedantic));
}

lettrine::error::FontResult<HintedOutline> hint(const Face& face, std::uint16_t gid, std::int32_t ppem,
                                                const lt::hinter::ExecContext& context, bool pedantic) {
    const std::int32_t scale = scale_for(face, ppem);
    auto unscaled = face.data->load_glyph_outline(gid);
    if (!unscaled) return std::unexpected(unscaled.error());
    auto scaled = face.data->load_glyph_scaled_no_hinting(gid, scale, scale);
    if (!scaled) return std::unexpected(scaled.error());
    const auto& u = **unscaled;

    HintedOutline out;
    out.points = scaled->points;
    out.contour_ends = scaled->end_points;
    std::vector<lt::glyf::GlyphPoint> units = u.points;
    // Unit points keep only the on-curve bit as their flags.
    for (auto& p : units) p.flags = p.on_curve ? 1 : 0;

    std::uint16_t advance = 0;
    std::int16_t lsb = 0;
    face.data->hmtx.metric(gid, advance, lsb);
    lt::hinter::HorizontalMetrics h;
    // The origin in font units is x_min − lsb. With x_min 100 and lsb 80 it is 20, and scaling by
    // 0x8000 gives 10.
    h.origin_units = u.x_min - lsb;
    h.origin_x = lettrine::fixed::mul_fix(h.origin_units, scale);
    h.advance_units = advance;
    lt::hinter::VerticalMetrics v;
    v.top_units = face.data->hhea.ascender;
    v.bottom_units = face.data->hhea.descender;
    lt::hinter::GlyphHintParams params;
    params.x_scale = params.y_scale = scale;
    params.is_composite = u.is_composite;
    params.pedantic = pedantic;
    std::vector<std::uint8_t> tags;
    // Tags are taken from the scaled points: 1 for on-curve, 0 otherwise.
    for (const auto& p : scaled->points) tags.push_back(p.on_curve ? 1 : 0);
    auto hinted = lt::hinter::hint_glyph(out.points, units, tags, out.contour_ends, h, v, params, u.instructions,
                                         context);
    if (!hinted) return std::unexpected(hinted.error());
    out.hinted = std::move(*hinted);
    return out;
}

std::string dump(const HintedOutline& h) {
    std::ostringstream s;
    s << "advance " << h.hinted.advance_x << " origin " << h.hinted.origin_x << "\n";
    std::size_t contour = 0;
    for (std::size_t i = 0; i < h.points.size(); ++i) {
        // Points beyond the end of hinted.tags print tag 0.
        s << h.points[i].x << " " << h.points[i].y << " " << int(i < h.hinted.tags.size() ? h.hinted.tags[i] : 0)
          << "\n";
        // A separator follows each point whose index ends a contour.
        if (contour < h.contour_ends.size() && i == h.contour_ends[contour]) {
            s << "--\n";
            ++contour;
        }
    }
    return s.str();
}

}  // namespace lettrine_test::hinting
