/*
 * Tests of the glyph loader, each run through load_glyph_inner on small fonts built from byte
 * strings. Glyphs are wrapped in GlyfFont, which gives glyph i an advance of 500 + i and a bearing
 * of 10 + i. A glyph id is then loaded under a GlyfLoadContext. The tests check decoded points,
 * contours, boxes, bearings and component transforms, or the exact FontError kind and message for
 * damaged data. The variation tests build a one-axis gvar table by hand, parse it with parse_gvar
 * and pass it to the loader through the context along with normalized coordinates. The context
 * also sets grid rounding, scaling, instruction loading and the component budget.
 */
#include "glyf_fixtures.hpp"

#include "lettrine/tt/glyf.hpp"
#include "tests/lettrine/tt/result_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using lettrine::error::FontError;
using Kind = FontError::Kind;
using namespace lettrine::tt::glyf;
using lettrine_test::Bytes;
using lettrine_test::component;
using lettrine_test::composite_header;
using lettrine_test::GlyfFont;
using lettrine_test::Pt;
using lettrine_test::simple_glyph;

using lettrine_test::message_of;

// Point 2 is off-curve at (100, 100); the point-matching and transform tests pick that point so
// that its position shows where a component landed.
const std::vector<Pt> kSquare{{0, 0}, {0, 100}, {100, 100, false}, {100, 0}};

// One-axis gvar: glyph `gid` moves every point (phantom points included)
// by the given deltas at peak +1.0; other glyphs have no data.
Bytes one_axis_gvar(std::uint16_t glyph_count, std::uint16_t gid, const std::vector<int>& dx,
                    const std::vector<int>& dy) {
    // Glyph variation data with one tuple. The tuple header is 4 bytes plus 6 bytes of its own,
    // which puts the serialized data at offset 10.
    Bytes data;
    // The two fields are the tuple count and the offset to the serialized data.
    data.u16(1).u16(10);  // one tuple, data 10 bytes in
    Bytes body;
    // A point count of zero means the deltas cover all points, phantom points included.
    body.u8(0);  // all points
    auto packed = [&](const std::vector<int>& v) {
        // 0x40 marks the run as 16-bit deltas; the low six bits hold the count minus one, so one
        // run holds at most 64 deltas.
        body.u8(0x40 | static_cast<std::uint32_t>(v.size() - 1));
        for (int d : v) body.u16(static_cast<std::uint32_t>(d));
    };
    packed(dx);
    packed(dy);
    // Data size, then flags for an embedded peak tuple (0x8000) and private point numbers
    // (0x2000), then the peak +1.0 in F2Dot14.
    data.u16(static_cast<std::uint32_t>(body.size())).u16(0x8000 | 0x2000).u16(0x4000);
    data.append(body);
    Bytes b;
    // The 20-byte header is followed by glyph_count + 1 long offsets; for two glyphs the data
    // starts at 32.
    const std::uint32_t data_at = 20 + 4 * (glyph_count + 1u);
    // The header holds the version, one axis, no shared tuples, the glyph count, flag 1 for long
    // offsets, and the data array offset.
    b.u32(0x00010000).u16(1).u16(0).u32(data_at).u16(glyph_count).u16(1).u32(data_at);
    // Offsets up to gid are 0 and the rest equal the data size, so only glyph gid has a non-empty
    // span.
    for (std::uint32_t g = 0; g <= glyph_count; ++g) b.u32(g <= gid ? 0 : static_cast<std::uint32_t>(data.size()));
    b.append(data);
    return b;
}

// The extra first flag 0x40 is the overlap bit: it appears in point 0's flags as 0x41 and as the
// outline's overlap value. The bearing of 10 comes from the fixture's metrics for glyph 0.
TEST(GlyfSimple, PointsFlagsBoxAndBearing) {
    const GlyfFont font({simple_glyph(kSquare, {3}, {0xB0, 0x01}, 0x40)});
    auto o = font.load(0);
    ASSERT_TRUE(o) << message_of(o);
    ASSERT_EQ(o->points.size(), 4u);
    EXPECT_EQ(o->points[2], (GlyphPoint{100, 100, 0, false}));
    EXPECT_EQ(o->points[0], (GlyphPoint{0, 0, 0x41, true}));
    EXPECT_EQ(o->end_points, std::vector<std::uint16_t>{3});
    EXPECT_EQ(o->instructions, (std::vector<std::uint8_t>{0xB0, 0x01}));
    EXPECT_EQ(o->overlap, 0x40);
    EXPECT_EQ(o->lsb, 10);
    EXPECT_EQ(std::tie(o->x_min, o->y_min, o->x_max, o->y_max), std::tuple(0, 0, 100, 100));
    EXPECT_FALSE(o->is_composite);
    EXPECT_FALSE(o->variation_points);
}

TEST(GlyfSimple, ShortRepeatedAndSameCoordinates) {
    // Three points: flags 0x37 repeated twice more (x short positive, y
    // short positive, on), then x "same" for the last via a separate flag.
    Bytes g;
    // One contour, a box of 0..30, the last point index 2 (three points), and no instructions.
    g.u16(1).u16(0).u16(0).u16(30).u16(30).u16(2).u16(0);
    // 0x3F means on-curve, x and y short and positive, with a repeat flag; the next byte repeats
    // it once, so the first two points share it.
    g.u8(0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x08).u8(1);  // two points: +x +y short
    // Without 0x02, a set 0x10 means x is unchanged; y is short with 0x20 clear, so it is
    // subtracted.
    g.u8(0x01 | 0x04 | 0x10);                              // x same, y short negative
    g.u8(10).u8(20);                                        // x bytes of points 0, 1
    g.u8(5).u8(7).u8(3);                                    // y bytes
    const GlyfFont font({g});
    auto o = font.load(0);
    ASSERT_TRUE(o) << message_of(o);
    ASSERT_EQ(o->points.size(), 3u);
    // x runs 10, 10 + 20 = 30, then stays 30; y runs 5, 5 + 7 = 12, then 12 − 3 = 9.
    EXPECT_EQ(std::pair(o->points[0].x, o->points[0].y), std::pair(10, 5));
    EXPECT_EQ(std::pair(o->points[1].x, o->points[1].y), std::pair(30, 12));
    EXPECT_EQ(std::pair(o->points[2].x, o->points[2].y), std::pair(30, 9));
}

TEST(GlyfSimple, MalformedGlyphsFailWithTheirMessage) {
    struct Case {
        Bytes glyph;
        const char* message;
    };
    // Contour count followed by eight zero box bytes; each case then appends end points, an
    // instruction length, instructions, flags and coordinates until one section falls short.
    auto header = [](int contours) { return Bytes().u16(static_cast<std::uint32_t>(contours)).zeros(8); };
    const std::vector<Case> cases{
        {header(0), "glyf: end_pts overflow"},
        {header(2).u16(3).u16(3).u16(0), "glyf: contour endpoints are not strictly increasing"},
        {header(1).u16(0).u16(5).u8(0), "glyf: simple instructions overflow"},
        {header(1).u16(1).u16(0).u8(1), "glyf: flags overflow"},
        {header(1).u16(1).u16(0).u8(0x09), "glyf: repeat count overflow"},
        {header(1).u16(1).u16(0).u8(0x09).u8(2), "glyf: repeat count exceeds point count"},
        {header(1).u16(0).u16(0).u8(0x03), "glyf: x short overflow"},
        {header(1).u16(0).u16(0).u8(0x01).u8(0), "glyf: x long overflow"},
        {header(1).u16(0).u16(0).u8(0x05).u8(0).u8(0), "glyf: y short overflow"},
        {header(1).u16(0).u16(0).u8(0x01).u16(0).u8(0), "glyf: y long overflow"},
        {Bytes().u16(1).zeros(6), "glyf: glyph too short"},
    };
    // Both the kind and the exact message are compared, so the loader's message strings are part
    // of what these cases fix.
    for (const auto& c : cases) {
        const GlyfFont font({c.glyph});
        auto o = font.load(0);
        ASSERT_FALSE(o) << c.message;
        EXPECT_EQ(o.error(), FontError(Kind::InvalidGlyphOutline, c.message));
    }
    // A repeat count that makes exactly as many flags as points is fine.
    const GlyfFont exact({header(1).u16(2).u16(0).u8(0x39).u8(2).u8(0)});
    auto o = exact.load(0);
    ASSERT_TRUE(o) << message_of(o);
    EXPECT_EQ(o->points.size(), 3u);
}

// Two contours and three instruction bytes place a cut inside every section of the glyph. Each
// proper prefix of length 1 or more must fail with InvalidGlyphOutline.
TEST(GlyfSimple, EveryTruncationFailsCleanly) {
    const Bytes whole = simple_glyph(kSquare, {1, 3}, {1, 2, 3});
    for (std::size_t n = 1; n < whole.size(); ++n) {
        Bytes cut;
        cut.v.assign(whole.v.begin(), whole.v.begin() + static_cast<std::ptrdiff_t>(n));
        const GlyfFont font({cut});
        auto o = font.load(0);
        ASSERT_FALSE(o) << n;
        EXPECT_EQ(o.error().kind(), Kind::InvalidGlyphOutline);
    }
}

// Each case loads one glyph from a table of two copies of kSquare, with hmtx entries for both
// glyphs.
TEST(GlyfLocate, LocaRules) {
    const Bytes g = simple_glyph(kSquare, {3});
    const auto size = static_cast<std::uint32_t>(g.size());
    struct Case {
        std::vector<std::uint32_t> loca;  // long offsets
        std::uint16_t gid;
        std::size_t points;  // 0: empty outline
    };
    Bytes glyf = Bytes().append(g).append(g);
    const std::vector<Case> cases{
        {{0, 0, size}, 0, 0},                  // equal offsets
        {{0, size, 2 * size}, 1, 4},           // ordinary
        {{5 * size, 6 * size, 7 * size}, 0, 0},  // start beyond the table
        {{0, size, 9 * size}, 1, 4},           // last glyph runs to the end of the table
        {{0, 9 * size, 9 * size}, 0, 0},       // not the last: empty
        {{size, 0, size}, 0, 4},               // backwards: the rest of the table
    };
    for (const auto& c : cases) {
        Bytes loca;
        for (auto o : c.loca) loca.u32(o);
        lettrine::tt::hmtx::HmtxTable hmtx;
        hmtx.metrics = {{500, 7}, {500, 7}};
        // The 1 selects long loca offsets, as in GlyfFont::load; 0 below selects short offsets.
        auto o = load_glyph_inner(glyf, loca, 1, c.gid, hmtx, {});
        ASSERT_TRUE(o) << message_of(o);
        EXPECT_EQ(o->points.size(), c.points);
        // An empty glyph yields an outline equal to a default-constructed GlyphOutline, not just
        // one with no points.
        if (c.points == 0) {
            EXPECT_EQ(*o, GlyphOutline{});
        }
    }
    // Short offsets are halved.
    Bytes short_loca = Bytes().u16(0).u16(size / 2);
    lettrine::tt::hmtx::HmtxTable hmtx;
    auto o = load_glyph_inner(glyf, short_loca, 0, 0, hmtx, {});
    ASSERT_TRUE(o) << message_of(o);
    EXPECT_EQ(o->points.size(), 4u);
    auto out = load_glyph_inner(glyf, short_loca, 0, 1, hmtx, {});
    EXPECT_EQ(out.error(), FontError(Kind::InvalidArgument, "loca: glyph index out of range"));
}

// Component 0 is offset (10, 20), component 1 is scaled by 0.5, and component 2 has a 2x2 matrix.
// All three use glyph 0. Flag 0x0400 on the first is what the overlap check below sees.
TEST(GlyfComposite, TransformsOffsetsAndComponents) {
    Bytes c = composite_header(-5, -6, 300, 400);
    component(c, 0x0020 | 0x0002 | 0x0400, 0, 10, 20);
    // 0x2000 in F2Dot14 is 0.5, stored in 16.16 as 0x8000.
    component(c, 0x0020 | 0x0002 | 0x0008 | 0x0080, 0, 0, 0).u16(0x2000);  // scale 0.5; the 2x2 flag is ignored
    // 0x4000 is +1.0 and 0xC000 is −1.0 in F2Dot14; in 16.16 they become 0x10000 and −0x10000.
    component(c, 0x0002 | 0x0080, 0, 0, 0).u16(0).u16(0x4000).u16(0xC000).u16(0);  // xx yx xy yy: rotate
    const GlyfFont font({simple_glyph(kSquare, {3}), c});
    auto o = font.load(1);
    ASSERT_TRUE(o) << message_of(o);
    ASSERT_EQ(o->components.size(), 3u);
    EXPECT_EQ(o->components[1].xx, 0x8000);
    EXPECT_EQ(o->components[1].yy, 0x8000);
    EXPECT_EQ(o->components[2].yx, 0x10000);
    EXPECT_EQ(o->components[2].xy, -0x10000);
    ASSERT_EQ(o->points.size(), 12u);
    EXPECT_EQ(o->end_points, (std::vector<std::uint16_t>{3, 7, 11}));
    // Child point 2 (100, 100) plus (10, 20); the scaled copy's point 2 at index 6 is (50, 50).
    EXPECT_EQ(std::pair(o->points[2].x, o->points[2].y), std::pair(110, 120));
    EXPECT_EQ(std::pair(o->points[6].x, o->points[6].y), std::pair(50, 50));
    // (x, y) -> (-y, x)
    EXPECT_EQ(std::pair(o->points[11].x, o->points[11].y), std::pair(0, 100));
    EXPECT_FALSE(o->points[10].on_curve);
    EXPECT_EQ(o->overlap, 0x40);
    EXPECT_EQ(o->contour_count, 3);
    EXPECT_TRUE(o->is_composite);
    EXPECT_EQ(std::tie(o->base_x_min, o->y_min, o->x_max, o->y_max), std::tuple(-5, -6, 300, 400));
    // Glyph 1's own entry would give 11, so the 10 comes from glyph 0.
    EXPECT_EQ(o->lsb, 10);  // the last component's bearing
}

// The second component of each composite matches points instead of taking an offset, since flag
// 0x0002 is clear.
TEST(GlyfComposite, PointMatchingIsUnsigned) {
    Bytes ok = composite_header();
    component(ok, 0x0020 | 0x0002, 0, 0, 0);
    component(ok, 0, 0, 2, 0);  // parent point 2 (100,100) onto child point 0
    Bytes negative = composite_header();
    component(negative, 0x0020 | 0x0002, 0, 0, 0);
    component(negative, 0, 0, 0x8000, 0);
    // Byte arguments: the first record carries offsets 0, 0 and the second matches parent point 3
    // to child point 0xFF.
    Bytes byte_args = composite_header().u16(0x0020 | 0x0002).u16(0).u8(0).u8(0).u16(0).u16(0).u8(3).u8(0xFF);
    const GlyfFont font({simple_glyph(kSquare, {3}), ok, negative, byte_args});
    auto o = font.load(1);
    ASSERT_TRUE(o) << message_of(o);
    // The child's point 0 (0, 0) is moved onto parent point 2 (100, 100), so the whole copy shifts
    // by (100, 100).
    EXPECT_EQ(std::pair(o->points[4].x, o->points[4].y), std::pair(100, 100));
    // The word 0x8000 read as unsigned is point 32768, past the four points available.
    EXPECT_EQ(font.load(2).error(), FontError(Kind::InvalidGlyphComposite));
    // Byte point numbers are unsigned: 0xFF is point 255, out of range.
    EXPECT_EQ(font.load(3).error(), FontError(Kind::InvalidGlyphComposite));
}

TEST(GlyfComposite, RecordOverflowsAndMissingComponents) {
    // Only the flags are present. record_cut lacks the second word argument, and scale_cut has one
    // of the four 2x2 values.
    Bytes header_cut = composite_header().u16(0x0020);
    Bytes record_cut = composite_header().u16(0x0001).u16(0).u16(0);
    Bytes scale_cut = composite_header().u16(0x0080).u16(0).u8(0).u8(0).u16(0x4000);
    Bytes beyond = composite_header();
    component(beyond, 0x0002, 40, 0, 0);
    const GlyfFont font({simple_glyph(kSquare, {3}), header_cut, record_cut, scale_cut, beyond});
    EXPECT_EQ(font.load(1).error(), FontError(Kind::InvalidGlyphOutline, "glyf: composite header overflow"));
    EXPECT_EQ(font.load(2).error(), FontError(Kind::InvalidGlyphOutline, "glyf: composite component overflow"));
    EXPECT_EQ(font.load(3).error(), FontError(Kind::InvalidGlyphOutline, "glyf: composite component overflow"));
    // A component naming glyph 40 fails as a bad composite, while loading glyph 40 directly fails
    // as an out-of-range argument.
    EXPECT_EQ(font.load(4).error(), FontError(Kind::InvalidGlyphComposite));
    EXPECT_EQ(font.load(40).error(), FontError(Kind::InvalidArgument, "loca: glyph index out of range"));
}

TEST(GlyfComposite, InstructionsOnlyWhenAsked) {
    Bytes c = composite_header();
    // Flag 0x0100 puts a length-prefixed instruction block after the last record; short_len cuts
    // the length and short_body cuts the bytes.
    component(c, 0x0002 | 0x0100, 0, 0, 0).u16(2).u8(0xAA).u8(0xBB);
    Bytes short_len = composite_header();
    component(short_len, 0x0002 | 0x0100, 0, 0, 0).u8(0);
    Bytes short_body = composite_header();
    component(short_body, 0x0002 | 0x0100, 0, 0, 0).u16(3).u8(1);
    const GlyfFont font({simple_glyph(kSquare, {3}, {7}), c, short_len, short_body});
    GlyfLoadContext with;
    with.load_instructions = true;
    auto on = font.load(1, with);
    ASSERT_TRUE(on) << message_of(on);
    EXPECT_EQ(on->instructions, (std::vector<std::uint8_t>{0xAA, 0xBB}));
    auto off = font.load(1);
    ASSERT_TRUE(off) << message_of(off);
    EXPECT_TRUE(off->instructions.empty());
    EXPECT_EQ(font.load(0)->instructions, std::vector<std::uint8_t>{7});  // simple glyphs always keep theirs
    EXPECT_EQ(font.load(2, with).error(),
              FontError(Kind::InvalidGlyphOutline, "glyf: composite instruction length overflow"));
    EXPECT_EQ(font.load(3, with).error(), FontError(Kind::InvalidGlyphOutline, "glyf: composite instructions overflow"));
    EXPECT_TRUE(font.load(2));  // without instructions the short tail is never read
}

TEST(GlyfComposite, DepthLimitIsOneHundred) {
    // Glyph k (k >= 1) is a composite of glyph k - 1; glyph 0 is simple.
    std::vector<Bytes> glyphs{simple_glyph(kSquare, {3})};
    // Glyph k places glyph k − 1 at offset (1, 0), so glyph 100 nests 100 composite levels and its
    // first point lands at x = 100.
    for (int k = 1; k <= 101; ++k) {
        Bytes c = composite_header();
        component(c, 0x0002, static_cast<std::uint16_t>(k - 1), 1, 0);
        glyphs.push_back(c);
    }
    const GlyfFont font(glyphs);
    auto deep = font.load(100);
    ASSERT_TRUE(deep) << message_of(deep);
    EXPECT_EQ(deep->points[0].x, 100);
    EXPECT_EQ(font.load(101).error(), FontError(Kind::InvalidGlyphOutline, "glyf: composite recursion too deep"));
}

TEST(GlyfComposite, FanOutEndsAfterBoundedWork) {
    // Each level names the level below twice: 2^40 loads without a budget.
    // Glyph 0 is empty so that no point limit stops it first.
    std::vector<Bytes> glyphs{Bytes()};
    for (int k = 1; k <= 40; ++k) {
        Bytes c = composite_header();
        component(c, 0x0002 | 0x0020, static_cast<std::uint16_t>(k - 1), 0, 0);
        component(c, 0x0002, static_cast<std::uint16_t>(k - 1), 0, 0);
        glyphs.push_back(c);
    }
    const GlyfFont font(glyphs);
    // The budget is a caller-owned counter passed by pointer; the loader draws it down and the
    // test reads what is left afterwards.
    std::uint32_t budget = 100000;
    GlyfLoadContext ctx;
    ctx.component_budget = &budget;
    EXPECT_EQ(font.load(40, ctx).error(), FontError(Kind::InvalidGlyphComposite));
    EXPECT_EQ(budget, 0u);  // stopped exactly when the given budget ran out
    EXPECT_EQ(font.load(40).error(), FontError(Kind::InvalidGlyphComposite));
    // Eleven levels (2 + 4 + ... + 2048 = 4094 loads) fit the default budget.
    EXPECT_TRUE(font.load(11));
    // Twelve levels need 8190 loads, so the default budget is at least 4094 and below 8190.
    EXPECT_FALSE(font.load(12));
}

TEST(GlyfComposite, TooManyPointsAssembled) {
    // 8,192 points per component, eight components: 65,536 points.
    std::vector<Pt> pts(8192, Pt{1, 1});
    Bytes c = composite_header();
    // Every record but the last sets 0x0020 (more components), which ends the list after eight
    // records.
    for (int k = 0; k < 8; ++k) component(c, 0x0002 | (k < 7 ? 0x0020 : 0), 0, 0, 0);
    Bytes seven = composite_header();
    for (int k = 0; k < 7; ++k) component(seven, 0x0002 | (k < 6 ? 0x0020 : 0), 0, 0, 0);
    const GlyfFont font({simple_glyph(pts, {8191}), c, seven});
    // Eight copies give 65,536 points and are refused, while seven copies (57,344) load.
    EXPECT_EQ(font.load(1).error(), FontError(Kind::ArrayAllocationTooLarge));
    auto ok = font.load(2);
    ASSERT_TRUE(ok) << message_of(ok);
    EXPECT_EQ(ok->points.size(), 7u * 8192);
}

TEST(GlyfComposite, GridRoundedOffsets) {
    Bytes c = composite_header();
    // 0x0004 asks for the offset to be rounded to the grid. With round_to_grid and a scale of 1.0,
    // 40 rounds to 64 and 31 to 0.
    component(c, 0x0020 | 0x0002 | 0x0004, 0, 40, 31);
    // −33 rounds to −64 and −31 to 0.
    component(c, 0x0002 | 0x0004, 0, -33, -31);
    const GlyfFont font({simple_glyph({{0, 0}}, {0}), c});
    GlyfLoadContext ctx;
    ctx.round_to_grid = true;
    ctx.round_x_scale = ctx.round_y_scale = 0x10000;
    auto o = font.load(1, ctx);
    ASSERT_TRUE(o) << message_of(o);
    EXPECT_EQ(std::pair(o->points[0].x, o->points[0].y), std::pair(64, 0));
    EXPECT_EQ(std::pair(o->points[1].x, o->points[1].y), std::pair(-64, 0));
    auto plain = font.load(1);
    EXPECT_EQ(std::pair(plain->points[0].x, plain->points[0].y), std::pair(40, 31));
}

TEST(GlyfScale, PlainAndPreciseScaling) {
    Bytes c = composite_header();
    component(c, 0x0002 | 0x0004, 0, 3, -3);
    const GlyfFont font({simple_glyph({{3, -3}, {1001, 7}}, {1}), c});
    GlyfLoadContext ctx;
    ctx.scale = true;
    // 0x8003 is about 0.50005 in 16.16, and 0x28000 is 2.5.
    ctx.x_scale = 0x8000 + 3;  // a little over half
    ctx.y_scale = 0x28000;
    auto plain = font.load(0, ctx);
    ASSERT_TRUE(plain) << message_of(plain);
    // 1001 × 32771 / 65536 ≈ 500.55, which rounds to 501.
    EXPECT_EQ(plain->points[1].x, 501);  // MulFix(1001, 0x8003)
    EXPECT_EQ(plain->points[0].y, -8);   // -7.5 rounds away from zero
    EXPECT_EQ(plain->x_max, 1001);       // the box stays in font units
    ctx.precise = true;
    auto precise = font.load(0, ctx);
    EXPECT_EQ(precise->points[0].y, -7);  // (MulFix(-192, 2.5) + 32) >> 6
    // Composite offsets scale without grid rounding.
    ctx.precise = false;
    auto comp = font.load(1, ctx);
    ASSERT_TRUE(comp) << message_of(comp);
    // The child point (3, −3) scales to (2, −8) and the offset (3, −3) scales the same way, so
    // each axis doubles.
    EXPECT_EQ(comp->points[0].x, 2 + 2);
    EXPECT_EQ(comp->points[0].y, -8 - 8);
}

TEST(GlyfVariation, SimpleGlyphPointsAndBox) {
    Bytes c = composite_header();
    component(c, 0x0002, 0, 0, 0);
    const GlyfFont font({simple_glyph(kSquare, {3}), c});
    // 4 points + 4 phantom points.
    const Bytes gv = one_axis_gvar(2, 0, {10, 0, -3, 0, 0, 20, 0, 0}, {0, 5, 0, 0, 0, 0, 0, 0});
    // The table is parsed for two glyphs; glyph 0 carries four deltas for the square and four for
    // the phantom points.
    auto gvar = lettrine::tt::gvar::parse_gvar(gv, 2);
    ASSERT_TRUE(gvar) << message_of(gvar);
    // 0x8000 is the normalized coordinate 0.5, so each delta counts half.
    const std::vector<std::int32_t> half{0x8000};
    GlyfLoadContext ctx;
    ctx.gvar = &*gvar;
    ctx.coords = half;
    auto o = font.load(0, ctx);
    ASSERT_TRUE(o) << message_of(o);
    EXPECT_EQ(std::pair(o->points[0].x, o->points[0].y), std::pair(5, 0));
    EXPECT_EQ(std::pair(o->points[1].x, o->points[1].y), std::pair(0, 103));  // 2.5 rounds up
    EXPECT_EQ(o->points[2].x, 99);  // -1.5 rounds to -1
    ASSERT_TRUE(o->variation_points);
    // variation_points stay in unrounded 26.6: 100 × 64 + 2.5 × 64 = 6560, and 100 × 64 − 1.5 × 64
    // = 6304.
    EXPECT_EQ((*o->variation_points)[1], std::pair(0, 100 * 64 + 160));
    EXPECT_EQ((*o->variation_points)[2].first, 100 * 64 - 96);
    EXPECT_EQ(std::tie(o->x_min, o->y_min, o->x_max, o->y_max), std::tuple(0, 0, 100, 103));
    EXPECT_EQ(o->base_x_min, 0);
    // Scaled, a simple glyph scales its rounded points, while a composite
    // places a varied component from its unrounded 26.6 variation points.
    ctx.scale = true;
    // 0x400000 is a scale of 64, which turns font units into 26.6.
    ctx.x_scale = ctx.y_scale = 0x400000;
    EXPECT_EQ(font.load(0, ctx)->points[1].y, 103 * 64);
    auto comp = font.load(1, ctx);
    ASSERT_TRUE(comp) << message_of(comp);
    // 6560 comes from the unrounded 102.5, whereas the simple glyph above gives 103 × 64 = 6592.
    EXPECT_EQ(comp->points[1].y, 100 * 64 + 160);
    EXPECT_EQ(comp->points[2].x, 100 * 64 - 96);
    // Without coordinates nothing moves.
    ctx = {};
    ctx.coords = {};
    EXPECT_EQ(font.load(0, ctx)->points[1].y, 100);
}

TEST(GlyfVariation, CompositeOffsetsMoveOnlyForXyComponents) {
    Bytes c = composite_header();
    component(c, 0x0020 | 0x0002, 0, 10, 10);
    component(c, 0, 0, 0, 0);  // point matched: keeps its arguments
    const GlyfFont font({simple_glyph(kSquare, {3}), c});
    // The glyph-1 deltas cover two components and four phantom points; at coordinate 1.0 they
    // apply in full.
    const Bytes gv = one_axis_gvar(2, 1, {8, 8, 0, 0, 0, 0}, {-4, -4, 0, 0, 0, 0});
    auto gvar = lettrine::tt::gvar::parse_gvar(gv, 2);
    ASSERT_TRUE(gvar) << message_of(gvar);
    const std::vector<std::int32_t> full{0x10000};
    GlyfLoadContext ctx;
    ctx.gvar = &*gvar;
    ctx.coords = full;
    auto o = font.load(1, ctx);
    ASSERT_TRUE(o) << message_of(o);
    // The xy component's offset (10, 10) moves by (8, −4); the matched component's arguments
    // ignore their delta.
    EXPECT_EQ(o->components[0].argument1, 18);
    EXPECT_EQ(o->components[0].argument2, 6);
    EXPECT_EQ(o->components[1].argument1, 0);
    EXPECT_EQ(std::pair(o->points[0].x, o->points[0].y), std::pair(18, 6));
}

}  // namespace
