#include "pictor/codecs/jpeg/decode/idct.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::jpeg::decode::idct {

namespace {

// Additions saturate at the 32-bit limits; products and left shifts keep the low 32 bits
// (computed in unsigned arithmetic, so a large coefficient wraps as the fixed-point
// arithmetic expects instead of overflowing). Both passes run eight lanes at a time over
// plain arrays, branch-free, so the compiler turns every step into vector operations.
inline std::int32_t add(std::int32_t a, std::int32_t b) noexcept {
    const std::uint32_t ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
    const std::uint32_t r = ua + ub;
    // Overflow when both operands share a sign that the wrapped sum lacks.
    const std::uint32_t overflow = ((ua ^ r) & (ub ^ r)) >> 31;
    const std::uint32_t limit = (ua >> 31) + 0x7FFFFFFFu;  // INT32_MAX, or INT32_MIN for a negative a
    return static_cast<std::int32_t>(overflow ? limit : r);
}
inline std::int32_t sub(std::int32_t a, std::int32_t b) noexcept {
    const std::uint32_t ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
    const std::uint32_t r = ua - ub;
    // Overflow when the operands differ in sign and the result's sign differs from a's.
    const std::uint32_t overflow = ((ua ^ ub) & (ua ^ r)) >> 31;
    const std::uint32_t limit = (ua >> 31) + 0x7FFFFFFFu;
    return static_cast<std::int32_t>(overflow ? limit : r);
}
inline std::int32_t mul(std::int32_t a, std::int32_t c) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(c));
}
inline std::int32_t shl13(std::int32_t a) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << 13);
}

using Lanes = std::int32_t[8][8];  // [input or output k][lane]

// The one-dimensional transform on eight lanes: in[k] holds input k of every lane, out[k]
// receives output k.
inline void transform(const Lanes& in, Lanes& out) noexcept {
    for (int l = 0; l < 8; ++l) {
        const std::int32_t i0 = in[0][l], i1 = in[1][l], i2 = in[2][l], i3 = in[3][l];
        const std::int32_t i4 = in[4][l], i5 = in[5][l], i6 = in[6][l], i7 = in[7][l];
        // Even part.
        const std::int32_t z1e = mul(add(i2, i6), 4433);
        const std::int32_t t2 = add(z1e, mul(i6, -15137));
        const std::int32_t t3 = add(z1e, mul(i2, 6270));
        const std::int32_t t0 = shl13(add(i0, i4));
        const std::int32_t t1 = shl13(sub(i0, i4));
        const std::int32_t t10 = add(t0, t3);
        const std::int32_t t13 = sub(t0, t3);
        const std::int32_t t11 = add(t1, t2);
        const std::int32_t t12 = sub(t1, t2);
        // Odd part, with a0..a3 = i7, i5, i3, i1.
        const std::int32_t z1 = mul(add(i7, i1), -7373);
        const std::int32_t z2 = mul(add(i5, i3), -20995);
        const std::int32_t z3s = add(i7, i3), z4s = add(i5, i1);
        const std::int32_t z5 = mul(add(z3s, z4s), 9633);
        const std::int32_t z3 = add(mul(z3s, -16069), z5);
        const std::int32_t z4 = add(mul(z4s, -3196), z5);
        const std::int32_t a0 = add(add(mul(i7, 2446), z1), z3);
        const std::int32_t a1 = add(add(mul(i5, 16819), z2), z4);
        const std::int32_t a2 = add(add(mul(i3, 25172), z2), z3);
        const std::int32_t a3 = add(add(mul(i1, 12299), z1), z4);
        out[0][l] = add(t10, a3);
        out[7][l] = sub(t10, a3);
        out[1][l] = add(t11, a2);
        out[6][l] = sub(t11, a2);
        out[2][l] = add(t12, a1);
        out[5][l] = sub(t12, a1);
        out[3][l] = add(t13, a0);
        out[4][l] = sub(t13, a0);
    }
}

inline std::uint8_t clamp_sample(std::int32_t s) noexcept {
    return static_cast<std::uint8_t>(s < -128 ? 0 : (s > 127 ? 255 : s + 128));
}

// Both passes over dequantised coefficients (natural order); samples[row][column] out.
// Columns 4..7 of the first pass are taken as zero unless `right_columns`.
inline void both_passes(const std::int32_t* coefficients, bool right_columns, std::uint8_t (&samples)[8][8]) noexcept {
    Lanes in, mid;
    // Pass 1: lane u is column u, input k is row k.
    for (int k = 0; k < 8; ++k) {
        for (int u = 0; u < 8; ++u) in[k][u] = coefficients[8 * k + u];
    }
    transform(in, mid);
    // Descale, and transpose so that pass 2 runs with lane = row: its input k is column k.
    Lanes rows;
    for (int k = 0; k < 8; ++k) {
        for (int u = 0; u < 8; ++u) rows[u][k] = (right_columns || u < 4) ? (add(mid[k][u], 1024) >> 11) : 0;
    }
    Lanes out;
    transform(rows, out);
    for (int k = 0; k < 8; ++k) {
        for (int row = 0; row < 8; ++row) samples[row][k] = clamp_sample(add(out[k][row], 131072) >> 18);
    }
}

inline void write_plane(const std::uint8_t (&samples)[8][8], std::span<std::uint8_t> plane, std::size_t stride,
                        std::size_t x, std::size_t y) noexcept {
    assert(plane.size() >= (y + 7) * stride + x + 8);
    for (std::size_t row = 0; row < 8; ++row) {
        std::copy_n(samples[row], 8, plane.data() + (y + row) * stride + x);
    }
}

}  // namespace

PICTOR_AVX2_CLONES void jpeg_idct_islow(Block coefficients, Block workspace) noexcept {
    (void)workspace;
    std::uint8_t samples[8][8];
    both_passes(coefficients.data(), true, samples);
    for (int i = 0; i < 64; ++i) coefficients[i] = samples[i / 8][i % 8];
}

PICTOR_AVX2_CLONES void jpeg_idct_islow_dequantized_to_u8_safe(
    ConstBlock coefficients, ConstBlock table, Block workspace, std::span<std::uint8_t> plane, std::size_t stride,
    std::size_t x, std::size_t y, bool right_columns) noexcept {
    std::int32_t* dq = workspace.data();
    for (int i = 0; i < 64; ++i) dq[i] = mul(coefficients[i], table[i]);
    std::uint8_t samples[8][8];
    both_passes(dq, right_columns, samples);
    write_plane(samples, plane, stride, x, y);
}

PICTOR_AVX2_CLONES void jpeg_idct_islow_to_u8_safe(ConstBlock coefficients, Block workspace,
                                                    std::span<std::uint8_t> plane, std::size_t stride, std::size_t x,
                                                    std::size_t y) noexcept {
    (void)workspace;
    std::uint8_t samples[8][8];
    both_passes(coefficients.data(), true, samples);
    write_plane(samples, plane, stride, x, y);
}

std::uint8_t dc_only_sample(std::int32_t dq) noexcept {
    const std::int32_t t = add(static_cast<std::int32_t>(static_cast<std::uint32_t>(dq) << 15), 0x20000);
    const std::int32_t s = t >> 18;
    if (s < -128) return 0;
    if (s > 127) return 255;
    return static_cast<std::uint8_t>(s + 128);
}

}  // namespace pictor::codecs::jpeg::decode::idct
