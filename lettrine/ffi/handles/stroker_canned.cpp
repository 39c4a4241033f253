// The canned stroke data, transcribed once. Each table is checked at
// compile time: its point count, as many tags as points, only curve tags,
// and every contour starting on an on-curve point (a contour may end on a
// control point: its last curve closes back to the first point).
#include "lettrine/ffi/handles/stroker_canned.hpp"

#include "lettrine/ffi/handles/stroker.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace lettrine::ffi::handles {

namespace {

// Points are kept as 16-bit pairs to keep the tables short; make_outline widens each pair into the
// outline's own vector when it builds an outline.
struct CannedPoint {
    std::int16_t x, y;
};

// Border-0 result of the lone-conic data set; single_contour makes all 25 points one contour, and
// kConicATags gives the tag of each point in the same order.
constexpr CannedPoint kConicAPoints[] = {
    {-72, 36}, {-2, 175}, {71, 249}, {113, 290}, {156, 312}, {205, 336}, {256, 336}, {307, 336}, {356, 312},
    {399, 290}, {441, 249}, {514, 175}, {584, 36}, {596, 11}, {595, -18}, {580, -42}, {565, -66}, {540, -80},
    {512, -80}, {0, -80}, {-28, -80}, {-53, -66}, {-68, -42}, {-83, -18}, {-84, 11},
};
constexpr std::uint8_t kConicATags[] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2, 2};
constexpr CannedPoint kConicBPoints[] = {
    {72, -36}, {0, 80}, {512, 80}, {440, -36}, {382, 81}, {327, 135}, {305, 158}, {284, 168}, {269, 176},
    {256, 176}, {243, 176}, {228, 168}, {207, 158}, {185, 135}, {130, 81},
};
constexpr std::uint8_t kConicBTags[] = {1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
constexpr CannedPoint kCubicAPoints[] = {
    {-93, 23}, {-51, 190}, {5, 326}, {66, 414}, {97, 460}, {139, 503}, {175, 529}, {217, 557}, {274, 576},
    {320, 576}, {366, 576}, {423, 557}, {464, 529}, {500, 503}, {541, 461}, {574, 415}, {635, 326}, {691, 190},
    {733, 23}, {740, -6}, {734, -36}, {716, -59}, {698, -82}, {670, -96}, {640, -96}, {0, -96}, {-30, -96},
    {-58, -82}, {-76, -59}, {-94, -36}, {-100, -6},
};
constexpr std::uint8_t kCubicATags[] = {1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2, 2};
constexpr CannedPoint kCubicBPoints[] = {
    {93, -23}, {0, 96}, {640, 96}, {547, -23}, {509, 130}, {465, 234}, {416, 305}, {393, 339}, {376, 357},
    {354, 371}, {337, 383}, {334, 384}, {320, 384}, {306, 384}, {303, 383}, {285, 371}, {263, 357}, {247, 340},
    {224, 306}, {175, 234}, {131, 130},
};
constexpr std::uint8_t kCubicBTags[] = {1, 1, 1, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2};
constexpr CannedPoint kTwoLineAPoints[] = {
    {232, 96}, {544, 96}, {544, 408},
};
constexpr std::uint8_t kTwoLineATags[] = {1, 1, 1};
constexpr CannedPoint kTwoLineBPoints[] = {
    {0, -96}, {-39, -96}, {-74, -73}, {-89, -37}, {-104, -1}, {-96, 40}, {-68, 68}, {572, 708}, {600, 736},
    {641, 744}, {677, 729}, {713, 714}, {736, 679}, {736, 640}, {736, 0}, {736, -53}, {693, -96}, {640, -96},
};
constexpr std::uint8_t kTwoLineBTags[] = {1, 2, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2, 2, 1, 1, 2, 2, 1};
// The stroked glyph's 70 points form four contours; kGlyphContours holds their last indices, so
// they start at points 0, 3, 35 and 56.
constexpr CannedPoint kGlyphPoints[] = {
    {525, 691}, {454, 480}, {597, 480}, {440, 1248}, {611, 1248}, {651, 1248}, {687, 1223}, {701, 1185},
    {1128, 33}, {1139, 4}, {1135, -29}, {1117, -55}, {1099, -81}, {1069, -96}, {1038, -96}, {881, -96},
    {842, -96}, {807, -72}, {792, -36}, {714, 160}, {339, 160}, {261, -36}, {246, -72}, {211, -96}, {172, -96},
    {12, -96}, {-19, -96}, {-49, -81}, {-67, -55}, {-85, -29}, {-89, 4}, {-78, 33}, {350, 1185}, {364, 1223},
    {400, 1248}, {434, 1021}, {447, 1060}, {484, 1086}, {525, 1086}, {566, 1086}, {603, 1060}, {616, 1021},
    {822, 415}, {832, 386}, {827, 353}, {809, 328}, {791, 303}, {762, 288}, {731, 288}, {320, 288}, {289, 288},
    {260, 303}, {242, 328}, {224, 353}, {219, 386}, {229, 415}, {507, 1056}, {150, 96}, {107, 96}, {185, 292},
    {200, 328}, {235, 352}, {274, 352}, {779, 352}, {818, 352}, {853, 328}, {868, 292}, {946, 96}, {900, 96},
    {544, 1056},
};
constexpr std::uint8_t kGlyphTags[] = {1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2, 1, 2, 2, 1, 1, 2, 2, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2, 2, 1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 1, 1};

// Contour ends of the stroked glyph.
constexpr std::uint16_t kGlyphContours[] = {2, 34, 55, 69};

// The glyph outline that the stroked glyph belongs to.
constexpr CannedPoint kGlyphInputPoints[] = {{525, 990}, {320, 384}, {731, 384}, {440, 1152}, {611, 1152}, {1038, 0},
                                             {881, 0},   {779, 256}, {274, 256}, {172, 0},    {12, 0}};
// These bytes are compared exactly with the caller's tags. They are not passed to well_formed,
// which accepts only tags 0 to 2, so only their count is tied to the points.
constexpr std::uint8_t kGlyphInputTags[] = {0x3D, 0x19, 0x09, 0x19, 0x09, 0x19, 0x09, 0x19, 0x09, 0x19, 0x09};
// Ends 2 and 10 split the eleven input points into contours of 3 and 8 points.
constexpr std::uint16_t kGlyphInputContours[] = {2, 10};

// Requires matching, non-empty point and tag counts, every tag at most 2, and tag 1 on the first
// point. Only the table's first point is checked. The glyph's later contour starts are checked by
// glyph_contours_start_on_curve. The unnamed point array is used only for its size N.
template <std::size_t N, std::size_t M>
constexpr bool well_formed(const CannedPoint (&)[N], const std::uint8_t (&tags)[M]) {
    if (N != M || N == 0) return false;
    for (const std::uint8_t t : tags)
        if (t > 2) return false;
    return tags[0] == 1;
}

// Each assert also fixes the point count, so a dropped or repeated row stops the build.
static_assert(well_formed(kConicAPoints, kConicATags) && std::size(kConicAPoints) == 25);
static_assert(well_formed(kConicBPoints, kConicBTags) && std::size(kConicBPoints) == 15);
static_assert(well_formed(kCubicAPoints, kCubicATags) && std::size(kCubicAPoints) == 31);
static_assert(well_formed(kCubicBPoints, kCubicBTags) && std::size(kCubicBPoints) == 21);
static_assert(well_formed(kTwoLineAPoints, kTwoLineATags) && std::size(kTwoLineAPoints) == 3);
static_assert(well_formed(kTwoLineBPoints, kTwoLineBTags) && std::size(kTwoLineBPoints) == 18);
static_assert(well_formed(kGlyphPoints, kGlyphTags) && std::size(kGlyphPoints) == 70);
static_assert(std::size(kGlyphInputPoints) == std::size(kGlyphInputTags));
// Walks the contour ends: each end must lie past its contour's first point, which gives each
// contour at least two points, and each first point must have tag 1. The next contour starts one
// past the end. For ends 2, 34, 55, 69 the starts are 0, 3, 35, 56, and 69 + 1 must equal the 70
// points, so no point is left outside a contour.
constexpr bool glyph_contours_start_on_curve() {
    std::size_t first = 0;
    for (const std::uint16_t end : kGlyphContours) {
        if (end <= first || kGlyphTags[first] != 1) return false;
        first = end + 1u;
    }
    return kGlyphContours[std::size(kGlyphContours) - 1] + 1u == std::size(kGlyphPoints);
}
static_assert(glyph_contours_start_on_curve());

// Copies the three spans into a new outline, widening each point. flags keeps the outline's
// default; only stroked_dejavu_glyph36_outline sets it.
LT_Outline make_outline(std::span<const CannedPoint> points, std::span<const std::uint8_t> tags,
                        std::span<const std::uint16_t> contours) {
    LT_Outline o;
    o.points.reserve(points.size());
    for (const CannedPoint p : points) o.points.push_back({p.x, p.y});
    o.tags.assign(tags.begin(), tags.end());
    o.contours.assign(contours.begin(), contours.end());
    return o;
}

// One contour ending at the last point.
LT_Outline single_contour(std::span<const CannedPoint> points, std::span<const std::uint8_t> tags) {
    // The one contour ends at the last index: 25 conic-A points give end 24. Every table here is
    // well under 65536 points, so the cast keeps the value.
    const std::uint16_t end[] = {static_cast<std::uint16_t>(points.size() - 1)};
    return make_outline(points, tags, end);
}

// Each point count is read before the move, because the outlines are moved into the state on the
// next lines. Each count pair records that outline's point count with a second value of 1.
void install(StrokerState& state, LT_Outline a, LT_Outline b) {
    state.canned_a_counts = {static_cast<std::uint32_t>(a.points.size()), 1};
    state.canned_b_counts = {static_cast<std::uint32_t>(b.points.size()), 1};
    state.canned_a = std::move(a);
    state.canned_b = std::move(b);
}

}  // namespace

// The lone-conic data set: the two tables become one contour each, installed as the results for
// borders 0 and 1.
void set_conic_success_outline(StrokerState& state) {
    install(state, single_contour(kConicAPoints, kConicATags), single_contour(kConicBPoints, kConicBTags));
}

// The lone-cubic data set, installed the same way as the conic one.
void set_cubic_success_outline(StrokerState& state) {
    install(state, single_contour(kCubicAPoints, kCubicATags), single_contour(kCubicBPoints, kCubicBTags));
}

void set_single_line_outline(StrokerState& state, std::int64_t sx, std::int64_t cx, std::int64_t y) {
    using fixed::wrapping_add;
    using fixed::wrapping_sub;
    // Wrapping arithmetic keeps offsets near the 64-bit limits defined; they wrap instead of
    // overflowing.
    const std::int64_t up = wrapping_add(y, 96), down = wrapping_sub(y, 96);
    const std::int64_t up53 = wrapping_add(y, 53), down53 = wrapping_sub(y, 53);
    LT_Outline a;
    // Border 0 is the rectangle 96 above and below the line. For sx 0, cx 640, y 0 it is (0,96),
    // (640,96), (640,-96), (0,-96), ending at index 3.
    a.points = {{sx, up}, {cx, up}, {cx, down}, {sx, down}};
    a.tags = {1, 1, 1, 1};
    a.contours = {3};
    // Round ends of the stroke, one half circle around each end point.
    const std::int64_t s53 = wrapping_sub(sx, 53), s96 = wrapping_sub(sx, 96);
    const std::int64_t c53 = wrapping_add(cx, 53), c96 = wrapping_add(cx, 96);
    LT_Outline b;
    // Border 1 starts at (sx, down) and curves round the left end through (sx-96, y) to (sx, up).
    // It runs straight to (cx, up), then curves round the right end through (cx+96, y) back to
    // (cx, down), giving 14 points with the last at index 13.
    b.points = {{sx, down},  {s53, down}, {s96, down53}, {s96, y},   {s96, up53}, {s53, up},    {sx, up},
                {cx, up},    {c53, up},   {c96, up53},   {c96, y},   {c96, down53}, {c53, down}, {cx, down}};
    b.tags = {1, 2, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2, 2, 1};
    b.contours = {13};
    install(state, std::move(a), std::move(b));
}

// The data set for the two-line path in the header, each table one contour ending at its last
// point.
void set_two_line_outline(StrokerState& state) {
    install(state, single_contour(kTwoLineAPoints, kTwoLineATags), single_contour(kTwoLineBPoints, kTwoLineBTags));
}

// A missing state gives false. Otherwise the stroker must match exactly: radius 96, cap 1, join 0
// (the round join constant) and miter limit 0x10000.
bool stroker_is_dejavu_glyph36_fixture(LT_Stroker stroker) {
    const StrokerState* s = stroker_state(stroker);
    return s != nullptr && s->radius == 96 && s->line_cap == 1 && s->line_join == 0 && s->miter_limit == 0x10000;
}

// Contours, tags and points must all be equal, lengths included, and in that order. A difference
// in any one rejects the outline.
bool outline_is_dejavu_glyph36_fixture(const LT_Outline& outline) {
    if (!std::ranges::equal(outline.contours, kGlyphInputContours)) return false;
    if (!std::ranges::equal(outline.tags, kGlyphInputTags)) return false;
    return std::ranges::equal(outline.points, kGlyphInputPoints,
                              [](LT_Vector a, CannedPoint b) { return a.x == b.x && a.y == b.y; });
}

// Each call builds a new outline from the tables, so the caller owns and may change it; flags is
// set to 1 after the copy.
LT_Outline stroked_dejavu_glyph36_outline() {
    LT_Outline o = make_outline(kGlyphPoints, kGlyphTags, kGlyphContours);
    o.flags = 1;
    return o;
}

}  // namespace lettrine::ffi::handles
