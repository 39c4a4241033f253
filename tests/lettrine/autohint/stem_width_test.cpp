// The latin and CJK stem-width rules and snapping to standard widths.
#include "lettrine/autohint/cjk.hpp"
#include "lettrine/autohint/latin.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lettrine::autohint::types;
namespace latin = lettrine::autohint::latin;
namespace cjk = lettrine::autohint::cjk;

std::vector<WidthRecord> widths(std::initializer_list<std::int32_t> cur) {
    std::vector<WidthRecord> w;
    for (const auto c : cur) w.push_back({c, c, c});
    return w;
}

TEST(AutohintStemWidth, LatinGeneralRule) {
    const auto w150 = widths({150});
    struct Case {
        std::int32_t width, delta, ppem;
        std::uint8_t base_flags;
        std::int32_t expected;
    };
    const Case cases[] = {
        {100, 0, 12, 0, 118}, {80, 0, 12, 0, 74},   {70, 0, 12, 0, 70},   {50, 0, 12, 0, 56},
        {200, 0, 12, 0, 192}, {-100, 0, 12, 0, -118},
        {70, 0, 12, edge_flags::kRound, 64},  // a round base edge lifts widths below 80 to a pixel
        {160, 0, 12, 0, 150},                 // near the standard width: the standard width
        // From 192 up the base edge's move is taken off: all of it below 10
        // ppem, a share of it up to 29, none from 30 on.
        {260, 40, 8, 0, 192}, {260, 40, 20, 0, 256}, {260, 40, 30, 0, 256}, {260, -40, 8, 0, 256}};
    for (const auto& c : cases) {
        EXPECT_EQ(latin::compute_stem_width(scaler_flags::kStemAdjust, c.ppem, false, c.width, c.delta, c.base_flags, 0,
                                            w150, false),
                  c.expected)
            << c.width << " delta " << c.delta << " ppem " << c.ppem;
    }
    // Without standard widths only the minimums apply.
    EXPECT_EQ(latin::compute_stem_width(scaler_flags::kStemAdjust, 12, false, 100, 0, 0, 0, {}, false), 100);
    EXPECT_EQ(latin::compute_stem_width(scaler_flags::kStemAdjust, 12, false, 30, 0, 0, 0, {}, false), 56);
    // Unchanged without stem adjustment or for an extra-light axis.
    EXPECT_EQ(latin::compute_stem_width(0, 12, false, 100, 0, 0, 0, w150, false), 100);
    EXPECT_EQ(latin::compute_stem_width(scaler_flags::kStemAdjust, 12, false, 100, 0, 0, 0, w150, true), 100);
    // A thin vertical serif stem stays as drawn.
    EXPECT_EQ(latin::compute_stem_width(scaler_flags::kStemAdjust, 12, true, 100, 0, 0, edge_flags::kSerif, w150,
                                        false),
              100);
}

TEST(AutohintStemWidth, LatinSnapping) {
    const auto w70 = widths({70});
    const std::uint32_t horz = scaler_flags::kStemAdjust | scaler_flags::kHorzSnap;
    const std::uint32_t vert = scaler_flags::kStemAdjust | scaler_flags::kVertSnap;
    const std::uint32_t mono = horz | scaler_flags::kMono;
    struct Case {
        std::uint32_t flags;
        bool vertical;
        std::int32_t width, expected;
    };
    const Case cases[] = {
        {vert, true, 60, 64},    // snapped to 70, then (70 + 16) & ~63
        {vert, true, 30, 64},    // 30 is within reach of 70 and below the pixel it rounds to
        {vert, true, 120, 128},  // too far above 70's pixel: kept, then (120 + 16) & ~63
        {mono, false, 60, 64},   {mono, false, 100, 64}, {mono, false, 200, 192},
        {horz, false, 40, 52},   // snapped to 70; 64 is 24 from the drawn 40, which is thin: (40 + 64) / 2
        {horz, false, 60, 64},   // snapped to 70; 64 is within 16 of the drawn 60
        {horz, false, 200, 192},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(latin::compute_stem_width(c.flags, 12, c.vertical, c.width, 0, 0, 0, w70, false), c.expected)
            << c.width;
    }
    EXPECT_EQ(latin::snap_width(w70, 60), 70);
    EXPECT_EQ(latin::snap_width(w70, 120), 120);
    EXPECT_EQ(latin::snap_width({}, 60), 60);
    // The nearest width wins; the first of equal distances.
    EXPECT_EQ(latin::snap_width(widths({50, 90}), 70), 50);
    EXPECT_EQ(latin::snap_width(widths({50, 80}), 70), 80);
}

TEST(AutohintStemWidth, Cjk) {
    const auto w150 = widths({150});
    const std::pair<std::int32_t, std::int32_t> cases[] = {{30, 42}, {90, 90}, {110, 118}, {75, 74}, {-30, -42},
                                                           {160, 150}, {250, 250}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cjk::compute_stem_width(scaler_flags::kStemAdjust, false, in, w150), out) << in;
    EXPECT_EQ(cjk::compute_stem_width(0, false, 30, w150), 30);
    const auto w70 = widths({70});
    EXPECT_EQ(cjk::compute_stem_width(scaler_flags::kStemAdjust | scaler_flags::kHorzSnap, false, 60, w70), 64);
    EXPECT_EQ(cjk::compute_stem_width(scaler_flags::kStemAdjust | scaler_flags::kVertSnap, true, 100, {}), 64);
}

}  // namespace
