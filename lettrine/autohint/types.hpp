// The automatic hinter's per-glyph work record (points, segments, edges in
// each dimension) and the per-style metrics it reads.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lettrine::autohint::types {

using Index = std::size_t;
// The largest Index value marks an absent reference. The link fields of segments and edges (edge,
// edge_next, link, serif) start at it, while first and last start at 0.
inline constexpr Index kNone = std::numeric_limits<Index>::max();

// Numbered 0 and 1, matching the two slots of the axis arrays in AfLatinMetrics, MetricsAxis
// holders and GlyphHints.
enum class Dimension : std::uint8_t { Horz = 0, Vert = 1 };
constexpr std::string_view dimension_text(Dimension d) noexcept { return d == Dimension::Horz ? "Horz" : "Vert"; }

using Direction = std::int8_t;
// The sign gives the sense and the magnitude gives the orientation: 1 for left/right motion, 2 for
// up/down. Negating a direction reverses it, and 0 means none.
inline constexpr Direction kDirNone = 0;
inline constexpr Direction kDirRight = 1;
inline constexpr Direction kDirLeft = -1;
inline constexpr Direction kDirUp = 2;
inline constexpr Direction kDirDown = -2;

// Whether `d` runs along the segments of `dim` (up/down for Horz,
// left/right for Vert).
constexpr bool direction_aligned(Direction d, Dimension dim) noexcept {
    // Takes the magnitude without the sign. For example, kDirDown (-2) gives 2, which matches
    // Horz, while kDirRight (1) gives 1, which does not.
    const int a = d < 0 ? -d : d;
    // kDirNone is excluded before the magnitude test, so a missing direction never counts as
    // aligned.
    return d != kDirNone && a == (dim == Dimension::Horz ? 2 : 1);
}

namespace point_flags {
// Distinct single bits, so a point's 16-bit flags field can hold several at once.
inline constexpr std::uint16_t kConic = 0x1;
inline constexpr std::uint16_t kCubic = 0x2;
inline constexpr std::uint16_t kTouchX = 0x4;
inline constexpr std::uint16_t kTouchY = 0x8;
inline constexpr std::uint16_t kWeak = 0x10;
inline constexpr std::uint16_t kNear = 0x20;
inline constexpr std::uint16_t kExcluded = 0x40;
}  // namespace point_flags

namespace scaler_flags {
// Single-bit options combined in GlyphHints::scaler_flags.
inline constexpr std::uint32_t kHorzSnap = 0x1;
inline constexpr std::uint32_t kVertSnap = 0x2;
inline constexpr std::uint32_t kStemAdjust = 0x4;
inline constexpr std::uint32_t kMono = 0x8;
}  // namespace scaler_flags

inline constexpr std::uint8_t kSegmentRound = 0x1;

namespace edge_flags {
// Single bits for HintEdge::flags, all fitting its 8-bit field.
inline constexpr std::uint8_t kRound = 0x1;
inline constexpr std::uint8_t kSerif = 0x2;
inline constexpr std::uint8_t kDone = 0x4;
inline constexpr std::uint8_t kNeutral = 0x8;
inline constexpr std::uint8_t kNoBlue = 0x10;
}  // namespace edge_flags

struct HintPoint {
    Index next = 0;
    Index prev = 0;
    std::int32_t ox = 0, oy = 0;
    std::int32_t x = 0, y = 0;
    std::int32_t u = 0, v = 0;
    std::uint16_t flags = 0;
    std::int16_t fx = 0, fy = 0;
    Direction in_dir = kDirNone;
    Direction out_dir = kDirNone;
};

struct HintSegment {
    Index first = 0;
    Index last = 0;
    Index edge = kNone;
    Index edge_next = kNone;
    Index link = kNone;
    Index serif = kNone;
    std::int32_t score = 32000;
    std::int16_t pos = 0;
    std::int16_t delta = 0;
    std::int16_t min_coord = 0;
    std::int16_t max_coord = 0;
    std::int16_t height = 0;
    std::uint8_t flags = 0;
    Direction dir = kDirNone;
};

// Three positions of the same line, all starting at 0. BlueZone keeps one for its reference and
// one for its overshoot.
struct BlueLine {
    std::int32_t org = 0;
    std::int32_t cur = 0;
    std::int32_t fit = 0;
};

struct HintEdge {
    std::optional<BlueLine> blue;
    Index link = kNone;
    Index serif = kNone;
    Index first = 0;
    Index last = 0;
    std::int32_t opos = 0;
    std::int32_t pos = 0;
    std::int16_t fpos = 0;
    Direction dir = kDirNone;
    std::uint8_t flags = 0;
};

struct HintAxis {
    std::vector<HintSegment> segments;
    std::vector<HintEdge> edges;
    Direction major_dir = kDirNone;
};

// A measured stem width: font units, and scaled to 26.6.
struct WidthRecord {
    std::int32_t org = 0;
    std::int32_t cur = 0;
    std::int32_t fit = 0;
};

inline constexpr std::uint32_t kZoneActive = 0x1;
inline constexpr std::uint32_t kZoneTop = 0x2;

struct BlueZone {
    BlueLine ref;
    BlueLine shoot;
    std::int32_t highest = 0;
    std::int32_t lowest = 0;
    std::uint32_t flags = 0;
};

// Fixed capacity of MetricsAxis::widths. That array is value-initialised to zeros, and the
// separate width_count tells how many leading entries are meant to hold widths.
inline constexpr std::size_t kMaxWidths = 16;

struct MetricsAxis {
    std::vector<BlueZone> blues;
    std::size_t width_count = 0;
    std::array<WidthRecord, kMaxWidths> widths{};
    std::size_t blue_count = 0;
    std::int32_t scale = 0;
    std::int32_t delta = 0;
    std::int32_t edge_distance_threshold = 0;
    std::int32_t standard_width = 0;
    std::int32_t org_scale = 0;
    std::int32_t org_delta = 0;
    bool extra_light = false;
};

// The measured metrics of one style, for both writing systems.
struct AfLatinMetrics {
    std::array<MetricsAxis, 2> axis;
    std::vector<std::uint8_t> non_base;
    std::vector<std::uint8_t> digits;
    // Accent class per glyph, built once with the metrics (shared by copies).
    std::shared_ptr<const std::vector<std::uint32_t>> accent_classes;
    std::int32_t units_per_em = 0;
    std::size_t style = 0;
    bool cjk = false;
    bool script_flag = false;
    bool digits_have_same_width = false;
    bool fixed_pitch = false;
};

struct GlyphHints {
    std::vector<HintPoint> points;
    std::vector<Index> contours;
    std::vector<std::int32_t> contour_y_min;
    std::vector<std::int32_t> contour_y_max;
    std::array<HintAxis, 2> axis;
    // Every member of a new GlyphHints starts empty or zero, and metrics stays empty until
    // assigned, so code reading a glyph's metrics has to check it first.
    std::optional<AfLatinMetrics> metrics;
    std::int32_t x_scale = 0;
    std::int32_t y_scale = 0;
    std::uint32_t scaler_flags = 0;
    std::uint32_t other_flags = 0;
    bool clockwise = false;
};

}  // namespace lettrine::autohint::types
