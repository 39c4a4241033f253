// Row bodies of the vector colour conversions: `n` pixels of `source` interleaved
// bytes (1 to 4) become pixels of the plan's target layout. Sixteen pixels at a
// time are gathered into one block per source channel (the shuffle masks of
// point_rows.hpp), the target channels are computed lane-wise, and the blocks are
// scattered back into interleaved bytes. A row's last partial group is copied
// into a zeroed group first and only its valid bytes are copied out, so nothing
// past either buffer's end is read or written (3-byte rows included).
//
// Every target reproduces the CPU conversion's bytes: the rounded luma
// (19595 R + 38470 G + 7471 B + 32768) >> 16, grey sources spread to R = G = B,
// "RGBX" padding read as alpha 255, "CMYK" as complements (grey: K = 255 - L),
// "YCbCr" through the integer forms of the CPU's eight tables, "I" as the luma in
// four little-endian bytes, "F" as (299 R + 587 G + 114 B) / 1000 in single
// precision, its bits in four little-endian bytes.
//
// Compiled twice like the point rows (colour_rows_vector.cpp with the native half,
// colour_rows_scalar.cpp with the scalar half); `colour_rows()` picks the same set
// `point_rows()` does.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace vellum::compute::pool_simd::ops::kernels {

enum class ColourTarget : std::uint8_t { L, LA, RGB, RGBA, CMYK, YCbCr, I, F };

struct ColourPlan {
    ColourTarget target = ColourTarget::L;
    std::size_t source = 3;      // bytes per source pixel, 1 to 4
    bool padding_alpha = false;  // a 4-byte source whose fourth byte is padding ("RGBX")
    bool grey_as_rgb = false;    // "CMYK" of a grey source from its RGB form (16-bit grey sources)
    // YCbCr: entry v of table k is v == 0 ? 0 : (v * mul[k] + add[k]) >> 16.
    std::array<std::int32_t, 8> mul{};
    std::array<std::int32_t, 8> add{};
    // The same tables in 16-bit lanes, set by fit_ycbcr_narrow when every table
    // has such a form: entry v is v * whole[k] + (((v << 8) * frac[k] >> 16) + low[k]) >> 8
    // + min(v, bias[k]) (bias 0 or 1).
    bool narrow = false;
    std::array<std::int16_t, 8> whole{};
    std::array<std::uint16_t, 8> frac{};
    std::array<std::uint16_t, 8> low{};
    std::array<std::uint16_t, 8> bias{};
    // The same tables with one 16-bit product each, set by fit_ycbcr_offsets: entry
    // v is v * slope[k] + mul_hi(v + shift[k], scale[k]) - base[k] + min(v, ones[k]),
    // in 16-bit lanes (base and the product taken modulo 2^16).
    bool offsets = false;
    std::array<std::int16_t, 8> slope{};
    std::array<std::uint16_t, 8> shift{};
    std::array<std::uint16_t, 8> scale{};
    std::array<std::uint16_t, 8> base{};
    std::array<std::uint16_t, 8> ones{};
};

// Entry v of a YCbCr table of the conversion's form: floor((v mul + add) / 2^16),
// 0 for v = 0.
inline std::int64_t ycbcr_table_entry(std::int64_t mul, std::int64_t add, std::int64_t v) {
    return v == 0 ? 0 : (v * mul + add) >> 16;
}

// Whether each output's sum of three table entries (Y from tables 0-2, Cb from
// 3-5, Cr from 5-7), with `lift` added to the chroma sums, stays within 16
// signed bits for every byte.
inline bool ycbcr_sums_fit_16_bits(const ColourPlan& plan, std::int64_t lift) {
    constexpr std::size_t outputs[3][3] = {{0, 1, 2}, {3, 4, 5}, {5, 6, 7}};
    for (const auto& o : outputs) {
        std::int64_t most = 0, least = 0;
        for (const std::size_t k : o) {
            std::int64_t mx = 0, mn = 0;
            for (std::int64_t v = 0; v < 256; ++v) {
                mx = std::max(mx, ycbcr_table_entry(plan.mul[k], plan.add[k], v));
                mn = std::min(mn, ycbcr_table_entry(plan.mul[k], plan.add[k], v));
            }
            most += mx;
            least += mn;
        }
        const std::int64_t add = &o == &outputs[0] ? 0 : lift;
        if (most + add > 32767 || least + add < -32768) return false;
    }
    return true;
}

// The 16-bit form above equals (v * (65536 whole + frac) + 256 low + 65536 bias) >> 16
// for every v > 0: the inner shift drops only bits that the outer one drops as
// well. So with whole = mul >> 16 and frac = mul & 65535 a table has a 16-bit
// form when some multiple of 256 below 2^17 serves as its add for all 256
// entries (the negative tables round toward zero and need adds above 2^16); the
// multiplier is moved by up to `reach` when its own has none. Sets plan.narrow
// and the fields when all eight tables have one; each is checked on every entry.
inline bool fit_ycbcr_narrow(ColourPlan& plan, std::int32_t reach = 256) {
    constexpr auto entry = ycbcr_table_entry;
    std::array<std::int16_t, 8> whole{};
    std::array<std::uint16_t, 8> frac{}, low{}, bias{};
    for (std::size_t k = 0; k < 8; ++k) {
        bool found = false;
        for (std::int32_t step = 0; step <= 2 * reach && !found; ++step) {
            const std::int64_t mul = std::int64_t{plan.mul[k]} + (step % 2 ? (step + 1) / 2 : -(step / 2));
            const std::int64_t w = mul >> 16;
            if (w < -126 || w > 126) continue;  // v * whole and the entry stay in 16 bits
            // Adds keeping entry v of the form: [65536 t - v mul, 65536 (t + 1) - v mul).
            std::int64_t lo = 0, hi = 131071;
            for (std::int64_t v = 1; v < 256; ++v) {
                const std::int64_t t = entry(plan.mul[k], plan.add[k], v);
                lo = std::max(lo, 65536 * t - v * mul);
                hi = std::min(hi, 65536 * (t + 1) - v * mul - 1);
            }
            const std::int64_t a = (lo + 255) / 256 * 256;
            if (lo > hi || a > hi) continue;
            const auto f = static_cast<std::uint16_t>(mul & 65535);
            const auto l = static_cast<std::uint16_t>(a / 256 % 256);
            const auto b = static_cast<std::uint16_t>(a / 65536);
            bool all = true;  // the form itself, evaluated as the lanes do, on every entry
            for (std::int64_t v = 0; v < 256 && all; ++v) {
                const std::int64_t got = v * w + (((((v << 8) * f) >> 16) + l) >> 8) + std::min<std::int64_t>(v, b);
                all = got == entry(plan.mul[k], plan.add[k], v);
            }
            if (!all) continue;
            whole[k] = static_cast<std::int16_t>(w);
            frac[k] = f;
            low[k] = l;
            bias[k] = b;
            found = true;
        }
        if (!found) return plan.narrow = false;
    }
    // Each output's sum of three entries must stay within 16 signed bits too.
    if (!ycbcr_sums_fit_16_bits(plan, 0)) return plan.narrow = false;
    plan.whole = whole;
    plan.frac = frac;
    plan.low = low;
    plan.bias = bias;
    return plan.narrow = true;
}

// Whether the offset form of the plan (slope, shift, scale, base, ones) gives
// every entry of the eight tables, each output's sums of three entries (the
// chroma ones with 128 x 64 added) stay within 16 signed bits, and shift[k] + 255
// fits 16 bits. Evaluated in the
// lanes' own arithmetic.
inline bool ycbcr_offsets_hold(const ColourPlan& plan) {
    constexpr auto entry = ycbcr_table_entry;
    for (std::size_t k = 0; k < 8; ++k) {
        if (plan.shift[k] > 65535 - 255 || plan.ones[k] > 1 || plan.slope[k] < -126 || plan.slope[k] > 126)
            return false;
        for (std::int64_t v = 0; v < 256; ++v) {
            const std::int64_t product = ((v + plan.shift[k]) * std::int64_t{plan.scale[k]}) >> 16;
            const std::int64_t got =
                v * plan.slope[k] + product - plan.base[k] + std::min<std::int64_t>(v, plan.ones[k]);
            if (got != entry(plan.mul[k], plan.add[k], v)) return false;
        }
    }
    // The rows add 128 x 64 to the chroma sums before the shift.
    return ycbcr_sums_fit_16_bits(plan, 128 * 64);
}

// The offset form: one product per entry where the narrow form takes a product,
// a sum and a shift. With slope = mul >> 16, ones = add >> 16 (0 or 1) and
// f = mul & 65535, what is left of entry v > 0 is floor((v f + (add & 65535)) / 2^16);
// mul_hi(v + a, f) - mul_hi(a, f) is floor((v f + s) / 2^16) with s = a f mod 2^16,
// so any a whose s lies in the interval every entry allows serves (a table whose
// value at 0 must be 0 gets it: the difference is 0 there). Searches a for each
// table, then checks the whole form (ycbcr_offsets_hold); sets plan.offsets.
inline bool fit_ycbcr_offsets(ColourPlan& plan) {
    ColourPlan p = plan;
    for (std::size_t k = 0; k < 8; ++k) {
        const std::int64_t w = std::int64_t{plan.mul[k]} >> 16, b = std::int64_t{plan.add[k]} >> 16;
        if (w < -126 || w > 126 || b < 0 || b > 1) return plan.offsets = false;
        const std::int64_t f = std::int64_t{plan.mul[k]} & 65535;
        // s must satisfy floor((v f + s) / 2^16) == rest(v) for every v.
        std::int64_t lo = 0, hi = 65535;
        for (std::int64_t v = 1; v < 256; ++v) {
            const std::int64_t rest = ((v * plan.mul[k] + plan.add[k]) >> 16) - v * w - b;
            lo = std::max(lo, rest * 65536 - v * f);
            hi = std::min(hi, (rest + 1) * 65536 - 1 - v * f);
        }
        std::int64_t found = -1;
        for (std::int64_t a = 0; a <= 65535 - 255 && found < 0 && lo <= hi; ++a) {
            const std::int64_t s = (a * f) & 65535;
            if (s >= lo && s <= hi) found = a;
        }
        if (found < 0) return plan.offsets = false;
        p.slope[k] = static_cast<std::int16_t>(w);
        p.ones[k] = static_cast<std::uint16_t>(b);
        p.shift[k] = static_cast<std::uint16_t>(found);
        p.scale[k] = static_cast<std::uint16_t>(f);
        p.base[k] = static_cast<std::uint16_t>((found * f) >> 16);
    }
    if (!ycbcr_offsets_hold(p)) return plan.offsets = false;
    plan.slope = p.slope;
    plan.ones = p.ones;
    plan.shift = p.shift;
    plan.scale = p.scale;
    plan.base = p.base;
    return plan.offsets = true;
}

// Bytes per target pixel.
constexpr std::size_t colour_target_channels(ColourTarget t) noexcept {
    switch (t) {
        case ColourTarget::L: return 1;
        case ColourTarget::LA: return 2;
        case ColourTarget::RGB:
        case ColourTarget::YCbCr: return 3;
        default: return 4;
    }
}

// A 3D table prepared for the rows: entries widened to int32 (one spare entry
// after the last, so a four-lane load of a three-channel cell stays inside),
// 18-bit fixed-point axis scales, strides in entries.
struct Lut3dPlan {
    const std::int32_t* table = nullptr;
    std::uint32_t scale[3] = {};
    std::size_t step[3] = {};  // R, G, B strides
    std::size_t channels = 3;  // per table entry
    bool keep_alpha = false;   // a three-channel table copies the source's fourth byte
};

struct ColourRows {
    void (*convert)(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, const ColourPlan& plan);
    // Colour saturation of n pixels of `channels` bytes (1 to 4; the last of 2 and 4
    // is alpha, kept): T(g + (v - g) f) in double precision, g the pixel's rounded
    // luma (its grey byte for grey layouts), T clamping to 0..255 and truncating.
    // f must be finite.
    void (*saturate)(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::size_t channels, double f);
    // 3D table interpolation of n pixels of `in_channels` bytes (3 or 4; R, G, B
    // first) into `out_channels` bytes (3 or 4): the table's channels in the lanes
    // of one vector, seven 15-bit lerps (each kept to 16 bits, signed), then
    // (v + 8) >> 4 clamped to 0..255; a fourth output byte of a three-channel
    // table is the source's (keep_alpha) or 255.
    void (*lut3d)(const std::uint8_t* in, std::size_t in_channels, std::uint8_t* out, std::size_t out_channels,
                  std::size_t n, const Lut3dPlan& plan);
    // n 16-bit grey samples (native order) to bytes, each clipped to 255.
    void (*clip16)(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
    // One grey byte per pixel to three bytes through a 768-byte table (R, G, B bands).
    void (*expand3)(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, const std::uint8_t* tables);
};

const ColourRows& scalar_colour_rows() noexcept;
#if defined(__x86_64__) || defined(__aarch64__)
const ColourRows& vector_colour_rows() noexcept;
#endif

// The vector set where the point rows run vectors (also forced scalar with them).
const ColourRows& colour_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
