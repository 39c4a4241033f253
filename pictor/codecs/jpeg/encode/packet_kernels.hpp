// Data moves of the streaming encoders' four-block packets, each with a portable scalar form
// and, where SSE2 is part of the target (every x86-64), a vector form that gives the same
// results; the plain names pick the vector form when it exists.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pictor/codecs/jpeg/tables.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictor::codecs::jpeg::encode::packet {

// 32 samples, four blocks of 8, to dst[lanes * x + b] = src[8 * b + x] - 128 (lanes is 4 or
// 8: the packet's blocks per coefficient; an eight-block packet takes two calls).
inline void spread_row_scalar(const std::uint8_t* __restrict src, std::int32_t* __restrict dst,
                              std::size_t lanes) noexcept {
    for (std::size_t x = 0; x < 8; ++x) {
        for (std::size_t b = 0; b < 4; ++b) dst[lanes * x + b] = std::int32_t{src[8 * b + x]} - 128;
    }
}

// q holds zig-zag position k of block b at 8 * k + b; blocks gets block b at 64 * b.
inline void deinterleave_blocks_scalar(const std::int16_t* __restrict q, std::int16_t* __restrict blocks) noexcept {
    for (std::size_t k = 0; k < 64; ++k) {
        for (std::size_t b = 0; b < 8; ++b) blocks[64 * b + k] = q[8 * k + b];
    }
}

// q holds natural position n of block b at 8 * n + b; blocks gets block b at 64 * b in
// zig-zag order (position k from natural position kZigzag[k]).
inline void deinterleave_blocks_zigzag_scalar(const std::int16_t* __restrict q, std::int16_t* __restrict blocks) noexcept {
    for (std::size_t k = 0; k < 64; ++k) {
        for (std::size_t b = 0; b < 8; ++b) blocks[64 * b + k] = q[8 * tables::kZigzag[k] + b];
    }
}

// Bit k set when coefficient k of the 64 is non-zero.
inline std::uint64_t nonzero_mask_scalar(const std::int16_t* zz) noexcept {
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) mask |= std::uint64_t{zz[k] != 0} << k;
    return mask;
}

#if defined(__SSE2__)
inline void spread_row_sse2(const std::uint8_t* __restrict src, std::int32_t* __restrict dst,
                            std::size_t lanes) noexcept {
    // Two rounds of byte interleaving put the four blocks' column x side by side; each group
    // of four bytes is then widened to 32 bits.
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i t0 = _mm_unpacklo_epi8(lo, hi), t1 = _mm_unpackhi_epi8(lo, hi);
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi32(128);
    const __m128i groups[2] = {_mm_unpacklo_epi8(t0, t1), _mm_unpackhi_epi8(t0, t1)};
    for (int g = 0; g < 2; ++g) {
        const __m128i w0 = _mm_unpacklo_epi8(groups[g], zero), w1 = _mm_unpackhi_epi8(groups[g], zero);
        std::int32_t* out = dst + 4 * g * lanes;  // column 4g
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_sub_epi32(_mm_unpacklo_epi16(w0, zero), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + lanes), _mm_sub_epi32(_mm_unpackhi_epi16(w0, zero), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * lanes),
                         _mm_sub_epi32(_mm_unpacklo_epi16(w1, zero), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * lanes),
                         _mm_sub_epi32(_mm_unpackhi_epi16(w1, zero), bias));
    }
}

// Eight positions of the eight blocks per round: an 8 x 8 transpose of 16-bit lanes whose
// rows are read from q in the order `rows` gives (identity or zig-zag).
inline void deinterleave_rows_sse2(const std::int16_t* __restrict q, std::int16_t* __restrict blocks,
                                   const std::uint8_t* rows) noexcept {
    for (std::size_t k = 0; k < 64; k += 8) {
        __m128i r[8];
        for (std::size_t i = 0; i < 8; ++i) {
            r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8 * std::size_t{rows[k + i]}));
        }
        const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
        const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
        const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
        const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
        const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
        const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
        const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
        const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
        const __m128i out[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
                                _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                                _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
        for (std::size_t b = 0; b < 8; ++b) _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 64 * b + k), out[b]);
    }
}

inline constexpr std::array<std::uint8_t, 64> kIdentityRows = [] {
    std::array<std::uint8_t, 64> rows{};
    for (std::size_t i = 0; i < 64; ++i) rows[i] = static_cast<std::uint8_t>(i);
    return rows;
}();

inline void deinterleave_blocks_sse2(const std::int16_t* __restrict q, std::int16_t* __restrict blocks) noexcept {
    deinterleave_rows_sse2(q, blocks, kIdentityRows.data());
}

inline void deinterleave_blocks_zigzag_sse2(const std::int16_t* __restrict q, std::int16_t* __restrict blocks) noexcept {
    static_assert(sizeof(tables::kZigzag[0]) == 1);
    deinterleave_rows_sse2(q, blocks, tables::kZigzag.data());
}

inline std::uint64_t nonzero_mask_sse2(const std::int16_t* zz) noexcept {
    // Eight coefficients per compare; one byte per coefficient, then one bit per byte.
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t zeros = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + 16 * i + 8));
        const __m128i eq = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        zeros |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(eq))} << (16 * i);
    }
    return ~zeros;
}
#endif

// Quantisation by a 32-bit multiply and a shift: for a divisor d (8..2040, eight times a
// table entry) take S = 16 + bit_width(d) and R = ceil(2^S / d) <= 2^17. The forward DCT of
// 8-bit samples gives |c| <= 8192 plus rounding, so a = |c| + d / 2 < 2^15: a * R fits 32
// bits, and since a < 2^16 < 2^S / d the error a * (R - 2^S / d) / 2^S stays below 1 / d, so
// floor(a * R / 2^S) = floor(a / d) exactly: the general path's rounding (halves away from
// zero), without its 64-bit products.
struct ShiftDivisor {
    std::uint32_t half, multiplier, shift;
};

inline ShiftDivisor shift_divisor(std::uint32_t d) noexcept {
    if (d < 8 || d > 2040) std::abort();  // internal fault: entries are 1..255
    const std::uint32_t shift = 16 + static_cast<std::uint32_t>(std::bit_width(d));
    const std::uint64_t multiplier = ((std::uint64_t{1} << shift) + d - 1) / d;
    return {d / 2, static_cast<std::uint32_t>(multiplier), shift};
}

// The sign as a mask (all ones for negative values) takes the magnitude and puts the sign
// back without branches, so one multiply serves both signs and the loop vectorises.
inline std::int16_t quantize_shift(std::int32_t c, std::uint32_t half, std::uint32_t multiplier,
                                   std::uint32_t shift) noexcept {
    const auto sign = static_cast<std::uint32_t>(c >> 31);
    const std::uint32_t magnitude = (static_cast<std::uint32_t>(c) ^ sign) - sign;
    const std::uint32_t m = ((magnitude + half) * multiplier) >> shift;
    return static_cast<std::int16_t>((m ^ sign) - sign);
}

inline void spread_row(const std::uint8_t* __restrict src, std::int32_t* __restrict dst, std::size_t lanes) noexcept {
#if defined(__SSE2__)
    spread_row_sse2(src, dst, lanes);
#else
    spread_row_scalar(src, dst, lanes);
#endif
}

inline void deinterleave_blocks(const std::int16_t* __restrict q, std::int16_t* __restrict blocks) noexcept {
#if defined(__SSE2__)
    deinterleave_blocks_sse2(q, blocks);
#else
    deinterleave_blocks_scalar(q, blocks);
#endif
}

inline void deinterleave_blocks_zigzag(const std::int16_t* __restrict q, std::int16_t* __restrict blocks) noexcept {
#if defined(__SSE2__)
    deinterleave_blocks_zigzag_sse2(q, blocks);
#else
    deinterleave_blocks_zigzag_scalar(q, blocks);
#endif
}

inline std::uint64_t nonzero_mask(const std::int16_t* zz) noexcept {
#if defined(__SSE2__)
    return nonzero_mask_sse2(zz);
#else
    return nonzero_mask_scalar(zz);
#endif
}

}  // namespace pictor::codecs::jpeg::encode::packet
