// 512-bit YCbCr and HSV rows: see colour_rows_avx512.hpp.
#include "vellum/compute/pool_simd/ops/kernels/colour_rows_avx512.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's AVX-512 intrinsics pass a deliberately undefined register as the merge
// operand of their unmasked forms, which -Wmaybe-uninitialized (optimised builds)
// and -Wuninitialized (-Og) report wherever they are inlined: false reports, off
// for this file only.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#endif

namespace vellum::compute::pool_simd::ops::kernels {

using vellum::ops::convert_rows::NarrowForm;
using vellum::ops::convert_rows::YCBCR_NEVER_POSITIVE;

namespace {

// The table indices of the three sums (ycbcr_tables() order).
enum : std::size_t { Y_R, Y_G, Y_B, CB_R, CB_G, HALF, CR_G, CR_B };

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The rounded form of one table (see RoundedForm): the candidates for `frac` that
// give entry 255 for a whole part near the table's slope, each checked on every
// entry.
std::optional<RoundedForm> fit_rounded(const std::array<std::int32_t, 256>& t, bool never_positive) {
    const std::int64_t base = floor_div(t[255], 255);
    for (std::int64_t whole = base - 1; whole <= base + 1; ++whole) {
        if (whole < INT16_MIN || whole > INT16_MAX) continue;
        // Entry 255 before the clamp: itself, or one less for the never-positive tables.
        const std::int64_t d = t[255] - (never_positive ? 1 : 0) - 255 * whole;
        const std::int64_t lo = std::max<std::int64_t>(INT16_MIN, -floor_div(-(d * 32768 - 16384), 255));
        const std::int64_t hi = std::min<std::int64_t>(INT16_MAX, floor_div((d + 1) * 32768 - 16385, 255));
        for (std::int64_t frac = lo; frac <= hi; ++frac) {
            const RoundedForm f{static_cast<std::int16_t>(whole), static_cast<std::int16_t>(frac)};
            bool all = true;
            for (std::int32_t v = 0; v < 256 && all; ++v) {
                const std::int32_t x = v * f.whole + rounded_product(v, f.frac);
                all = x >= INT16_MIN && x <= INT16_MAX &&
                      rounded_at(f, never_positive, v) == t[static_cast<std::size_t>(v)];
            }
            if (all) return f;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::array<RoundedForm, 8>> fit_ycbcr_rounded(
    const std::array<std::array<std::int32_t, 256>, 8>& tables) {
    std::array<RoundedForm, 8> forms{};
    for (std::size_t k = 0; k < 8; ++k) {
        const auto f = fit_rounded(tables[k], YCBCR_NEVER_POSITIVE[k]);
        if (!f) return std::nullopt;
        forms[k] = *f;
    }
    // Each output adds three terms (and at most two ones) in 16-bit lanes.
    constexpr std::size_t sums[3][3] = {{Y_R, Y_G, Y_B}, {CB_R, CB_G, HALF}, {HALF, CR_G, CR_B}};
    for (const auto& sum : sums) {
        std::int32_t most = 2, least = -2;
        for (const std::size_t k : sum) {
            const auto [lo, hi] = std::minmax_element(tables[k].begin(), tables[k].end());
            most += std::max(*hi, 0);
            least += std::min(*lo - 1, -1);
        }
        if (most > INT16_MAX || least < INT16_MIN) return std::nullopt;
    }
    return forms;
}

#if defined(__x86_64__) && defined(__GNUC__)

#define VELLUM_AVX512_ROWS __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace {

// Pixels per group: three (or four) registers of source bytes.
constexpr std::size_t GROUP = 64;
// Source bytes asked for ahead of each whole group: rows of a large image ran
// about a fifth faster with the hint than with the hardware's prefetching alone. A hint past the end of the image is harmless (prefetches
// never fault and read nothing into registers).
constexpr std::size_t PREFETCH = 1024;

using Bytes64 = std::array<std::uint8_t, 64>;

// Byte permutes of 3-byte pixels. Plane c (R, G, B) of a group takes source byte
// 3 i + c into lane i: the permute of the first two registers gives the lanes
// below byte 128 (indices taken modulo 128), a second permute of the third
// register the lanes from byte 128 on (modulo 64), under `from_third`.
constexpr Bytes64 split3_index(std::size_t c) {
    Bytes64 t{};
    for (std::size_t i = 0; i < 64; ++i) t[i] = static_cast<std::uint8_t>((3 * i + c) & 127);
    return t;
}
constexpr std::uint64_t split3_from_third(std::size_t c) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < 64; ++i)
        if (3 * i + c >= 128) m |= std::uint64_t{1} << i;
    return m;
}
// 4-byte pixels: lane i takes byte 4 i + c of the first two registers (lanes
// below 32) or of the last two (modulo 128).
constexpr Bytes64 split4_index(std::size_t c) {
    Bytes64 t{};
    for (std::size_t i = 0; i < 64; ++i) t[i] = static_cast<std::uint8_t>((4 * i + c) & 127);
    return t;
}
// Output register j, byte t (position q = 64 j + t) is channel q % 3 of pixel
// q / 3: channels 0 and 1 from the first two planes (the second at + 64), channel
// 2 from the third under `third`.
constexpr Bytes64 join3_index(std::size_t j) {
    Bytes64 t{};
    for (std::size_t k = 0; k < 64; ++k) {
        const std::size_t q = 64 * j + k;
        t[k] = static_cast<std::uint8_t>(q / 3 + (q % 3 == 1 ? 64 : 0));
    }
    return t;
}
constexpr std::uint64_t join3_third(std::size_t j) {
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < 64; ++k)
        if ((64 * j + k) % 3 == 2) m |= std::uint64_t{1} << k;
    return m;
}
// The low bytes of 16-bit lanes of two registers (the first one's 32, then the
// second's).
constexpr Bytes64 low_bytes_index() {
    Bytes64 t{};
    for (std::size_t i = 0; i < 64; ++i) t[i] = static_cast<std::uint8_t>((2 * i) & 127);
    return t;
}

alignas(64) constexpr Bytes64 SPLIT3[3] = {split3_index(0), split3_index(1), split3_index(2)};
constexpr std::uint64_t SPLIT3_THIRD[3] = {split3_from_third(0), split3_from_third(1), split3_from_third(2)};
alignas(64) constexpr Bytes64 SPLIT4[3] = {split4_index(0), split4_index(1), split4_index(2)};
alignas(64) constexpr Bytes64 JOIN3[3] = {join3_index(0), join3_index(1), join3_index(2)};
constexpr std::uint64_t JOIN3_THIRD[3] = {join3_third(0), join3_third(1), join3_third(2)};
alignas(64) constexpr Bytes64 LOW_BYTES = low_bytes_index();

// The lanes of register `j` (64 bytes each) that hold the first `bytes` bytes.
constexpr std::uint64_t lanes_of(std::size_t bytes, std::size_t j) {
    if (bytes >= 64 * (j + 1)) return ~std::uint64_t{0};
    if (bytes <= 64 * j) return 0;
    return (std::uint64_t{1} << (bytes - 64 * j)) - 1;
}

struct Planes {
    __m512i r, g, b;
};

VELLUM_AVX512_ROWS inline __m512i load_index(const Bytes64& t) { return _mm512_load_si512(t.data()); }

// The source registers of `m` pixels (1 to 64) of `Stride` bytes; bytes past the
// group's are zero. A full group loads whole registers (and asks for the bytes
// ahead); a short one masks every load.
template <std::size_t Stride>
struct Group {
    __m512i v[Stride];
};

template <std::size_t Stride>
VELLUM_AVX512_ROWS inline Group<Stride> load_group(const std::uint8_t* s, std::size_t m) {
    const std::size_t bytes = Stride * m;
    Group<Stride> g;
    if (m == GROUP)
        for (std::size_t j = 0; j < Stride; ++j)
            _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(s) + PREFETCH + 64 * j),
                         _MM_HINT_T0);
    for (std::size_t j = 0; j < Stride; ++j)
        g.v[j] = m == GROUP ? _mm512_loadu_si512(s + 64 * j) : _mm512_maskz_loadu_epi8(lanes_of(bytes, j), s + 64 * j);
    return g;
}

// The R, G, B byte planes of a group (lanes past its pixels zero).
template <std::size_t Stride>
VELLUM_AVX512_ROWS inline Planes split(const std::uint8_t* s, std::size_t m) {
    const Group<Stride> g = load_group<Stride>(s, m);
    const __m512i* v = g.v;
    __m512i out[3];
    for (std::size_t c = 0; c < 3; ++c) {
        if constexpr (Stride == 3) {
            const __m512i idx = load_index(SPLIT3[c]);
            const __m512i low = _mm512_permutex2var_epi8(v[0], idx, v[1]);
            out[c] = _mm512_mask_permutexvar_epi8(low, SPLIT3_THIRD[c], idx, v[2]);
        } else {
            const __m512i idx = load_index(SPLIT4[c]);
            const __m512i low = _mm512_permutex2var_epi8(v[0], idx, v[1]);
            const __m512i high = _mm512_permutex2var_epi8(v[2], idx, v[3]);
            out[c] = _mm512_mask_blend_epi8(0xFFFFFFFF00000000ull, low, high);
        }
    }
    return {out[0], out[1], out[2]};
}

// 16-bit lanes straight from the source registers, one zero-masking permute of
// two registers each: pixel 32 h + i's channel c into lane i of half h. Its byte
// lies in registers h and h + 1 of 3-byte pixels (at 3 (32 h + i) + c - 64 h,
// below 128), in registers 2 h and 2 h + 1 of 4-byte pixels (at 4 i + c).
constexpr Bytes64 split16_index(std::size_t stride, std::size_t c, std::size_t h) {
    Bytes64 t{};
    for (std::size_t k = 0; k < 64; ++k) {
        const std::size_t i = k / 2;
        t[k] = static_cast<std::uint8_t>(stride == 3 ? 3 * (32 * h + i) + c - 64 * h : 4 * i + c);
    }
    return t;
}
alignas(64) constexpr Bytes64 SPLIT16_3[3][2] = {{split16_index(3, 0, 0), split16_index(3, 0, 1)},
                                                 {split16_index(3, 1, 0), split16_index(3, 1, 1)},
                                                 {split16_index(3, 2, 0), split16_index(3, 2, 1)}};
alignas(64) constexpr Bytes64 SPLIT16_4[3] = {split16_index(4, 0, 0), split16_index(4, 1, 0), split16_index(4, 2, 0)};

// R, G, B of a group's two halves in 16-bit lanes.
struct Planes16 {
    __m512i r[2], g[2], b[2];
};

template <std::size_t Stride>
VELLUM_AVX512_ROWS inline Planes16 split16(const std::uint8_t* s, std::size_t m) {
    const Group<Stride> g = load_group<Stride>(s, m);
    const __m512i* v = g.v;
    constexpr std::uint64_t even = 0x5555555555555555ull;
    __m512i out[3][2];
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t h = 0; h < 2; ++h) {
            if constexpr (Stride == 3)
                out[c][h] = _mm512_maskz_permutex2var_epi8(even, v[h], load_index(SPLIT16_3[c][h]), v[h + 1]);
            else
                out[c][h] = _mm512_maskz_permutex2var_epi8(even, v[2 * h], load_index(SPLIT16_4[c]), v[2 * h + 1]);
        }
    return {{out[0][0], out[0][1]}, {out[1][0], out[1][1]}, {out[2][0], out[2][1]}};
}

// The three planes interleaved to 3-byte pixels, `m` (1 to 64) of them stored.
VELLUM_AVX512_ROWS inline void join(const __m512i a, const __m512i b, const __m512i c, std::uint8_t* d, std::size_t m) {
    const std::size_t bytes = 3 * m;
    for (std::size_t j = 0; j < 3; ++j) {
        const __m512i idx = load_index(JOIN3[j]);
        const __m512i out = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(a, idx, b), JOIN3_THIRD[j], idx, c);
        if (m == GROUP) _mm512_storeu_si512(d + 64 * j, out);
        else if (const std::uint64_t k = lanes_of(bytes, j)) _mm512_mask_storeu_epi8(d + 64 * j, k, out);
    }
}

// The 16-bit forms as broadcast registers.
struct YcbcrConsts {
    __m512i whole[8], frac[8], add[8];
};

// Entry of table k for the 16-bit lanes v (0 to 255), as narrow_at computes it:
// the wrapping 16-bit sum of the low product, the high half of the unsigned
// product and the offset, halved (arithmetic shift), at most 0 for the
// never-positive tables.
template <std::size_t K>
VELLUM_AVX512_ROWS inline __m512i term(const YcbcrConsts& f, const __m512i v) {
    const __m512i x = _mm512_add_epi16(
        _mm512_add_epi16(_mm512_mullo_epi16(v, f.whole[K]), _mm512_mulhi_epu16(v, f.frac[K])), f.add[K]);
    const __m512i e = _mm512_srai_epi16(x, 1);
    if constexpr (YCBCR_NEVER_POSITIVE[K]) return _mm512_min_epi16(e, _mm512_setzero_si512());
    else return e;
}

struct Sums {
    __m512i y, cb, cr;
};

// The three sums >> 6 of 32 pixels in 16-bit lanes.
VELLUM_AVX512_ROWS inline Sums half_sums(const YcbcrConsts& f, const __m512i r, const __m512i g, const __m512i b) {
    const __m512i y = _mm512_add_epi16(_mm512_add_epi16(term<Y_R>(f, r), term<Y_G>(f, g)), term<Y_B>(f, b));
    const __m512i cb = _mm512_add_epi16(_mm512_add_epi16(term<CB_R>(f, r), term<CB_G>(f, g)), term<HALF>(f, b));
    const __m512i cr = _mm512_add_epi16(_mm512_add_epi16(term<HALF>(f, r), term<CR_G>(f, g)), term<CR_B>(f, b));
    return {_mm512_srai_epi16(y, 6), _mm512_srai_epi16(cb, 6), _mm512_srai_epi16(cr, 6)};
}

// Widening by one zero-masking byte permute each (one step where a widening
// instruction of the upper half would take two).
// Bytes 32 h to 32 h + 31 into 16-bit lanes: byte 2 i from byte 32 h + i.
constexpr Bytes64 widen8_index(std::size_t h) {
    Bytes64 t{};
    for (std::size_t k = 0; k < 64; ++k) t[k] = static_cast<std::uint8_t>(32 * h + k / 2);
    return t;
}
// 16-bit lanes 16 h to 16 h + 15 into 32-bit lanes: bytes 4 i and 4 i + 1 from
// bytes 2 (16 h + i) and the next.
constexpr Bytes64 widen16_index(std::size_t h) {
    Bytes64 t{};
    for (std::size_t k = 0; k < 64; ++k) t[k] = static_cast<std::uint8_t>(2 * (16 * h + k / 4) + k % 2);
    return t;
}
alignas(64) constexpr Bytes64 WIDEN8[2] = {widen8_index(0), widen8_index(1)};
alignas(64) constexpr Bytes64 WIDEN16[2] = {widen16_index(0), widen16_index(1)};

VELLUM_AVX512_ROWS inline __m512i low_half(const __m512i v) {
    return _mm512_maskz_permutexvar_epi8(0x5555555555555555ull, load_index(WIDEN8[0]), v);
}
VELLUM_AVX512_ROWS inline __m512i high_half(const __m512i v) {
    return _mm512_maskz_permutexvar_epi8(0x5555555555555555ull, load_index(WIDEN8[1]), v);
}

// YCbCr rows of 64 pixels a step through either form of the table sums.
template <std::size_t Stride, typename Consts>
VELLUM_AVX512_ROWS void ycbcr_rows_with(const Consts& f, const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
    const __m512i low_bytes = load_index(LOW_BYTES);
    const __m512i bias = _mm512_set1_epi8(static_cast<char>(128));
    for (std::size_t i = 0; i < n; i += GROUP) {
        const std::size_t m = std::min(GROUP, n - i);
        const Planes16 p = split16<Stride>(s + Stride * i, m);
        const Sums lo = half_sums(f, p.r[0], p.g[0], p.b[0]);
        const Sums hi = half_sums(f, p.r[1], p.g[1], p.b[1]);
        // Kept to the low 8 bits, the + 128 added to those.
        const __m512i y = _mm512_permutex2var_epi8(lo.y, low_bytes, hi.y);
        const __m512i cb = _mm512_add_epi8(_mm512_permutex2var_epi8(lo.cb, low_bytes, hi.cb), bias);
        const __m512i cr = _mm512_add_epi8(_mm512_permutex2var_epi8(lo.cr, low_bytes, hi.cr), bias);
        join(y, cb, cr, d + 3 * i, m);
    }
}

template <std::size_t Stride>
VELLUM_AVX512_ROWS void ycbcr_rows_of(const std::uint8_t* s, std::uint8_t* d, std::size_t n, const NarrowForm* forms) {
    YcbcrConsts f;
    for (std::size_t k = 0; k < 8; ++k) {
        f.whole[k] = _mm512_set1_epi16(forms[k].whole);
        f.frac[k] = _mm512_set1_epi16(static_cast<std::int16_t>(forms[k].frac));
        f.add[k] = _mm512_set1_epi16(forms[k].add);
    }
    ycbcr_rows_with<Stride>(f, s, d, n);
}

// The rounded forms as broadcast registers.
struct RoundedConsts {
    __m512i whole[8], frac[8], minus_one;
};

// Entry of table k for the 16-bit lanes v as rounded_at computes it, less the one
// the never-positive tables add back after their clamp (added once per sum).
template <std::size_t K>
VELLUM_AVX512_ROWS inline __m512i rounded_term(const RoundedConsts& f, const __m512i v) {
    const __m512i x = _mm512_add_epi16(_mm512_mullo_epi16(v, f.whole[K]), _mm512_mulhrs_epi16(v, f.frac[K]));
    if constexpr (YCBCR_NEVER_POSITIVE[K]) return _mm512_min_epi16(x, f.minus_one);
    else return x;
}

// The three sums >> 6 of 32 pixels: Y's terms are never negative, Cb and Cr each
// have two never-positive terms, whose ones come back as one + 2.
VELLUM_AVX512_ROWS inline Sums half_sums(const RoundedConsts& f, const __m512i r, const __m512i g, const __m512i b) {
    static_assert(!YCBCR_NEVER_POSITIVE[Y_R] && !YCBCR_NEVER_POSITIVE[Y_G] && !YCBCR_NEVER_POSITIVE[Y_B] &&
                  YCBCR_NEVER_POSITIVE[CB_R] && YCBCR_NEVER_POSITIVE[CB_G] && !YCBCR_NEVER_POSITIVE[HALF] &&
                  YCBCR_NEVER_POSITIVE[CR_G] && YCBCR_NEVER_POSITIVE[CR_B]);
    const __m512i two = _mm512_set1_epi16(2);
    const __m512i y =
        _mm512_add_epi16(_mm512_add_epi16(rounded_term<Y_R>(f, r), rounded_term<Y_G>(f, g)), rounded_term<Y_B>(f, b));
    const __m512i cb =
        _mm512_add_epi16(_mm512_add_epi16(_mm512_add_epi16(rounded_term<CB_R>(f, r), rounded_term<CB_G>(f, g)),
                                          rounded_term<HALF>(f, b)),
                         two);
    const __m512i cr =
        _mm512_add_epi16(_mm512_add_epi16(_mm512_add_epi16(rounded_term<HALF>(f, r), rounded_term<CR_G>(f, g)),
                                          rounded_term<CR_B>(f, b)),
                         two);
    return {_mm512_srai_epi16(y, 6), _mm512_srai_epi16(cb, 6), _mm512_srai_epi16(cr, 6)};
}

template <std::size_t Stride>
VELLUM_AVX512_ROWS void ycbcr_rounded_rows_of(const std::uint8_t* s, std::uint8_t* d, std::size_t n,
                                              const RoundedForm* forms) {
    RoundedConsts f;
    for (std::size_t k = 0; k < 8; ++k) {
        f.whole[k] = _mm512_set1_epi16(forms[k].whole);
        f.frac[k] = _mm512_set1_epi16(forms[k].frac);
    }
    f.minus_one = _mm512_set1_epi16(-1);
    ycbcr_rows_with<Stride>(f, s, d, n);
}

struct HsvConsts {
    __m512i mask_words, one, low_byte;
    __m512 f255;
};

// The HSV bytes of 16 pixels in 32-bit lanes (hsv_exact_packed of the CPU rows)
// from their hue position, hue divisor, range and largest channel (at least 1):
// the hue in the low byte of each lane, the saturation in the next.
// - hue: k = trunc(255 p / divisor) in float. A quotient z that is a whole
//   number is exactly that number, and one that is not lies at least 1 / 1530
//   from the next, far beyond its rounding error, so "z is whole" is the CPU's
//   "k divisor == 255 p"; then bit k of the mask (word k / 32 turned right by
//   k % 32) takes one off.
// - saturation: floor(255 q) for q = range / max in float (the single-pixel
//   form's trunc of the exact double product), from the float product rounded
//   toward zero: that lies between the largest whole number not above 255 q
//   (a float itself) and 255 q, so its whole part is the same.
VELLUM_AVX512_ROWS inline __m512i hsv_quarter(const HsvConsts& c, const __m512i p, const __m512i divisor,
                                              const __m512i range, const __m512i maxc) {
    const __m512 z = _mm512_div_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(p), c.f255), _mm512_cvtepi32_ps(divisor));
    const __m512i k = _mm512_cvttps_epi32(z);
    const __mmask16 whole = _mm512_cmp_ps_mask(z, _mm512_roundscale_ps(z, _MM_FROUND_TO_ZERO), _CMP_EQ_OQ);
    const __m512i word = _mm512_rorv_epi32(_mm512_permutexvar_epi32(_mm512_srli_epi32(k, 5), c.mask_words), k);
    const __m512i hue = _mm512_mask_sub_epi32(k, _mm512_mask_test_epi32_mask(whole, word, c.one), k, c.one);
    const __m512 q = _mm512_div_ps(_mm512_cvtepi32_ps(range), _mm512_cvtepi32_ps(maxc));
    const __m512i sat = _mm512_cvttps_epi32(_mm512_mul_round_ps(q, c.f255, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    // (hue & 255) | sat << 8: the kept low byte of the hue wraps as the CPU's does.
    return _mm512_ternarylogic_epi32(hue, _mm512_slli_epi32(sat, 8), c.low_byte, 0xEC);
}

// The hue position of 32 pixels in 16-bit lanes (hue_position of the CPU rows):
// the first of red, green and blue equal to the largest picks; below 0 (red the
// largest) it wraps by 6 range. Every step stays within 16 signed bits.
VELLUM_AVX512_ROWS inline __m512i hue_position(const __m512i r, const __m512i g, const __m512i b, const __m512i maxc,
                                               const __m512i range) {
    const __mmask32 mr = _mm512_cmpeq_epi16_mask(r, maxc);
    const __mmask32 mg = static_cast<__mmask32>(_mm512_cmpeq_epi16_mask(g, maxc) & ~mr);
    const __m512i range2 = _mm512_add_epi16(range, range);
    const __m512i range4 = _mm512_add_epi16(range2, range2);
    __m512i p = _mm512_sub_epi16(_mm512_add_epi16(range4, r), g);
    p = _mm512_mask_sub_epi16(p, mg, _mm512_add_epi16(range2, b), r);
    p = _mm512_mask_sub_epi16(p, mr, g, b);
    const __m512i range6 = _mm512_add_epi16(range4, range2);
    return _mm512_mask_add_epi16(p, _mm512_movepi16_mask(p), p, range6);
}

// 16-bit lanes 16 h to 16 h + 15 of a register, zero-extended to 32 bits.
VELLUM_AVX512_ROWS inline __m512i widen_half(const __m512i v, std::size_t h) {
    return _mm512_maskz_permutexvar_epi8(0x3333333333333333ull, load_index(WIDEN16[h]), v);
}

// Output register j of a group (pixels 64 j / 3 on) from the packed hue and
// saturation of quarters j and j + 1 (byte 4 i + c of the pair is channel c of
// pixel 16 j + i) and the value plane: channel 2 of pixel P from byte P of the
// plane.
constexpr Bytes64 join_hs_index(std::size_t j) {
    Bytes64 t{};
    for (std::size_t k = 0; k < 64; ++k) {
        const std::size_t q = 64 * j + k, pixel = q / 3, c = q % 3;
        t[k] = static_cast<std::uint8_t>(c == 2 ? pixel : 4 * (pixel - 16 * j) + c);
    }
    return t;
}
alignas(64) constexpr Bytes64 JOIN_HS[3] = {join_hs_index(0), join_hs_index(1), join_hs_index(2)};

template <std::size_t Stride>
VELLUM_AVX512_ROWS void hsv_rows_of(const std::uint8_t* s, std::uint8_t* d, std::size_t n,
                                    const std::uint32_t* hue_mask) {
    HsvConsts c;
    c.mask_words = _mm512_maskz_loadu_epi32(0x00FF, hue_mask);
    c.one = _mm512_set1_epi32(1);
    c.low_byte = _mm512_set1_epi32(255);
    c.f255 = _mm512_set1_ps(255.0f);
    const __m512i one16 = _mm512_set1_epi16(1);
    for (std::size_t i = 0; i < n; i += GROUP) {
        const std::size_t m = std::min(GROUP, n - i);
        const Planes p = split<Stride>(s + Stride * i, m);
        const __m512i maxc = _mm512_max_epu8(_mm512_max_epu8(p.r, p.g), p.b);
        const __m512i range = _mm512_sub_epi8(maxc, _mm512_min_epu8(_mm512_min_epu8(p.r, p.g), p.b));
        __m512i hs[4];
        for (std::size_t h = 0; h < 2; ++h) {
            const auto half = [&](const __m512i v) VELLUM_AVX512_ROWS { return h == 0 ? low_half(v) : high_half(v); };
            const __m512i max16 = half(maxc), range16 = half(range);
            const __m512i pos = hue_position(half(p.r), half(p.g), half(p.b), max16, range16);
            // 6 range, 1 for grey (range 0).
            const __m512i divisor = _mm512_max_epi16(_mm512_mullo_epi16(range16, _mm512_set1_epi16(6)), one16);
            // The saturation's divisor: the largest channel, 1 for black.
            const __m512i not_zero = _mm512_max_epi16(max16, one16);
            for (std::size_t k = 0; k < 2; ++k)
                hs[2 * h + k] = hsv_quarter(c, widen_half(pos, k), widen_half(divisor, k), widen_half(range16, k),
                                            widen_half(not_zero, k));
        }
        const std::size_t bytes = 3 * m;
        for (std::size_t j = 0; j < 3; ++j) {
            const __m512i idx = load_index(JOIN_HS[j]);
            const __m512i out = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(hs[j], idx, hs[j + 1]),
                                                             JOIN3_THIRD[j], idx, maxc);
            if (m == GROUP) _mm512_storeu_si512(d + 3 * i + 64 * j, out);
            else if (const std::uint64_t k = lanes_of(bytes, j)) _mm512_mask_storeu_epi8(d + 3 * i + 64 * j, k, out);
        }
    }
}

}  // namespace

void ycbcr_rows_avx512(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n,
                       const NarrowForm* forms) {
    if (stride == 4) ycbcr_rows_of<4>(src, dst, n, forms);
    else ycbcr_rows_of<3>(src, dst, n, forms);
}

void ycbcr_rounded_rows_avx512(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n,
                               const RoundedForm* forms) {
    if (stride == 4) ycbcr_rounded_rows_of<4>(src, dst, n, forms);
    else ycbcr_rounded_rows_of<3>(src, dst, n, forms);
}

void hsv_rows_avx512(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n,
                     const std::uint32_t* hue_mask) {
    if (stride == 4) hsv_rows_of<4>(src, dst, n, hue_mask);
    else hsv_rows_of<3>(src, dst, n, hue_mask);
}

#undef VELLUM_AVX512_ROWS

#else

// Plain loops over the same forms where there is no AVX-512: the adapter never
// chooses these (avx512_vbmi_rows_available() is false), they keep the build whole.
void ycbcr_rows_avx512(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n,
                       const NarrowForm* forms) {
    using vellum::ops::convert_rows::narrow_at;
    const auto at = [&](std::size_t k, std::int32_t v) { return narrow_at(forms[k], YCBCR_NEVER_POSITIVE[k], v); };
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t r = src[stride * i], g = src[stride * i + 1], b = src[stride * i + 2];
        const std::int32_t y = (at(Y_R, r) + at(Y_G, g) + at(Y_B, b)) >> 6;
        const std::int32_t cb = ((at(CB_R, r) + at(CB_G, g) + at(HALF, b)) >> 6) + 128;
        const std::int32_t cr = ((at(HALF, r) + at(CR_G, g) + at(CR_B, b)) >> 6) + 128;
        dst[3 * i] = static_cast<std::uint8_t>(y);
        dst[3 * i + 1] = static_cast<std::uint8_t>(cb);
        dst[3 * i + 2] = static_cast<std::uint8_t>(cr);
    }
}

void ycbcr_rounded_rows_avx512(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n,
                               const RoundedForm* forms) {
    const auto at = [&](std::size_t k, std::int32_t v) { return rounded_at(forms[k], YCBCR_NEVER_POSITIVE[k], v); };
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t r = src[stride * i], g = src[stride * i + 1], b = src[stride * i + 2];
        dst[3 * i] = static_cast<std::uint8_t>((at(Y_R, r) + at(Y_G, g) + at(Y_B, b)) >> 6);
        dst[3 * i + 1] = static_cast<std::uint8_t>(((at(CB_R, r) + at(CB_G, g) + at(HALF, b)) >> 6) + 128);
        dst[3 * i + 2] = static_cast<std::uint8_t>(((at(HALF, r) + at(CR_G, g) + at(CR_B, b)) >> 6) + 128);
    }
}

void hsv_rows_avx512(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n,
                     const std::uint32_t* hue_mask) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t r = src[stride * i], g = src[stride * i + 1], b = src[stride * i + 2];
        const std::int32_t maxc = std::max(r, std::max(g, b));
        const std::int32_t range = maxc - std::min(r, std::min(g, b));
        std::int32_t p = r == maxc ? g - b : g == maxc ? 2 * range + b - r : 4 * range + r - g;
        if (p < 0) p += 6 * range;
        const float num = static_cast<float>(p) * 255.0f;
        const float den = static_cast<float>(std::max(6 * range, 1));
        const auto k = static_cast<std::int32_t>(num / den);
        const bool whole = static_cast<float>(k) * den == num;
        const std::uint32_t down = whole ? (hue_mask[k >> 5] >> (k & 31)) & 1u : 0u;
        const float q = static_cast<float>(range) / static_cast<float>(std::max(maxc, 1));
        const float q256 = q * 256.0f;
        const auto a = static_cast<std::int32_t>(q256);
        const std::int32_t sat = a - 1 + static_cast<std::int32_t>(q256 - static_cast<float>(a) >= q);
        dst[3 * i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(k) - down);
        dst[3 * i + 1] = static_cast<std::uint8_t>(sat);
        dst[3 * i + 2] = static_cast<std::uint8_t>(maxc);
    }
}

#endif

}  // namespace vellum::compute::pool_simd::ops::kernels
