// Row kernels of the YCbCr and HSV conversions: see convert_rows.hpp.
#include "vellum/ops/convert_rows.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "pictor/fork_safe.hpp"
#include "vellum/ops/convert.hpp"
#include "vellum/raster/packed_pixels.hpp"

namespace vellum::ops::convert_rows {
namespace {

// The integer form of one table. For a multiplier `mul`, every entry v >= 1 bounds
// `add` to an interval [t[v] * 2^16 - v * mul, (t[v] + 1) * 2^16 - 1 - v * mul];
// the multipliers whose intervals meet form an interval themselves, found by
// bisection near the table's own slope: when the largest lower bound (entry v_lo)
// passes the smallest upper bound (entry v_hi), a larger multiplier narrows that
// gap if v_lo > v_hi and widens it otherwise. The form found is checked against
// every entry.
std::optional<TableForm> fit_table(const convert::YcbcrTable& t) {
    if (t[0] != 0) return std::nullopt;
    const std::int64_t slope = (std::int64_t{t[255]} * 65536) / 255;
    std::int64_t lo_mul = slope - 65536, hi_mul = slope + 65536;
    while (lo_mul <= hi_mul) {
        const std::int64_t mul = lo_mul + (hi_mul - lo_mul) / 2;
        std::int64_t lo = INT64_MIN, hi = INT64_MAX, v_lo = 1, v_hi = 1;
        for (std::int64_t v = 1; v < 256; ++v) {
            const std::int64_t a = std::int64_t{t[static_cast<std::size_t>(v)]} * 65536 - v * mul;
            const std::int64_t b = a + 65535;
            if (a > lo) lo = a, v_lo = v;
            if (b < hi) hi = b, v_hi = v;
        }
        if (lo > hi) {
            if (v_lo > v_hi) lo_mul = mul + 1;
            else hi_mul = mul - 1;
            continue;
        }
        // Every intermediate v * mul + add must fit in 32 bits.
        if (mul < INT32_MIN || mul > INT32_MAX || lo < INT32_MIN || lo > INT32_MAX || 255 * mul + lo < INT32_MIN ||
            255 * mul + lo > INT32_MAX)
            return std::nullopt;
        const TableForm f{static_cast<std::int32_t>(mul), static_cast<std::int32_t>(lo)};
        for (std::int32_t v = 0; v < 256; ++v)
            if (form_at(f, v) != t[static_cast<std::size_t>(v)]) return std::nullopt;
        return f;
    }
    return std::nullopt;
}

enum : std::size_t { Y_R, Y_G, Y_B, CB_R, CB_G, HALF, CR_G, CR_B };

// A form's value clamped to its table's sign: at v = 0 the form itself may give
// a small number of the other sign (the table's entry is 0), so one min or max
// replaces a compare and a select. ycbcr_forms() checks this against every entry.
[[gnu::always_inline]] inline std::int32_t at(const std::int32_t* mul, const std::int32_t* add, std::size_t k,
                                              std::int32_t v) {
    const std::int32_t x = (v * mul[k] + add[k]) >> 16;
    return YCBCR_NEVER_POSITIVE[k] ? std::min(x, 0) : std::max(x, 0);
}

PICTOR_CLONED_TEMPLATE((template <std::size_t Stride>), (Stride), void, ycbcr_forms_rows,
                       (const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n,
                        const TableForm* forms),
                       (s, d, n, forms)) {
    std::int32_t mul[8], add[8];
    for (std::size_t k = 0; k < 8; ++k) {
        mul[k] = forms[k].mul;
        add[k] = forms[k].add;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t r = s[Stride * i], g = s[Stride * i + 1], b = s[Stride * i + 2];
        const std::int32_t y = (at(mul, add, Y_R, r) + at(mul, add, Y_G, g) + at(mul, add, Y_B, b)) >> 6;
        const std::int32_t cb = ((at(mul, add, CB_R, r) + at(mul, add, CB_G, g) + at(mul, add, HALF, b)) >> 6) + 128;
        const std::int32_t cr = ((at(mul, add, HALF, r) + at(mul, add, CR_G, g) + at(mul, add, CR_B, b)) >> 6) + 128;
        // Kept to the low 8 bits, as the single-pixel form does.
        d[3 * i] = static_cast<std::uint8_t>(y);
        d[3 * i + 1] = static_cast<std::uint8_t>(cb);
        d[3 * i + 2] = static_cast<std::uint8_t>(cr);
    }
}

// The 16-bit form of one table. Since v * whole + ((v * frac) >> 16) is
// (v * m) >> 16 for m = 65536 whole + frac, an entry v >= 1 bounds m, for a given
// add, to [ceil((2^17 t[v] - 2^16 add) / v), floor((2^17 (t[v] + 1) - 1 - 2^16 add) / v)];
// the adds near the table's own rounding offset are tried in turn, and each
// candidate is checked on every entry as the kernel computes it.
std::optional<NarrowForm> fit_narrow(const convert::YcbcrTable& t, bool never_positive) {
    const auto floor_div = [](std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    for (std::int64_t add = -8; add <= 8; ++add) {
        std::int64_t lo = INT64_MIN, hi = INT64_MAX;
        for (std::int64_t v = 1; v < 256; ++v) {
            const std::int64_t entry = t[static_cast<std::size_t>(v)];
            lo = std::max(lo, -floor_div(-(entry * 131072 - add * 65536), v));
            hi = std::min(hi, floor_div((entry + 1) * 131072 - 1 - add * 65536, v));
        }
        for (std::int64_t m = lo; m <= hi && m <= lo + 64; ++m) {
            const std::int64_t whole = m >> 16;
            if (whole < INT16_MIN || whole > INT16_MAX) continue;
            const NarrowForm f{static_cast<std::int16_t>(whole), static_cast<std::uint16_t>(m & 65535),
                               static_cast<std::int16_t>(add)};
            bool all = true;
            for (std::int32_t v = 0; v < 256 && all; ++v) {
                // Every step within 16 signed bits, and the entry itself.
                const std::int32_t x = v * f.whole + ((v * std::int32_t{f.frac}) >> 16) + f.add;
                all = x >= INT16_MIN && x <= INT16_MAX &&
                      narrow_at(f, never_positive, v) == t[static_cast<std::size_t>(v)];
            }
            if (all) return f;
        }
    }
    return std::nullopt;
}

// One table's entry in 16-bit lanes (see NarrowForm).
[[gnu::always_inline]] inline std::int16_t narrow_term(const std::int16_t* whole, const std::uint16_t* frac,
                                                       const std::int16_t* add, std::size_t k, std::uint16_t v) {
    const auto high = static_cast<std::uint16_t>((std::uint32_t{v} * frac[k]) >> 16);
    const auto x = static_cast<std::int16_t>(static_cast<std::int16_t>(v * whole[k]) + high + add[k]);
    const auto e = static_cast<std::int16_t>(x >> 1);
    return YCBCR_NEVER_POSITIVE[k] ? std::min<std::int16_t>(e, 0) : e;
}

// The three sums fit in 16 signed bits (ycbcr_narrow_forms checks it), so the
// whole pixel runs on 16-bit lanes. (Unlike HSV, taking the channels apart in
// blocks first measured slower here.)
template <std::size_t Stride>
[[gnu::always_inline]] inline void ycbcr_narrow_body(const std::uint8_t* __restrict s, std::uint8_t* __restrict d,
                                                     std::size_t n, const NarrowForm* forms) {
    std::int16_t whole[8], add[8];
    std::uint16_t frac[8];
    for (std::size_t k = 0; k < 8; ++k) {
        whole[k] = forms[k].whole;
        frac[k] = forms[k].frac;
        add[k] = forms[k].add;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t r = s[Stride * i], g = s[Stride * i + 1], b = s[Stride * i + 2];
        const auto at = [&](std::size_t k, std::uint16_t v) { return narrow_term(whole, frac, add, k, v); };
        const auto y = static_cast<std::int16_t>(at(Y_R, r) + at(Y_G, g) + at(Y_B, b));
        const auto cb = static_cast<std::int16_t>(at(CB_R, r) + at(CB_G, g) + at(HALF, b));
        const auto cr = static_cast<std::int16_t>(at(HALF, r) + at(CR_G, g) + at(CR_B, b));
        // Kept to the low 8 bits, as the single-pixel form does.
        d[3 * i] = static_cast<std::uint8_t>(y >> 6);
        d[3 * i + 1] = static_cast<std::uint8_t>((cb >> 6) + 128);
        d[3 * i + 2] = static_cast<std::uint8_t>((cr >> 6) + 128);
    }
}

PICTOR_CLONED_WIDE(void, ycbcr_narrow_rows3,
                   (const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n,
                    const NarrowForm* forms),
                   (s, d, n, forms)) {
    ycbcr_narrow_body<3>(s, d, n, forms);
}

PICTOR_CLONED_WIDE(void, ycbcr_narrow_rows4,
                   (const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n,
                    const NarrowForm* forms),
                   (s, d, n, forms)) {
    ycbcr_narrow_body<4>(s, d, n, forms);
}

// The HSV formula with every branch computed and selected, written so that no
// floating-point step is conditional (GCC will not if-convert a conditional
// division, and a branch stops vectorisation):
// - grey pixels (max == min) divide by 1 instead of the zero range; their
//   numerators are 0, so h = 0 and, with s = 0 / max(max, 1), the bytes are the
//   (0, 0, max) of the single-pixel form;
// - h lies in [-1, 5], so x = h / 6 + 1 lies in [5/6, 11/6] and truncating it
//   through a 32-bit integer equals std::trunc; frac lies in [0, 1) and s in
//   [0, 1], so the byte conversions are in range and plain truncation equals the
//   saturating one;
// - the hue of the first channel equal to the maximum is picked with bit masks;
// - the red branch's float difference bc - gc is computed as the others are, in
//   double and rounded once to float: both quotients are 0 or lie in [1/255, 1],
//   so their difference is exact in double and the one rounding gives the float
//   difference itself.
// - h / 6 is taken as h times the double nearest 1/6: the two can differ in the
//   last bit of the double, but after adding 1, keeping the fraction as a float
//   and truncating 255 times it the bytes are the same for every h the formula
//   can reach (the tests compare every colour whose smallest channel is 0; the
//   hue depends only on the differences to that channel, so those colours reach
//   every h). A multiplication instead of a double division per pixel.
constexpr double SIXTH = 1.0 / 6.0;

template <std::size_t Stride>
[[gnu::always_inline]] inline void hsv_packed(const std::uint8_t* __restrict s, std::uint32_t* __restrict d,
                                              std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t r = s[Stride * i], g = s[Stride * i + 1], b = s[Stride * i + 2];
        const std::int32_t maxc = std::max(r, std::max(g, b));
        const std::int32_t minc = std::min(r, std::min(g, b));
        const std::int32_t grey = static_cast<std::int32_t>(maxc == minc);
        const float range = static_cast<float>(maxc - minc);
        const float div = static_cast<float>(maxc - minc + grey);
        const std::uint32_t mr = 0u - static_cast<std::uint32_t>(r == maxc);
        const std::uint32_t mg = ~mr & (0u - static_cast<std::uint32_t>(g == maxc));
        const std::uint32_t mb = ~(mr | mg);
        // Each branch needs two of the three quotients: its numerators and offset
        // are picked first, so two divisions are made instead of three.
        const auto pick = [&](std::int32_t for_r, std::int32_t for_g, std::int32_t for_b) {
            return static_cast<std::int32_t>((static_cast<std::uint32_t>(for_r) & mr) |
                                             (static_cast<std::uint32_t>(for_g) & mg) |
                                             (static_cast<std::uint32_t>(for_b) & mb));
        };
        const float first = static_cast<float>(pick(maxc - b, maxc - r, maxc - g)) / div;
        const float second = static_cast<float>(pick(maxc - g, maxc - b, maxc - r)) / div;
        const double offset = static_cast<double>(pick(0, 2, 4));
        const float h = static_cast<float>((static_cast<double>(first) + offset) - static_cast<double>(second));
        const double x = static_cast<double>(h) * SIXTH + 1.0;
        const float frac = static_cast<float>(x - static_cast<double>(static_cast<std::int32_t>(x)));
        const float sat = range / static_cast<float>(maxc + static_cast<std::int32_t>(maxc == 0));
        const auto hue = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<double>(frac) * 255.0));
        const auto satb = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<double>(sat) * 255.0));
        d[i] = (hue & 255u) | (satb & 255u) << 8 | static_cast<std::uint32_t>(maxc) << 16;
    }
}

// The three bytes of each pixel go out packed in one 32-bit word (a contiguous
// store), then a second loop spreads the words to three bytes: stored straight
// from the converted lanes they were extracted one byte at a time.
constexpr std::size_t HSV_CHUNK = 256;

PICTOR_CLONED_TEMPLATE((template <std::size_t Stride>), (Stride), void, hsv_branchless_rows,
                       (const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n),
                       (s, d, n)) {
    std::uint32_t packed[HSV_CHUNK];
    for (std::size_t start = 0; start < n; start += HSV_CHUNK) {
        const std::size_t m = std::min(HSV_CHUNK, n - start);
        hsv_packed<Stride>(s + Stride * start, packed, m);
        std::uint8_t* __restrict o = d + 3 * start;
        for (std::size_t i = 0; i < m; ++i) {
            o[3 * i] = static_cast<std::uint8_t>(packed[i]);
            o[3 * i + 1] = static_cast<std::uint8_t>(packed[i] >> 8);
            o[3 * i + 2] = static_cast<std::uint8_t>(packed[i] >> 16);
        }
    }
}

// The hue position of a colour in units of 1 / range round the circle: red at
// 0, yellow at range, green at 2 range, ... (the single-pixel form's h times
// range, taken modulo 6 range into [0, 6 range)); 0 for grey. The channel that
// is the largest is picked in the single-pixel form's order (red, green, blue).
// Every step stays within 16 signed bits (|p| <= 5 range before the wrap, and
// 6 range <= 1530), so the vectoriser may use 16-bit lanes.
[[gnu::always_inline]] inline std::int16_t hue_position(std::int16_t r, std::int16_t g, std::int16_t b,
                                                        std::int16_t maxc, std::int16_t range) {
    const auto mr = static_cast<std::uint16_t>(-static_cast<std::int16_t>(r == maxc));
    const auto mg = static_cast<std::uint16_t>(~mr & -static_cast<std::int16_t>(g == maxc));
    const auto mb = static_cast<std::uint16_t>(~(mr | mg));
    const auto pick = [&](std::int32_t for_r, std::int32_t for_g, std::int32_t for_b) {
        return static_cast<std::int16_t>((static_cast<std::uint16_t>(for_r) & mr) |
                                         (static_cast<std::uint16_t>(for_g) & mg) |
                                         (static_cast<std::uint16_t>(for_b) & mb));
    };
    const std::int16_t p = pick(g - b, 2 * range + b - r, 4 * range + r - g);
    // Only red as the largest reaches below 0 (down to -range).
    return static_cast<std::int16_t>(p + (6 * range & -static_cast<std::int16_t>(p < 0)));
}

std::int32_t hue_position(std::int32_t r, std::int32_t g, std::int32_t b) {
    const std::int32_t maxc = std::max(r, std::max(g, b));
    const std::int32_t range = maxc - std::min(r, std::min(g, b));
    return hue_position(static_cast<std::int16_t>(r), static_cast<std::int16_t>(g), static_cast<std::int16_t>(b),
                        static_cast<std::int16_t>(maxc), static_cast<std::int16_t>(range));
}

// The HSV bytes of each pixel without double arithmetic and with one float
// division per byte, from its hue position, hue divisor (6 range, 1 for grey),
// range and largest channel:
// - hue: z = 255 p / (6 range) correctly rounded (grey: 0 / 1). Both operands are
//   whole numbers below 2^24, so they are exact floats; a quotient that is not a
//   whole number lies at least 1 / (6 range) >= 1 / 1530 below the next one, far
//   more than the rounding error (at most 255 * 2^-24), so truncating z gives
//   floor(255 p / (6 range)) exactly, and k * 6 range == 255 p (exact in float)
//   tells the whole-number quotients. The single-pixel form gives the same floor
//   off the whole numbers (its rounding errors are as small) and k or k - 1 on
//   them, by k alone: that is the mask.
// - saturation: q = range / max as the single-pixel form divides, then floor(255 q)
//   as floor(256 q - q): 256 q is exact, A its whole part, and 256 q - q lies in
//   [A, A + 1) when the fraction of 256 q is at least q, else in [A - 1, A).
// The tests compare every one of the 2^24 colours with the single-pixel form.
[[gnu::always_inline]] inline void hsv_exact_packed(const std::int16_t* __restrict positions,
                                                    const std::int16_t* __restrict divisors,
                                                    const std::int16_t* __restrict ranges,
                                                    const std::int16_t* __restrict maxes, std::uint32_t* __restrict d,
                                                    std::size_t n, const std::uint32_t* mask) {
    std::uint32_t words[8];
    for (std::size_t j = 0; j < 8; ++j) words[j] = mask[j];
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t range = ranges[i], maxc = maxes[i];
        const float num = static_cast<float>(positions[i]) * 255.0f;  // exact: below 2^24
        const float den = static_cast<float>(divisors[i]);
        const auto k = static_cast<std::int32_t>(num / den);
        const std::uint32_t whole = 0u - static_cast<std::uint32_t>(static_cast<float>(k) * den == num);
        // The mask word of k, chosen by the three bits of k / 32 in turn (seven
        // selects; a loop here stops the vectoriser).
        const bool b5 = (k & 32) != 0, b6 = (k & 64) != 0, b7 = (k & 128) != 0;
        const std::uint32_t w01 = b5 ? words[1] : words[0], w23 = b5 ? words[3] : words[2];
        const std::uint32_t w45 = b5 ? words[5] : words[4], w67 = b5 ? words[7] : words[6];
        const std::uint32_t w03 = b6 ? w23 : w01, w47 = b6 ? w67 : w45;
        const std::uint32_t word = b7 ? w47 : w03;
        const std::uint32_t hue = static_cast<std::uint32_t>(k) - ((word >> (k & 31)) & 1u & whole);
        const float q = static_cast<float>(range) / static_cast<float>(std::max(maxc, 1));
        const float q256 = q * 256.0f;
        const auto a = static_cast<std::int32_t>(q256);
        const std::int32_t sat = a - 1 + static_cast<std::int32_t>(q256 - static_cast<float>(a) >= q);
        d[i] = hue | static_cast<std::uint32_t>(sat) << 8 | static_cast<std::uint32_t>(maxc) << 16;
    }
}

// Pixels per block of the HSV kernel: their planes stay in the first-level
// cache.
constexpr std::size_t BLOCK = 256;

// Block by block: the integer part (largest channel, range, hue position and
// divisor) runs on the bytes, on lanes of 8 and 16 bits, into planes of 16-bit
// values; the float part runs on those, on 32-bit lanes (with the bytes in the
// same loop the vectoriser takes four times as many pixels per step and runs
// out of registers); spread_rgb writes the bytes out.
template <std::size_t Stride>
[[gnu::always_inline]] inline void hsv_exact_body(const std::uint8_t* __restrict s, std::uint8_t* __restrict d,
                                                  std::size_t n, const std::uint32_t* mask) {
    std::int16_t positions[BLOCK], divisors[BLOCK], ranges[BLOCK], maxes[BLOCK];
    std::uint32_t packed[BLOCK];
    for (std::size_t start = 0; start < n; start += BLOCK) {
        const std::size_t m = std::min(BLOCK, n - start);
        const std::uint8_t* __restrict p = s + Stride * start;
        for (std::size_t i = 0; i < m; ++i) {
            const std::uint8_t r = p[Stride * i], g = p[Stride * i + 1], b = p[Stride * i + 2];
            const std::uint8_t maxc = std::max(r, std::max(g, b));
            const auto range = static_cast<std::uint8_t>(maxc - std::min(r, std::min(g, b)));
            positions[i] = hue_position(r, g, b, maxc, range);
            divisors[i] = static_cast<std::int16_t>(6 * range + static_cast<std::int32_t>(range == 0));
            ranges[i] = range;
            maxes[i] = maxc;
        }
        hsv_exact_packed(positions, divisors, ranges, maxes, packed, m, mask);
        raster::packed_pixels::spread_rgb(packed, d + 3 * start, m);
    }
}

PICTOR_CLONED_WIDE(void, hsv_exact_rows3,
                   (const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n,
                    const std::uint32_t* mask),
                   (s, d, n, mask)) {
    hsv_exact_body<3>(s, d, n, mask);
}

PICTOR_CLONED_WIDE(void, hsv_exact_rows4,
                   (const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n,
                    const std::uint32_t* mask),
                   (s, d, n, mask)) {
    hsv_exact_body<4>(s, d, n, mask);
}

// One pixel's four output bytes as a little-endian word: a single store that the
// vectorised loops keep whole (a byte-by-byte store splits their lanes).
[[gnu::always_inline]] inline void put_word_le(std::uint8_t* d, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(d, &v, 4);
}

// R, G and B of a pixel as one word, R in the low byte.
[[gnu::always_inline]] inline std::uint32_t rgb_word(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

PICTOR_CLONED_TEMPLATE((template <std::size_t Stride>), (Stride), void, cmyk_word_rows,
                       (const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n), (s, d, n)) {
    // Complementing the low three bytes is 255 - v on each; K stays 0.
    for (std::size_t i = 0; i < n; ++i) put_word_le(d + 4 * i, ~rgb_word(s + Stride * i) & 0xFFFFFFu);
}

PICTOR_CLONED_TEMPLATE((template <std::size_t Stride>), (Stride), void, i_word_rows,
                       (const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n), (s, d, n)) {
    // The rounded luma of "L", widened to 32 bits.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t sum = 19595u * s[Stride * i] + 38470u * s[Stride * i + 1] + 7471u * s[Stride * i + 2] + 32768u;
        put_word_le(d + 4 * i, sum >> 16);
    }
}

PICTOR_CLONED_TEMPLATE((template <std::size_t Stride>), (Stride), void, f_word_rows,
                       (const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n), (s, d, n)) {
    // The integer sum is exact in float (at most 255,000) and the division is
    // correctly rounded in every lane, as in the single-pixel form.
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t sum = 299 * s[Stride * i] + 587 * s[Stride * i + 1] + 114 * s[Stride * i + 2];
        put_word_le(d + 4 * i, std::bit_cast<std::uint32_t>(static_cast<float>(sum) / 1000.0f));
    }
}

}  // namespace

const std::optional<std::array<TableForm, 8>>& ycbcr_forms() {
    static constinit pictor::fork_safe::OnceValue<std::optional<std::array<TableForm, 8>>> cell;
    return cell.get([]() -> std::optional<std::array<TableForm, 8>> {
        std::array<TableForm, 8> f{};
        const auto& tables = convert::ycbcr_tables();
        for (std::size_t k = 0; k < 8; ++k) {
            const auto one = fit_table(tables[k]);
            if (!one) return std::nullopt;
            f[k] = *one;
            // The kernel's clamped form must give every entry too.
            for (std::int32_t v = 0; v < 256; ++v) {
                const std::int32_t x = (v * one->mul + one->add) >> 16;
                if ((YCBCR_NEVER_POSITIVE[k] ? std::min(x, 0) : std::max(x, 0)) !=
                    tables[k][static_cast<std::size_t>(v)])
                    return std::nullopt;
            }
        }
        return f;
    });
}

const std::optional<std::array<NarrowForm, 8>>& ycbcr_narrow_forms() {
    static constinit pictor::fork_safe::OnceValue<std::optional<std::array<NarrowForm, 8>>> cell;
    return cell.get([]() -> std::optional<std::array<NarrowForm, 8>> {
        std::array<NarrowForm, 8> f{};
        const auto& tables = convert::ycbcr_tables();
        for (std::size_t k = 0; k < 8; ++k) {
            const auto one = fit_narrow(tables[k], YCBCR_NEVER_POSITIVE[k]);
            if (!one) return std::nullopt;
            f[k] = *one;
        }
        // Each output adds three entries in 16-bit lanes: the extremes of the sums
        // must fit.
        constexpr std::size_t sums[3][3] = {{Y_R, Y_G, Y_B}, {CB_R, CB_G, HALF}, {HALF, CR_G, CR_B}};
        for (const auto& sum : sums) {
            std::int32_t most = 0, least = 0;
            for (const std::size_t k : sum) {
                const auto [lo, hi] = std::minmax_element(tables[k].begin(), tables[k].end());
                most += *hi;
                least += *lo;
            }
            if (most > INT16_MAX || least < INT16_MIN) return std::nullopt;
        }
        return f;
    });
}

void ycbcr_rows_wide_forms(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n) {
    const auto& forms = ycbcr_forms();
    if (!forms) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = src + stride * i;
            const auto v = convert::rgb_to_ycbcr(p[0], p[1], p[2]);
            std::memcpy(dst + 3 * i, v.data(), 3);
        }
        return;
    }
    if (stride == 4) ycbcr_forms_rows<4>(src, dst, n, forms->data());
    else ycbcr_forms_rows<3>(src, dst, n, forms->data());
}

void ycbcr_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n) {
    const auto& forms = ycbcr_narrow_forms();
    if (!forms) return ycbcr_rows_wide_forms(src, stride, dst, n);
#if PICTOR_HAS_CLONES
    // The baseline x86-64 clone has no byte shuffle (SSSE3) to take the channels
    // apart, so its loop runs a pixel at a time, where the 32-bit forms take
    // fewer steps (the AArch64 build vectorises the 16-bit kernel).
    if (!pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3)) return ycbcr_rows_wide_forms(src, stride, dst, n);
#endif
    if (stride == 4) ycbcr_narrow_rows4(src, dst, n, forms->data());
    else ycbcr_narrow_rows3(src, dst, n, forms->data());
}

const std::optional<std::array<std::uint32_t, 8>>& hsv_hue_mask() {
    static constinit pictor::fork_safe::OnceValue<std::optional<std::array<std::uint32_t, 8>>> cell;
    return cell.get([]() -> std::optional<std::array<std::uint32_t, 8>> {
        // The colours of range 255 (largest channel 255, smallest 0) reach every
        // whole hue k = p / 6; every one whose position is a whole number is asked.
        std::array<std::uint32_t, 8> m{};
        std::array<int, 256> seen{};  // 0 unseen, 1 gives k, 2 gives k - 1
        for (std::int32_t mid = 0; mid < 256; ++mid) {
            const std::array<std::uint8_t, 3> colours[6] = {
                {255, static_cast<std::uint8_t>(mid), 0}, {static_cast<std::uint8_t>(mid), 255, 0},
                {0, 255, static_cast<std::uint8_t>(mid)}, {0, static_cast<std::uint8_t>(mid), 255},
                {static_cast<std::uint8_t>(mid), 0, 255}, {255, 0, static_cast<std::uint8_t>(mid)}};
            for (const auto& c : colours) {
                const std::int32_t p = hue_position(c[0], c[1], c[2]);
                if (p % 6 != 0) continue;
                const std::int32_t k = p / 6;
                const std::int32_t got = convert::rgb_to_hsv(c[0], c[1], c[2])[0];
                if (got != k && got != k - 1) return std::nullopt;
                const int answer = got == k ? 1 : 2;
                if (seen[static_cast<std::size_t>(k)] != 0 && seen[static_cast<std::size_t>(k)] != answer)
                    return std::nullopt;
                seen[static_cast<std::size_t>(k)] = answer;
                if (answer == 2) m[static_cast<std::size_t>(k >> 5)] |= std::uint32_t{1} << (k & 31);
            }
        }
        for (std::size_t k = 0; k < 255; ++k)
            if (seen[k] == 0) return std::nullopt;
        return m;
    });
}

void hsv_rows_selected(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n) {
    if (stride == 4) hsv_branchless_rows<4>(src, dst, n);
    else hsv_branchless_rows<3>(src, dst, n);
}

void hsv_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n) {
    const auto& mask = hsv_hue_mask();
    if (!mask) return hsv_rows_selected(src, stride, dst, n);
    if (stride == 4) hsv_exact_rows4(src, dst, n, mask->data());
    else hsv_exact_rows3(src, dst, n, mask->data());
}

void cmyk_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n) {
    if (stride == 4) cmyk_word_rows<4>(src, dst, n);
    else cmyk_word_rows<3>(src, dst, n);
}

void i_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n) {
    if (stride == 4) i_word_rows<4>(src, dst, n);
    else i_word_rows<3>(src, dst, n);
}

void f_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n) {
    if (stride == 4) f_word_rows<4>(src, dst, n);
    else f_word_rows<3>(src, dst, n);
}

}  // namespace vellum::ops::convert_rows
