#include "pictor/codecs/webp/encode/vp8/intra16.hpp"

#include <algorithm>
#include <cstdlib>

#include "pictor/codecs/webp/encode/vp8/batch_rates.hpp"
#include "pictor/codecs/webp/encode/vp8/block_batch.hpp"
#include "pictor/codecs/webp/encode/vp8/block_lanes.hpp"
#include "pictor/codecs/webp/encode/vp8/transforms.hpp"
#include "pictor/codecs/webp/encode/vp8/trellis_inline.hpp"
#include "pictor/cpu_clones.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>

#include <cstring>
#endif

namespace pictor::codecs::webp::encode::vp8 {
namespace {

std::uint32_t sse(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) noexcept {
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int d = a[i] - b[i];
        total += static_cast<std::uint32_t>(d * d);
    }
    return total;
}

// The choice's figures and score: the spectral distortion weighted by tlambda (the product
// saturated to 32 bits), the mode's cost and the residual rate weighted by lambda.
[[gnu::always_inline]] inline void score16(Intra16Choice& out, std::uint8_t mode, const SegmentMatrices& m,
                                           std::uint32_t d, std::uint32_t spectral, std::uint32_t rate,
                                           std::uint32_t nz) noexcept {
    std::uint64_t t = static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.tlambda)) * spectral;
    if (t > 0xffffffffULL) t = 0xffffffffULL;
    const std::uint32_t sd = sat_add(static_cast<std::uint32_t>(t), 128) >> 8;
    const std::uint32_t h = INTRA16_MODE_COST[mode];
    out.distortion = d;
    out.spectral_distortion = sd;
    out.mode_cost = h;
    out.rate = rate;
    out.score = 256ULL * sat_add(d, sd) + static_cast<std::uint64_t>(m.lambda_i16) * (std::uint64_t{h} + rate);
    out.nz = nz;
    out.mode = mode;
}

#if PICTOR_HAS_CLONES
// The prediction of `mode` with block k (raster) in lane k: the vertical and horizontal
// predictions repeat four distinct vectors (a block's column of the row above, its row of the
// column to the left).
[[gnu::always_inline]] inline void predict16_batch(block_batch::Batch& out, std::uint8_t mode,
                                                   const LumaNeighbours& nb) noexcept {
    using block_batch::Lanes;
    if (mode == kDcPred) {
        std::array<std::uint8_t, 256> dc;
        predict16(dc, mode, nb);
        for (Lanes& v : out.v) v = block_batch::splat(dc[0]);
        return;
    }
    Lanes above[4], left[4];
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 16; ++k) {
            above[i][k] = nb.top[static_cast<std::size_t>((k % 4) * 4 + i)];
            left[i][k] = nb.left[static_cast<std::size_t>((k / 4) * 4 + i)];
        }
    }
    const Lanes lo{}, hi = block_batch::splat(255);
    for (int p = 0; p < 16; ++p) {
        if (mode == kVPred) {
            out.v[p] = above[p % 4];
        } else if (mode == kTmPred) {
            const Lanes v = above[p % 4] + left[p / 4] - nb.corner;
            out.v[p] = v < lo ? lo : v > hi ? hi : v;
        } else {
            out.v[p] = left[p / 4];
        }
    }
}

// Each block's first context: the blocks above and to the left, inside the macroblock (their
// bits of `nz`) or its neighbours.
[[gnu::always_inline]] inline void first_contexts(std::int32_t* first_ctx, const Intra16Context& ctx,
                                                  std::uint32_t nz) noexcept {
    for (int k = 0; k < 16; ++k) {
        const int top = k < 4 ? ctx.top_nz[static_cast<std::size_t>(k)] : static_cast<int>((nz >> (k - 4)) & 1U);
        const int left =
            k % 4 == 0 ? ctx.left_nz[static_cast<std::size_t>(k / 4)] : static_cast<int>((nz >> (k - 1)) & 1U);
        first_ctx[k] = top + left;
    }
}

// evaluate16 without the trellis, the sixteen blocks side by side (lane k: block k). False,
// with `out` unspecified, when a coefficient leaves the batch's range: the caller then takes
// the blocks one by one.
[[gnu::always_inline]] inline bool evaluate16_batched(Intra16Choice& out, std::uint8_t mode,
                                                      const std::array<std::uint8_t, 256>& src,
                                                      const LumaNeighbours& nb, const Intra16Context& ctx,
                                                      const SegmentMatrices& m, const RateTable& rates) noexcept {
    using block_batch::Lanes;
    block_batch::Batch source, pred, coeffs, levels, magnitudes, rec;
    block_batch::load_blocks16(source, src.data(), 16);
    predict16_batch(pred, mode, nb);
    block_batch::fdct(source, pred, coeffs);
    alignas(64) std::int32_t dc_lanes[16];
    block_batch::store_lanes(dc_lanes, coeffs.v[0]);
    Block16 dc{};
    for (std::size_t k = 0; k < 16; ++k) dc[k] = static_cast<std::int16_t>(dc_lanes[k]);
    Coeffs y2 = fwht4x4(dc);
    const bool y2_nonzero = block_lanes::quantize4x4(y2, out.y2_levels, m.y2);
    // The DC terms travel in the Y2 block: position 0 quantises to 0.
    coeffs.v[0] = Lanes{};
    if (block_batch::dequantises_within_idct_bound(m.y1)) {
        block_batch::quantize<false>(coeffs, levels, magnitudes, m.y1);
    } else if (!block_batch::quantize(coeffs, levels, magnitudes, m.y1)) {
        return false;
    }
    const Block16 dc_back = iwht4x4(y2);
    for (std::size_t k = 0; k < 16; ++k) {
        if (std::abs(dc_back[k]) > block_batch::kIdctSmall) return false;
        dc_lanes[k] = dc_back[k];
    }
    coeffs.v[0] = block_batch::load_lanes(dc_lanes);
    block_batch::idct_add(coeffs, pred, rec);
    Lanes any{};
    for (const Lanes& v : magnitudes.v) any |= v;
    std::uint32_t nz = y2_nonzero ? kY2Bit : 0;
    for (int k = 0; k < 16; ++k) nz |= any[k] != 0 ? 1U << k : 0U;
    alignas(64) std::int32_t first_ctx[16], ac_rates[16];
    first_contexts(first_ctx, ctx, nz);
    batch_rates(ac_rates, magnitudes, rates, 0, 1, first_ctx, 16);
    std::uint32_t rate = rates.residual(out.y2_levels, 0, 1, ctx.y2_ctx);
    for (const std::int32_t r : ac_rates) rate = sat_add(rate, static_cast<std::uint32_t>(r));
    const auto d = static_cast<std::uint32_t>(block_batch::sum_lanes(block_batch::sse(source, rec)));
    Lanes source_weights;
    if (ctx.source_weights) {
        for (int k = 0; k < 16; ++k)
            source_weights[k] = static_cast<std::int32_t>((*ctx.source_weights)[static_cast<std::size_t>(k)]);
    } else {
        source_weights = block_batch::weighted(source);
    }
    const Lanes spectral_lanes = block_batch::abs_lanes(source_weights - block_batch::weighted(rec)) >> 5;
    const auto spectral = static_cast<std::uint32_t>(block_batch::sum_lanes(spectral_lanes));
    for (std::size_t k = 0; k < 16; ++k) {
        for (std::size_t n = 0; n < 16; ++n) out.ac_levels[k][n] = static_cast<std::int16_t>(levels.v[n][k]);
    }
    block_batch::store_blocks16(rec, out.reconstruction.data(), 16);
    score16(out, mode, m, d, spectral, rate, nz);
    return true;
}
#endif

}  // namespace

std::array<std::uint32_t, 16> source_weights16(const std::array<std::uint8_t, 256>& src) noexcept {
    std::array<std::uint32_t, 16> out{};
    for (std::size_t k = 0; k < 16; ++k) out[k] = weighted_transform(src.data() + (k / 4) * 64 + (k % 4) * 4, 16);
    return out;
}

void predict16(std::array<std::uint8_t, 256>& out, std::uint8_t mode, const LumaNeighbours& nb) noexcept {
    switch (mode) {
        case kDcPred: {
            int st = 0, sl = 0;
            for (int i = 0; i < 16; ++i) {
                st += nb.top[static_cast<std::size_t>(i)];
                sl += nb.left[static_cast<std::size_t>(i)];
            }
            int v = 128;
            if (nb.has_top && nb.has_left) v = (st + sl + 16) >> 5;
            else if (nb.has_top) v = (st + 8) >> 4;
            else if (nb.has_left) v = (sl + 8) >> 4;
            out.fill(static_cast<std::uint8_t>(v));
            return;
        }
        case kTmPred:
            for (std::size_t r = 0; r < 16; ++r) {
                for (std::size_t c = 0; c < 16; ++c) {
                    out[r * 16 + c] = static_cast<std::uint8_t>(std::clamp(nb.top[c] + nb.left[r] - nb.corner, 0, 255));
                }
            }
            return;
        case kVPred:
            for (std::size_t r = 0; r < 16; ++r) std::copy(nb.top.begin(), nb.top.end(), out.begin() + static_cast<std::ptrdiff_t>(r * 16));
            return;
        default:
            for (std::size_t r = 0; r < 16; ++r) std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(r * 16), 16, nb.left[r]);
            return;
    }
}

std::uint8_t prechoose16(const std::array<std::uint8_t, 256>& src, const LumaNeighbours& nb) noexcept {
    std::array<std::uint8_t, 256> pred{};
    std::uint8_t best = 0;
    std::uint32_t best_score = 0;
    for (std::uint8_t mode = 0; mode < 4; ++mode) {
        predict16(pred, mode, nb);
        const std::uint32_t e = sse(src.data(), pred.data(), 256);
        const std::uint32_t fixed = INTRA16_MODE_COST[mode] * 106;
        const std::uint32_t scaled = e >= (1U << 24) ? 0xffffffffU : e * 256;
        const std::uint32_t score = sat_add(scaled, fixed);
        if (mode == 0 || score < best_score) {
            best = mode;
            best_score = score;
        }
    }
    return best;
}

void evaluate16(Intra16Choice& out, std::uint8_t mode, const std::array<std::uint8_t, 256>& src,
                const LumaNeighbours& nb, const Intra16Context& ctx, const SegmentMatrices& m,
                const CoeffProbs& probs, bool trellis) noexcept {
    const RateTable rates(probs);
    evaluate16(out, mode, src, nb, ctx, m, rates, trellis);
}

namespace {

// The blocks one by one. Compiled for two instruction sets (the lane steps gain most from the
// wider integer multiplies, minima and widening loads of x86-64-v3); both give the same result.
PICTOR_CLONED(void, evaluate16_each,
              (Intra16Choice & out, std::uint8_t mode, const std::array<std::uint8_t, 256>& src,
               const LumaNeighbours& nb, const Intra16Context& ctx, const SegmentMatrices& m, const RateTable& rates,
               bool trellis),
              (out, mode, src, nb, ctx, m, rates, trellis), noexcept) {
    std::array<std::uint8_t, 256> pred{};
    predict16(pred, mode, nb);
    std::array<Coeffs, 16> coeffs{};
    Block16 dc{};
    for (std::size_t k = 0; k < 16; ++k) {
        const std::size_t base = (k / 4) * 64 + (k % 4) * 4;
        coeffs[k] = block_lanes::fdct_residual(src.data() + base, 16, pred.data() + base, 16);
        dc[k] = coeffs[k][0];
        coeffs[k][0] = 0;
    }
    Coeffs y2 = fwht4x4(dc);
    const bool y2_nonzero = block_lanes::quantize4x4(y2, out.y2_levels, m.y2);
    std::uint32_t nz = y2_nonzero ? kY2Bit : 0;
    if (trellis) {
        std::array<std::uint8_t, 4> top = ctx.top_nz, left = ctx.left_nz;
        for (std::size_t k = 0; k < 16; ++k) {
            out.ac_levels[k][0] = 0;
            const bool any = trellis_quantize_inline(coeffs[k], out.ac_levels[k], m.y1, rates, top[k % 4] + left[k / 4], 0,
                                                    m.lambda_trellis_i16);
            top[k % 4] = left[k / 4] = any ? 1 : 0;
            if (any) nz |= 1U << k;
        }
    } else {
        for (std::size_t k = 0; k < 16; ++k) {
            if (block_lanes::quantize4x4(coeffs[k], out.ac_levels[k], m.y1)) nz |= 1U << k;
        }
    }
    const Block16 dc_back = iwht4x4(y2);
    // Each block is rebuilt, measured against the source (squared error and the spectral
    // measure) and stored while its rows are at hand.
    std::uint32_t d = 0, spectral = 0;
    for (std::size_t k = 0; k < 16; ++k) {
        coeffs[k][0] = dc_back[k];
        const std::size_t base = (k / 4) * 64 + (k % 4) * 4;
        const block_lanes::Rows rec = block_lanes::idct_add_rows(coeffs[k], block_lanes::load_rows(pred.data() + base, 16));
        block_lanes::store_rows(rec, out.reconstruction.data() + base, 16);
        const block_lanes::Rows source = block_lanes::load_rows(src.data() + base, 16);
        d += block_lanes::sse_rows(source, rec);
        const std::int64_t wa = ctx.source_weights ? (*ctx.source_weights)[k] : block_lanes::weighted_rows(source);
        const std::int64_t wb = block_lanes::weighted_rows(rec);
        spectral += static_cast<std::uint32_t>(std::llabs(wa - wb) >> 5);
    }
    std::uint32_t rate = rates.residual(out.y2_levels, 0, 1, ctx.y2_ctx);
    std::array<std::uint8_t, 4> top = ctx.top_nz, left = ctx.left_nz;
    for (std::size_t k = 0; k < 16; ++k) {
        const std::size_t tx = k % 4, ly = k / 4;
        rate = sat_add(rate, rates.residual(out.ac_levels[k], 1, 0, top[tx] + left[ly]));
        // Bit k of the mask: some AC level of block k is non-zero (its DC position is 0).
        top[tx] = left[ly] = static_cast<std::uint8_t>((nz >> k) & 1U);
    }
    score16(out, mode, m, d, spectral, rate, nz);
}

#if PICTOR_HAS_CLONES
// The sixteen blocks side by side, where their sixteen lanes are one register (split into
// halves, with permutes taken apart lane by lane, the batch is slower than the blocks one by
// one).
__attribute__((target("arch=x86-64-v4"))) bool evaluate16_side_by_side(
    Intra16Choice& out, std::uint8_t mode, const std::array<std::uint8_t, 256>& src, const LumaNeighbours& nb,
    const Intra16Context& ctx, const SegmentMatrices& m, const RateTable& rates) noexcept {
    return evaluate16_batched(out, mode, src, nb, ctx, m, rates);
}

// The 4x4 blocks 8 h .. 8 h + 7 (raster) of a 16x16 area (row stride 16), block 8 h + l in lane
// l: for each row i of the blocks, the rows of the two block rows are shuffled to column-major
// order within each block, and column j of the blocks is the 8 bytes of both.
__attribute__((target("arch=x86-64-v3"))) inline void load_half16(block_batch::Batch8& out, const std::uint8_t* area,
                                                                  int h) noexcept {
    const __m128i by_column = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + (8 * h + i) * 16)), by_column);
        const __m128i b = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + (8 * h + 4 + i) * 16)), by_column);
        const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
        const __m256i columns[4] = {_mm256_cvtepu8_epi32(lo), _mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8)),
                                    _mm256_cvtepu8_epi32(hi), _mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8))};
        for (int j = 0; j < 4; ++j) std::memcpy(&out.v[4 * i + j], &columns[j], sizeof(__m256i));
    }
}

// The inverse: the lanes' samples (0..255) back into rows 8 h .. 8 h + 7 of the area.
__attribute__((target("arch=x86-64-v3"))) inline void store_half16(const block_batch::Batch8& in, std::uint8_t* area,
                                                                   int h) noexcept {
    const __m256i by_row = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                            9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (int i = 0; i < 4; ++i) {
        __m256i c[4];
        for (int j = 0; j < 4; ++j) std::memcpy(&c[j], &in.v[4 * i + j], sizeof(__m256i));
        // Bytes 4 j + l % 4 of each half: column j of lane l (the low half lanes 0..3, the high
        // half lanes 4..7).
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packus_epi32(c[0], c[1]), _mm256_packus_epi32(c[2], c[3]));
        const __m256i rows = _mm256_shuffle_epi8(bytes, by_row);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(area + (8 * h + i) * 16), _mm256_castsi256_si128(rows));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(area + (8 * h + 4 + i) * 16), _mm256_extracti128_si256(rows, 1));
    }
}

// evaluate16 without the trellis in the eight lanes of AVX2 registers: blocks 0..7 side by
// side, then blocks 8..15. False, with `out` unspecified, when a coefficient leaves the batch's
// range: the caller then takes the blocks one by one.
__attribute__((target("arch=x86-64-v3"))) bool evaluate16_halves(Intra16Choice& out, std::uint8_t mode,
                                                                 const std::array<std::uint8_t, 256>& src,
                                                                 const LumaNeighbours& nb, const Intra16Context& ctx,
                                                                 const SegmentMatrices& m,
                                                                 const RateTable& rates) noexcept {
    using block_batch::Lanes8;
    std::array<std::uint8_t, 256> predicted;
    predict16(predicted, mode, nb);
    block_batch::Batch8 source[2], pred[2], coeffs[2], levels[2], magnitudes[2], rec[2];
    Block16 dc{};
    for (int h = 0; h < 2; ++h) {
        load_half16(source[h], src.data(), h);
        load_half16(pred[h], predicted.data(), h);
        block_batch::fdct(source[h], pred[h], coeffs[h]);
        for (int l = 0; l < 8; ++l) {
            dc[static_cast<std::size_t>(8 * h + l)] = static_cast<std::int16_t>(coeffs[h].v[0][l]);
        }
    }
    Coeffs y2 = fwht4x4(dc);
    const bool y2_nonzero = block_lanes::quantize4x4(y2, out.y2_levels, m.y2);
    const bool y1_within = block_batch::dequantises_within_idct_bound(m.y1);
    for (int h = 0; h < 2; ++h) {
        // The DC terms travel in the Y2 block: position 0 quantises to 0.
        coeffs[h].v[0] = Lanes8{};
        if (y1_within) {
            block_batch::quantize<false>(coeffs[h], levels[h], magnitudes[h], m.y1);
        } else if (!block_batch::quantize(coeffs[h], levels[h], magnitudes[h], m.y1)) {
            return false;
        }
    }
    const Block16 dc_back = iwht4x4(y2);
    for (const std::int16_t v : dc_back) {
        if (std::abs(v) > block_batch::kIdctSmall) return false;
    }
    std::uint32_t nz = y2_nonzero ? kY2Bit : 0;
    std::uint32_t d = 0, spectral = 0;
    for (int h = 0; h < 2; ++h) {
        for (int l = 0; l < 8; ++l) coeffs[h].v[0][l] = dc_back[static_cast<std::size_t>(8 * h + l)];
        block_batch::idct_add(coeffs[h], pred[h], rec[h]);
        Lanes8 any{};
        for (const Lanes8& v : magnitudes[h].v) any |= v;
        for (int l = 0; l < 8; ++l) nz |= any[l] != 0 ? 1U << (8 * h + l) : 0U;
        d += static_cast<std::uint32_t>(block_batch::sum_lanes(block_batch::sse(source[h], rec[h])));
        Lanes8 source_weights;
        if (ctx.source_weights) {
            for (int l = 0; l < 8; ++l) {
                const std::size_t k = static_cast<std::size_t>(8 * h + l);
                source_weights[l] = static_cast<std::int32_t>((*ctx.source_weights)[k]);
            }
        } else {
            source_weights = block_batch::weighted(source[h]);
        }
        spectral += static_cast<std::uint32_t>(
            block_batch::sum_lanes(block_batch::abs_lanes(source_weights - block_batch::weighted(rec[h])) >> 5));
        store_half16(rec[h], out.reconstruction.data(), h);
        for (int l = 0; l < 8; ++l) {
            for (std::size_t n = 0; n < 16; ++n)
                out.ac_levels[static_cast<std::size_t>(8 * h + l)][n] = static_cast<std::int16_t>(levels[h].v[n][l]);
        }
    }
    alignas(32) std::int32_t first_ctx[16], ac_rates[16];
    first_contexts(first_ctx, ctx, nz);
    batch_rates(ac_rates, magnitudes[0], rates, 0, 1, first_ctx);
    batch_rates(ac_rates + 8, magnitudes[1], rates, 0, 1, first_ctx + 8);
    std::uint32_t rate = rates.residual(out.y2_levels, 0, 1, ctx.y2_ctx);
    for (const std::int32_t r : ac_rates) rate = sat_add(rate, static_cast<std::uint32_t>(r));
    score16(out, mode, m, d, spectral, rate, nz);
    return true;
}
#endif

}  // namespace

void evaluate16(Intra16Choice& out, std::uint8_t mode, const std::array<std::uint8_t, 256>& src,
                const LumaNeighbours& nb, const Intra16Context& ctx, const SegmentMatrices& m, const RateTable& rates,
                bool trellis) noexcept {
#if PICTOR_HAS_CLONES
    // The trellis quantises block after block; without it the x86-64-v4 level takes the blocks
    // side by side, the x86-64-v3 level in two halves (and the blocks one by one where a
    // coefficient leaves the batch's range).
    if (!trellis && cpu::at_least(cpu::Level::X86_64_V4) &&
        evaluate16_side_by_side(out, mode, src, nb, ctx, m, rates)) {
        return;
    }
    if (!trellis && !cpu::at_least(cpu::Level::X86_64_V4) && cpu::at_least(cpu::Level::X86_64_V3) &&
        evaluate16_halves(out, mode, src, nb, ctx, m, rates)) {
        return;
    }
#endif
    evaluate16_each(out, mode, src, nb, ctx, m, rates, trellis);
}

}  // namespace pictor::codecs::webp::encode::vp8
