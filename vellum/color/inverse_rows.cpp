// Row kernels of the HSV and YCbCr to RGB conversions: see inverse_rows.hpp.
#include "vellum/color/inverse_rows.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "pictor/cpu_clones.hpp"
#include "pictor/fork_safe.hpp"
#include "vellum/color/formulas.hpp"
#include "vellum/numeric.hpp"
#include "vellum/raster/packed_pixels.hpp"

namespace vellum::color::inverse_rows {
namespace {

// The integer form (u * mul + add) >> 16 of values[first..count), if one exists whose
// every intermediate fits in 32 bits. For a multiplier `mul`, every entry bounds
// `add` to [values[u] * 2^16 - u * mul, (values[u] + 1) * 2^16 - 1 - u * mul]; the
// multipliers whose intervals meet form an interval themselves, found by bisection
// near the values' own slope: when the largest lower bound (entry u_lo) passes the
// smallest upper bound (entry u_hi), a larger multiplier narrows that gap if
// u_lo > u_hi and widens it otherwise. The form found is checked against every entry.
std::optional<std::pair<std::int32_t, std::int32_t>> fit_floor_form(const std::int32_t* values, std::int64_t first,
                                                                    std::int64_t count) {
    const std::int64_t slope = (std::int64_t{values[count - 1] - values[first]} * 65536) / (count - 1 - first);
    std::int64_t lo_mul = slope - 65536, hi_mul = slope + 65536;
    while (lo_mul <= hi_mul) {
        const std::int64_t mul = lo_mul + (hi_mul - lo_mul) / 2;
        std::int64_t lo = INT64_MIN, hi = INT64_MAX, u_lo = first, u_hi = first;
        for (std::int64_t u = first; u < count; ++u) {
            const std::int64_t a = std::int64_t{values[u]} * 65536 - u * mul;
            const std::int64_t b = a + 65535;
            if (a > lo) lo = a, u_lo = u;
            if (b < hi) hi = b, u_hi = u;
        }
        if (lo > hi) {
            if (u_lo > u_hi) lo_mul = mul + 1;
            else hi_mul = mul - 1;
            continue;
        }
        // u * mul + add is linear in u: its ends bound every intermediate.
        const std::int64_t last = (count - 1) * mul + lo;
        if (mul < INT32_MIN || mul > INT32_MAX || lo < INT32_MIN || lo > INT32_MAX || last < INT32_MIN ||
            last > INT32_MAX)
            return std::nullopt;
        const auto m = static_cast<std::int32_t>(mul), add = static_cast<std::int32_t>(lo);
        for (std::int64_t u = first; u < count; ++u)
            if (((static_cast<std::int32_t>(u) * m + add) >> 16) != values[u]) return std::nullopt;
        return std::pair{m, add};
    }
    return std::nullopt;
}

std::optional<HalfForms> fit_table(const std::int32_t (&t)[256]) {
    std::int32_t neg[128], pos[128];
    for (std::size_t u = 0; u < 128; ++u) {
        neg[u] = t[127 - u];
        pos[u] = t[128 + u];
    }
    // Entry 128 (zero) is neither half's: x + 0.5 truncates down there and, for a
    // negative coefficient, up for the entries above it.
    if (t[128] != 0) return std::nullopt;
    const auto n = fit_floor_form(neg, 0, 128);
    const auto p = fit_floor_form(pos, 1, 128);
    if (!n || !p) return std::nullopt;
    HalfForms f{n->first, n->second, p->first, p->second};
    for (std::int32_t i = 0; i < 256; ++i)
        if (forms_at(f, i) != t[i]) return std::nullopt;
    return f;
}

// The round-half-away-from-zero of a value in [0, 2^23): its truncation, plus one
// when the (exact) remainder reaches a half.
[[gnu::always_inline]] inline std::int32_t round_nonneg(float x) {
    const auto t = static_cast<std::int32_t>(x);
    return t + static_cast<std::int32_t>(x - static_cast<float>(t) >= 0.5f);
}

// The HSV formula with the three candidates computed for every pixel and each
// channel selected by sector, written so that no floating-point step is
// conditional (a branch stops vectorisation):
// - h = 6H / 255 lies in [0, 6], so its floor is its truncation, and H = 255
//   (h = 6) is sector 0;
// - with S = 0 every candidate is (1 - 0) * V or (1 - 0 * f) * V = V, the grey
//   pixel (V, V, V) of the single-pixel form, without a branch of its own;
// - every candidate lies in [0, 255]: the rounding needs no clamp.
[[gnu::always_inline]] inline void hsv_packed(const std::uint8_t* __restrict s, std::uint32_t* __restrict d,
                                              std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t hb = s[3 * i], sb = s[3 * i + 1], vb = s[3 * i + 2];
        const float v = static_cast<float>(vb);
        const float h = (static_cast<float>(hb) * 6.0f) / 255.0f;
        const float sat = static_cast<float>(sb) / 255.0f;
        const auto k = static_cast<std::int32_t>(h);
        const float f = h - static_cast<float>(k);
        const std::int32_t pp = round_nonneg((1.0f - sat) * v);
        const std::int32_t q = round_nonneg((1.0f - sat * f) * v);
        const std::int32_t t = round_nonneg((1.0f - sat * (1.0f - f)) * v);
        // Sector masks (all ones for the pixel's sector); chained selections would
        // be compiled into a lookup table, which does not vectorise.
        const auto mask = [k](std::int32_t sector) { return 0u - static_cast<std::uint32_t>(k == sector); };
        const std::uint32_t m0 = mask(0) | mask(6), m1 = mask(1), m2 = mask(2), m3 = mask(3), m4 = mask(4),
                            m5 = mask(5);
        const auto uv = static_cast<std::uint32_t>(vb), up = static_cast<std::uint32_t>(pp),
                   uq = static_cast<std::uint32_t>(q), ut = static_cast<std::uint32_t>(t);
        const std::uint32_t r = (uv & (m0 | m5)) | (uq & m1) | (up & (m2 | m3)) | (ut & m4);
        const std::uint32_t g = (ut & m0) | (uv & (m1 | m2)) | (uq & m3) | (up & (m4 | m5));
        const std::uint32_t b = (up & (m0 | m1)) | (ut & m2) | (uv & (m3 | m4)) | (uq & m5);
        d[i] = r | g << 8 | b << 16;
    }
}

[[gnu::always_inline]] inline std::int32_t half_form(std::int32_t i, std::int32_t nm, std::int32_t na, std::int32_t pm,
                                                     std::int32_t pa) {
    const std::int32_t neg = ((127 - i) * nm + na) >> 16;
    const std::int32_t pos = ((i - 128) * pm + pa) >> 16;
    return i < 128 ? neg : i == 128 ? 0 : pos;
}

[[gnu::always_inline]] inline std::uint32_t clamp_255(std::int32_t x) {
    return static_cast<std::uint32_t>(std::min(std::max(x, 0), 255));
}

[[gnu::always_inline]] inline void ycbcr_packed(const std::uint8_t* __restrict s, std::uint32_t* __restrict d,
                                                std::size_t n, const HalfForms* __restrict f) {
    const HalfForms r_cr = f[0], g_cb = f[1], g_cr = f[2], b_cb = f[3];
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t y = s[3 * i], cb = s[3 * i + 1], cr = s[3 * i + 2];
        const std::int32_t tr = half_form(cr, r_cr.neg_mul, r_cr.neg_add, r_cr.pos_mul, r_cr.pos_add);
        const std::int32_t tgb = half_form(cb, g_cb.neg_mul, g_cb.neg_add, g_cb.pos_mul, g_cb.pos_add);
        const std::int32_t tgr = half_form(cr, g_cr.neg_mul, g_cr.neg_add, g_cr.pos_mul, g_cr.pos_add);
        const std::int32_t tb = half_form(cb, b_cb.neg_mul, b_cb.neg_add, b_cb.pos_mul, b_cb.pos_add);
        d[i] = clamp_255(y + (tr >> 6)) | clamp_255(y + ((tgb + tgr) >> 6)) << 8 | clamp_255(y + (tb >> 6)) << 16;
    }
}

// The clamped sum: one min and one max per table instead of two compares and
// two selects (see ycc_clamped_forms()).
template <bool Shrinks>
[[gnu::always_inline]] inline std::int32_t clamped_sum(std::int32_t d, const HalfForms& f) {
    // ycc_clamped_forms() gives both halves one multiplier: one product.
    const std::int32_t prod = d * f.pos_mul;
    const std::int32_t neg = (prod + f.neg_add) >> 16;
    const std::int32_t pos = (prod + f.pos_add) >> 16;
    if constexpr (Shrinks) return std::max(neg, 0) + std::min(pos, 0);
    else return std::min(neg, 0) + std::max(pos, 0);
}

static_assert(!YCC_SHRINKS[0] && YCC_SHRINKS[1] && YCC_SHRINKS[2] && !YCC_SHRINKS[3]);

[[gnu::always_inline]] inline void ycbcr_clamped_packed(const std::uint8_t* __restrict s, std::uint32_t* __restrict d,
                                                        std::size_t n, const HalfForms* __restrict f) {
    const HalfForms r_cr = f[0], g_cb = f[1], g_cr = f[2], b_cb = f[3];
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t y = s[3 * i], cb = s[3 * i + 1] - 128, cr = s[3 * i + 2] - 128;
        const std::int32_t tr = clamped_sum<false>(cr, r_cr);
        const std::int32_t tgb = clamped_sum<true>(cb, g_cb);
        const std::int32_t tgr = clamped_sum<true>(cr, g_cr);
        const std::int32_t tb = clamped_sum<false>(cb, b_cb);
        d[i] = clamp_255(y + (tr >> 6)) | clamp_255(y + ((tgb + tgr) >> 6)) << 8 | clamp_255(y + (tb >> 6)) << 16;
    }
}

// The clamped sum of a table's 16-bit forms (see NarrowHalves), on 16-bit lanes.
template <bool Shrinks>
[[gnu::always_inline]] inline std::int16_t narrow_sum(std::int16_t d, const NarrowHalves& f) {
    const auto high = static_cast<std::int16_t>((std::int32_t{d} * f.frac) >> 16);
    const auto x = static_cast<std::int16_t>(static_cast<std::int16_t>(d * f.whole) + high);
    const auto neg = static_cast<std::int16_t>(static_cast<std::int16_t>(x + f.neg_add) >> 1);
    const auto pos = static_cast<std::int16_t>(static_cast<std::int16_t>(x + f.pos_add) >> 1);
    if constexpr (Shrinks)
        return static_cast<std::int16_t>(std::max<std::int16_t>(neg, 0) + std::min<std::int16_t>(pos, 0));
    else return static_cast<std::int16_t>(std::min<std::int16_t>(neg, 0) + std::max<std::int16_t>(pos, 0));
}

[[gnu::always_inline]] inline std::uint32_t clamp_255_16(std::int16_t x) {
    return static_cast<std::uint32_t>(
        static_cast<std::uint8_t>(std::min<std::int16_t>(std::max<std::int16_t>(x, 0), 255)));
}

// y + (t >> 6) and the clamp stay within 16 bits: |t| <= 14,516 (the largest
// entries, of b_cb), and the green sum of two tables is smaller still.
[[gnu::always_inline]] inline void ycbcr_narrow_packed(const std::uint8_t* __restrict s, std::uint32_t* __restrict d,
                                                       std::size_t n, const NarrowHalves* __restrict f) {
    const NarrowHalves r_cr = f[0], g_cb = f[1], g_cr = f[2], b_cb = f[3];
    for (std::size_t i = 0; i < n; ++i) {
        const std::int16_t y = s[3 * i];
        const auto cb = static_cast<std::int16_t>(s[3 * i + 1] - 128);
        const auto cr = static_cast<std::int16_t>(s[3 * i + 2] - 128);
        const std::int16_t tr = narrow_sum<false>(cr, r_cr);
        const auto tg = static_cast<std::int16_t>(narrow_sum<true>(cb, g_cb) + narrow_sum<true>(cr, g_cr));
        const std::int16_t tb = narrow_sum<false>(cb, b_cb);
        d[i] = clamp_255_16(static_cast<std::int16_t>(y + (tr >> 6))) |
               clamp_255_16(static_cast<std::int16_t>(y + (tg >> 6))) << 8 |
               clamp_255_16(static_cast<std::int16_t>(y + (tb >> 6))) << 16;
    }
}

// Each chunk of pixels goes out packed in one 32-bit word per pixel (a contiguous
// store), then a second loop spreads the words to three bytes: stored straight
// from the vector lanes they would be extracted one byte at a time. A chunk is
// read in full before any of it is written, so the conversion may run in place.
constexpr std::size_t CHUNK = 256;

[[gnu::always_inline]] inline void spread(const std::uint32_t* __restrict packed, std::uint8_t* __restrict o,
                                          std::size_t m) {
    raster::packed_pixels::spread_rgb(packed, o, m);
}

PICTOR_CLONED(void, hsv_rows, (const std::uint8_t* s, std::uint8_t* d, std::size_t n), (s, d, n)) {
    std::uint32_t packed[CHUNK];
    for (std::size_t start = 0; start < n; start += CHUNK) {
        const std::size_t m = std::min(CHUNK, n - start);
        hsv_packed(s + 3 * start, packed, m);
        spread(packed, d + 3 * start, m);
    }
}

PICTOR_CLONED(void, ycbcr_rows, (const std::uint8_t* s, std::uint8_t* d, std::size_t n, const HalfForms* forms),
              (s, d, n, forms)) {
    std::uint32_t packed[CHUNK];
    for (std::size_t start = 0; start < n; start += CHUNK) {
        const std::size_t m = std::min(CHUNK, n - start);
        ycbcr_packed(s + 3 * start, packed, m, forms);
        spread(packed, d + 3 * start, m);
    }
}

PICTOR_CLONED(void, ycbcr_clamped_rows,
              (const std::uint8_t* s, std::uint8_t* d, std::size_t n, const HalfForms* forms), (s, d, n, forms)) {
    std::uint32_t packed[CHUNK];
    for (std::size_t start = 0; start < n; start += CHUNK) {
        const std::size_t m = std::min(CHUNK, n - start);
        ycbcr_clamped_packed(s + 3 * start, packed, m, forms);
        spread(packed, d + 3 * start, m);
    }
}

PICTOR_CLONED_WIDE(void, ycbcr_narrow_rows,
                   (const std::uint8_t* s, std::uint8_t* d, std::size_t n, const NarrowHalves* forms),
                   (s, d, n, forms)) {
    std::uint32_t packed[CHUNK];
    for (std::size_t start = 0; start < n; start += CHUNK) {
        const std::size_t m = std::min(CHUNK, n - start);
        ycbcr_narrow_packed(s + 3 * start, packed, m, forms);
        spread(packed, d + 3 * start, m);
    }
}

// The 16-bit forms of one table. For a multiplier m, x(d) = floor(d m / 65536),
// and each entry of a half bounds that half's addend to [2 t - x, 2 t + 1 - x];
// the multipliers are tried outward from the table's own slope until both halves
// have addends, and each candidate is checked on every entry as the kernel
// computes it.
std::optional<NarrowHalves> fit_narrow(const std::int32_t (&t)[256], bool shrinks) {
    const std::int64_t slope = (std::int64_t{t[255]} - t[0]) * 131072 / 255;
    for (std::int64_t step = 0; step < 8192; ++step) {
        const std::int64_t m = slope + (step % 2 ? (step + 1) / 2 : -(step / 2));
        const std::int64_t whole = (m + 32768) >> 16, frac = m - 65536 * whole;
        if (whole < INT16_MIN || whole > INT16_MAX) continue;
        std::int64_t nlo = INT64_MIN, nhi = INT64_MAX, plo = INT64_MIN, phi = INT64_MAX;
        for (std::int64_t i = 0; i < 256; ++i) {
            if (i == 128) continue;
            const std::int64_t x = ((i - 128) * m) >> 16;
            std::int64_t& lo = i < 128 ? nlo : plo;
            std::int64_t& hi = i < 128 ? nhi : phi;
            lo = std::max(lo, 2 * std::int64_t{t[i]} - x);
            hi = std::min(hi, 2 * std::int64_t{t[i]} + 1 - x);
        }
        if (nlo > nhi || plo > phi || nlo < INT16_MIN || nlo > INT16_MAX || plo < INT16_MIN || plo > INT16_MAX)
            continue;
        const NarrowHalves f{static_cast<std::int16_t>(whole), static_cast<std::int16_t>(frac),
                             static_cast<std::int16_t>(nlo), static_cast<std::int16_t>(plo)};
        bool all = true;
        for (std::int32_t i = 0; i < 256 && all; ++i) {
            const std::int32_t d = i - 128;
            const std::int32_t x = d * f.whole + ((d * f.frac) >> 16);
            all = x + f.neg_add >= INT16_MIN && x + f.neg_add <= INT16_MAX && x + f.pos_add >= INT16_MIN &&
                  x + f.pos_add <= INT16_MAX && narrow_at(f, shrinks, i) == t[i];
        }
        if (all) return f;
    }
    return std::nullopt;
}

// The half forms rewritten over d = i - 128, if every intermediate of d * mul + add
// fits in 32 bits for d in [-128, 127] (both ends of a linear function bound it).
std::optional<HalfForms> recentre(const HalfForms& h) {
    // (127 - i) * m + a = d * (-m) + (a - m).
    const std::int64_t nm = -std::int64_t{h.neg_mul}, na = std::int64_t{h.neg_add} - h.neg_mul;
    const std::int64_t pm = h.pos_mul, pa = h.pos_add;
    for (const std::int64_t v : {nm, na, pm, pa, -128 * nm + na, 127 * nm + na, -128 * pm + pa, 127 * pm + pa})
        if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return HalfForms{static_cast<std::int32_t>(nm), static_cast<std::int32_t>(na), static_cast<std::int32_t>(pm),
                     static_cast<std::int32_t>(pa)};
}

// Both halves of a table over d = i - 128 are truncations of one line (d times
// the coefficient), so one multiplier may serve both: for each half's multiplier
// of `c`, the smallest addend each half allows (every entry bounds it to an
// interval, as in fit_floor_form); kept when the clamped sum then gives all 256
// entries of `t` and every intermediate fits in 32 bits.
std::optional<HalfForms> share_multiplier(const HalfForms& c, bool shrinks, const std::int32_t (&t)[256]) {
    for (const std::int32_t mul : {c.pos_mul, c.neg_mul}) {
        const auto lowest_add = [&](std::int32_t i0, std::int32_t i1) -> std::optional<std::int64_t> {
            std::int64_t lo = INT64_MIN, hi = INT64_MAX;
            for (std::int32_t i = i0; i < i1; ++i) {
                const std::int64_t a = std::int64_t{t[i]} * 65536 - std::int64_t{i - 128} * mul;
                lo = std::max(lo, a);
                hi = std::min(hi, a + 65535);
            }
            if (lo > hi) return std::nullopt;
            return lo;
        };
        const auto na = lowest_add(0, 128), pa = lowest_add(129, 256);
        if (!na || !pa) continue;
        bool fits = true;
        for (const std::int64_t v : {*na, *pa, -128 * std::int64_t{mul} + *na, 127 * std::int64_t{mul} + *na,
                                     -128 * std::int64_t{mul} + *pa, 127 * std::int64_t{mul} + *pa})
            fits = fits && v >= INT32_MIN && v <= INT32_MAX;
        if (!fits) continue;
        const HalfForms f{mul, static_cast<std::int32_t>(*na), mul, static_cast<std::int32_t>(*pa)};
        bool exact = true;
        for (std::int32_t i = 0; i < 256; ++i) exact = exact && clamped_at(f, shrinks, i) == t[i];
        if (exact) return f;
    }
    return std::nullopt;
}

}  // namespace

std::array<std::uint8_t, 3> hsv_pixel(std::uint8_t hb, std::uint8_t sb, std::uint8_t vb) noexcept {
    if (sb == 0) return {vb, vb, vb};
    const float v = vb;
    const float h = (static_cast<float>(hb) * 6.0f) / 255.0f;
    const float s = static_cast<float>(sb) / 255.0f;
    const float fl = std::floor(h);
    const float f = h - fl;
    auto to_byte = [](float x) { return numeric::clamp_byte(numeric::saturating_round<std::int32_t>(x)); };
    const std::uint8_t pp = to_byte((1.0f - s) * v);
    const std::uint8_t q = to_byte((1.0f - s * f) * v);
    const std::uint8_t t = to_byte((1.0f - s * (1.0f - f)) * v);
    switch (static_cast<int>(fl) % 6) {  // h = 6 (H = 255) counts as 0
        case 0: return {vb, t, pp};
        case 1: return {q, vb, pp};
        case 2: return {pp, vb, t};
        case 3: return {pp, q, vb};
        case 4: return {t, pp, vb};
        default: return {vb, pp, q};
    }
}

std::array<std::uint8_t, 3> ycbcr_pixel(std::uint8_t yb, std::uint8_t cb, std::uint8_t cr) noexcept {
    const YccTables& t = ycc_tables();
    const std::int32_t y = yb;
    return {numeric::clamp_byte(y + (t.r_cr[cr] >> 6)), numeric::clamp_byte(y + ((t.g_cb[cb] + t.g_cr[cr]) >> 6)),
            numeric::clamp_byte(y + (t.b_cb[cb] >> 6))};
}

const std::optional<std::array<HalfForms, 4>>& ycc_forms() {
    static constinit pictor::fork_safe::OnceValue<std::optional<std::array<HalfForms, 4>>> cell;
    return cell.get([]() -> std::optional<std::array<HalfForms, 4>> {
        const YccTables& t = ycc_tables();
        std::array<HalfForms, 4> f{};
        const std::int32_t(*tables[4])[256] = {&t.r_cr, &t.g_cb, &t.g_cr, &t.b_cb};
        for (std::size_t k = 0; k < 4; ++k) {
            const auto one = fit_table(*tables[k]);
            if (!one) return std::nullopt;
            f[k] = *one;
        }
        return f;
    });
}

const std::optional<std::array<HalfForms, 4>>& ycc_clamped_forms() {
    static constinit pictor::fork_safe::OnceValue<std::optional<std::array<HalfForms, 4>>> cell;
    return cell.get([]() -> std::optional<std::array<HalfForms, 4>> {
        const auto& halves = ycc_forms();
        if (!halves) return std::nullopt;
        const YccTables& t = ycc_tables();
        const std::int32_t(*tables[4])[256] = {&t.r_cr, &t.g_cb, &t.g_cr, &t.b_cb};
        std::array<HalfForms, 4> f{};
        for (std::size_t k = 0; k < 4; ++k) {
            const auto centred = recentre((*halves)[k]);
            if (!centred) return std::nullopt;
            const auto one = share_multiplier(*centred, YCC_SHRINKS[k], *tables[k]);
            if (!one) return std::nullopt;
            f[k] = *one;
        }
        return f;
    });
}

void hsv_to_rgb_rows(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) { hsv_rows(src, dst, n); }

const std::optional<std::array<NarrowHalves, 4>>& ycc_narrow_forms() {
    static constinit pictor::fork_safe::OnceValue<std::optional<std::array<NarrowHalves, 4>>> cell;
    return cell.get([]() -> std::optional<std::array<NarrowHalves, 4>> {
        const YccTables& t = ycc_tables();
        const std::int32_t(*tables[4])[256] = {&t.r_cr, &t.g_cb, &t.g_cr, &t.b_cb};
        std::array<NarrowHalves, 4> f{};
        for (std::size_t k = 0; k < 4; ++k) {
            const auto one = fit_narrow(*tables[k], YCC_SHRINKS[k]);
            if (!one) return std::nullopt;
            f[k] = *one;
        }
        // Every entry, and the green pair added before its shift, must stay within
        // 16 bits (y + (t >> 6) then does too).
        std::int32_t largest[4] = {};
        for (std::size_t k = 0; k < 4; ++k)
            for (const std::int32_t v : *tables[k]) largest[k] = std::max(largest[k], v < 0 ? -v : v);
        if (std::max({largest[0], largest[3], largest[1] + largest[2]}) > INT16_MAX) return std::nullopt;
        return f;
    });
}

void ycbcr_to_rgb_rows(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    const auto& narrow = ycc_narrow_forms();
    // The baseline x86-64 clone has no byte shuffle (SSSE3) to take the channels
    // apart, so its loop runs a pixel at a time, where the 32-bit forms take
    // fewer steps (the AArch64 build vectorises the 16-bit kernel).
    const bool per_pixel = PICTOR_HAS_CLONES && !pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3);
    if (narrow && !per_pixel) {
        ycbcr_narrow_rows(src, dst, n, narrow->data());
        return;
    }
    ycbcr_to_rgb_rows_clamped(src, dst, n);
}

void ycbcr_to_rgb_rows_clamped(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    if (const auto& clamped = ycc_clamped_forms()) {
        ycbcr_clamped_rows(src, dst, n, clamped->data());
        return;
    }
    ycbcr_to_rgb_rows_by_halves(src, dst, n);
}

void ycbcr_to_rgb_rows_by_halves(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    const auto& forms = ycc_forms();
    if (forms) {
        ycbcr_rows(src, dst, n, forms->data());
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto px = ycbcr_pixel(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
        std::copy(px.begin(), px.end(), dst + 3 * i);
    }
}

}  // namespace vellum::color::inverse_rows
