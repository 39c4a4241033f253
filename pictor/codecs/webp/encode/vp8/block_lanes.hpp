// The 4x4 block steps the mode searches run for every candidate, written over four 32-bit
// lanes (one vector per row or column of a block, the compiler's generic vector type, so every
// processor runs the same source): the residual and its forward DCT, the squared error, the
// weighted Hadamard measure. Each computes exactly the scalar formulas of transforms.hpp in
// the same integer widths, so the encoder's decisions and bytes do not depend on which form
// runs; the scalar forms stay as the reference the tests compare against.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "pictor/codecs/webp/encode/vp8/matrices.hpp"
#include "pictor/codecs/webp/native/vp8_lanes.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"
#include "pictor/codecs/webp/native/vp8_transform.hpp"

namespace pictor::codecs::webp::encode::vp8::block_lanes {

using native::vp8_lanes::I4;
using native::vp8_lanes::load4;
using native::vp8_lanes::store4;
using native::vp8_lanes::transpose4;
typedef std::uint32_t U4 __attribute__((vector_size(16)));
// The byte gathers below take a lane's low bytes first.
static_assert(std::endian::native == std::endian::little);

typedef std::uint8_t U8x16 __attribute__((vector_size(16)));
typedef std::int16_t S16x8 __attribute__((vector_size(16)));
typedef std::uint64_t U64x2 __attribute__((vector_size(16)));

typedef std::uint8_t U8x4 __attribute__((vector_size(4)));
typedef std::int16_t S16x4 __attribute__((vector_size(8)));

// Four values loaded as the narrow vector `Narrow` and widened to `Wide` (one load and
// one widening, not four inserts; signed values keep their sign).
template <typename Narrow, typename Wide, typename T>
[[gnu::always_inline]] inline Wide load_widened(const T* p) noexcept {
    Narrow v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, Wide);
}

// Four samples of a row, widened.
[[gnu::always_inline]] inline I4 row4(const std::uint8_t* p) noexcept { return load_widened<U8x4, I4>(p); }

// Four 16-bit values, widened with their sign.
[[gnu::always_inline]] inline I4 load4_s16(const std::int16_t* p) noexcept { return load_widened<S16x4, I4>(p); }

// Four values to 16 bits (each already in range, or wrapping as a cast to int16 does): the
// low halves of the lanes, gathered by one byte shuffle.
[[gnu::always_inline]] inline void store4_s16(std::int16_t* p, I4 v) noexcept {
#if defined(__clang__)
    const U8x16 low = __builtin_shufflevector((U8x16)v, (U8x16)v, 0, 1, 4, 5, 8, 9, 12, 13, 0, 1, 4, 5, 8, 9, 12, 13);
#else
    const U8x16 low = __builtin_shuffle((U8x16)v, U8x16{0, 1, 4, 5, 8, 9, 12, 13, 0, 1, 4, 5, 8, 9, 12, 13});
#endif
    std::memcpy(p, &low, 8);
}

// Four values of 0..255 to bytes, gathered by one byte shuffle.
[[gnu::always_inline]] inline void store4_u8(std::uint8_t* p, I4 v) noexcept {
#if defined(__clang__)
    const U8x16 low = __builtin_shufflevector((U8x16)v, (U8x16)v, 0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12);
#else
    const U8x16 low = __builtin_shuffle((U8x16)v, U8x16{0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12});
#endif
    std::memcpy(p, &low, 4);
}

[[gnu::always_inline]] inline I4 abs4(I4 v) noexcept { return v < 0 ? -v : v; }


// The sum of the four lanes (two shuffled additions rather than three extractions).
[[gnu::always_inline]] inline std::int32_t sum4(I4 v) noexcept {
    const I4 pairs = v + VP8_LANES_SHUFFLE(v, v, 2, 3, 0, 1);
    return (pairs + VP8_LANES_SHUFFLE(pairs, pairs, 1, 0, 3, 2))[0];
}

// True when some lane is non-zero.
[[gnu::always_inline]] inline bool any4(I4 v) noexcept {
    const U64x2 halves = (U64x2)v;
    return (halves[0] | halves[1]) != 0;
}

// A 4x4 block of samples, one widened row per vector: the searches keep a candidate's
// prediction and reconstruction in this form from the transform to the measures.
struct Rows {
    I4 r[4];
};

[[gnu::always_inline]] inline Rows load_rows(const std::uint8_t* p, int stride) noexcept {
    return Rows{{row4(p), row4(p + stride), row4(p + 2 * stride), row4(p + 3 * stride)}};
}

[[gnu::always_inline]] inline void store_rows(const Rows& rows, std::uint8_t* out, int stride) noexcept {
    for (int r = 0; r < 4; ++r) store4_u8(out + r * stride, rows.r[r]);
}

// The forward DCT of src - pred, in raster order of frequencies: fdct4x4 of the residual.
[[gnu::always_inline]] inline std::array<std::int16_t, 16> fdct_rows(const Rows& src, const Rows& pred) noexcept {
    I4 rows[4];
    for (int r = 0; r < 4; ++r) rows[r] = src.r[r] - pred.r[r];
    I4 d[4];
    transpose4(rows, d);  // d[k] lane r: residual row r, column k
    const I4 a0 = d[0] + d[3], a1 = d[1] + d[2], a2 = d[1] - d[2], a3 = d[0] - d[3];
    I4 t[4];  // t[k] lane r: the first pass's output k of row r
    t[0] = (a0 + a1) * 8;
    t[1] = (a2 * 2217 + a3 * 5352 + 1812) >> 9;
    t[2] = (a0 - a1) * 8;
    t[3] = (a3 * 2217 - a2 * 5352 + 937) >> 9;
    I4 u[4];
    transpose4(t, u);  // u[r] lane c: t[4 r + c]
    const I4 b0 = u[0] + u[3], b1 = u[1] + u[2], b2 = u[1] - u[2], b3 = u[0] - u[3];
    I4 out[4];
    out[0] = (b0 + b1 + 7) >> 4;
    // (b3 != 0) is -1 in a lane where it holds.
    out[1] = ((b2 * 2217 + b3 * 5352 + 12000) >> 16) - (b3 != 0);
    out[2] = (b0 - b1 + 7) >> 4;
    out[3] = (b3 * 2217 - b2 * 5352 + 51000) >> 16;
    std::array<std::int16_t, 16> coeffs;
    for (int r = 0; r < 4; ++r) store4_s16(coeffs.data() + 4 * r, out[r]);
    return coeffs;
}

// The same from samples in memory (each 4x4 with its own row stride).
[[gnu::always_inline]] inline std::array<std::int16_t, 16> fdct_residual(const std::uint8_t* src, int src_stride,
                                                                          const std::uint8_t* pred,
                                                                          int pred_stride) noexcept {
    return fdct_rows(load_rows(src, src_stride), load_rows(pred, pred_stride));
}

// Sum of squared differences of two 4x4 blocks.
[[gnu::always_inline]] inline std::uint32_t sse_rows(const Rows& a, const Rows& b) noexcept {
    I4 total{};
    for (int r = 0; r < 4; ++r) {
        const I4 d = a.r[r] - b.r[r];
        total += d * d;
    }
    return static_cast<std::uint32_t>(sum4(total));
}

[[gnu::always_inline]] inline std::uint32_t sse4x4(const std::uint8_t* a, int a_stride, const std::uint8_t* b,
                                                   int b_stride) noexcept {
    return sse_rows(load_rows(a, a_stride), load_rows(b, b_stride));
}

// weighted_transform of a 4x4 block.
[[gnu::always_inline]] inline std::uint32_t weighted_rows(const Rows& rows) noexcept {
    I4 c[4];
    transpose4(rows.r, c);  // c[k] lane r: row r, column k
    const I4 a0 = c[0] + c[2], a1 = c[1] + c[3], a2 = c[1] - c[3], a3 = c[0] - c[2];
    I4 t[4];
    t[0] = a0 + a1;
    t[1] = a3 + a2;
    t[2] = a3 - a2;
    t[3] = a0 - a1;
    I4 u[4];
    transpose4(t, u);  // u[r] lane k: t[4 r + k]
    const I4 b0 = u[0] + u[2], b1 = u[1] + u[3], b2 = u[1] - u[3], b3 = u[0] - u[2];
    const I4 w0{38, 32, 20, 9}, w1{32, 28, 17, 7}, w2{20, 17, 10, 4}, w3{9, 7, 4, 2};
    const I4 sum = w0 * abs4(b0 + b1) + w1 * abs4(b3 + b2) + w2 * abs4(b3 - b2) + w3 * abs4(b0 - b1);
    return static_cast<std::uint32_t>(sum4(sum));
}

[[gnu::always_inline]] inline std::uint32_t weighted4x4(const std::uint8_t* p, int stride) noexcept {
    return weighted_rows(load_rows(p, stride));
}

typedef std::uint16_t U16x4 __attribute__((vector_size(8)));

// Four entries of a matrix row as unsigned lanes.
[[gnu::always_inline]] inline U4 widen4(const std::uint16_t* p) noexcept { return load_widened<U16x4, U4>(p); }
[[gnu::always_inline]] inline U4 widen4(const std::uint32_t* p) noexcept { return load_widened<U4, U4>(p); }

// quantize_block without a branch per coefficient: `coeffs` (raster) into `levels` (zigzag),
// each coefficient replaced by its dequantised value; true when some level is non-zero.
[[gnu::always_inline]] inline bool quantize4x4(std::array<std::int16_t, 16>& coeffs,
                                               std::array<std::int16_t, 16>& levels, const QuantMatrix& m) noexcept {
    const U4 cap{2047, 2047, 2047, 2047};
    const U4 one_level{131072, 131072, 131072, 131072};
    I4 nonzero{};
    std::array<std::int32_t, 16> raster{};
    for (std::size_t r = 0; r < 4; ++r) {
        const I4 c = load4_s16(coeffs.data() + 4 * r);
        const U4 magnitude = (U4)abs4(c) + widen4(m.sharpen.data() + 4 * r);
        const I4 kept = magnitude > widen4(m.zthresh.data() + 4 * r);
        const U4 d = magnitude * widen4(m.iq.data() + 4 * r) + widen4(m.bias.data() + 4 * r);
        const U4 shifted = d >> 17;
        const I4 level = (I4)(shifted < cap ? shifted : cap);
        const I4 signed_level = (c < 0 ? -level : level) & kept;
        const I4 dequantised = signed_level * (I4)widen4(m.q.data() + 4 * r);
        store4_s16(coeffs.data() + 4 * r, dequantised);
        store4(raster.data() + 4 * r, signed_level);
        nonzero |= kept & (d >= one_level);
    }
    for (std::size_t n = 0; n < 16; ++n) {
        levels[n] = static_cast<std::int16_t>(raster[native::vp8_tables::kZigzag[n]]);
    }
    return any4(nonzero);
}

// The decoder's inverse DCT of `coeffs` added to the prediction, clamped to 0..255:
// idct_add4x4 without the call through the dispatcher.
[[gnu::always_inline]] inline Rows idct_add_rows(const std::array<std::int16_t, 16>& coeffs, const Rows& pred) noexcept {
    std::array<std::int32_t, 16> x{};
    I4 any{};
    for (std::size_t r = 0; r < 4; ++r) {
        const I4 v = load4_s16(coeffs.data() + 4 * r);
        store4(x.data() + 4 * r, v);
        any |= v;
    }
    if (!any4(any)) return pred;
    native::vp8_transform::idct4x4_inline(x.data());
    const I4 lo{}, hi{255, 255, 255, 255};
    Rows out;
    for (int r = 0; r < 4; ++r) {
        I4 v = pred.r[r] + load4(x.data() + 4 * r);
        v = v < lo ? lo : v;
        out.r[r] = v > hi ? hi : v;
    }
    return out;
}

[[gnu::always_inline]] inline void idct_add(const std::array<std::int16_t, 16>& coeffs, const std::uint8_t* pred,
                                            int pred_stride, std::uint8_t* out, int out_stride) noexcept {
    store_rows(idct_add_rows(coeffs, load_rows(pred, pred_stride)), out, out_stride);
}

}  // namespace pictor::codecs::webp::encode::vp8::block_lanes
