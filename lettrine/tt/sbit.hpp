// Embedded bitmap strikes of an SFNT face: the location and data table pair
// (CBLC/CBDT, EBLC/EBDT or bloc/bdat), the strikes the location table
// lists, a glyph's uncompressed image and a strike's line metrics. Only the
// uncompressed image formats 1, 5, 8 and 9 are decoded.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/tt.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::sbit {

// One BitmapSize record: where its index subtables are, its horizontal
// line metrics and the ascender and descender of its vertical ones.
struct SbitStrike {
    std::uint32_t index_subtable_array_offset = 0;
    std::uint32_t index_subtable_count = 0;
    std::uint8_t ppem_x = 0;
    std::uint8_t ppem_y = 0;
    std::uint8_t bit_depth = 0;
    std::int8_t ascender = 0;
    std::int8_t descender = 0;
    std::uint8_t width_max = 0;
    std::int8_t min_origin_sb = 0;
    std::int8_t min_advance_sb = 0;
    std::int8_t max_before_bl = 0;
    std::int8_t min_after_bl = 0;
    std::int8_t vert_ascender = 0;  // the vertical line metrics' first two values
    std::int8_t vert_descender = 0;

    struct Glyph;
    // The image of `glyph`; `depth` counts compound images above this one.
    error::FontResult<Glyph> find_image(std::span<const std::uint8_t> location, std::span<const std::uint8_t> data,
                                        std::uint16_t glyph, std::uint32_t depth) const;
};

// Glyph metrics of an embedded bitmap, in 26.6 (pixels * 64).
struct SbitMetrics {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t hori_bearing_x = 0;
    std::int32_t hori_bearing_y = 0;
    std::int32_t hori_advance = 0;
    std::int32_t vert_bearing_x = 0;
    std::int32_t vert_bearing_y = 0;
    std::int32_t vert_advance = 0;
    friend bool operator==(const SbitMetrics&, const SbitMetrics&) = default;
};

// A decoded image: rows * pitch bytes, rows packed from the high bit.
struct SbitStrike::Glyph {
    std::vector<std::uint8_t> bitmap;
    std::uint32_t width = 0;
    std::uint32_t rows = 0;
    std::uint32_t pitch = 0;
    std::uint16_t gray_levels = 0;
    std::uint8_t pixel_mode = 0;  // 0 1-bit, 1 2-bit, 2 4-bit, 3 8-bit, 4 BGRA
    SbitMetrics metrics;
};
using SbitGlyph = SbitStrike::Glyph;

// Line metrics of one strike, as the size code uses them.
struct StrikeMetrics {
    std::int32_t ascender = 0;     // 26.6
    std::int32_t descender = 0;    // 26.6
    std::int32_t max_advance = 0;  // 26.6
    std::uint16_t ppem_x = 0;
    std::uint16_t ppem_y = 0;
    std::uint16_t height = 0;  // pixels
    friend bool operator==(const StrikeMetrics&, const StrikeMetrics&) = default;
};

// The strikes of a face. `location` and `data` view the face's own copy of
// the file, which outlives the table.
struct SbitTable {
    std::span<const std::uint8_t> location;
    std::span<const std::uint8_t> data;
    std::vector<SbitStrike> strikes;
    bool is_color = false;

    // The line metrics of the first strike with exactly these ppems.
    static std::optional<StrikeMetrics> strike_metrics_for_ppem(std::span<const SbitStrike> strikes,
                                                                std::uint32_t ppem_x, std::uint32_t ppem_y);
};

// Reads the location and data tables of a face; absent when there is no
// usable pair. Never fails.
std::optional<SbitTable> parse_sbit(std::span<const TableRecord> directory, std::span<const std::uint8_t> file);

struct BitmapLayout {
    std::uint32_t pitch;
    std::uint8_t pixel_mode;
    std::uint16_t gray_levels;
};
error::FontResult<BitmapLayout> bitmap_layout_for_bit_depth(std::uint8_t bit_depth, std::uint32_t width);

// A 5-byte small-metrics record (height, width, bearing x, bearing y,
// advance), scaled to 26.6; vertical values 0.
error::FontResult<SbitMetrics> read_small_metrics(std::span<const std::uint8_t> bytes);

// A compound image may nest this deep and place this many component images
// in all: beyond either, InvalidGlyphComposite. A self-referring compound
// ends at the depth bound; a wide one at the image bound.
inline constexpr std::uint32_t kMaxCompoundDepth = 8;
inline constexpr std::uint32_t kMaxCompoundImages = 1024;

}  // namespace lettrine::tt::sbit
