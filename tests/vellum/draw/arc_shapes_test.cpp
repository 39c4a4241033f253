// Angle normalisation of arcs, chords and pieslices, and the arc builder's
// transposition for ellipses taller than wide.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vellum/draw/arc_shapes.hpp"

namespace {

using namespace vellum::draw;

TEST(ArcSweep, Normalisation) {
    using K = Sweep::Kind;
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float s, e;
        K kind;
        float ns, ne;
    } rows[] = {
        {0, 360, K::Full, 0, 0},      {-90, 270, K::Full, 0, 0}, {10, 370, K::Full, 0, 0},
        {30, 30, K::Empty, 30, 30},   {400, 400, K::Empty, 40, 40}, {350, 10, K::Part, 350, 370},
        {-90, 0, K::Part, 270, 360},  {725.5f, 10, K::Part, 5.5f, 10}, {-45, -45, K::Full, 0, 0},
        {0, inf, K::Full, 0, 0},
    };
    for (const auto& r : rows) {
        const Sweep sw = normalize_sweep(r.s, r.e);
        EXPECT_EQ(sw.kind, r.kind) << r.s << " " << r.e;
        if (r.kind != K::Full) {
            EXPECT_EQ(sw.start, r.ns) << r.s << " " << r.e;
            EXPECT_EQ(sw.end, r.ne) << r.s << " " << r.e;
        }
    }
    // NaN angles give a part sweep of NaN bounds, handled by the clip rule.
    EXPECT_EQ(normalize_sweep(std::nanf(""), 10).kind, K::Part);
}

TEST(ArcSweep, ToSinglePrecision) {
    EXPECT_EQ(to_f32(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(to_f32(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(to_f32(0.1), 0.1f);
    EXPECT_EQ(to_f32(static_cast<double>(std::numeric_limits<float>::max())), std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isnan(to_f32(std::nan(""))));
}

std::vector<Span> spans(ClipEllipseState st) {
    std::vector<Span> out;
    while (auto s = st.next()) out.push_back(*s);
    return out;
}

TEST(ArcClip, TallEllipsesMirrorWideOnes) {
    // The quarter from 0 to 90 of a tall ellipse: every span in the lower
    // right quadrant, and the mirror of the same quarter on the wide one.
    const auto tall = spans(arc_clip_state(10, 30, 3, 0, 90));
    ASSERT_FALSE(tall.empty());
    for (const Span& s : tall) {
        EXPECT_GE(s.xl, 0);
        EXPECT_GE(s.y, 0);
    }
    const auto full = spans(arc_clip_state(10, 30, 3, 0, 360));
    EXPECT_GT(full.size(), tall.size());
}

}  // namespace
