// The 16x16 luma and chroma predictions and candidate evaluations of the mode decision.
#include <gtest/gtest.h>

#include "pictor/codecs/webp/encode/vp8/chroma.hpp"
#include "pictor/codecs/webp/encode/vp8/intra16.hpp"
#include "pictor/codecs/webp/encode/vp8/matrices.hpp"
#include "pictor/codecs/webp/encode/vp8/partitions.hpp"

namespace vp8 = pictor::codecs::webp::encode::vp8;
using pictor::codecs::webp::native::vp8_tables::kDefaultCoeffProbs;

namespace {

// The neighbours of the first macroblock: nothing above (127) or to the left (129).
vp8::LumaNeighbours first_luma() {
    vp8::LumaNeighbours nb;
    nb.top.fill(127);
    nb.left.fill(129);
    nb.corner = 127;
    return nb;
}

}  // namespace

TEST(WebpEncodeModes, FirstMacroblockPredictions) {
    const vp8::LumaNeighbours nb = first_luma();
    std::array<std::uint8_t, 256> pred{};
    const std::pair<std::uint8_t, int> luma[] = {{vp8::kDcPred, 128}, {vp8::kTmPred, 129}, {vp8::kVPred, 127}, {vp8::kHPred, 129}};
    for (const auto& [mode, value] : luma) {
        vp8::predict16(pred, mode, nb);
        for (const auto v : pred) ASSERT_EQ(v, value) << int(mode);
    }
    vp8::ChromaNeighbours cn;
    cn.top.fill(127);
    cn.left.fill(129);
    std::array<std::uint8_t, 64> cpred{};
    for (const auto& [mode, value] : luma) {
        vp8::predict8(cpred, mode, cn, false, false);
        for (const auto v : cpred) ASSERT_EQ(v, value) << int(mode);
    }
    // Row 0, a later column: DC averages the left samples alone.
    for (int i = 0; i < 8; ++i) cn.left[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 * i);
    vp8::predict8(cpred, vp8::kDcPred, cn, false, true);
    EXPECT_EQ(cpred[0], (280 + 4) >> 3);
}

TEST(WebpEncodeModes, PrechoiceByErrorAndModeCost) {
    std::array<std::uint8_t, 256> src{};
    src.fill(128);
    EXPECT_EQ(vp8::prechoose16(src, first_luma()), vp8::kDcPred);
    // A source equal to the vertical prediction: V has no error and wins over DC.
    vp8::LumaNeighbours nb = first_luma();
    for (int i = 0; i < 16; ++i) nb.top[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(16 * i);
    nb.has_top = true;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) src[static_cast<std::size_t>(r * 16 + c)] = nb.top[static_cast<std::size_t>(c)];
    }
    EXPECT_EQ(vp8::prechoose16(src, nb), vp8::kVPred);
}

TEST(WebpEncodeModes, Intra16CarriesDcInY2) {
    // A flat source 40 above the prediction: all the energy is in the Y2 block, no AC level.
    std::array<std::uint8_t, 256> src{};
    src.fill(168);
    const auto m = vp8::segment_matrices(19, -2, 0);
    vp8::Intra16Choice c;
    vp8::evaluate16(c, vp8::kDcPred, src, first_luma(), {}, m, kDefaultCoeffProbs);
    EXPECT_EQ(c.nz, vp8::kY2Bit);
    EXPECT_NE(c.y2_levels[0], 0);
    for (const auto& block : c.ac_levels) {
        for (const auto level : block) ASSERT_EQ(level, 0);
    }
    for (const auto v : c.reconstruction) EXPECT_NEAR(v, 168, 2);
    EXPECT_EQ(c.mode_cost, 663U);
    EXPECT_EQ(c.score, 256ULL * (c.distortion + c.spectral_distortion) +
                           static_cast<std::uint64_t>(m.lambda_i16) * (c.mode_cost + c.rate));
}

TEST(WebpEncodeModes, ChromaFlatnessPenaltyAndDiffusion) {
    vp8::ChromaInput in;
    in.src_u.fill(128);
    in.src_v.fill(128);
    in.u.top.fill(127);
    in.u.left.fill(129);
    in.v = in.u;
    const auto m = vp8::segment_matrices(19, -2, 0);
    vp8::ChromaChoice dc, v;
    vp8::evaluate_chroma(dc, vp8::kDcPred, in, m, kDefaultCoeffProbs);
    vp8::evaluate_chroma(v, vp8::kVPred, in, m, kDefaultCoeffProbs);
    EXPECT_EQ(dc.nz, 0U);
    EXPECT_EQ(dc.distortion, 0U);
    // V predicts 127 against 128: every level quantises to 0, so the non-DC mode pays the
    // flatness penalty on top of eight empty blocks.
    const std::uint32_t empty_block = vp8::residual_cost({}, 0, 2, 0, kDefaultCoeffProbs);
    EXPECT_EQ(v.nz, 0U);
    EXPECT_EQ(dc.rate, 8 * empty_block);
    EXPECT_EQ(v.rate, 1120U + 8 * empty_block);
    // Diffusion: a DC error of block 0 reaches blocks 1 to 3 even with zero neighbours.
    in.diffuse = true;
    in.src_u.fill(131);
    vp8::ChromaChoice d;
    vp8::evaluate_chroma(d, vp8::kDcPred, in, m, kDefaultCoeffProbs);
    EXPECT_NE(d.diffusion[0][0], 0);
    EXPECT_EQ(d.diffusion[1], (std::array<std::int8_t, 3>{0, 0, 0}));
    in.diffuse = false;
    vp8::evaluate_chroma(d, vp8::kDcPred, in, m, kDefaultCoeffProbs);
    EXPECT_EQ(d.diffusion[0], (std::array<std::int8_t, 3>{0, 0, 0}));
}

TEST(WebpEncodeModes, FilterLevelRaisedForBlockyMacroblocks) {
    vp8::SegmentHeader header;
    header.segments[0] = {19, 5};
    header.num_segments = 1;
    vp8::MacroblockDecision d;
    d.nz = vp8::kY2Bit;
    d.y2_levels[2] = -9;
    d.luma_distortion = 20 * 20 + 1;  // above 20 DC steps (step 20 at index 19)
    const std::array<vp8::MacroblockDecision, 1> blocky = {d};
    // (9 * y2 AC step 35) >> 3 = 39.
    EXPECT_EQ(vp8::segment_filter_levels(blocky, header, true)[0], 39);
    EXPECT_EQ(vp8::segment_filter_levels(blocky, header, false)[0], 5);
    d.luma_distortion = 400;  // not above: no raise
    const std::array<vp8::MacroblockDecision, 1> smooth = {d};
    EXPECT_EQ(vp8::segment_filter_levels(smooth, header, true)[0], 5);
    d.luma_distortion = 10000;
    d.nz |= 1U;  // a luma AC block is coded: no raise
    const std::array<vp8::MacroblockDecision, 1> textured = {d};
    EXPECT_EQ(vp8::segment_filter_levels(textured, header, true)[0], 5);
}
