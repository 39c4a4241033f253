// The lossy decoder's sample stages: the inverse transforms, whole-block and sub-block
// prediction at the picture's edges, the loop filter's parameters and thresholds, and the
// YUV to RGB output with its chroma upsampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "pictor/codecs/webp/native/vp8.hpp"
#include "pictor/cpu_clones.hpp"
#include "pictor/codecs/webp/native/vp8_loop_filter.hpp"
#include "pictor/codecs/webp/native/vp8_predict.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"
#include "pictor/codecs/webp/native/vp8_transform.hpp"

namespace nat = pictor::codecs::webp::native;
namespace vt = nat::vp8_tables;
namespace vp = nat::vp8_predict;
namespace lf = nat::vp8_loop_filter;
using nat::vp8::Frame;

TEST(Vp8Transform, WalshHadamardOfADcValue) {
    for (int d : {0, 1, 5, -5, 13, -300, 40000}) {
        std::array<std::int32_t, 16> x{};
        x[0] = d;
        nat::vp8_transform::iwht4x4(x.data());
        for (auto v : x) EXPECT_EQ(v, (d + 3) >> 3) << d;
    }
}

TEST(Vp8Transform, InverseDctMatchesTheFormulaInWideArithmetic) {
    // A direct model of the two passes with 128-bit products, over random and extreme
    // coefficients (those a hostile stream can reach: 2114 times the largest factor).
    auto model = [](std::array<std::int32_t, 16> x) {
        auto s = [](__int128 v) { return (v * 35468) >> 16; };
        auto c = [](__int128 v) { return v + ((v * 20091) >> 16); };
        std::array<__int128, 16> t{};
        for (int i = 0; i < 4; ++i) {
            const __int128 a1 = __int128{x[i]} + x[8 + i], b1 = __int128{x[i]} - x[8 + i];
            const __int128 c1 = s(x[4 + i]) - c(x[12 + i]), d1 = c(x[4 + i]) + s(x[12 + i]);
            t[i] = static_cast<std::int32_t>(a1 + d1);
            t[4 + i] = static_cast<std::int32_t>(b1 + c1);
            t[8 + i] = static_cast<std::int32_t>(b1 - c1);
            t[12 + i] = static_cast<std::int32_t>(a1 - d1);
        }
        std::array<std::int32_t, 16> out{};
        for (int r = 0; r < 4; ++r) {
            const __int128* e = t.data() + 4 * r;
            const __int128 a1 = e[0] + e[2], b1 = e[0] - e[2];
            const __int128 c1 = s(e[1]) - c(e[3]), d1 = c(e[1]) + s(e[3]);
            out[4 * r] = static_cast<std::int32_t>((a1 + d1 + 4) >> 3);
            out[4 * r + 1] = static_cast<std::int32_t>((b1 + c1 + 4) >> 3);
            out[4 * r + 2] = static_cast<std::int32_t>((b1 - c1 + 4) >> 3);
            out[4 * r + 3] = static_cast<std::int32_t>((a1 - d1 + 4) >> 3);
        }
        return out;
    };
    std::mt19937 rng(3);
    for (int trial = 0; trial < 500; ++trial) {
        std::array<std::int32_t, 16> x{};
        const std::int32_t span = trial % 2 ? 2114 * 440 : 300;
        for (auto& v : x) v = static_cast<std::int32_t>(rng() % (2 * span + 1)) - span;
        auto y = x;
        nat::vp8_transform::idct4x4(y.data());
        EXPECT_EQ(y, model(x)) << trial;
    }
    // Blocks at the edge of the four-lane form's bound (8191) and just past it, with the
    // extreme values in the positions whose products grow most.
    for (std::int32_t edge : {8191, -8191, 8192, -8192}) {
        for (int trial = 0; trial < 64; ++trial) {
            std::array<std::int32_t, 16> x{};
            for (std::size_t i = 0; i < 16; ++i) {
                const std::int32_t mag = std::abs(edge) - ((rng() % 4 == 0) ? 0 : static_cast<std::int32_t>(rng() % 3));
                x[i] = (rng() & 1) ? mag : -mag;
            }
            x[static_cast<std::size_t>(trial % 16)] = edge;
            auto y = x;
            nat::vp8_transform::idct4x4(y.data());
            EXPECT_EQ(y, model(x)) << edge << " " << trial;
        }
        std::array<std::int32_t, 16> same{};
        same.fill(edge);
        auto y = same;
        nat::vp8_transform::idct4x4(y.data());
        EXPECT_EQ(y, model(same)) << edge;
    }
    std::array<std::int32_t, 16> dc{};
    dc[0] = 100;
    nat::vp8_transform::idct4x4(dc.data());
    for (auto v : dc) EXPECT_EQ(v, 13);  // (100 + 4) >> 3
}

TEST(Vp8Transform, DequantisingColumnFormEqualsDequantiseThenTransform) {
    // The decoder's form takes the tokens' quantised values and the two factors and leaves
    // the residual column by column: it must equal multiplying first, then the plain inverse
    // DCT, transposed. Values up to the largest token (2114) with factors up to the largest
    // (440) take the 64-bit form, small ones the four-lane form; a DC factor of 1 stands for
    // a luma block whose value 0 came from the Y2 block.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 600; ++trial) {
        std::array<std::int32_t, 16> q{};
        const std::int32_t span = trial % 3 == 0 ? 2114 : trial % 3 == 1 ? 40 : 3;
        for (auto& v : q) v = (rng() % 3 == 0) ? 0 : static_cast<std::int32_t>(rng() % (2 * span + 1)) - span;
        const std::int32_t dcf = trial % 5 == 0 ? 1 : 4 + static_cast<std::int32_t>(rng() % 437);
        const std::int32_t acf = 4 + static_cast<std::int32_t>(rng() % 437);
        std::array<std::int32_t, 16> want = q;
        want[0] *= dcf;
        for (std::size_t i = 1; i < 16; ++i) want[i] *= acf;
        nat::vp8_transform::idct4x4(want.data());
        std::array<std::int32_t, 16> got = q;
        nat::vp8_transform::idct4x4_ordered<true, true>(got.data(), dcf, acf);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(got[4 * c + r], want[4 * r + c]) << trial << " " << r << "," << c;
    }
}

TEST(Vp8Predict, ResidualAddClampsEachSample) {
    // Residuals of real blocks, of hostile streams (far past the byte range, both signs) and
    // at the clamp edges, added to samples inside a wider plane whose other bytes stay put;
    // then one of them added to all sixteen samples.
    std::mt19937 rng(5);
    constexpr int kStride = 11;
    for (int trial = 0; trial < 300; ++trial) {
        std::array<std::int32_t, 16> residual{};
        for (auto& v : residual) {
            switch (trial % 3) {
                case 0: v = static_cast<std::int32_t>(rng() % 61) - 30; break;
                case 1: v = static_cast<std::int32_t>(rng() % 1025) - 512; break;
                default: v = static_cast<std::int32_t>(rng());  // any 32-bit value
            }
        }
        if (trial == 0) residual = {-256, -255, 255, 256, -257, 257, INT32_MIN, INT32_MAX, 0, 1, -1, 128, -128, 0, 0, 0};
        std::array<std::uint8_t, 6 * kStride> plane{};
        for (auto& s : plane) s = static_cast<std::uint8_t>(rng());
        if (trial == 0) plane.fill(128);
        auto want = plane;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const std::int64_t v = std::int64_t{want[(r + 1) * kStride + c + 2]} + residual[4 * r + c];
                want[(r + 1) * kStride + c + 2] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
            }
        const auto before = plane;
        vp::add_residual(plane.data() + kStride + 2, kStride, residual.data());
        EXPECT_EQ(plane, want) << trial;
        // One of the values added to all sixteen samples (a block with a lone DC value).
        const std::int32_t value = residual[static_cast<std::size_t>(trial) % 16];
        plane = want = before;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const std::int64_t v = std::int64_t{want[(r + 1) * kStride + c + 2]} + value;
                want[(r + 1) * kStride + c + 2] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
            }
        vp::add_constant(plane.data() + kStride + 2, kStride, value);
        EXPECT_EQ(plane, want) << trial << " constant " << value;
    }
}

TEST(Vp8Predict, FirstMacroblockUsesTheFillers) {
    // Luma area of the top-left macroblock: above 127, left 129, corner 127.
    auto area = [] {
        std::array<std::uint8_t, 17 * vp::kLumaStride> a{};
        std::fill_n(a.data(), 21, std::uint8_t{127});
        for (int y = 1; y <= 16; ++y) a[static_cast<std::size_t>(y * vp::kLumaStride)] = 129;
        return a;
    };
    struct Case {
        std::uint8_t mode;
        int want;
    };
    for (const Case c : {Case{vt::DC_PRED, 128}, Case{vt::V_PRED, 127}, Case{vt::H_PRED, 129}, Case{vt::TM_PRED, 129}}) {
        auto a = area();
        vp::predict_block(a.data(), vp::kLumaStride, 16, c.mode, false, false);
        for (int y = 1; y <= 16; ++y)
            for (int x = 1; x <= 16; ++x) ASSERT_EQ(a[static_cast<std::size_t>(y * vp::kLumaStride + x)], c.want) << int{c.mode};
    }
    // DC by position: a left edge alone averages it, whatever the above row holds.
    auto a = area();
    for (int y = 1; y <= 16; ++y) a[static_cast<std::size_t>(y * vp::kLumaStride)] = static_cast<std::uint8_t>(y * 10);
    vp::predict_block(a.data(), vp::kLumaStride, 16, vt::DC_PRED, false, true);
    EXPECT_EQ(a[vp::kLumaStride + 1], (10 * 136 + 8) >> 4);
    // TM clamps: left 250 + above 200 - corner 10 -> 255; left 0 + above 5 - corner 200 -> 0.
    std::array<std::uint8_t, 9 * vp::kChromaStride> ch{};
    ch[0] = 10;
    std::fill_n(ch.data() + 1, 8, std::uint8_t{200});
    for (int y = 1; y <= 8; ++y) ch[static_cast<std::size_t>(y * vp::kChromaStride)] = 250;
    vp::predict_block(ch.data(), vp::kChromaStride, 8, vt::TM_PRED, true, true);
    EXPECT_EQ(ch[vp::kChromaStride + 1], 255);
    ch[0] = 200;
    std::fill_n(ch.data() + 1, 8, std::uint8_t{5});
    for (int y = 1; y <= 8; ++y) ch[static_cast<std::size_t>(y * vp::kChromaStride)] = 0;
    vp::predict_block(ch.data(), vp::kChromaStride, 8, vt::TM_PRED, true, true);
    EXPECT_EQ(ch[vp::kChromaStride + 1], 0);
}

TEST(Vp8Predict, SubblockModesOnAKnownEdge) {
    // Edge: corner P = 50, above A[0..7] = 10, 20, ..., 80, left L[0..3] = 100, 110, 120, 130.
    // Expected blocks worked out by hand from the ten predictors' averaging rules.
    auto run = [](std::uint8_t mode) {
        std::array<std::uint8_t, 5 * 9> a{};
        const int stride = 9;
        a[0] = 50;
        for (int i = 0; i < 8; ++i) a[static_cast<std::size_t>(1 + i)] = static_cast<std::uint8_t>(10 * (i + 1));
        for (int r = 0; r < 4; ++r) a[static_cast<std::size_t>((r + 1) * stride)] = static_cast<std::uint8_t>(100 + 10 * r);
        vp::predict_subblock(a.data() + stride + 1, stride, mode);
        std::array<int, 16> out{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) out[static_cast<std::size_t>(4 * r + c)] = a[static_cast<std::size_t>((r + 1) * stride + 1 + c)];
        return out;
    };
    using B = std::array<int, 16>;
    // DC: (10+20+30+40 + 100+110+120+130 + 4) >> 3 = 70.
    EXPECT_EQ(run(vt::B_DC_PRED), (B{70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70}));
    // VE: avg3(50,10,20)=23 (22.5 rounds to 23), avg3(10,20,30)=20, 30, 40.
    EXPECT_EQ(run(vt::B_VE_PRED), (B{23, 20, 30, 40, 23, 20, 30, 40, 23, 20, 30, 40, 23, 20, 30, 40}));
    // HE: avg3(50,100,110)=90, 110, 120, last row avg3(120,130,130)=128.
    EXPECT_EQ(run(vt::B_HE_PRED), (B{90, 90, 90, 90, 110, 110, 110, 110, 120, 120, 120, 120, 128, 128, 128, 128}));
    // TM: L + A - P, clamped.
    EXPECT_EQ(run(vt::B_TM_PRED), (B{60, 70, 80, 90, 70, 80, 90, 100, 80, 90, 100, 110, 90, 100, 110, 120}));
    // LD: along the above row: avg3(10,20,30)=20 ... last avg3(70,80,80)=78.
    EXPECT_EQ(run(vt::B_LD_PRED), (B{20, 30, 40, 50, 30, 40, 50, 60, 40, 50, 60, 70, 50, 60, 70, 78}));
    // HU: avg2(100,110)=105, avg3(100,110,120)=110, 115, 120 / 115, 120, 125, 128 / 125, 128, 130, 130 / 130...
    EXPECT_EQ(run(vt::B_HU_PRED), (B{105, 110, 115, 120, 115, 120, 125, 128, 125, 128, 130, 130, 130, 130, 130, 130}));
    // VL: avg2(10,20)=15, avg2(20,30)=25, 35, 45 / avg3(10,20,30)=20, 30, 40, 50 / 25, 35, 45,
    // avg3(50,60,70)=60 / 30, 40, 50, avg3(60,70,80)=70.
    EXPECT_EQ(run(vt::B_VL_PRED), (B{15, 25, 35, 45, 20, 30, 40, 50, 25, 35, 45, 60, 30, 40, 50, 70}));
    // RD on E = 130,120,110,100,50,10,20,30,40.
    EXPECT_EQ(run(vt::B_RD_PRED), (B{53, 23, 20, 30, 90, 53, 23, 20, 110, 90, 53, 23, 120, 110, 90, 53}));
    // VR: B[0][0]=avg2(50,10)=30, B[0][1]=avg2(10,20)=15, B[0][2]=25, B[0][3]=35;
    // B[1][0]=avg3(100,50,10)=53, 23, 20, 30; B[2][0]=avg3(110,100,50)=90, 30, 15, 25;
    // B[3][0]=avg3(120,110,100)=110, 53, 23, 20.
    EXPECT_EQ(run(vt::B_VR_PRED), (B{30, 15, 25, 35, 53, 23, 20, 30, 90, 30, 15, 25, 110, 53, 23, 20}));
    // HD: B[0][0]=avg2(100,50)=75, B[0][1]=avg3(100,50,10)=53, B[0][2]=avg3(50,10,20)=23,
    // B[0][3]=avg3(10,20,30)=20; row 1: avg2(110,100)=105, avg3(110,100,50)=90, 75, 53;
    // row 2: 115, avg3(120,110,100)=110, 105, 90; row 3: 125, avg3(130,120,110)=120, 115, 110.
    EXPECT_EQ(run(vt::B_HD_PRED), (B{75, 53, 23, 20, 105, 90, 75, 53, 115, 110, 105, 90, 125, 120, 115, 110}));
}

TEST(Vp8LoopFilter, ParametersFollowLevelAndSharpness) {
    struct Case {
        int level, sharpness, interior, hev;
    };
    const Case cases[] = {
        {1, 0, 1, 0},   {14, 0, 14, 0}, {15, 0, 15, 1}, {39, 0, 39, 1}, {40, 0, 40, 2}, {63, 0, 63, 2},
        {63, 1, 8, 2},  // 63 >> 1 = 31, capped at 9 - 1
        {20, 4, 5, 1},  // 20 >> 1 = 10, capped at 5
        {20, 5, 4, 1},  // 20 >> 2 = 5, capped at 4
        {63, 7, 2, 2},  // 63 >> 2 = 15, capped at 2
        {2, 6, 1, 0},   // 2 >> 2 = 0, raised to 1
        {3, 1, 1, 0},   // 3 >> 1 = 1
    };
    for (const Case& c : cases) {
        const auto e = lf::edge_params(c.level, c.sharpness);
        EXPECT_EQ(e.interior, c.interior) << c.level << "/" << c.sharpness;
        EXPECT_EQ(e.hev_threshold, c.hev) << c.level;
        EXPECT_EQ(e.inner_limit, 2 * c.level + c.interior);
        EXPECT_EQ(e.mb_limit, 2 * c.level + c.interior + 4);
    }
}

TEST(Vp8LoopFilter, EdgeTestsAtTheirLimits) {
    // p3..q3 = 100 100 100 100 | 100+d 100+d 100+d 100+d: 2 * |p0 - q0| + (|p1 - q1| >> 1) is
    // 2d + d/2; the edge is filtered exactly when that is within the limit.
    auto run_simple = [](int d, int limit) {
        std::array<std::uint8_t, 8> s{100, 100, 100, 100};
        for (int i = 4; i < 8; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(100 + d);
        lf::simple_filter(s.data() + 4, 1, limit);
        return s;
    };
    const int d = 8;  // 2 * 8 + 4 = 20
    EXPECT_EQ(run_simple(d, 19)[4], 108);  // over the limit: untouched
    const auto f = run_simple(d, 20);
    // a = clamp(clamp(p1 - q1) + 3 (q0 - p0)) = -8 + 24 = 16; q0 -= (16 + 4) >> 3 = 2;
    // p0 += (16 + 3) >> 3 = 2.
    EXPECT_EQ(f[4], 106);
    EXPECT_EQ(f[3], 102);
    EXPECT_EQ(f[2], 100);
    EXPECT_EQ(f[5], 108);

    // The normal filters also need every interior difference within I.
    const auto e = lf::edge_params(10, 0);  // I = 10, mb limit 34, inner limit 30
    std::array<std::uint8_t, 8> rough{100, 111, 100, 100, 108, 108, 108, 108};  // |p3 - p2| = 11 > I
    auto copy = rough;
    lf::macroblock_filter(copy.data() + 4, 1, e);
    EXPECT_EQ(copy, rough);
    rough[1] = 110;  // now within I
    copy = rough;
    lf::macroblock_filter(copy.data() + 4, 1, e);
    EXPECT_NE(copy, rough);
    // Without high edge variance the macroblock filter moves three samples on each side:
    // w = clamp(clamp(p1 - q1) + 3 (q0 - p0)) = -8 + 24 = 16; a = (27 w + 63) >> 7 = 3,
    // (18 w + 63) >> 7 = 2, (9 w + 63) >> 7 = 1.
    EXPECT_EQ(copy, (std::array<std::uint8_t, 8>{100, 111, 102, 103, 105, 106, 107, 108}));
}

TEST(Vp8LoopFilter, InnerEdgeWithAndWithoutHighVariance) {
    const auto e = lf::edge_params(10, 0);  // T = 0
    // Flat sides: no high variance, so p1 and q1 move too.
    std::array<std::uint8_t, 8> s{100, 100, 100, 100, 108, 108, 108, 108};
    lf::subblock_filter(s.data() + 4, 1, e);
    // a = 3 * 8 = 24 (outer taps off); q0 -= (24 + 4) >> 3 = 3, p0 += (24 + 3) >> 3 = 3;
    // then (3 + 1) >> 1 = 2 on p1 and q1.
    EXPECT_EQ(s, (std::array<std::uint8_t, 8>{100, 100, 102, 103, 105, 106, 108, 108}));
    // p1 - p0 = 1 > T: high variance, outer taps on, p1 and q1 stay.
    std::array<std::uint8_t, 8> v{101, 101, 101, 100, 108, 108, 108, 108};
    lf::subblock_filter(v.data() + 4, 1, e);
    // a = clamp(101 - 108) + 24 = 17; q0 -= (17 + 4) >> 3 = 2; p0 += (17 + 3) >> 3 = 2.
    EXPECT_EQ(v, (std::array<std::uint8_t, 8>{101, 101, 101, 102, 106, 108, 108, 108}));
}

namespace {

Frame frame_of(std::uint16_t w, std::uint16_t h, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    Frame f;
    f.width = w;
    f.height = h;
    f.y_plane.assign(256u * f.mb_width() * f.mb_height(), y);
    f.u_plane.assign(64u * f.mb_width() * f.mb_height(), u);
    f.v_plane.assign(64u * f.mb_width() * f.mb_height(), v);
    return f;
}

}  // namespace

TEST(Vp8Yuv, ColourValuesAndTheAlphaByte) {
    struct Case {
        std::uint8_t y, u, v;
        std::array<std::uint8_t, 3> rgb;
    };
    const Case cases[] = {
        {16, 128, 128, {0, 0, 0}},
        {235, 128, 128, {255, 255, 255}},
        {81, 90, 240, {255, 0, 0}},     // limited-range red, clipped
        {145, 54, 34, {0, 255, 0}},     // limited-range green
        {128, 128, 128, {130, 130, 130}},
    };
    for (const Case& c : cases) {
        Frame f = frame_of(1, 1, c.y, c.u, c.v);
        std::array<std::uint8_t, 3> rgb{};
        f.fill_rgb(rgb);
        // Independent check of the 14-bit formulas.
        const int y1 = (c.y * 19077) >> 8;
        auto clip = [](int x) { return x < 0 ? 0 : std::min(x >> 6, 255); };
        EXPECT_EQ(rgb[0], clip(y1 + ((c.v * 26149) >> 8) - 14234));
        EXPECT_EQ(rgb[1], clip(y1 - ((c.u * 6419) >> 8) - ((c.v * 13320) >> 8) + 8708));
        EXPECT_EQ(rgb[2], clip(y1 + ((c.u * 33050) >> 8) - 17685));
        if (c.y == 16 || c.y == 235) {
            EXPECT_EQ(rgb, c.rgb);
        }
        std::array<std::uint8_t, 4> rgba{0, 0, 0, 0x7F};
        f.fill_rgba(rgba);
        EXPECT_EQ(rgba[3], 0x7F);
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), rgba.begin()));
    }
}

TEST(Vp8Yuv, EveryYuvTripleMatchesTheFixedPointFormulas) {
    // A 256-pixel row holds every luma value; chroma constant over the frame upsamples to
    // itself, so each (u, v) pass converts 256 triples, against the 32-bit formulas evaluated
    // per pixel. Every pass runs the RGB kernel at the processor's level and the RGBA kernel at
    // the baseline level; the other four (layout, level) pairs take turns, each every fourth
    // pass along the diagonals of the (u, v) square, so each meets every u and every v (a
    // processor without a level runs the one below).
    using pictor::cpu::Level;
    struct Run {
        bool rgba;
        Level level;
    };
    constexpr Run kEvery[2] = {{false, Level::X86_64_V4}, {true, Level::Baseline}};
    constexpr Run kTurns[4] = {{false, Level::Baseline}, {false, Level::X86_64_V3}, {true, Level::X86_64_V3},
                               {true, Level::X86_64_V4}};
    Frame f = frame_of(256, 1, 0, 0, 0);
    std::iota(f.y_plane.begin(), f.y_plane.begin() + 256, std::uint8_t{0});
    std::vector<std::uint8_t> rgb(256 * 3), rgba(256 * 4), want(256 * 3);
    auto clip = [](int x) { return static_cast<std::uint8_t>(x < 0 ? 0 : std::min(x >> 6, 255)); };
    long mismatches = 0;
    std::array<int, 5> first_bad{-1, -1, -1, -1, -1};
    for (int u = 0; u < 256; ++u) {
        std::fill(f.u_plane.begin(), f.u_plane.end(), static_cast<std::uint8_t>(u));
        for (int v = 0; v < 256; ++v) {
            std::fill(f.v_plane.begin(), f.v_plane.end(), static_cast<std::uint8_t>(v));
            for (int y = 0; y < 256; ++y) {
                const int y1 = (y * 19077) >> 8;
                want[3 * y + 0] = clip(y1 + ((v * 26149) >> 8) - 14234);
                want[3 * y + 1] = clip(y1 - ((u * 6419) >> 8) - ((v * 13320) >> 8) + 8708);
                want[3 * y + 2] = clip(y1 + ((u * 33050) >> 8) - 17685);
            }
            for (const Run run : {kEvery[0], kEvery[1], kTurns[(u + v) % 4]}) {
                pictor::cpu::cap_level_for_tests(run.level);
                if (run.rgba) {
                    f.fill_rgba(rgba);
                } else {
                    f.fill_rgb(rgb);
                }
                const std::size_t bpp = run.rgba ? 4 : 3;
                const auto& got = run.rgba ? rgba : rgb;
                for (std::size_t y = 0; y < 256; ++y)
                    for (std::size_t c = 0; c < 3; ++c)
                        if (got[bpp * y + c] != want[3 * y + c] && mismatches++ == 0)
                            first_bad = {static_cast<int>(y), u, v, run.rgba ? 4 : 3, static_cast<int>(run.level)};
            }
        }
    }
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
    EXPECT_EQ(mismatches, 0) << "first at y=" << first_bad[0] << " u=" << first_bad[1] << " v=" << first_bad[2]
                             << " bytes per pixel " << first_bad[3] << " level " << first_bad[4];
}

TEST(Vp8Yuv, FancyUpsamplingWeights) {
    // Luma 128 everywhere; U carries the pattern, V stays 128, so green reveals the
    // interpolated U (blue would clip). The model below evaluates the 9-3-3-1 rule per pixel.
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {3, 1}, {5, 5}, {6, 4}, {17, 9}, {300, 3}, {513, 2}}) {
        Frame f = frame_of(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 128, 0, 128);
        const std::size_t cs = f.uv_stride();
        for (std::size_t r = 0; r < 8; ++r)
            for (std::size_t c = 0; c < cs; ++c) f.u_plane[r * cs + c] = static_cast<std::uint8_t>(40 + 23 * c + 51 * r);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h * 3));
        f.fill_rgb(out);
        const int cw = (w + 1) / 2, chh = (h + 1) / 2;
        auto U = [&](int r, int c) { return int{f.u_plane[static_cast<std::size_t>(std::clamp(r, 0, chh - 1)) * cs + static_cast<std::size_t>(std::clamp(c, 0, cw - 1))]}; };
        for (int y = 0; y < h; ++y) {
            // Near chroma row and far row: the pair's own row and the neighbour above or below.
            const int near = y / 2;
            const int far = y == 0 || (h % 2 == 0 && y == h - 1) ? near : (y % 2 ? near + 1 : near - 1);
            for (int x = 0; x < w; ++x) {
                const int nc = x / 2;
                const int fc = x == 0 || (w % 2 == 0 && x == w - 1) ? nc : (x % 2 ? nc + 1 : nc - 1);
                const int u = (9 * U(near, nc) + 3 * U(near, fc) + 3 * U(far, nc) + U(far, fc) + 8) >> 4;
                const int y1 = (128 * 19077) >> 8;
                const int g = y1 - ((u * 6419) >> 8) - ((128 * 13320) >> 8) + 8708;
                EXPECT_EQ(out[static_cast<std::size_t>((y * w + x) * 3 + 1)], g < 0 ? 0 : std::min(g >> 6, 255))
                    << w << "x" << h << " at " << x << "," << y;
            }
        }
    }
}

namespace {

// The three filters on one position, written out in plain int arithmetic; s[0..7] = p3..q3.
void filter_model(std::array<int, 8>& s, lf::EdgeFilter kind, int limit, const lf::EdgeParams& e) {
    auto c8 = [](int v) { return std::clamp(v, -128, 127); };
    const int p3 = s[0] - 128, p2 = s[1] - 128, p1 = s[2] - 128, p0 = s[3] - 128;
    const int q0 = s[4] - 128, q1 = s[5] - 128, q2 = s[6] - 128, q3 = s[7] - 128;
    if (2 * std::abs(p0 - q0) + (std::abs(p1 - q1) >> 1) > limit) return;
    if (kind != lf::EdgeFilter::Simple) {
        for (int d : {p3 - p2, p2 - p1, p1 - p0, q1 - q0, q2 - q1, q3 - q2})
            if (std::abs(d) > e.interior) return;
    }
    const bool hev = std::abs(p1 - p0) > e.hev_threshold || std::abs(q1 - q0) > e.hev_threshold;
    int n[8] = {p3, p2, p1, p0, q0, q1, q2, q3};
    if (kind == lf::EdgeFilter::Simple || (kind == lf::EdgeFilter::Macroblock && hev)) {
        const int a = c8(c8(p1 - q1) + 3 * (q0 - p0));
        n[4] = q0 - (c8(a + 4) >> 3);
        n[3] = p0 + (c8(a + 3) >> 3);
    } else if (kind == lf::EdgeFilter::Macroblock) {
        const int w = c8(c8(p1 - q1) + 3 * (q0 - p0));
        const int a27 = (27 * w + 63) >> 7, a18 = (18 * w + 63) >> 7, a9 = (9 * w + 63) >> 7;
        n[4] = q0 - a27, n[3] = p0 + a27, n[5] = q1 - a18, n[2] = p1 + a18, n[6] = q2 - a9, n[1] = p2 + a9;
    } else {
        const int a = c8((hev ? c8(p1 - q1) : 0) + 3 * (q0 - p0));
        const int a4 = c8(a + 4) >> 3;
        n[4] = q0 - a4;
        n[3] = p0 + (c8(a + 3) >> 3);
        if (!hev) {
            n[5] = q1 - ((a4 + 1) >> 1);
            n[2] = p1 + ((a4 + 1) >> 1);
        }
    }
    for (int k = 0; k < 8; ++k) s[static_cast<std::size_t>(k)] = c8(n[k]) + 128;
}

}  // namespace

TEST(Vp8LoopFilter, WholeEdgesMatchThePerPositionFormulas) {
    // Random planes (smooth ones, so that most positions pass the edge tests, and rough ones
    // with differences up to 255), every kind and a range of levels, through the 16-lane
    // horizontal and vertical edges and the paired chroma edges; each position is checked
    // against the model above and no sample outside the eight rows or columns moves.
    std::mt19937 rng(17);
    constexpr int kStride = 40;
    const lf::EdgeFilter kinds[] = {lf::EdgeFilter::Simple, lf::EdgeFilter::Macroblock, lf::EdgeFilter::Inner};
    for (int trial = 0; trial < 120; ++trial) {
        const lf::EdgeFilter kind = kinds[trial % 3];
        const int level = 1 + static_cast<int>(rng() % 63), sharpness = static_cast<int>(rng() % 8);
        const auto e = lf::edge_params(level, sharpness);
        const int limit = kind == lf::EdgeFilter::Inner ? e.inner_limit : e.mb_limit;
        const int spread = trial % 4 == 3 ? 256 : 4 + static_cast<int>(rng() % 24);
        std::vector<std::uint8_t> plane(24 * kStride);
        const int base = static_cast<int>(rng() % 256);
        for (auto& s : plane) s = static_cast<std::uint8_t>(std::clamp(base + static_cast<int>(rng() % spread) - spread / 2, 0, 255));
        for (int layout = 0; layout < 4; ++layout) {
            // 0: horizontal edge at row 8, columns 4..19; 1: vertical edge at column 12, rows 4..19;
            // 2 and 3: the paired forms, the second plane's part 20 columns to the right.
            auto got = plane, want = plane;
            std::uint8_t* g = got.data();
            const bool vertical = layout == 1 || layout == 3;
            if (layout == 0) lf::filter_horizontal_edge(g + 8 * kStride + 4, kStride, 16, kind, limit, e);
            if (layout == 1) lf::filter_vertical_edge(g + 4 * kStride + 12, kStride, 16, kind, limit, e);
            if (layout == 2) lf::filter_horizontal_edge_pair(g + 8 * kStride + 4, g + 8 * kStride + 24, kStride, kind, limit, e);
            if (layout == 3) lf::filter_vertical_edge_pair(g + 4 * kStride + 12, g + 4 * kStride + 32, kStride, kind, limit, e);
            for (int lane = 0; lane < 16; ++lane) {
                // The position's q0 and the step across the edge.
                std::size_t q0;
                if (layout == 0) q0 = 8 * kStride + 4 + lane;
                else if (layout == 1) q0 = (4 + lane) * kStride + 12;
                else if (layout == 2) q0 = 8 * kStride + (lane < 8 ? 4 + lane : 24 + lane - 8);
                else q0 = (4 + lane % 8) * kStride + (lane < 8 ? 12 : 32);
                const std::ptrdiff_t step = vertical ? 1 : kStride;
                std::array<int, 8> s{};
                for (int k = 0; k < 8; ++k) s[static_cast<std::size_t>(k)] = want[q0 + static_cast<std::size_t>((k - 4) * step)];
                filter_model(s, kind, limit, e);
                for (int k = 0; k < 8; ++k) want[q0 + static_cast<std::size_t>((k - 4) * step)] = static_cast<std::uint8_t>(s[static_cast<std::size_t>(k)]);
            }
            ASSERT_EQ(got, want) << "trial " << trial << " layout " << layout;
        }
    }
}

TEST(Vp8LoopFilter, MacroblockPassEqualsEdgeByEdge) {
    // One macroblock in the middle of 48 x 48 luma and 24 x 24 chroma planes, every
    // combination of filter type and of the left, top and inner edges, at random levels on
    // smooth and rough samples: the one-call pass leaves the planes exactly as the edge
    // functions do, called edge by edge in the format's order.
    std::mt19937 rng(23);
    constexpr int kY = 48, kC = 24;
    for (int trial = 0; trial < 64; ++trial) {
        const bool simple = (trial & 1) != 0, left = (trial & 2) != 0, top = (trial & 4) != 0, inner = (trial & 8) != 0;
        const auto e = lf::edge_params(1 + static_cast<int>(rng() % 63), static_cast<int>(rng() % 8));
        const int spread = trial >= 48 ? 256 : 4 + static_cast<int>(rng() % 24);
        const int base = static_cast<int>(rng() % 256);
        auto sample = [&] { return static_cast<std::uint8_t>(std::clamp(base + static_cast<int>(rng() % spread) - spread / 2, 0, 255)); };
        std::vector<std::uint8_t> y(kY * kY), u(kC * kC), v(kC * kC);
        for (auto* p : {&y, &u, &v}) std::generate(p->begin(), p->end(), sample);
        auto gy = y, gu = u, gv = v;
        lf::MacroblockEdges m;
        m.y = gy.data() + 16 * kY + 16;
        m.u = gu.data() + 8 * kC + 8;
        m.v = gv.data() + 8 * kC + 8;
        m.y_stride = kY;
        m.uv_stride = kC;
        m.left = left, m.top = top, m.inner = inner, m.simple = simple;
        lf::filter_macroblock(m, e);

        std::uint8_t* y0 = y.data() + 16 * kY + 16;
        std::uint8_t* u0 = u.data() + 8 * kC + 8;
        std::uint8_t* v0 = v.data() + 8 * kC + 8;
        const auto S = lf::EdgeFilter::Simple, M = lf::EdgeFilter::Macroblock, I = lf::EdgeFilter::Inner;
        if (simple) {
            if (left) lf::filter_vertical_edge(y0, kY, 16, S, e.mb_limit, e);
            if (inner)
                for (int x : {4, 8, 12}) lf::filter_vertical_edge(y0 + x, kY, 16, S, e.inner_limit, e);
            if (top) lf::filter_horizontal_edge(y0, kY, 16, S, e.mb_limit, e);
            if (inner)
                for (int r : {4, 8, 12}) lf::filter_horizontal_edge(y0 + r * kY, kY, 16, S, e.inner_limit, e);
        } else {
            if (left) {
                lf::filter_vertical_edge(y0, kY, 16, M, e.mb_limit, e);
                lf::filter_vertical_edge_pair(u0, v0, kC, M, e.mb_limit, e);
            }
            if (inner) {
                for (int x : {4, 8, 12}) lf::filter_vertical_edge(y0 + x, kY, 16, I, e.inner_limit, e);
                lf::filter_vertical_edge_pair(u0 + 4, v0 + 4, kC, I, e.inner_limit, e);
            }
            if (top) {
                lf::filter_horizontal_edge(y0, kY, 16, M, e.mb_limit, e);
                lf::filter_horizontal_edge_pair(u0, v0, kC, M, e.mb_limit, e);
            }
            if (inner) {
                for (int r : {4, 8, 12}) lf::filter_horizontal_edge(y0 + r * kY, kY, 16, I, e.inner_limit, e);
                lf::filter_horizontal_edge_pair(u0 + 4 * kC, v0 + 4 * kC, kC, I, e.inner_limit, e);
            }
        }
        EXPECT_EQ(gy, y) << "trial " << trial;
        EXPECT_EQ(gu, u) << "trial " << trial;
        EXPECT_EQ(gv, v) << "trial " << trial;
    }
}
