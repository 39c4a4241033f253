// Several 4x4 blocks side by side, one per lane: vector p of a batch holds sample (or
// coefficient) p, in raster order, of every lane's block. The mode searches put their
// candidates in the lanes (the ten 4x4 modes of one block, the sixteen blocks of a 16x16
// candidate, the eight chroma blocks of a chroma candidate), so each step below is the scalar
// formula of transforms.hpp and cost.hpp applied lane by lane, in the same integer widths: no
// shuffles, and the same results as the per-block forms (block_lanes.hpp), which stay the
// reference the tests compare against. A batch has sixteen lanes (`Batch`, one AVX-512
// register per vector) or eight (`Batch8`, one AVX2 register).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "pictor/codecs/webp/encode/vp8/matrices.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"

// Every function here is inlined into its caller, so passing 32- and 64-byte vectors by value
// never crosses a call: GCC's note that such calls' convention depends on AVX and AVX-512 does
// not apply. It is given where the callers are (the searches' clones, the tests), so it is
// turned off for every file that includes this one.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace pictor::codecs::webp::encode::vp8::block_batch {

typedef std::int32_t Lanes __attribute__((vector_size(64)));
typedef std::int32_t Lanes8 __attribute__((vector_size(32)));

inline constexpr int kLanes = 16;

// Sample or coefficient p of every lane in v[p].
template <class V>
struct BatchOf {
    V v[16];
};
using Batch = BatchOf<Lanes>;
using Batch8 = BatchOf<Lanes8>;

template <class V>
inline constexpr int kLanesOf = static_cast<int>(sizeof(V) / sizeof(std::int32_t));

// The unsigned vector of V's width.
template <class V>
struct Unsigned {
    typedef std::uint32_t type __attribute__((vector_size(sizeof(V))));
};

// x in every lane: one broadcast (written as a shuffle of lane 0: GCC builds `V{} + x` in a
// loop that it does not unroll lane by lane, with one masked broadcast per lane).
template <class V = Lanes>
[[gnu::always_inline]] inline V splat(std::int32_t x) noexcept {
#if defined(__clang__)
    return V{} + x;
#else
    V one{};
    one[0] = x;
    return __builtin_shuffle(one, V{});
#endif
}

template <class V = Lanes>
[[gnu::always_inline]] inline V load_lanes(const std::int32_t* p) noexcept {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// kLanesOf<V> bytes, one per lane, widened.
template <class V>
[[gnu::always_inline]] inline V load_widened(const std::uint8_t* p) noexcept {
    typedef std::uint8_t Narrow __attribute__((vector_size(kLanesOf<V>)));
    Narrow n;
    std::memcpy(&n, p, sizeof n);
    return __builtin_convertvector(n, V);
}

template <class V>
[[gnu::always_inline]] inline void store_lanes(std::int32_t* p, const V& v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline V abs_lanes(const V& v) noexcept {
    return v < 0 ? -v : v;
}

// True when some lane is non-zero.
template <class V>
[[gnu::always_inline]] inline bool any_lane(const V& v) noexcept {
    std::uint64_t words[sizeof(V) / 8];
    std::memcpy(words, &v, sizeof v);
    std::uint64_t any = 0;
    for (const std::uint64_t w : words) any |= w;
    return any != 0;
}

// The forward DCT of src - pred in every lane (fdct4x4 of transforms.hpp).
template <class V>
[[gnu::always_inline]] inline void fdct(const BatchOf<V>& src, const BatchOf<V>& pred, BatchOf<V>& out) noexcept {
    V t[16];
    for (int r = 0; r < 4; ++r) {
        const V d0 = src.v[4 * r] - pred.v[4 * r], d1 = src.v[4 * r + 1] - pred.v[4 * r + 1];
        const V d2 = src.v[4 * r + 2] - pred.v[4 * r + 2], d3 = src.v[4 * r + 3] - pred.v[4 * r + 3];
        const V a0 = d0 + d3, a1 = d1 + d2, a2 = d1 - d2, a3 = d0 - d3;
        t[4 * r] = (a0 + a1) * 8;
        t[4 * r + 1] = (a2 * 2217 + a3 * 5352 + 1812) >> 9;
        t[4 * r + 2] = (a0 - a1) * 8;
        t[4 * r + 3] = (a3 * 2217 - a2 * 5352 + 937) >> 9;
    }
    for (int c = 0; c < 4; ++c) {
        const V a0 = t[c] + t[12 + c], a1 = t[4 + c] + t[8 + c];
        const V a2 = t[4 + c] - t[8 + c], a3 = t[c] - t[12 + c];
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
template <bool kCheck = true, class V>
[[gnu::always_inline]] inline bool quantize(BatchOf<V>& coeffs, BatchOf<V>& levels, BatchOf<V>& magnitudes,
                                            const QuantMatrix& m) noexcept {
    using U = typename Unsigned<V>::type;
    const U cap = U{} + 2047U;
    U outside{};
    for (int n = 0; n < 16; ++n) {
        const int j = native::vp8_tables::kZigzag[static_cast<std::size_t>(n)];
        const V c = coeffs.v[j];
        const U magnitude = (U)abs_lanes(c) + m.sharpen[static_cast<std::size_t>(j)];
        const U kept = (U)(magnitude > m.zthresh[static_cast<std::size_t>(j)]);
        const U d = magnitude * m.iq[static_cast<std::size_t>(j)] + m.bias[static_cast<std::size_t>(j)];
        const U shifted = d >> 17;
        const V level = (V)((shifted < cap ? shifted : cap) & kept);
        const V signed_level = c < 0 ? -level : level;
        // The per-block form keeps the product to 16 bits; within kIdctSmall, the only values
        // the batch goes on with, that changes nothing.
        const V dequantised = signed_level * static_cast<std::int32_t>(m.q[static_cast<std::size_t>(j)]);
        coeffs.v[j] = dequantised;
        levels.v[n] = signed_level;
        magnitudes.v[n] = level;
        if constexpr (kCheck) outside |= (U)((U)dequantised + static_cast<std::uint32_t>(kIdctSmall) > 2U * kIdctSmall);
    }
    return !any_lane(outside);
}

template <class V>
[[gnu::always_inline]] inline V idct_mul_s(const V& v) noexcept {
    return (v * 35468) >> 16;
}
template <class V>
[[gnu::always_inline]] inline V idct_mul_c(const V& v) noexcept {
    return v + ((v * 20091) >> 16);
}

// The decoder's inverse DCT of `coeffs` (each within kIdctSmall) added to `pred` and clamped
// to 0..255, in every lane: the vertical pass, then the horizontal one.
template <class V>
[[gnu::always_inline]] inline void idct_add(const BatchOf<V>& coeffs, const BatchOf<V>& pred,
                                            BatchOf<V>& out) noexcept {
    V mid[16];
    for (int c = 0; c < 4; ++c) {
        const V i0 = coeffs.v[c], i1 = coeffs.v[4 + c], i2 = coeffs.v[8 + c], i3 = coeffs.v[12 + c];
        const V a = i0 + i2, b = i0 - i2;
        const V e = idct_mul_s(i1) - idct_mul_c(i3), d = idct_mul_c(i1) + idct_mul_s(i3);
        mid[c] = a + d;
        mid[4 + c] = b + e;
        mid[8 + c] = b - e;
        mid[12 + c] = a - d;
    }
    const V lo{}, hi = splat<V>(255);
    for (int r = 0; r < 4; ++r) {
        const V x0 = mid[4 * r], x1 = mid[4 * r + 1], x2 = mid[4 * r + 2], x3 = mid[4 * r + 3];
        const V a = x0 + x2 + 4, b = x0 - x2 + 4;
        const V e = idct_mul_s(x1) - idct_mul_c(x3), d = idct_mul_c(x1) + idct_mul_s(x3);
        const V residual[4] = {(a + d) >> 3, (b + e) >> 3, (b - e) >> 3, (a - d) >> 3};
        for (int k = 0; k < 4; ++k) {
            V v = pred.v[4 * r + k] + residual[k];
            v = v < lo ? lo : v;
            out.v[4 * r + k] = v > hi ? hi : v;
        }
    }
}

// Sum of squared differences of a and b in every lane.
template <class V>
[[gnu::always_inline]] inline V sse(const BatchOf<V>& a, const BatchOf<V>& b) noexcept {
    V total{};
    for (int p = 0; p < 16; ++p) {
        const V d = a.v[p] - b.v[p];
        total += d * d;
    }
    return total;
}

// weighted_transform of every lane's block.
template <class V>
[[gnu::always_inline]] inline V weighted(const BatchOf<V>& x) noexcept {
    V t[16];
    for (int r = 0; r < 4; ++r) {
        const V p0 = x.v[4 * r], p1 = x.v[4 * r + 1], p2 = x.v[4 * r + 2], p3 = x.v[4 * r + 3];
        const V a0 = p0 + p2, a1 = p1 + p3, a2 = p1 - p3, a3 = p0 - p2;
        t[4 * r] = a0 + a1;
        t[4 * r + 1] = a3 + a2;
        t[4 * r + 2] = a3 - a2;
        t[4 * r + 3] = a0 - a1;
    }
    constexpr std::int32_t w[4][4] = {{38, 32, 20, 9}, {32, 28, 17, 7}, {20, 17, 10, 4}, {9, 7, 4, 2}};
    V sum{};
    for (int c = 0; c < 4; ++c) {
        const V a0 = t[c] + t[8 + c], a1 = t[4 + c] + t[12 + c];
        const V a2 = t[4 + c] - t[12 + c], a3 = t[c] - t[8 + c];
        sum += w[0][c] * abs_lanes(a0 + a1) + w[1][c] * abs_lanes(a3 + a2) + w[2][c] * abs_lanes(a3 - a2) +
               w[3][c] * abs_lanes(a0 - a1);
    }
    return sum;
}

// The sum of the lanes.
template <class V>
[[gnu::always_inline]] inline std::int32_t sum_lanes(const V& v) noexcept {
    std::int32_t total = 0;
    for (int l = 0; l < kLanesOf<V>; ++l) total += v[l];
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
template <class V>
[[gnu::always_inline]] inline V count_ac(const BatchOf<V>& levels) noexcept {
    V count{};
    for (int n = 1; n < 16; ++n) count -= (levels.v[n] != 0);
    return count;
}

}  // namespace pictor::codecs::webp::encode::vp8::block_batch
