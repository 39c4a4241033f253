// A load without recursion: the unscaled load, then, for a glyf composite,
// its components and its own box instead of its assembled outline.
#include "lettrine/api/load_steps.hpp"

#include "lettrine/be_reader.hpp"
#include "lettrine/fixed.hpp"
#include "lettrine/scaler/face_metrics.hpp"

#include <algorithm>

namespace lettrine::api::detail {

namespace {

using error::FontError;

std::unexpected<FontError> outline_error(const char* message) {
    return std::unexpected(FontError(FontError::Kind::InvalidGlyphOutline, message));
}

}  // namespace

// Returns the unscaled load unchanged for faces without loca data, for simple glyphs and for empty
// or out-of-range entries; for a glyf composite it builds a fresh LoadedGlyph that keeps only the
// subglyph list of that load and takes its box and metrics from the glyph header and the metric
// tables.
error::FontResult<font::LoadedGlyph> load_without_recursion(const font::Font& font, std::uint16_t glyph) {
    auto loaded = font.glyph_slot_load_no_scale_with_layout(glyph, false);
    if (!loaded) return loaded;
    const tables::FontData& d = font.data();
    // Faces without glyf locations (CFF, bitmap kinds) have no composites:
    // their unscaled load is the answer.
    if (d.loca.empty()) return loaded;
    const bool long_offsets = d.head.index_to_loc_format != 0;
    const std::size_t entry = long_offsets ? 4 : 2;
    const std::size_t entries = d.loca.size() / entry;
    // Glyph g needs loca entries g and g + 1, so g + 2 entries; glyph 5 needs at least 7.
    if (std::size_t{glyph} + 2 > entries) return outline_error("loca: glyph index out of range");
    const be_reader::BeReader loca(d.loca);
    auto offset = [&](std::size_t i) -> std::uint64_t {
        // Short offsets are stored halved: a stored 10 is byte 20 of glyf.
        return long_offsets ? loca.u32_in(i * 4) : std::uint64_t{loca.u16_in(i * 2)} * 2;
    };
    const std::uint64_t limit = std::min<std::uint64_t>(d.glyf.size(), 0xFFFFFFFF);
    const std::uint64_t start = offset(glyph);
    std::uint64_t end = offset(std::size_t{glyph} + 1);
    // Only the final glyph's end may lie past the table; it is clipped to the table size below
    // instead of being rejected.
    const bool last = entries == std::size_t{glyph} + 2;
    if (start > limit || (end > limit && !last) || start == end) return loaded;
    if (end > d.glyf.size()) end = d.glyf.size();
    // An end below its start is replaced by the capped table size.
    if (end < start) end = limit;
    // An entry that starts at the end of the table holds no glyph, as for the
    // recursive loader.
    if (end == start) return loaded;
    if (end > d.glyf.size()) return outline_error("glyf: data out of range");
    if (end - start == 1) return outline_error("glyf: glyph too short");
    const auto bytes = d.glyf.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    // A clear top bit means a non-negative contour count, a simple glyph, which needs no composite
    // handling.
    if ((bytes[0] & 0x80) == 0) return loaded;
    // Ten bytes hold the contour count and the four 16-bit box values read below.
    if (bytes.size() < 10) return outline_error("glyf: glyph too short");
    // The components are parsed only to check them; a parse error is returned and the records are
    // dropped.
    if (auto records = tt::glyf::parse_composite_components(bytes); !records) {
        return std::unexpected(records.error());
    }
    const be_reader::BeReader header(bytes);
    const std::int32_t x_min = header.i16_in(2), y_min = header.i16_in(4);
    const std::int32_t x_max = header.i16_in(6), y_max = header.i16_in(8);
    font::LoadedGlyph g;
    g.subglyphs = std::move(loaded->subglyphs);
    font::GlyphMetrics& m = g.metrics;
    m.width = fixed::wrap_sub(x_max, x_min);
    m.height = fixed::wrap_sub(y_max, y_min);
    m.hori_bearing_x = x_min;
    m.hori_bearing_y = y_max;
    m.hori_advance = scaler::hmtx_advance(d.hmtx, glyph);
    if (d.vmtx) {
        const scaler::VerticalMetric v = scaler::vmtx_metric(*d.vmtx, glyph);
        m.vert_advance = v.advance;
        m.vert_bearing_y = v.top_side_bearing;
    } else {
        // Without vmtx the advance is the line height and the top bearing centres the box in it:
        // advance 1000, height 700 gives 150.
        m.vert_advance = scaler::line_height_units(d);
        m.vert_bearing_y = fixed::wrap_sub(m.vert_advance, m.height) / 2;
    }
    m.vert_bearing_x = fixed::wrap_sub(x_min, m.hori_advance / 2);
    g.control_box = g.exact_box = {x_min, y_min, x_max, y_max};
    g.composite = true;
    return g;
}

}  // namespace lettrine::api::detail
