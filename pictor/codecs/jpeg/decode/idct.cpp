#include "pictor/codecs/jpeg/decode/idct.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

#include "pictor/cpu_clones.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace pictor::codecs::jpeg::decode::idct {

namespace {

// Additions saturate at the 32-bit limits; products and left shifts keep the low 32 bits
// (computed in unsigned arithmetic, so a large coefficient wraps as the fixed-point
// arithmetic expects instead of overflowing). Both passes run eight lanes at a time over
// plain arrays, branch-free, so the compiler turns every step into vector operations.
#define IDCT_INLINE inline __attribute__((always_inline))

IDCT_INLINE std::int32_t add(std::int32_t a, std::int32_t b) noexcept {
    const std::uint32_t ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
    const std::uint32_t r = ua + ub;
    // Overflow when both operands share a sign that the wrapped sum lacks.
    const std::uint32_t overflow = ((ua ^ r) & (ub ^ r)) >> 31;
    const std::uint32_t limit = (ua >> 31) + 0x7FFFFFFFu;  // INT32_MAX, or INT32_MIN for a negative a
    return static_cast<std::int32_t>(overflow ? limit : r);
}
IDCT_INLINE std::int32_t sub(std::int32_t a, std::int32_t b) noexcept {
    const std::uint32_t ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
    const std::uint32_t r = ua - ub;
    // Overflow when the operands differ in sign and the result's sign differs from a's.
    const std::uint32_t overflow = ((ua ^ ub) & (ua ^ r)) >> 31;
    const std::uint32_t limit = (ua >> 31) + 0x7FFFFFFFu;
    return static_cast<std::int32_t>(overflow ? limit : r);
}
IDCT_INLINE std::int32_t mul(std::int32_t a, std::int32_t c) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(c));
}
IDCT_INLINE std::int32_t shl13(std::int32_t a) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << 13);
}

using Lanes = std::int32_t[8][8];  // [input or output k][lane]

// Wrapping forms of add and sub, for passes whose inputs are small enough that no sum can
// reach the 32-bit limits; there they give exactly what the saturating forms give.
IDCT_INLINE std::int32_t add_wrap(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
IDCT_INLINE std::int32_t sub_wrap(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// With every input within +-kSmall, the largest intermediate of the transform (an odd-part
// sum of at most 178,219 times the input bound, plus a rounding bias of 131,072) stays
// below 2^31, so no addition saturates and no product wraps.
constexpr std::int32_t kSmall = 12000;

// Whether all 64 values lie within +-kSmall.
IDCT_INLINE bool all_small(const std::int32_t* v) noexcept {
    std::uint32_t outside = 0;
    for (int i = 0; i < 64; ++i) outside |= static_cast<std::uint32_t>(v[i]) + kSmall > 2u * kSmall;
    return outside == 0;
}

using Lanes = std::int32_t[8][8];  // [input or output k][lane]

// The one-dimensional transform on eight lanes: in[k] holds input k of every lane, out[k]
// receives output k. `Sat` selects the saturating additions (the reference) or the wrapping
// ones (for inputs within +-kSmall, where both agree).
template <bool Sat>
IDCT_INLINE void transform(const Lanes& in, Lanes& out) noexcept {
    constexpr auto A = Sat ? add : add_wrap;
    constexpr auto S = Sat ? sub : sub_wrap;
    for (int l = 0; l < 8; ++l) {
        const std::int32_t i0 = in[0][l], i1 = in[1][l], i2 = in[2][l], i3 = in[3][l];
        const std::int32_t i4 = in[4][l], i5 = in[5][l], i6 = in[6][l], i7 = in[7][l];
        // Even part.
        const std::int32_t z1e = mul(A(i2, i6), 4433);
        const std::int32_t t2 = A(z1e, mul(i6, -15137));
        const std::int32_t t3 = A(z1e, mul(i2, 6270));
        const std::int32_t t0 = shl13(A(i0, i4));
        const std::int32_t t1 = shl13(S(i0, i4));
        const std::int32_t t10 = A(t0, t3);
        const std::int32_t t13 = S(t0, t3);
        const std::int32_t t11 = A(t1, t2);
        const std::int32_t t12 = S(t1, t2);
        // Odd part, with a0..a3 = i7, i5, i3, i1.
        const std::int32_t z1 = mul(A(i7, i1), -7373);
        const std::int32_t z2 = mul(A(i5, i3), -20995);
        const std::int32_t z3s = A(i7, i3), z4s = A(i5, i1);
        const std::int32_t z5 = mul(A(z3s, z4s), 9633);
        const std::int32_t z3 = A(mul(z3s, -16069), z5);
        const std::int32_t z4 = A(mul(z4s, -3196), z5);
        const std::int32_t a0 = A(A(mul(i7, 2446), z1), z3);
        const std::int32_t a1 = A(A(mul(i5, 16819), z2), z4);
        const std::int32_t a2 = A(A(mul(i3, 25172), z2), z3);
        const std::int32_t a3 = A(A(mul(i1, 12299), z1), z4);
        out[0][l] = A(t10, a3);
        out[7][l] = S(t10, a3);
        out[1][l] = A(t11, a2);
        out[6][l] = S(t11, a2);
        out[2][l] = A(t12, a1);
        out[5][l] = S(t12, a1);
        out[3][l] = A(t13, a0);
        out[4][l] = S(t13, a0);
    }
}

IDCT_INLINE std::uint8_t clamp_sample(std::int32_t s) noexcept {
    return static_cast<std::uint8_t>(s < -128 ? 0 : (s > 127 ? 255 : s + 128));
}

// Both passes over dequantised coefficients (natural order); samples[row][column] out.
// Columns 4..7 of the first pass are taken as zero unless `right_columns`. Each pass runs
// in wrapping arithmetic when its inputs are small (every real picture's blocks), else in
// the saturating reference form; the results are the same.
IDCT_INLINE void both_passes(const std::int32_t* coefficients, bool right_columns, std::uint8_t (&samples)[8][8]) noexcept {
    Lanes in, mid;
    // Pass 1: lane u is column u, input k is row k.
    for (int k = 0; k < 8; ++k) {
        for (int u = 0; u < 8; ++u) in[k][u] = coefficients[8 * k + u];
    }
    if (all_small(&in[0][0])) {
        transform<false>(in, mid);
    } else {
        transform<true>(in, mid);
    }
    // Descale, and transpose so that pass 2 runs with lane = row: its input k is column k.
    Lanes rows;
    for (int k = 0; k < 8; ++k) {
        for (int u = 0; u < 8; ++u) rows[u][k] = (right_columns || u < 4) ? (add(mid[k][u], 1024) >> 11) : 0;
    }
    Lanes out;
    if (all_small(&rows[0][0])) {
        transform<false>(rows, out);
        for (int k = 0; k < 8; ++k) {
            for (int row = 0; row < 8; ++row) samples[row][k] = clamp_sample(add_wrap(out[k][row], 131072) >> 18);
        }
    } else {
        transform<true>(rows, out);
        for (int k = 0; k < 8; ++k) {
            for (int row = 0; row < 8; ++row) samples[row][k] = clamp_sample(add(out[k][row], 131072) >> 18);
        }
    }
}

// The entry points that write bytes run both passes on whole vectors of eight 32-bit lanes
// (the compiler's generic vector types, so the same source serves every processor):
// pass 1 with lane = column, an in-register transposition, pass 2 with lane = row, and a
// transposition back before the bytes are stored. Every lane computes exactly the formulas
// of `transform` above, so these give the same samples as `jpeg_idct_islow`.
// The vector helpers are always inlined into their callers, so their argument passing never
// meets an ABI boundary; the warning about 32-byte vectors in registers does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
typedef std::int32_t V8 __attribute__((vector_size(32)));
typedef std::uint32_t U8v __attribute__((vector_size(32)));
typedef std::uint8_t B8 __attribute__((vector_size(8)));

#if defined(__clang__)
#define IDCT_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define IDCT_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, V8{__VA_ARGS__})
#endif

IDCT_INLINE V8 vadd_wrap(V8 a, V8 b) noexcept { return (V8)((U8v)a + (U8v)b); }
IDCT_INLINE V8 vsub_wrap(V8 a, V8 b) noexcept { return (V8)((U8v)a - (U8v)b); }
IDCT_INLINE V8 vmul(V8 a, std::int32_t c) noexcept { return (V8)((U8v)a * static_cast<std::uint32_t>(c)); }
IDCT_INLINE V8 vshl13(V8 a) noexcept { return (V8)((U8v)a << 13); }
IDCT_INLINE V8 vselect(U8v overflow, U8v limit, U8v r) noexcept {
    const U8v m = U8v{} - overflow;  // all ones where the sum overflowed
    return (V8)((limit & m) | (r & ~m));
}
IDCT_INLINE V8 vadd_sat(V8 a, V8 b) noexcept {
    const U8v ua = (U8v)a, ub = (U8v)b, r = ua + ub;
    return vselect(((ua ^ r) & (ub ^ r)) >> 31, (ua >> 31) + 0x7FFFFFFFu, r);
}
IDCT_INLINE V8 vsub_sat(V8 a, V8 b) noexcept {
    const U8v ua = (U8v)a, ub = (U8v)b, r = ua - ub;
    return vselect(((ua ^ ub) & (ua ^ r)) >> 31, (ua >> 31) + 0x7FFFFFFFu, r);
}

// `Half`: inputs 4..7 are known to be zero (the compiler drops their terms).
template <bool Sat, bool Half = false>
IDCT_INLINE void vtransform(const V8 (&in)[8], V8 (&out)[8]) noexcept {
    constexpr auto A = Sat ? vadd_sat : vadd_wrap;
    constexpr auto S = Sat ? vsub_sat : vsub_wrap;
    const V8 i0 = in[0], i1 = in[1], i2 = in[2], i3 = in[3];
    const V8 i4 = Half ? V8{} : in[4], i5 = Half ? V8{} : in[5], i6 = Half ? V8{} : in[6], i7 = Half ? V8{} : in[7];
    const V8 z1e = vmul(A(i2, i6), 4433);
    const V8 t2 = A(z1e, vmul(i6, -15137));
    const V8 t3 = A(z1e, vmul(i2, 6270));
    const V8 t0 = vshl13(A(i0, i4));
    const V8 t1 = vshl13(S(i0, i4));
    const V8 t10 = A(t0, t3), t13 = S(t0, t3), t11 = A(t1, t2), t12 = S(t1, t2);
    const V8 z1 = vmul(A(i7, i1), -7373);
    const V8 z2 = vmul(A(i5, i3), -20995);
    const V8 z3s = A(i7, i3), z4s = A(i5, i1);
    const V8 z5 = vmul(A(z3s, z4s), 9633);
    const V8 z3 = A(vmul(z3s, -16069), z5);
    const V8 z4 = A(vmul(z4s, -3196), z5);
    const V8 a0 = A(A(vmul(i7, 2446), z1), z3);
    const V8 a1 = A(A(vmul(i5, 16819), z2), z4);
    const V8 a2 = A(A(vmul(i3, 25172), z2), z3);
    const V8 a3 = A(A(vmul(i1, 12299), z1), z4);
    out[0] = A(t10, a3);
    out[7] = S(t10, a3);
    out[1] = A(t11, a2);
    out[6] = S(t11, a2);
    out[2] = A(t12, a1);
    out[5] = S(t12, a1);
    out[3] = A(t13, a0);
    out[4] = S(t13, a0);
}

IDCT_INLINE bool vall_small(const V8 (&v)[8]) noexcept {
    V8 outside{};
    for (int k = 0; k < 8; ++k) outside |= (V8)((U8v)v[k] + kSmall > static_cast<std::uint32_t>(2 * kSmall));
    std::int32_t any = 0;
    for (int l = 0; l < 8; ++l) any |= outside[l];
    return any == 0;
}

// Rows to columns: out[k] lane l = in[l] lane k.
IDCT_INLINE void vtranspose(const V8 (&r)[8], V8 (&c)[8]) noexcept {
    const V8 a0 = IDCT_SHUFFLE(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13), a1 = IDCT_SHUFFLE(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 a2 = IDCT_SHUFFLE(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13), a3 = IDCT_SHUFFLE(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 a4 = IDCT_SHUFFLE(r[4], r[5], 0, 8, 1, 9, 4, 12, 5, 13), a5 = IDCT_SHUFFLE(r[4], r[5], 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 a6 = IDCT_SHUFFLE(r[6], r[7], 0, 8, 1, 9, 4, 12, 5, 13), a7 = IDCT_SHUFFLE(r[6], r[7], 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 b0 = IDCT_SHUFFLE(a0, a2, 0, 1, 8, 9, 4, 5, 12, 13), b1 = IDCT_SHUFFLE(a0, a2, 2, 3, 10, 11, 6, 7, 14, 15);
    const V8 b2 = IDCT_SHUFFLE(a1, a3, 0, 1, 8, 9, 4, 5, 12, 13), b3 = IDCT_SHUFFLE(a1, a3, 2, 3, 10, 11, 6, 7, 14, 15);
    const V8 b4 = IDCT_SHUFFLE(a4, a6, 0, 1, 8, 9, 4, 5, 12, 13), b5 = IDCT_SHUFFLE(a4, a6, 2, 3, 10, 11, 6, 7, 14, 15);
    const V8 b6 = IDCT_SHUFFLE(a5, a7, 0, 1, 8, 9, 4, 5, 12, 13), b7 = IDCT_SHUFFLE(a5, a7, 2, 3, 10, 11, 6, 7, 14, 15);
    c[0] = IDCT_SHUFFLE(b0, b4, 0, 1, 2, 3, 8, 9, 10, 11);
    c[4] = IDCT_SHUFFLE(b0, b4, 4, 5, 6, 7, 12, 13, 14, 15);
    c[1] = IDCT_SHUFFLE(b1, b5, 0, 1, 2, 3, 8, 9, 10, 11);
    c[5] = IDCT_SHUFFLE(b1, b5, 4, 5, 6, 7, 12, 13, 14, 15);
    c[2] = IDCT_SHUFFLE(b2, b6, 0, 1, 2, 3, 8, 9, 10, 11);
    c[6] = IDCT_SHUFFLE(b2, b6, 4, 5, 6, 7, 12, 13, 14, 15);
    c[3] = IDCT_SHUFFLE(b3, b7, 0, 1, 2, 3, 8, 9, 10, 11);
    c[7] = IDCT_SHUFFLE(b3, b7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// The transform's outputs (out[k] lane r: row r, column k) clamped to 0..255 and written
// as 8 rows of 8 bytes at `top`, rows `stride` apart.
IDCT_INLINE void store_samples(V8 (&out)[8], std::uint8_t* top, std::size_t stride) noexcept {
    for (auto& o : out) {
        V8 v = o + 128;
        v &= ~(V8)(v < 0);
        const V8 high = (V8)(v > 255);
        o = (v & ~high) | (high & 255);
    }
    if constexpr (std::endian::native == std::endian::little) {
        // out[k] lane r is the sample of row r, column k (0..255). Four columns packed into
        // one 32-bit lane are the row's bytes in memory order; pairing the low and high words
        // gives each row's eight bytes as one 64-bit lane. This keeps the bytes in vectors:
        // a narrowing conversion per row is taken apart lane by lane on most targets.
        const V8 lo = out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24);
        const V8 hi = out[4] | (out[5] << 8) | (out[6] << 16) | (out[7] << 24);
        const V8 upper = IDCT_SHUFFLE(lo, hi, 0, 8, 1, 9, 2, 10, 3, 11);
        const V8 lower = IDCT_SHUFFLE(lo, hi, 4, 12, 5, 13, 6, 14, 7, 15);
        for (int row = 0; row < 4; ++row) {
            std::memcpy(top + row * stride, reinterpret_cast<const std::uint8_t*>(&upper) + 8 * row, 8);
            std::memcpy(top + (row + 4) * stride, reinterpret_cast<const std::uint8_t*>(&lower) + 8 * row, 8);
        }
    } else {
        V8 samples[8];
        vtranspose(out, samples);
        for (int row = 0; row < 8; ++row) {
            const B8 b = __builtin_convertvector(samples[row], B8);
            std::memcpy(top + row * stride, &b, 8);
        }
    }
}

// Dequantised rows in (lane = column); the 8x8 samples written at `top`, rows `stride` apart.
IDCT_INLINE void vector_idct(V8 (&rows)[8], bool right_columns, std::uint8_t* top, std::size_t stride) noexcept {
    V8 mid[8], cols[8], out[8];
    if (right_columns) {
        // The caller's hint, made exact: whether any coefficient of columns 4..7 is set.
        V8 any_row{};
        for (const V8& r : rows) any_row |= r;
        right_columns = (any_row[4] | any_row[5] | any_row[6] | any_row[7]) != 0;
    }
    const bool small1 = vall_small(rows);
    if (small1) {
        // Blocks whose lower four coefficient rows are empty (most chroma blocks, many luma
        // blocks) take the transform without those inputs.
        const V8 lower = rows[4] | rows[5] | rows[6] | rows[7];
        std::int32_t any = 0;
        for (int l = 0; l < 8; ++l) any |= lower[l];
        if (any == 0) {
            vtransform<false, true>(rows, mid);
        } else {
            vtransform<false>(rows, mid);
        }
        for (auto& m : mid) m = vadd_wrap(m, V8{} + 1024) >> 11;
    } else {
        vtransform<true>(rows, mid);
        for (auto& m : mid) m = vadd_sat(m, V8{} + 1024) >> 11;
    }
    vtranspose(mid, cols);
    if (!right_columns) cols[4] = cols[5] = cols[6] = cols[7] = V8{};
    if (vall_small(cols)) {
        if (right_columns) {
            vtransform<false>(cols, out);
        } else {
            vtransform<false, true>(cols, out);
        }
        for (auto& o : out) o = vadd_wrap(o, V8{} + 131072) >> 18;
    } else {
        vtransform<true>(cols, out);
        for (auto& o : out) o = vadd_sat(o, V8{} + 131072) >> 18;
    }
    store_samples(out, top, stride);
}

#if PICTOR_HAS_CLONES
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

// Processors with AVX2 take the wrapping transform (every input within +-kSmall) as 16-bit
// multiply-adds: each input fits 16 bits there, so the pairs (i2, i6), (i7, i1) and (i3, i5)
// share a lane and one multiply-add gives a sum of two products. Each output of the
// transform is a fixed combination of its inputs; the factors below are those of
// `transform` multiplied out (z1e, z5 and the odd part's sums folded in). No partial sum
// comes near 2^31 (at most 4 * 12000 * 11363), so the results are exactly those of the
// wrapping form, with one multiply-add in place of two 32-bit multiplications and a sum.
IDCT_INLINE V8 pair16(V8 lo, V8 hi) noexcept {
    return (V8)_mm256_blend_epi16((__m256i)lo, _mm256_slli_epi32((__m256i)hi, 16), 0xAA);
}
IDCT_INLINE V8 madd16(V8 pairs, std::int16_t lo, std::int16_t hi) noexcept {
    const std::uint32_t c = static_cast<std::uint16_t>(lo) | std::uint32_t{static_cast<std::uint16_t>(hi)} << 16;
    return (V8)_mm256_madd_epi16((__m256i)pairs, _mm256_set1_epi32(static_cast<std::int32_t>(c)));
}

IDCT_INLINE void vtransform_madd(const V8 (&in)[8], V8 (&out)[8]) noexcept {
    const V8 even = pair16(in[2], in[6]);
    const V8 t2 = madd16(even, 4433, -10704);
    const V8 t3 = madd16(even, 10703, 4433);
    const V8 t0 = vshl13(vadd_wrap(in[0], in[4]));
    const V8 t1 = vshl13(vsub_wrap(in[0], in[4]));
    const V8 t10 = vadd_wrap(t0, t3), t13 = vsub_wrap(t0, t3), t11 = vadd_wrap(t1, t2), t12 = vsub_wrap(t1, t2);
    const V8 p71 = pair16(in[7], in[1]), p35 = pair16(in[3], in[5]);
    const V8 a0 = vadd_wrap(madd16(p71, -11363, 2260), madd16(p35, -6436, 9633));
    const V8 a1 = vadd_wrap(madd16(p71, 9633, 6437), madd16(p35, -11362, 2261));
    const V8 a2 = vadd_wrap(madd16(p71, -6436, 9633), madd16(p35, -2259, -11362));
    const V8 a3 = vadd_wrap(madd16(p71, 2260, 11363), madd16(p35, 9633, 6437));
    out[0] = vadd_wrap(t10, a3);
    out[7] = vsub_wrap(t10, a3);
    out[1] = vadd_wrap(t11, a2);
    out[6] = vsub_wrap(t11, a2);
    out[2] = vadd_wrap(t12, a1);
    out[5] = vsub_wrap(t12, a1);
    out[3] = vadd_wrap(t13, a0);
    out[4] = vsub_wrap(t13, a0);
}

// `vector_idct` with the multiply-add transform wherever the wrapping one would run.
void dequantized_to_u8_madd(const std::int32_t* coefficients, const std::int32_t* table, bool right_columns,
                            std::uint8_t* top, std::size_t stride) noexcept {
    V8 rows[8], mid[8], cols[8], out[8];
    for (int k = 0; k < 8; ++k) {
        V8 c, q;
        std::memcpy(&c, coefficients + 8 * k, sizeof c);
        std::memcpy(&q, table + 8 * k, sizeof q);
        rows[k] = (V8)((U8v)c * (U8v)q);
    }
    if (vall_small(rows)) {
        vtransform_madd(rows, mid);
        for (auto& m : mid) m = vadd_wrap(m, V8{} + 1024) >> 11;
    } else {
        vtransform<true>(rows, mid);
        for (auto& m : mid) m = vadd_sat(m, V8{} + 1024) >> 11;
    }
    vtranspose(mid, cols);
    if (!right_columns) cols[4] = cols[5] = cols[6] = cols[7] = V8{};
    if (vall_small(cols)) {
        vtransform_madd(cols, out);
        for (auto& o : out) o = vadd_wrap(o, V8{} + 131072) >> 18;
    } else {
        vtransform<true>(cols, out);
        for (auto& o : out) o = vadd_sat(o, V8{} + 131072) >> 18;
    }
    store_samples(out, top, stride);
}

#pragma GCC pop_options
#endif

}  // namespace

PICTOR_CLONED(void, jpeg_idct_islow, (Block coefficients, Block workspace), (coefficients, workspace), noexcept) {
    (void)workspace;
    std::uint8_t samples[8][8];
    both_passes(coefficients.data(), true, samples);
    for (int i = 0; i < 64; ++i) coefficients[i] = samples[i / 8][i % 8];
}

namespace {

PICTOR_CLONED(void, dequantized_to_u8_vector,
              (ConstBlock coefficients, ConstBlock table, std::span<std::uint8_t> plane, std::size_t stride,
               std::size_t x, std::size_t y, bool right_columns),
              (coefficients, table, plane, stride, x, y, right_columns), noexcept) {
    V8 rows[8];
    for (int k = 0; k < 8; ++k) {
        V8 c, q;
        std::memcpy(&c, coefficients.data() + 8 * k, sizeof c);
        std::memcpy(&q, table.data() + 8 * k, sizeof q);
        rows[k] = (V8)((U8v)c * (U8v)q);
    }
    vector_idct(rows, right_columns, plane.data() + y * stride + x, stride);
}

}  // namespace

void jpeg_idct_islow_dequantized_to_u8_safe(ConstBlock coefficients, ConstBlock table, Block workspace,
                                            std::span<std::uint8_t> plane, std::size_t stride, std::size_t x,
                                            std::size_t y, bool right_columns) noexcept {
    (void)workspace;
    assert(plane.size() >= (y + 7) * stride + x + 8);
#if PICTOR_HAS_CLONES
    if (cpu::at_least(cpu::Level::X86_64_V3)) {
        dequantized_to_u8_madd(coefficients.data(), table.data(), right_columns, plane.data() + y * stride + x,
                               stride);
        return;
    }
#endif
    dequantized_to_u8_vector(coefficients, table, plane, stride, x, y, right_columns);
}

PICTOR_CLONED(void, jpeg_idct_islow_to_u8_safe,
              (ConstBlock coefficients, Block workspace, std::span<std::uint8_t> plane, std::size_t stride,
               std::size_t x, std::size_t y),
              (coefficients, workspace, plane, stride, x, y), noexcept) {
    (void)workspace;
    assert(plane.size() >= (y + 7) * stride + x + 8);
    V8 rows[8];
    for (int k = 0; k < 8; ++k) std::memcpy(&rows[k], coefficients.data() + 8 * k, sizeof rows[k]);
    vector_idct(rows, true, plane.data() + y * stride + x, stride);
}

std::uint8_t dc_only_sample(std::int32_t dq) noexcept {
    const std::int32_t t = add(static_cast<std::int32_t>(static_cast<std::uint32_t>(dq) << 15), 0x20000);
    const std::int32_t s = t >> 18;
    if (s < -128) return 0;
    if (s > 127) return 255;
    return static_cast<std::uint8_t>(s + 128);
}

}  // namespace pictor::codecs::jpeg::decode::idct
