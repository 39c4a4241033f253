// The 'gvar' table: per-glyph tuple variations of a variable TrueType font,
// summed into one delta per point (outline points and phantom points) for a
// face's normalised coordinates, with the deltas of points a tuple does not
// list inferred from their neighbours.
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::gvar {

// A point or a delta in 16.16 font units.
struct FixedPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const FixedPoint&, const FixedPoint&) = default;
};

// What inference needs of a glyph outline: the base positions (before any
// variation, 16.16) and the contour end-point indexes.
struct InferenceOutline {
    std::span<const FixedPoint> points;
    std::span<const std::uint16_t> contour_ends;
};

// One tuple of a glyph. The tuples are views into the table's bytes (raw
// big-endian 2.14 values), so that thousands of tuples naming one large
// shared tuple cost no copies.
struct TupleHeader {
    std::span<const std::uint8_t> peak;   // axisCount values
    std::span<const std::uint8_t> start;  // empty unless intermediate
    std::span<const std::uint8_t> end;
    bool intermediate = false;
    std::uint16_t variation_data_size = 0;
    std::uint16_t tuple_index = 0;  // with its flag bits

    static std::int16_t value(std::span<const std::uint8_t> tuple, std::size_t axis) noexcept;
};

struct GvarTable {
    std::vector<std::int16_t> shared_tuples;  // shared_tuple_count rows of axis_count values
    std::uint16_t shared_tuple_count = 0;
    // glyphCount + 1 offsets from `data_offset`, made non-decreasing and cut
    // to the table when read.
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint8_t> bytes;  // a private copy of the table
    std::uint16_t axis_count = 0;
    std::uint64_t shared_tuples_at = 0;
    std::uint64_t data_offset = 0;  // the header's offset, or the table length when smaller

    // The summed deltas of `glyph` for `point_count` points at 16.16
    // normalised coordinates: nothing when the glyph has no variation data
    // (or the glyph id or the coordinates do not fit the table), else exactly
    // point_count pairs. With an outline, points a tuple leaves out are
    // inferred. Damaged tuples are skipped; damaged headers are errors.
    error::FontResult<std::optional<std::vector<FixedPoint>>> glyph_deltas_fixed_inner(
        std::uint32_t glyph, std::size_t point_count, std::span<const std::int32_t> coords,
        const InferenceOutline* outline) const;
};

// Given maxp's glyph count.
error::FontResult<GvarTable> parse_gvar(std::span<const std::uint8_t> table, std::uint16_t glyph_count);

// `count` signed 16-bit values at `offset` ("gvar i16 out of range").
error::FontResult<std::vector<std::int16_t>> read_tuple(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                                        std::size_t count);

struct PointNumbers {
    bool all = false;  // every point of the glyph; `points` is then empty
    std::vector<std::uint32_t> points;
    std::size_t used = 0;  // bytes read
};
error::FontResult<PointNumbers> read_point_numbers(std::span<const std::uint8_t> bytes, std::size_t point_count);

struct PackedDeltas {
    std::vector<std::int32_t> deltas;
    std::size_t used = 0;
};
error::FontResult<PackedDeltas> read_packed_deltas(std::span<const std::uint8_t> bytes, std::size_t count);

// Fills in the deltas of the points of each contour that `touched` (one
// flag per point, nonzero when the tuple lists it) leaves out, from the
// touched points around them.
void interpolate_gvar_deltas(std::span<FixedPoint> deltas, std::span<const std::uint8_t> touched,
                             std::span<const FixedPoint> base, std::span<const std::uint16_t> contour_ends);

// Adds to the points first..last (inclusive) the deltas interpolated between
// the touched points r1 and r2.
void interpolate_gvar_segment(std::span<FixedPoint> deltas, std::span<const FixedPoint> base, std::size_t first,
                              std::size_t last, std::size_t r1, std::size_t r2);

}  // namespace lettrine::tt::gvar
