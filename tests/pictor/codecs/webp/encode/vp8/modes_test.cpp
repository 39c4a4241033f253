// The 16x16 luma and chroma predictions and candidate evaluations of the mode decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "pictor/codecs/webp/encode/vp8/chroma.hpp"
#include "pictor/codecs/webp/encode/vp8/intra16.hpp"
#include "pictor/codecs/webp/encode/vp8/matrices.hpp"
#include "pictor/codecs/webp/encode/vp8/partitions.hpp"
#include "pictor/codecs/webp/encode/vp8/transforms.hpp"
#include "pictor/cpu_clones.hpp"

namespace vp8 = pictor::codecs::webp::encode::vp8;
using pictor::codecs::webp::native::vp8_tables::kDefaultCoeffProbs;

namespace {

// The neighbours of the first macroblock: nothing above (127) or to the left (129).
vp8::LumaNeighbours first_luma() {
    // Leaves has_top and has_left as the struct sets them by default.
    vp8::LumaNeighbours nb;
    nb.top.fill(127);
    nb.left.fill(129);
    nb.corner = 127;
    return nb;
}

// A plain model of one 16x16 evaluation without the trellis, block after block from the
// scalar steps: the forward DCT of each block, the Y2 block of their DC terms, the plain
// quantiser, the inverse transforms, the measures and the rates.
vp8::Intra16Choice model16(std::uint8_t mode, const std::array<std::uint8_t, 256>& src, const vp8::LumaNeighbours& nb,
                           const vp8::Intra16Context& ctx, const vp8::SegmentMatrices& m) {
    vp8::Intra16Choice out;
    std::array<std::uint8_t, 256> pred{};
    vp8::predict16(pred, mode, nb);
    std::array<vp8::Coeffs, 16> coeffs{};
    vp8::Block16 dc{};
    for (std::size_t k = 0; k < 16; ++k) {
        vp8::Block16 residual{};
        for (std::size_t i = 0; i < 16; ++i) {
            // Block k covers rows k/4*4 to k/4*4+3 and columns k%4*4 to k%4*4+3. For example, k =
            // 5 and i = 6 give row 5, column 6, offset 86.
            const std::size_t at = (k / 4 * 4 + i / 4) * 16 + k % 4 * 4 + i % 4;
            residual[i] = static_cast<std::int16_t>(src[at] - pred[at]);
        }
        coeffs[k] = vp8::fdct4x4(residual);
        dc[k] = coeffs[k][0];
        // The DC moves into the Y2 block, so each Y1 block carries AC levels only.
        coeffs[k][0] = 0;
    }
    vp8::Coeffs y2 = vp8::fwht4x4(dc);
    // The inverse transforms below read y2 and coeffs after quantisation. quantize_block therefore
    // leaves the dequantised values in place, and its result tells whether any level is non-zero.
    out.nz = vp8::quantize_block(y2, out.y2_levels, m.y2) ? vp8::kY2Bit : 0;
    for (std::size_t k = 0; k < 16; ++k) {
        if (vp8::quantize_block(coeffs[k], out.ac_levels[k], m.y1)) out.nz |= 1U << k;
    }
    // Recovers the sixteen dequantised DCs; each one goes back into its block just before that
    // block's inverse DCT.
    const vp8::Block16 dc_back = vp8::iwht4x4(y2);
    std::uint32_t spectral = 0;
    for (std::size_t k = 0; k < 16; ++k) {
        coeffs[k][0] = dc_back[k];
        // For example, k = 5 gives base 64 + 4 = 68, which is row 4, column 4.
        const std::size_t base = k / 4 * 64 + k % 4 * 4;
        vp8::idct_add4x4(coeffs[k], pred.data() + base, 16, out.reconstruction.data() + base, 16);
        // The spectral measure is the absolute difference of the weighted transforms of source and
        // reconstruction, shifted right by 5 and summed over the sixteen blocks.
        spectral += static_cast<std::uint32_t>(
            std::abs(static_cast<int>(vp8::weighted_transform(src.data() + base, 16)) -
                     static_cast<int>(vp8::weighted_transform(out.reconstruction.data() + base, 16))) >>
            5);
    }
    for (std::size_t i = 0; i < 256; ++i)
        out.distortion +=
            static_cast<std::uint32_t>((src[i] - out.reconstruction[i]) * (src[i] - out.reconstruction[i]));
    // The Y2 block is costed from position 0 as block type 1 with context y2_ctx. The Y1 blocks
    // are costed from position 1 as type 0.
    out.rate = vp8::residual_cost(out.y2_levels, 0, 1, ctx.y2_ctx, kDefaultCoeffProbs);
    std::array<std::uint8_t, 4> top = ctx.top_nz, left = ctx.left_nz;
    for (std::size_t k = 0; k < 16; ++k) {
        out.rate += vp8::residual_cost(out.ac_levels[k], 1, 0, top[k % 4] + left[k / 4], kDefaultCoeffProbs);
        // Block k's non-zero bit becomes the context of the block below it and the block to its
        // right. For example, block 5 uses top[1] from block 1 plus left[1] from block 4.
        top[k % 4] = left[k / 4] = static_cast<std::uint8_t>((out.nz >> k) & 1U);
    }
    // Scaled by tlambda / 256 with rounding: tlambda 35 and spectral 100 give (3500 + 128) >> 8 =
    // 14.
    out.spectral_distortion =
        static_cast<std::uint32_t>((std::uint64_t{static_cast<std::uint32_t>(m.tlambda)} * spectral + 128) >> 8);
    out.mode_cost = vp8::INTRA16_MODE_COST[mode];
    // The distortion terms are weighted by 256 against lambda times the bits, so the two sides
    // share one scale.
    out.score = 256ULL * (out.distortion + out.spectral_distortion) +
                static_cast<std::uint64_t>(m.lambda_i16) * (out.mode_cost + out.rate);
    out.mode = mode;
    return out;
}

// A DC value quantised alone with the chroma matrix: the value becomes its dequantised level
// (0 at or below the zero threshold) and half the signed error is left.
std::int8_t model_quantize_dc(std::int16_t& dc, const vp8::QuantMatrix& m) {
    const int v = dc;
    const std::uint32_t a = static_cast<std::uint32_t>(std::abs(v));
    // When the value quantises to zero, all of it is error.
    int err = static_cast<int>(a);
    dc = 0;
    if (a > m.zthresh[0]) {
        // The product is clamped to 32 bits before the shift by 17 gives the level.
        const std::uint64_t d = std::min<std::uint64_t>(std::uint64_t{a} * m.iq[0] + m.bias[0], 0xffffffffULL);
        const int q = static_cast<int>((d >> 17) * m.q[0]);
        dc = static_cast<std::int16_t>(v < 0 ? -q : q);
        err = static_cast<int>(a) - q;
    }
    // The halving shift rounds toward minus infinity. For example, v = -50 with a dequantised 38
    // leaves dc = -38 and returns -12 >> 1 = -6.
    return static_cast<std::int8_t>((v < 0 ? -err : err) >> 1);
}

std::int16_t model_add_error(std::int16_t dc, int a, int b) {
    // Adds 7/8 of one neighbour's error and the full other one. For example, a = 4 and b = -2 give
    // (28 - 16) >> 3 = 1.
    return static_cast<std::int16_t>(std::clamp(dc + (static_cast<std::int16_t>(7 * a + 8 * b) >> 3), -32768, 32767));
}

// A plain model of one chroma evaluation, block after block.
vp8::ChromaChoice model_chroma(std::uint8_t mode, const vp8::ChromaInput& in, const vp8::SegmentMatrices& m) {
    vp8::ChromaChoice out;
    int ac_nonzero = 0;
    for (std::size_t p = 0; p < 2; ++p) {
        const auto& src = p == 0 ? in.src_u : in.src_v;
        std::array<std::uint8_t, 64> pred{};
        vp8::predict8(pred, mode, p == 0 ? in.u : in.v, in.has_top, in.has_left);
        std::array<vp8::Coeffs, 4> coeffs{};
        for (std::size_t b = 0; b < 4; ++b) {
            vp8::Block16 residual{};
            for (std::size_t i = 0; i < 16; ++i) {
                // Block b of the 8x8 plane sits at rows b/2*4 and columns b%2*4, with stride 8.
                const std::size_t at = (b / 2 * 4 + i / 4) * 8 + b % 2 * 4 + i % 4;
                residual[i] = static_cast<std::int16_t>(src[at] - pred[at]);
            }
            coeffs[b] = vp8::fdct4x4(residual);
        }
        if (in.diffuse) {
            // The blocks are laid out 0 1 over 2 3. Block 0 takes the outer top and left errors.
            // Block 1 takes the outer top error and block 0's. Block 2 takes block 0's and the
            // outer left error. Block 3 takes blocks 1 and 2.
            coeffs[0][0] = model_add_error(coeffs[0][0], in.top_err[p][0], in.left_err[p][0]);
            const int e0 = model_quantize_dc(coeffs[0][0], m.uv);
            coeffs[1][0] = model_add_error(coeffs[1][0], in.top_err[p][1], e0);
            const int e1 = model_quantize_dc(coeffs[1][0], m.uv);
            coeffs[2][0] = model_add_error(coeffs[2][0], e0, in.left_err[p][1]);
            const int e2 = model_quantize_dc(coeffs[2][0], m.uv);
            coeffs[3][0] =
                static_cast<std::int16_t>(std::clamp(coeffs[3][0] + ((7 * e1 + 8 * e2) >> 3), -32768, 32767));
            const int e3 = model_quantize_dc(coeffs[3][0], m.uv);
            // Keeps the errors of blocks 1, 2 and 3, which border the next macroblocks to the
            // right and below.
            out.diffusion[p] = {static_cast<std::int8_t>(e1), static_cast<std::int8_t>(e2),
                                static_cast<std::int8_t>(e3)};
        }
        std::array<int, 4> f{};
        for (std::size_t b = 0; b < 4; ++b) {
            vp8::Levels& levels = out.levels[4 * p + b];
            f[b] = vp8::quantize_block(coeffs[b], levels, m.uv) ? 1 : 0;
            // U blocks use bits 16 to 19 and V blocks bits 20 to 23.
            out.nz |= static_cast<std::uint32_t>(f[b]) << (16 + 4 * p + b);
            // The AC count runs across both planes; it feeds the penalty below.
            for (std::size_t n = 1; n < 16; ++n) ac_nonzero += levels[n] != 0;
            const std::size_t base = b / 2 * 32 + b % 2 * 4;
            // The V reconstruction starts 64 samples after U. For example, b = 3 gives base 32 + 4
            // = 36.
            vp8::idct_add4x4(coeffs[b], pred.data() + base, 8, out.reconstruction.data() + 64 * p + base, 8);
        }
        for (std::size_t i = 0; i < 64; ++i) {
            const int d = src[i] - out.reconstruction[64 * p + i];
            out.distortion += static_cast<std::uint32_t>(d * d);
        }
        const auto& tn = in.top_nz[p];
        const auto& ln = in.left_nz[p];
        // Each block's context is its left non-zero flag plus its upper one, taken from the
        // neighbours or from blocks 0 to 2 of this plane.
        const int ctx[4] = {tn[0] + ln[0], f[0] + tn[1], ln[1] + f[0], f[1] + f[2]};
        for (std::size_t b = 0; b < 4; ++b)
            out.rate += vp8::residual_cost(out.levels[4 * p + b], 0, 2, ctx[b], kDefaultCoeffProbs);
    }
    // A mode other than DC that leaves at most two non-zero AC levels in both planes together pays
    // 1120 extra.
    if (mode != vp8::kDcPred && ac_nonzero <= 2) out.rate += 1120;
    out.mode_cost = vp8::CHROMA_MODE_COST[mode];
    out.mode = mode;
    // Unlike the luma score, chroma has no spectral term.
    out.score = 256ULL * out.distortion + static_cast<std::uint64_t>(m.lambda_uv) * (out.mode_cost + out.rate);
    return out;
}

}  // namespace

TEST(WebpEncodeModes, FirstMacroblockPredictions) {
    const vp8::LumaNeighbours nb = first_luma();
    std::array<std::uint8_t, 256> pred{};
    // With no neighbours, DC gives 128, V copies the 127 above, H copies the 129 on the left, and
    // TM gives 129 + 127 - 127 = 129.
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
    // Left samples 0 to 70 sum to 280, so DC is (280 + 4) >> 3 = 35.
    vp8::predict8(cpred, vp8::kDcPred, cn, false, true);
    EXPECT_EQ(cpred[0], (280 + 4) >> 3);
}

TEST(WebpEncodeModes, PrechoiceByErrorAndModeCost) {
    std::array<std::uint8_t, 256> src{};
    src.fill(128);
    EXPECT_EQ(vp8::prechoose16(src, first_luma()), vp8::kDcPred);
    // A source equal to the vertical prediction: V has no error and wins over DC.
    vp8::LumaNeighbours nb = first_luma();
    // Top samples 0, 16, …, 240, with has_top set so V can read them.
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
    // An empty context: the neighbours' non-zero flags and y2_ctx keep their defaults.
    vp8::evaluate16(c, vp8::kDcPred, src, first_luma(), {}, m, kDefaultCoeffProbs);
    EXPECT_EQ(c.nz, vp8::kY2Bit);
    EXPECT_NE(c.y2_levels[0], 0);
    for (const auto& block : c.ac_levels) {
        for (const auto level : block) ASSERT_EQ(level, 0);
    }
    // The reconstruction may differ from the source by the rounding of the single dequantised DC.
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
    // U now sits 3 above the DC prediction, so its DC error is not zero. V still equals its
    // prediction, so V leaves no error.
    in.src_u.fill(131);
    vp8::ChromaChoice d;
    vp8::evaluate_chroma(d, vp8::kDcPred, in, m, kDefaultCoeffProbs);
    EXPECT_NE(d.diffusion[0][0], 0);
    EXPECT_EQ(d.diffusion[1], (std::array<std::int8_t, 3>{0, 0, 0}));
    in.diffuse = false;
    // The same choice object is reused: with diffusion off, the call must clear the errors it
    // filled before.
    vp8::evaluate_chroma(d, vp8::kDcPred, in, m, kDefaultCoeffProbs);
    EXPECT_EQ(d.diffusion[0], (std::array<std::int8_t, 3>{0, 0, 0}));
}

TEST(WebpEncodeModes, FilterLevelRaisedForBlockyMacroblocks) {
    vp8::SegmentHeader header;
    // Segment 0 has quantiser index 19, where the DC step is 20 and the Y2 AC step is 35, and
    // filter level 5.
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
    // Bit 0 marks luma block 0 as coded.
    d.nz |= 1U;  // a luma AC block is coded: no raise
    const std::array<vp8::MacroblockDecision, 1> textured = {d};
    EXPECT_EQ(vp8::segment_filter_levels(textured, header, true)[0], 5);
}

// Every 16x16 evaluation against the plain model, at every instruction level (the evaluation
// takes the sixteen blocks side by side where the processor has sixteen-lane vectors), for
// noisy, smooth and extreme macroblocks, arbitrary neighbours and the whole range of
// quantisers.
TEST(WebpEncodeModes, Intra16EvaluationMatchesThePlainModel) {
    std::mt19937 rng(41);
    const vp8::RateTable rates(kDefaultCoeffProbs);
    for (int i = 0; i < 40; ++i) {
        std::array<std::uint8_t, 256> src{};
        const int style = i % 4;
        for (std::size_t k = 0; k < 256; ++k) {
            const int ramp = static_cast<int>(k % 16) * 9 + static_cast<int>(k / 16) * 5;
            src[k] = static_cast<std::uint8_t>(style == 0   ? rng() % 256
                                               : style == 1 ? std::clamp(ramp + static_cast<int>(rng() % 5), 0, 255)
                                               : style == 2 ? (rng() % 2 ? 255 : 0)
                                                            : 200 + rng() % 2);
        }
        vp8::LumaNeighbours nb;
        for (auto& v : nb.top) v = static_cast<std::uint8_t>(style == 2 ? (rng() % 2 ? 255 : 0) : rng() % 256);
        for (auto& v : nb.left) v = static_cast<std::uint8_t>(style == 2 ? (rng() % 2 ? 255 : 0) : rng() % 256);
        nb.corner = static_cast<std::uint8_t>(rng() % 256);
        // Every third case has no top and every fifth no left, so all four combinations occur.
        nb.has_top = i % 3 != 0;
        nb.has_left = i % 5 != 0;
        vp8::Intra16Context ctx;
        for (std::size_t k = 0; k < 4; ++k) {
            ctx.top_nz[k] = static_cast<std::uint8_t>(rng() % 2);
            ctx.left_nz[k] = static_cast<std::uint8_t>(rng() % 2);
        }
        ctx.y2_ctx = static_cast<int>(rng() % 3);
        const std::array<std::uint32_t, 16> weights = vp8::source_weights16(src);
        // The model ignores source_weights, so the evaluation must give the same result with and
        // without them.
        if (i % 2 == 0) ctx.source_weights = &weights;
        // 29 is odd, so the forty indices are all different across 0 to 127.
        const vp8::SegmentMatrices m = vp8::segment_matrices(static_cast<std::uint8_t>((i * 29) % 128), 0, 0);
        for (std::uint8_t mode = 0; mode < 4; ++mode) {
            const vp8::Intra16Choice want = model16(mode, src, nb, ctx, m);
            for (const auto cap :
                 {pictor::cpu::Level::Baseline, pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::X86_64_V4}) {
                pictor::cpu::cap_level_for_tests(cap);
                vp8::Intra16Choice got;
                // The capped level limits which vector path the evaluation dispatches to.
                vp8::evaluate16(got, mode, src, nb, ctx, m, rates);
                const std::string at = std::to_string(i) + " mode " + std::to_string(mode) + " level " +
                                       std::to_string(static_cast<int>(cap));
                EXPECT_EQ(got.y2_levels, want.y2_levels) << at;
                EXPECT_EQ(got.ac_levels, want.ac_levels) << at;
                EXPECT_EQ(got.reconstruction, want.reconstruction) << at;
                EXPECT_EQ(got.distortion, want.distortion) << at;
                EXPECT_EQ(got.spectral_distortion, want.spectral_distortion) << at;
                EXPECT_EQ(got.rate, want.rate) << at;
                EXPECT_EQ(got.nz, want.nz) << at;
                EXPECT_EQ(got.score, want.score) << at;
                EXPECT_EQ(got.mode_cost, want.mode_cost) << at;
            }
            // Restores the highest cap so later tests do not run with a lower one.
            pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4);
        }
    }
}

// Every chroma evaluation against the plain model, at every instruction level (the evaluation
// takes the eight blocks side by side where the processor has sixteen-lane vectors), with and
// without the DC error diffusion, for noisy, smooth, extreme and flat blocks.
TEST(WebpEncodeModes, ChromaEvaluationMatchesThePlainModel) {
    std::mt19937 rng(43);
    const vp8::RateTable rates(kDefaultCoeffProbs);
    for (int i = 0; i < 48; ++i) {
        vp8::ChromaInput in;
        const int style = i % 4;
        for (auto* plane : {&in.src_u, &in.src_v}) {
            for (std::size_t k = 0; k < 64; ++k) {
                const int ramp = static_cast<int>(k % 8) * 11 + static_cast<int>(k / 8) * 4;
                (*plane)[k] =
                    static_cast<std::uint8_t>(style == 0   ? rng() % 256
                                              : style == 1 ? std::clamp(ramp + static_cast<int>(rng() % 5), 0, 255)
                                              : style == 2 ? (rng() % 2 ? 255 : 0)
                                                           : 131);
            }
        }
        for (auto* nb : {&in.u, &in.v}) {
            for (auto& v : nb->top) v = static_cast<std::uint8_t>(rng() % 256);
            for (auto& v : nb->left) v = static_cast<std::uint8_t>(rng() % 256);
            nb->corner = static_cast<std::uint8_t>(rng() % 256);
        }
        in.has_top = i % 3 != 0;
        in.has_left = i % 5 != 0;
        in.diffuse = i % 2 == 0;
        for (std::size_t p = 0; p < 2; ++p) {
            for (std::size_t k = 0; k < 2; ++k) {
                in.top_nz[p][k] = static_cast<std::uint8_t>(rng() % 2);
                in.left_nz[p][k] = static_cast<std::uint8_t>(rng() % 2);
                // Neighbour errors cover the whole signed 8-bit range.
                in.top_err[p][k] = static_cast<std::int8_t>(static_cast<int>(rng() % 256) - 128);
                in.left_err[p][k] = static_cast<std::int8_t>(static_cast<int>(rng() % 256) - 128);
            }
        }
        // A non-zero third argument takes the changed chroma AC step shown in the matrices tests.
        const vp8::SegmentMatrices m = vp8::segment_matrices(static_cast<std::uint8_t>((i * 23) % 128), -4, 3);
        for (std::uint8_t mode = 0; mode < 4; ++mode) {
            const vp8::ChromaChoice want = model_chroma(mode, in, m);
            for (const auto cap :
                 {pictor::cpu::Level::Baseline, pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::X86_64_V4}) {
                pictor::cpu::cap_level_for_tests(cap);
                vp8::ChromaChoice got;
                vp8::evaluate_chroma(got, mode, in, m, rates);
                const std::string at = std::to_string(i) + " mode " + std::to_string(mode) + " level " +
                                       std::to_string(static_cast<int>(cap));
                EXPECT_EQ(got.levels, want.levels) << at;
                EXPECT_EQ(got.reconstruction, want.reconstruction) << at;
                EXPECT_EQ(got.distortion, want.distortion) << at;
                EXPECT_EQ(got.rate, want.rate) << at;
                EXPECT_EQ(got.nz, want.nz) << at;
                EXPECT_EQ(got.diffusion, want.diffusion) << at;
                EXPECT_EQ(got.score, want.score) << at;
                EXPECT_EQ(got.mode_cost, want.mode_cost) << at;
            }
            pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4);
        }
    }
}
