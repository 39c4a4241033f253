/*
 * Parses the avar table into one list of 16.16 value pairs per axis, then uses it to remap
 * normalised coordinates. It can remap a span of 2.14 coordinates in place or one 16.16 value on a
 * given axis. Both mapping paths share interpolate, which walks an axis's pairs in order.
 */
#include "lettrine/tt/avar.hpp"

#include "lettrine/be_reader.hpp"
#include "lettrine/fixed.hpp"

#include <algorithm>

namespace lettrine::tt::avar {

using error::invalid_truetype_font;

error::FontResult<AvarTable> parse_avar(std::span<const std::uint8_t> table, std::uint32_t axis_count) {
    const be_reader::BeReader r(table);
    if (r.size() < 8) return invalid_truetype_font("avar table too short");
    const std::uint32_t version = r.u32_in(0);
    if (version != 0x00010000 && version != 0x00020000) return invalid_truetype_font("unsupported avar version");
    // The reserved field and the axis count are compared as one value, so a
    // nonzero reserved field is refused too.
    if (r.u32_in(4) != axis_count) return invalid_truetype_font("avar and fvar axis counts differ");
    AvarTable t;
    std::uint64_t at = 8;
    for (std::uint32_t a = 0; a < axis_count; ++a) {
        // Each axis map is a u16 pair count followed by that many pairs of 2.14 values; the whole
        // run of pairs is checked before any of it is read.
        const auto count = r.u16(at);
        if (!count) return invalid_truetype_font("avar u16 out of range");
        at += 2;
        if (!r.covers(at, 4 * std::uint64_t{*count})) return invalid_truetype_font("avar segment map truncated");
        std::vector<AxisValueMap> map;
        map.reserve(*count);
        for (std::uint32_t i = 0; i < *count; ++i, at += 4) {
            // Multiplying by 4 turns 2.14 into 16.16, so 0x2000 (0.5) becomes 32768.
            map.push_back({std::int32_t{r.i16_in(at)} * 4, std::int32_t{r.i16_in(at + 2)} * 4});
        }
        t.segment_maps.push_back(std::move(map));
    }
    return t;
}

namespace {

// The interpolated 16.16 value of w on a map, or nothing when w is not below
// any from value after the first pair (then the coordinate is kept).
std::optional<std::int32_t> interpolate(const std::vector<AxisValueMap>& map, std::int32_t w) noexcept {
    // Starts at the second pair and stops at the first pair whose from exceeds w, then
    // interpolates from the pair before it. A w below the first from is therefore extended along
    // the first segment, and a map of fewer than two pairs never remaps. For example, between (0,
    // 0) and (0.5, 0.75), w = 0.25 gives 0.375.
    for (std::size_t j = 1; j < map.size(); ++j) {
        if (map[j].from <= w) continue;
        const AxisValueMap& p = map[j - 1];
        const AxisValueMap& q = map[j];
        const std::int64_t a = std::int64_t{w} - p.from;
        const std::int64_t b = std::int64_t{q.to} - p.to;
        const std::int64_t c = std::int64_t{q.from} - p.from;
        return fixed::wrap32(std::int64_t{p.to} + fixed::lt_mul_div_long(b, a, c));
    }
    return std::nullopt;
}

}  // namespace

void AvarTable::map_normalized(std::span<std::int16_t> coords) const noexcept {
    const std::size_t n = std::min(coords.size(), segment_maps.size());
    for (std::size_t a = 0; a < n; ++a) {
        // Each 2.14 coordinate is scaled to 16.16 for the map, then shifted back and clamped to
        // the int16 range.
        const auto v = interpolate(segment_maps[a], std::int32_t{coords[a]} * 4);
        if (!v) continue;
        coords[a] = static_cast<std::int16_t>(std::clamp(*v >> 2, -32768, 32767));
    }
}

std::int32_t AvarTable::map_fixed(std::size_t axis, std::int32_t value) const noexcept {
    std::int32_t v = value;
    if (axis < segment_maps.size()) {
        if (auto m = interpolate(segment_maps[axis], value)) v = *m;
    }
    // The clamp applies whether or not the axis has a map.
    return std::clamp(v, -65536, 65536);
}

}  // namespace lettrine::tt::avar
