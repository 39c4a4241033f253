// Sixteen 4x4 blocks side by side, one per lane: vector p of a `Batch` holds sample (or
// coefficient) p, in raster order, of every lane's block. The mode searches put their
// candidates in the lanes (the ten 4x4 modes of one block), so each step below is the
// scalar formula of transforms.hpp and cost.hpp applied lane by lane, in the same integer
// widths: no shuffles, and the same results as the per-block forms (block_lanes.hpp),
// which stay the reference the tests compare against.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "pictor/codecs/webp/encode/vp8/matrices.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"

// Every function here is inlined into its caller, so passing 64-byte vectors by value never
// crosses a call: GCC's note that such calls' convention depends on AVX-512 does not apply.
// It is given where the callers are (the searches' clones, the tests), so it is turned off for
// every file that includes this one.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace pictor::codecs::webp::encode::vp8::block_batch {

typedef std::int32_t Lanes __attribute__((vector_size(64)));
typedef std::uint32_t ULanes __attribute__((vector_size(64)));

inline constexpr int kLanes = 16;

// Sample or coefficient p of every lane in v[p].
struct Batch {
    Lanes v[16];
};

// x in every lane: one broadcast (written as a shuffle of lane 0: GCC builds `Lanes{} + x` in a
// loop that it does not unroll lane by lane, with sixteen masked broadcasts).
[[gnu::always_inline]] inline Lanes splat(std::int32_t x) noexcept {
    Lanes one{};
    one[0] = x;
#if defined(__clang__)
    return __builtin_shufflevector(one, one, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
#else
    return __builtin_shuffle(one, Lanes{});
#endif
}

[[gnu::always_inline]] inline Lanes load_lanes(const std::int32_t* p) noexcept {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store_lanes(std::int32_t* p, const Lanes& v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline Lanes abs_lanes(const Lanes& v) noexcept { return v < 0 ? -v : v; }

// True when some lane is non-zero.
[[gnu::always_inline]] inline bool any_lane(const Lanes& v) noexcept {
    typedef std::uint64_t U64x8 __attribute__((vector_size(64)));
    const U64x8 w = (U64x8)v;
    return ((w[0] | w[1]) | (w[2] | w[3]) | (w[4] | w[5]) | (w[6] | w[7])) != 0;
}

// The forward DCT of src - pred in every lane (fdct4x4 of transforms.hpp).
[[gnu::always_inline]] inline void fdct(const Batch& src, const Batch& pred, Batch& out) noexcept {
    Lanes t[16];
    for (int r = 0; r < 4; ++r) {
        const Lanes d0 = src.v[4 * r] - pred.v[4 * r], d1 = src.v[4 * r + 1] - pred.v[4 * r + 1];
        const Lanes d2 = src.v[4 * r + 2] - pred.v[4 * r + 2], d3 = src.v[4 * r + 3] - pred.v[4 * r + 3];
        const Lanes a0 = d0 + d3, a1 = d1 + d2, a2 = d1 - d2, a3 = d0 - d3;
        t[4 * r] = (a0 + a1) * 8;
        t[4 * r + 1] = (a2 * 2217 + a3 * 5352 + 1812) >> 9;
        t[4 * r + 2] = (a0 - a1) * 8;
        t[4 * r + 3] = (a3 * 2217 - a2 * 5352 + 937) >> 9;
    }
    for (int c = 0; c < 4; ++c) {
        const Lanes a0 = t[c] + t[12 + c], a1 = t[4 + c] + t[8 + c];
        const Lanes a2 = t[4 + c] - t[8 + c], a3 = t[c] - t[12 + c];
        out.v[c] = (a0 + a1 + 7) >> 4;
        // (a3 != 0) is -1 in a lane where it holds.
        out.v[4 + c] = ((a2 * 2217 + a3 * 5352 + 12000) >> 16) - (a3 != 0);
        out.v[8 + c] = (a0 - a1 + 7) >> 4;
        out.v[12 + c] = (a3 * 2217 - a2 * 5352 + 51000) >> 16;
    }
}

// The largest coefficient magnitude `idct_add` takes: with every input within it, the first
// pass's outputs stay within +-31,520 and every product of both passes fits 32 bits (the
// decoder's four-lane inverse DCT has the same bound; past it the decoder multiplies in 64
// bits, and the searches take such a block the per-block way).
inline constexpr std::int32_t kIdctSmall = 8191;

// The largest coefficient magnitude of the forward DCT of a residual of 8-bit samples (that of
// the DC term: eight times the sum of sixteen differences of 255, shifted by 4).
inline constexpr std::uint32_t kLargestCoefficient = 2040;

// True when `m` turns no coefficient within kLargestCoefficient into a dequantised value past
// kIdctSmall (the levels grow with the magnitude, and the largest is taken at each position).
inline bool dequantises_within_idct_bound(const QuantMatrix& m) noexcept {
    for (std::size_t j = 0; j < 16; ++j) {
        const std::uint64_t d = std::uint64_t{kLargestCoefficient + m.sharpen[j]} * m.iq[j] + m.bias[j];
        if (d > 0xffffffffULL) return false;
        const std::uint64_t level = std::min<std::uint64_t>(d >> 17, 2047);
        if (level * m.q[j] > static_cast<std::uint64_t>(kIdctSmall)) return false;
    }
    return true;
}

// quantize_block in every lane: `coeffs` (raster) are replaced by their dequantised values,
// `levels` (zigzag order) get the signed levels and `magnitudes` (zigzag) their magnitudes.
// Returns true when every dequantised value is within kIdctSmall (then they are those of the
// per-block form, which keeps them to 16 bits); without kCheck (for coefficients of residuals
// and a matrix that dequantises them within the bound) it does not look and returns true.
template <bool kCheck = true>
[[gnu::always_inline]] inline bool quantize(Batch& coeffs, Batch& levels, Batch& magnitudes,
                                            const QuantMatrix& m) noexcept {
    const ULanes cap = ULanes{} + 2047U;
    ULanes outside{};
    for (int n = 0; n < 16; ++n) {
        const int j = native::vp8_tables::kZigzag[static_cast<std::size_t>(n)];
        const Lanes c = coeffs.v[j];
        const ULanes magnitude = (ULanes)abs_lanes(c) + m.sharpen[static_cast<std::size_t>(j)];
        const ULanes kept = (ULanes)(magnitude > m.zthresh[static_cast<std::size_t>(j)]);
        const ULanes d = magnitude * m.iq[static_cast<std::size_t>(j)] + m.bias[static_cast<std::size_t>(j)];
        const ULanes shifted = d >> 17;
        const Lanes level = (Lanes)((shifted < cap ? shifted : cap) & kept);
        const Lanes signed_level = c < 0 ? -level : level;
        // The per-block form keeps the product to 16 bits; within kIdctSmall, the only values
        // the batch goes on with, that changes nothing.
        const Lanes dequantised = signed_level * static_cast<std::int32_t>(m.q[static_cast<std::size_t>(j)]);
        coeffs.v[j] = dequantised;
        levels.v[n] = signed_level;
        magnitudes.v[n] = level;
        if constexpr (kCheck) outside |= (ULanes)dequantised + static_cast<std::uint32_t>(kIdctSmall) > 2U * kIdctSmall;
    }
    return !any_lane((Lanes)outside);
}

[[gnu::always_inline]] inline Lanes idct_mul_s(const Lanes& v) noexcept { return (v * 35468) >> 16; }
[[gnu::always_inline]] inline Lanes idct_mul_c(const Lanes& v) noexcept { return v + ((v * 20091) >> 16); }

// The decoder's inverse DCT of `coeffs` (each within kIdctSmall) added to `pred` and clamped
// to 0..255, in every lane: the vertical pass, then the horizontal one.
[[gnu::always_inline]] inline void idct_add(const Batch& coeffs, const Batch& pred, Batch& out) noexcept {
    Lanes mid[16];
    for (int c = 0; c < 4; ++c) {
        const Lanes i0 = coeffs.v[c], i1 = coeffs.v[4 + c], i2 = coeffs.v[8 + c], i3 = coeffs.v[12 + c];
        const Lanes a = i0 + i2, b = i0 - i2;
        const Lanes e = idct_mul_s(i1) - idct_mul_c(i3), d = idct_mul_c(i1) + idct_mul_s(i3);
        mid[c] = a + d;
        mid[4 + c] = b + e;
        mid[8 + c] = b - e;
        mid[12 + c] = a - d;
    }
    const Lanes lo{}, hi = splat(255);
    for (int r = 0; r < 4; ++r) {
        const Lanes x0 = mid[4 * r], x1 = mid[4 * r + 1], x2 = mid[4 * r + 2], x3 = mid[4 * r + 3];
        const Lanes a = x0 + x2 + 4, b = x0 - x2 + 4;
        const Lanes e = idct_mul_s(x1) - idct_mul_c(x3), d = idct_mul_c(x1) + idct_mul_s(x3);
        const Lanes residual[4] = {(a + d) >> 3, (b + e) >> 3, (b - e) >> 3, (a - d) >> 3};
        for (int k = 0; k < 4; ++k) {
            Lanes v = pred.v[4 * r + k] + residual[k];
            v = v < lo ? lo : v;
            out.v[4 * r + k] = v > hi ? hi : v;
        }
    }
}

// Sum of squared differences of a and b in every lane.
[[gnu::always_inline]] inline Lanes sse(const Batch& a, const Batch& b) noexcept {
    Lanes total{};
    for (int p = 0; p < 16; ++p) {
        const Lanes d = a.v[p] - b.v[p];
        total += d * d;
    }
    return total;
}

// weighted_transform of every lane's block.
[[gnu::always_inline]] inline Lanes weighted(const Batch& x) noexcept {
    Lanes t[16];
    for (int r = 0; r < 4; ++r) {
        const Lanes p0 = x.v[4 * r], p1 = x.v[4 * r + 1], p2 = x.v[4 * r + 2], p3 = x.v[4 * r + 3];
        const Lanes a0 = p0 + p2, a1 = p1 + p3, a2 = p1 - p3, a3 = p0 - p2;
        t[4 * r] = a0 + a1;
        t[4 * r + 1] = a3 + a2;
        t[4 * r + 2] = a3 - a2;
        t[4 * r + 3] = a0 - a1;
    }
    constexpr std::int32_t w[4][4] = {{38, 32, 20, 9}, {32, 28, 17, 7}, {20, 17, 10, 4}, {9, 7, 4, 2}};
    Lanes sum{};
    for (int c = 0; c < 4; ++c) {
        const Lanes a0 = t[c] + t[8 + c], a1 = t[4 + c] + t[12 + c];
        const Lanes a2 = t[4 + c] - t[12 + c], a3 = t[c] - t[8 + c];
        sum += w[0][c] * abs_lanes(a0 + a1) + w[1][c] * abs_lanes(a3 + a2) + w[2][c] * abs_lanes(a3 - a2) +
               w[3][c] * abs_lanes(a0 - a1);
    }
    return sum;
}

// The sum of the lanes.
[[gnu::always_inline]] inline std::int32_t sum_lanes(const Lanes& v) noexcept {
    std::int32_t total = 0;
    for (int l = 0; l < kLanes; ++l) total += v[l];
    return total;
}

// The sixteen 4x4 blocks of the 16x16 area at `p` (row stride `stride`), block k (raster)
// into lane k.
[[gnu::always_inline]] inline void load_blocks16(Batch& out, const std::uint8_t* p, int stride) noexcept {
    for (int r = 0; r < 16; ++r) {
        const std::uint8_t* row = p + r * stride;
        for (int c = 0; c < 16; ++c) out.v[(r % 4) * 4 + c % 4][(r / 4) * 4 + c / 4] = row[c];
    }
}

// The lanes' blocks (samples 0..255) back into a 16x16 area.
[[gnu::always_inline]] inline void store_blocks16(const Batch& in, std::uint8_t* p, int stride) noexcept {
    for (int r = 0; r < 16; ++r) {
        std::uint8_t* row = p + r * stride;
        for (int c = 0; c < 16; ++c) row[c] = static_cast<std::uint8_t>(in.v[(r % 4) * 4 + c % 4][(r / 4) * 4 + c / 4]);
    }
}

// The number of non-zero levels at zigzag positions 1..15 in every lane.
[[gnu::always_inline]] inline Lanes count_ac(const Batch& levels) noexcept {
    Lanes count{};
    for (int n = 1; n < 16; ++n) count -= (levels.v[n] != 0);
    return count;
}

}  // namespace pictor::codecs::webp::encode::vp8::block_batch
