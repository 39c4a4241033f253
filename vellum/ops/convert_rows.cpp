// Row kernels of the YCbCr and HSV conversions: see convert_rows.hpp.
#include "vellum/ops/convert_rows.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/convert.hpp"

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

// The tables of the red and blue difference weights of green and of the other
// colour are never positive; the rest are never negative.
constexpr bool NEGATIVE[8] = {false, false, false, true, true, false, true, true};

// A form's value clamped to its table's sign: at v = 0 the form itself may give
// a small number of the other sign (the table's entry is 0), so one min or max
// replaces a compare and a select. ycbcr_forms() checks this against every entry.
[[gnu::always_inline]] inline std::int32_t at(const std::int32_t* mul, const std::int32_t* add, std::size_t k,
                                              std::int32_t v) {
    const std::int32_t x = (v * mul[k] + add[k]) >> 16;
    return NEGATIVE[k] ? std::min(x, 0) : std::max(x, 0);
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

}  // namespace

const std::optional<std::array<TableForm, 8>>& ycbcr_forms() {
    static const std::optional<std::array<TableForm, 8>> forms = []() -> std::optional<std::array<TableForm, 8>> {
        std::array<TableForm, 8> f{};
        const auto& tables = convert::ycbcr_tables();
        for (std::size_t k = 0; k < 8; ++k) {
            const auto one = fit_table(tables[k]);
            if (!one) return std::nullopt;
            f[k] = *one;
            // The kernel's clamped form must give every entry too.
            for (std::int32_t v = 0; v < 256; ++v) {
                const std::int32_t x = (v * one->mul + one->add) >> 16;
                if ((NEGATIVE[k] ? std::min(x, 0) : std::max(x, 0)) != tables[k][static_cast<std::size_t>(v)])
                    return std::nullopt;
            }
        }
        return f;
    }();
    return forms;
}

void ycbcr_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n) {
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

void hsv_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n) {
    if (stride == 4) hsv_branchless_rows<4>(src, dst, n);
    else hsv_branchless_rows<3>(src, dst, n);
}

}  // namespace vellum::ops::convert_rows
