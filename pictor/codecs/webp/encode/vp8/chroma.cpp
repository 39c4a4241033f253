/*
 * Evaluates one chroma prediction mode for a macroblock's U and V planes, each made of four 4x4
 * blocks inside an 8x8 square. For each block it predicts, transforms the residual, may spread
 * each block's DC quantisation error to its neighbours, quantises, reconstructs, prices the levels
 * and scores the result. The public evaluate_chroma picks a path by CPU level. On x86-64-v4 or v3
 * builds with clones, the eight blocks run side by side in lanes. When that batch cannot hold a
 * coefficient, the blocks are evaluated one by one instead.
 */
#include "pictor/codecs/webp/encode/vp8/chroma.hpp"

#include <algorithm>

#include "pictor/codecs/webp/encode/vp8/batch_rates.hpp"
#include "pictor/codecs/webp/encode/vp8/block_batch.hpp"
#include "pictor/codecs/webp/encode/vp8/block_lanes.hpp"
#include "pictor/codecs/webp/encode/vp8/transforms.hpp"
#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace {

// Quantises one DC value alone with the chroma matrix; returns half the signed error.
std::int8_t quantize_dc(std::int16_t& dc, const QuantMatrix& m) noexcept {
    // The quantised magnitude is the saturating (a * iq + bias) >> 17, times q. For example, with
    // q[0] = 20 and a quotient of 2, dc becomes ±40. Magnitudes at or below zthresh skip this and
    // keep their whole value as error.
    const std::int32_t v = dc;
    const std::uint32_t a = static_cast<std::uint32_t>(v < 0 ? -v : v);
    std::int32_t err = 0;
    if (a > m.zthresh[0]) {
        const std::uint32_t d = sat_add(a * m.iq[0], m.bias[0]);
        const std::uint32_t q = (d >> 17) * m.q[0];
        dc = static_cast<std::int16_t>(v < 0 ? -static_cast<std::int32_t>(q) : static_cast<std::int32_t>(q));
        err = static_cast<std::int32_t>(a) - static_cast<std::int32_t>(q);
    } else {
        dc = 0;
        err = static_cast<std::int32_t>(a);
    }
    // The error takes the input's sign and is halved by an arithmetic shift: v = -50 quantised to
    // -40 leaves err 10 and returns -5.
    return static_cast<std::int8_t>((v < 0 ? -err : err) >> 1);
}

std::int16_t add_error(std::int16_t dc, std::int32_t a, std::int32_t b) noexcept {
    // The first neighbour weighs 7/8 and the second a full unit after the shift: a = 4, b = -2
    // gives 28 - 16 = 12, so dc rises by 1.
    const auto sum = static_cast<std::int16_t>(7 * a + 8 * b);
    return static_cast<std::int16_t>(std::clamp(dc + (sum >> 3), -32768, 32767));
}

// The DC error diffusion of one plane between the transform and the quantiser: block b's DC
// is dc[b]; each is corrected by its neighbours' errors and quantised alone (its dequantised
// value replaces it), and the errors left go to `diffusion`.
void diffuse_plane(std::array<std::int16_t, 4>& dc, std::array<std::int8_t, 3>& diffusion, const ChromaInput& in,
                   std::size_t p, const QuantMatrix& m) noexcept {
    const std::int32_t t0 = in.top_err[p][0], t1 = in.top_err[p][1];
    const std::int32_t l0 = in.left_err[p][0], l1 = in.left_err[p][1];
    // Blocks go in raster order because each later block borrows the errors of those already
    // quantised. Block 0 takes the plane's top and left errors, block 1 the top error and block
    // 0's, block 2 block 0's and the left error, and block 3 those of blocks 1 and 2.
    dc[0] = add_error(dc[0], t0, l0);
    const std::int8_t e0 = quantize_dc(dc[0], m);
    dc[1] = add_error(dc[1], t1, e0);
    const std::int8_t e1 = quantize_dc(dc[1], m);
    dc[2] = add_error(dc[2], e0, l1);
    const std::int8_t e2 = quantize_dc(dc[2], m);
    dc[3] = static_cast<std::int16_t>(
        std::clamp(dc[3] + ((7 * std::int32_t{e1} + 8 * std::int32_t{e2}) >> 3), -32768, 32767));
    const std::int8_t e3 = quantize_dc(dc[3], m);
    // Block 0's error is used up inside the plane; only those of blocks 1, 2 and 3 are handed out.
    diffusion = {e1, e2, e3};
}

// The choice's figures and score: the mode's cost and the residual rate weighted by lambda.
[[gnu::always_inline]] inline void score_chroma(ChromaChoice& out, std::uint8_t mode, const SegmentMatrices& m,
                                                std::uint32_t distortion, std::uint32_t rate,
                                                std::uint32_t nz) noexcept {
    const std::uint32_t h = CHROMA_MODE_COST[mode];
    out.distortion = distortion;
    out.mode_cost = h;
    out.rate = rate;
    out.nz = nz;
    out.mode = mode;
    // The sum is formed in 64 bits because 256 times a 32-bit distortion alone can pass 32 bits.
    // Distortion 100, lambda_uv 10, mode cost 302 and rate 500 give 25600 + 8020 = 33620.
    out.score = 256ULL * distortion + static_cast<std::uint64_t>(m.lambda_uv) * sat_add(h, rate);
}

#if PICTOR_HAS_CLONES
// Lane l of a chroma batch: block l % 4 (raster within its 8x8 plane) of plane l / 4 (U, V);
// its sample at position `at` (raster within the block).
constexpr std::size_t chroma_sample(int l, int at) {
    const int b = l % 4;
    // Blocks 0 and 1 take rows 0 to 3 and blocks 2 and 3 rows 4 to 7; odd blocks take the right
    // half. Lane 7 (V block 3) at position 5 is row 5, column 5, sample 45.
    return static_cast<std::size_t>(((b / 2) * 4 + at / 4) * 8 + (b % 2) * 4 + at % 4);
}

// evaluate_chroma with the eight blocks side by side (lane l: U block l, V block l - 4). False,
// with `out` unspecified, when a coefficient leaves the batch's range: the caller then takes
// the blocks one by one.
[[gnu::always_inline]] inline bool evaluate_chroma_batched(ChromaChoice& out, std::uint8_t mode, const ChromaInput& in,
                                                           const SegmentMatrices& m, const RateTable& rates) noexcept {
    using block_batch::Lanes8;
    block_batch::Batch8 source, pred, coeffs, levels, magnitudes, rec;
    for (int at = 0; at < 16; ++at) {
        for (int l = 0; l < 8; ++l) source.v[at][l] = (l < 4 ? in.src_u : in.src_v)[chroma_sample(l, at)];
    }
    // DC prediction is one value for the whole 8x8 plane, so element 0 of each scalar prediction
    // stands for all 16 positions of its four lanes.
    if (mode == kDcPred) {
        std::array<std::uint8_t, 64> u, v;
        predict8(u, mode, in.u, in.has_top, in.has_left);
        predict8(v, mode, in.v, in.has_top, in.has_left);
        const Lanes8 dc{u[0], u[0], u[0], u[0], v[0], v[0], v[0], v[0]};
        for (Lanes8& x : pred.v) x = dc;
    } else {
        // Column c of each block's part of the row above, row r of its part of the column to
        // the left.
        Lanes8 above[4], left[4], corner;
        for (int l = 0; l < 8; ++l) {
            const ChromaNeighbours& nb = l < 4 ? in.u : in.v;
            for (int i = 0; i < 4; ++i) {
                // Odd lanes sit in the right half and read top[4..7]; lanes 2, 3, 6 and 7 sit in
                // the lower half and read left[4..7].
                above[i][l] = nb.top[static_cast<std::size_t>((l % 2) * 4 + i)];
                left[i][l] = nb.left[static_cast<std::size_t>(((l % 4) / 2) * 4 + i)];
            }
            corner[l] = nb.corner;
        }
        const Lanes8 lo{}, hi = block_batch::splat<Lanes8>(255);
        for (int at = 0; at < 16; ++at) {
            if (mode == kVPred) {
                pred.v[at] = above[at % 4];
            } else if (mode == kTmPred) {
                const Lanes8 x = above[at % 4] + left[at / 4] - corner;
                // TrueMotion clamps lane by lane to 0..255, as predict8 does with std::clamp.
                pred.v[at] = x < lo ? lo : x > hi ? hi : x;
            } else {
                // Any other mode repeats the left column across each row, matching predict8's
                // default case.
                pred.v[at] = left[at / 4];
            }
        }
    }
    block_batch::fdct(source, pred, coeffs);
    if (in.diffuse) {
        for (std::size_t p = 0; p < 2; ++p) {
            std::array<std::int16_t, 4> dc;
            // Row 0 holds every lane's DC; lanes 4p to 4p + 3 are plane p's blocks, in the raster
            // order diffuse_plane expects.
            for (std::size_t b = 0; b < 4; ++b) dc[b] = static_cast<std::int16_t>(coeffs.v[0][4 * p + b]);
            diffuse_plane(dc, out.diffusion[p], in, p, m.uv);
            for (std::size_t b = 0; b < 4; ++b) coeffs.v[0][4 * p + b] = dc[b];
        }
    } else {
        out.diffusion = {};
    }
    // On failure out is left partly written, with diffusion already set. The one-by-one path then
    // overwrites levels, reconstruction, diffusion and the scored fields.
    if (!block_batch::quantize(coeffs, levels, magnitudes, m.uv)) return false;
    block_batch::idct_add(coeffs, pred, rec);
    Lanes8 any{};
    for (const Lanes8& x : magnitudes.v) any |= x;
    std::uint32_t nz = 0;
    // Bit 16 + l of nz is set when lane l has any non-zero level; this is the bit layout the
    // one-by-one path builds.
    for (int l = 0; l < 8; ++l) nz |= any[l] != 0 ? 1U << (16 + l) : 0U;
    // Each block's first context: the blocks above and to the left, inside the plane or its
    // neighbours'.
    alignas(32) std::int32_t first_ctx[8], block_rates[8];
    for (std::size_t p = 0; p < 2; ++p) {
        const auto f = [&](int b) {
            return static_cast<std::int32_t>((nz >> (16 + 4 * p + static_cast<std::size_t>(b))) & 1U);
        };
        const auto& tn = in.top_nz[p];
        const auto& ln = in.left_nz[p];
        // Each context is the sum of two non-zero flags, 0 to 2. The top-left block takes both
        // from top_nz and left_nz, the top-right its left sibling and the top flag, the
        // bottom-left the left flag and its upper sibling, and the bottom-right its two siblings.
        first_ctx[4 * p + 0] = tn[0] + ln[0];
        first_ctx[4 * p + 1] = f(0) + tn[1];
        first_ctx[4 * p + 2] = ln[1] + f(0);
        first_ctx[4 * p + 3] = f(1) + f(2);
    }
    // All eight blocks are priced as type 2 from position 0, as the one-by-one path does with
    // rates.residual.
    batch_rates(block_rates, magnitudes, rates, 2, 0, first_ctx);
    std::uint32_t rate = 0;
    for (const std::int32_t r : block_rates) rate = sat_add(rate, static_cast<std::uint32_t>(r));
    // A non-DC mode whose eight blocks hold at most two non-zero AC levels in total pays a fixed
    // rate penalty; DC choices never do.
    if (mode != kDcPred && block_batch::sum_lanes(block_batch::count_ac(levels)) <= 2) rate = sat_add(rate, 1120);
    const auto distortion = static_cast<std::uint32_t>(block_batch::sum_lanes(block_batch::sse(source, rec)));
    // Lanes are unpacked back to the per-block layout: levels in coefficient order, and
    // reconstruction into the U, then V, 8x8 squares through chroma_sample.
    for (int l = 0; l < 8; ++l) {
        for (int n = 0; n < 16; ++n)
            out.levels[static_cast<std::size_t>(l)][static_cast<std::size_t>(n)] =
                static_cast<std::int16_t>(levels.v[n][l]);
        for (int at = 0; at < 16; ++at) {
            out.reconstruction[(l < 4 ? 0 : 64) + chroma_sample(l, at)] = static_cast<std::uint8_t>(rec.v[at][l]);
        }
    }
    score_chroma(out, mode, m, distortion, rate, nz);
    return true;
}
#endif

}  // namespace

void predict8(std::array<std::uint8_t, 64>& out, std::uint8_t mode, const ChromaNeighbours& nb, bool has_top,
              bool has_left) noexcept {
    // Each mode fills all 64 samples. Only DC consults has_top and has_left; the other modes use
    // the neighbour arrays as given.
    switch (mode) {
        case kDcPred: {
            int st = 0, sl = 0;
            for (std::size_t i = 0; i < 8; ++i) {
                st += nb.top[i];
                sl += nb.left[i];
            }
            int v = 128;
            // With both edges, 16 samples are averaged with rounding; with one edge, 8; with
            // neither, the plane is 128. Top all 100 and left all 120 give (800 + 960 + 8) >> 4 =
            // 110.
            if (has_top && has_left) v = (st + sl + 8) >> 4;
            else if (has_top) v = (st + 4) >> 3;
            else if (has_left) v = (sl + 4) >> 3;
            out.fill(static_cast<std::uint8_t>(v));
            return;
        }
        case kTmPred:
            for (std::size_t r = 0; r < 8; ++r) {
                for (std::size_t c = 0; c < 8; ++c) {
                    // top + left - corner can leave 0..255 before the clamp: 250 + 100 - 20 = 330
                    // becomes 255.
                    out[r * 8 + c] = static_cast<std::uint8_t>(std::clamp(nb.top[c] + nb.left[r] - nb.corner, 0, 255));
                }
            }
            return;
        case kVPred:
            for (std::size_t r = 0; r < 8; ++r) std::copy(nb.top.begin(), nb.top.end(), out.begin() + static_cast<std::ptrdiff_t>(r * 8));
            return;
        default:
            // Every mode value other than DC, TM and V predicts horizontally, filling row r with
            // left[r].
            for (std::size_t r = 0; r < 8; ++r) std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(r * 8), 8, nb.left[r]);
            return;
    }
}

void evaluate_chroma(ChromaChoice& out, std::uint8_t mode, const ChromaInput& in, const SegmentMatrices& m,
                     const CoeffProbs& probs) noexcept {
    // Building a RateTable prices every level for four types, 16 positions and three contexts, so
    // this overload pays that whole cost on each call.
    const RateTable rates(probs);
    evaluate_chroma(out, mode, in, m, rates);
}

namespace {

// The blocks one by one. Compiled for two instruction sets, as the luma evaluations are; both
// give the same result.
PICTOR_CLONED(void, evaluate_chroma_each,
              (ChromaChoice & out, std::uint8_t mode, const ChromaInput& in, const SegmentMatrices& m,
               const RateTable& rates),
              (out, mode, in, m, rates), noexcept) {
    std::uint32_t rate = 0;
    std::uint32_t nz = 0;
    std::uint32_t distortion = 0;
    int ac_nonzero = 0;
    for (std::size_t p = 0; p < 2; ++p) {
        const auto& src = p == 0 ? in.src_u : in.src_v;
        std::array<std::uint8_t, 64> pred{};
        predict8(pred, mode, p == 0 ? in.u : in.v, in.has_top, in.has_left);
        std::array<Coeffs, 4> coeffs{};
        for (std::size_t b = 0; b < 4; ++b) {
            // base is the block's top-left sample in the 8x8 plane; block 3 starts at row 4,
            // column 4, index 36.
            const std::size_t base = (b / 2) * 32 + (b % 2) * 4;
            coeffs[b] = block_lanes::fdct_residual(src.data() + base, 8, pred.data() + base, 8);
        }
        if (in.diffuse) {
            std::array<std::int16_t, 4> dc{coeffs[0][0], coeffs[1][0], coeffs[2][0], coeffs[3][0]};
            diffuse_plane(dc, out.diffusion[p], in, p, m.uv);
            for (std::size_t b = 0; b < 4; ++b) coeffs[b][0] = dc[b];
        } else {
            out.diffusion[p] = {0, 0, 0};
        }
        for (std::size_t b = 0; b < 4; ++b) {
            Levels& levels = out.levels[4 * p + b];
            // quantize4x4's result sets bit 16 + 4p + b of nz, the layout the batched path uses.
            if (block_lanes::quantize4x4(coeffs[b], levels, m.uv)) nz |= 1U << (16 + 4 * p + b);
            // Only positions 1 to 15 count toward the flatness penalty below.
            for (std::size_t n = 1; n < 16; ++n) ac_nonzero += levels[n] != 0 ? 1 : 0;
            const std::size_t base = (b / 2) * 32 + (b % 2) * 4;
            const block_lanes::Rows rec = block_lanes::idct_add_rows(coeffs[b], block_lanes::load_rows(pred.data() + base, 8));
            block_lanes::store_rows(rec, out.reconstruction.data() + 64 * p + base, 8);
            distortion += block_lanes::sse_rows(block_lanes::load_rows(src.data() + base, 8), rec);
        }
        // Block b has a non-zero level: its bit of the mask.
        std::array<bool, 4> f{};
        for (std::size_t b = 0; b < 4; ++b) f[b] = ((nz >> (16 + 4 * p + b)) & 1U) != 0;
        const auto& tn = in.top_nz[p];
        const auto& ln = in.left_nz[p];
        // These contexts follow the same neighbour rule as first_ctx in the batched path.
        rate = sat_add(rate, rates.residual(out.levels[4 * p + 0], 0, 2, tn[0] + ln[0]));
        rate = sat_add(rate, rates.residual(out.levels[4 * p + 1], 0, 2, (f[0] ? 1 : 0) + tn[1]));
        rate = sat_add(rate, rates.residual(out.levels[4 * p + 2], 0, 2, ln[1] + (f[0] ? 1 : 0)));
        rate = sat_add(rate, rates.residual(out.levels[4 * p + 3], 0, 2, (f[1] ? 1 : 0) + (f[2] ? 1 : 0)));
    }
    if (mode != kDcPred && ac_nonzero <= 2) rate = sat_add(rate, 1120);
    score_chroma(out, mode, m, distortion, rate, nz);
}

#if PICTOR_HAS_CLONES
// The eight blocks side by side: eight 32-bit lanes are one AVX2 register, and the rates are
// priced together (gathered from the rate table at x86-64-v3, permuted at x86-64-v4).
__attribute__((target("arch=x86-64-v4"))) bool evaluate_chroma_side_by_side(ChromaChoice& out, std::uint8_t mode,
                                                                            const ChromaInput& in,
                                                                            const SegmentMatrices& m,
                                                                            const RateTable& rates) noexcept {
    return evaluate_chroma_batched(out, mode, in, m, rates);
}
__attribute__((target("arch=x86-64-v3"))) bool evaluate_chroma_side_by_side_v3(ChromaChoice& out, std::uint8_t mode,
                                                                               const ChromaInput& in,
                                                                               const SegmentMatrices& m,
                                                                               const RateTable& rates) noexcept {
    return evaluate_chroma_batched(out, mode, in, m, rates);
}
#endif

}  // namespace

void evaluate_chroma(ChromaChoice& out, std::uint8_t mode, const ChromaInput& in, const SegmentMatrices& m,
                     const RateTable& rates) noexcept {
#if PICTOR_HAS_CLONES
    // The widest available level is tried first. If its batch fails on range, the one-by-one path
    // runs without trying v3.
    if (cpu::at_least(cpu::Level::X86_64_V4)) {
        if (evaluate_chroma_side_by_side(out, mode, in, m, rates)) return;
    } else if (cpu::at_least(cpu::Level::X86_64_V3)) {
        if (evaluate_chroma_side_by_side_v3(out, mode, in, m, rates)) return;
    }
#endif
    // Reached when neither batched path ran, or when the batch returned false.
    evaluate_chroma_each(out, mode, in, m, rates);
}

}  // namespace pictor::codecs::webp::encode::vp8
