// The sample rules every layout conversion is built from (vellum::raster::color::
// from_color), and FromColor::copy_from_color for 8-bit RGBA from
// float RGBA. Every rule is fixed to the bit; a faster backend reproduces them.
//
//   widen           8-bit -> 16-bit   s * 257
//   narrow          16-bit -> 8-bit   (s + 128) / 257, integer division
//   clip            16-bit -> 8-bit   min(s, 255)  (ImageLuma16 sources only)
//   float-to-8-bit  255 when v is not below 1.0 or is NaN, else
//                   round_half_away(max(v, 0) * 255) in single precision
//   float-to-16-bit the same with 65535
//
// Luma (grey from r, g, b) in single precision with the weights 19595/65536,
// 38470/65536, 7471/65536, in the order ((r*wR + g*wG) + b*wB), no fused
// multiply-add (the build uses -ffp-contract=off); integer sources add 0.5 and
// truncate.
#pragma once

#include <cmath>
#include <cstdint>

#include "vellum/numeric.hpp"
#include "vellum/raster/color/types.hpp"
#include "vellum/raster/traits/primitive.hpp"

namespace vellum::raster::color::from_color {

inline constexpr float LUMA_R = 19595.0f / 65536.0f;
inline constexpr float LUMA_G = 38470.0f / 65536.0f;
inline constexpr float LUMA_B = 7471.0f / 65536.0f;

constexpr std::uint16_t widen(std::uint8_t s) noexcept { return static_cast<std::uint16_t>(s * 257u); }

constexpr std::uint8_t narrow(std::uint16_t s) noexcept {
    return static_cast<std::uint8_t>((std::uint32_t{s} + 128u) / 257u);
}

constexpr std::uint8_t clip(std::uint16_t s) noexcept { return numeric::clamp_byte(s); }

namespace detail {
// max(v, 0) * max, rounded half away from zero; v is below 1.0 and not NaN, so
// the product lies in [0, max) before rounding and the rounded value fits.
// Rounding: t + 0.5 is exact in double (t has 24 significant bits and is below
// 2^16), so truncating it rounds half away from zero exactly as std::round(t)
// does for t >= 0, without a libm call.
template <typename To>
inline To scale_unit_float(float v, float max) noexcept {
    const float t = (v > 0.0f ? v : 0.0f) * max;
    return static_cast<To>(static_cast<std::uint32_t>(static_cast<double>(t) + 0.5));
}
}  // namespace detail

inline std::uint8_t float_to_u8(float v) noexcept {
    if (!(v < 1.0f)) return 255;  // v >= 1.0, +inf and NaN
    return detail::scale_unit_float<std::uint8_t>(v, 255.0f);
}

inline std::uint16_t float_to_u16(float v) noexcept {
    if (!(v < 1.0f)) return 65535;
    return detail::scale_unit_float<std::uint16_t>(v, 65535.0f);
}

// Y8: grey of 8-bit samples. Every single-precision step is exact for 8-bit
// inputs, so the integer form is the same value.
constexpr std::uint8_t luma8(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    return static_cast<std::uint8_t>((19595u * r + 38470u * g + 7471u * b + 32768u) >> 16);
}

// Y16: grey of 16-bit samples, in the single-precision order (not always equal
// to the integer form).
inline std::uint16_t luma16(std::uint16_t r, std::uint16_t g, std::uint16_t b) noexcept {
    float t = static_cast<float>(r) * LUMA_R;
    t = t + static_cast<float>(g) * LUMA_G;
    t = t + static_cast<float>(b) * LUMA_B;
    t = t + 0.5f;
    // t is in [0.5, 65535.5]: truncate and limit to 65535.
    const auto i = static_cast<std::uint32_t>(t);
    return static_cast<std::uint16_t>(i > 65535u ? 65535u : i);
}

// Yf before narrowing: steps 1 to 3, then widened to double, limited to
// +-FLT_MAX and narrowed back with f64_to_f32 (infinities become the largest
// finite value of their sign; NaN stays NaN).
float luma_f32(float r, float g, float b) noexcept;

inline std::uint8_t luma_f32_to_u8(float r, float g, float b) noexcept { return float_to_u8(luma_f32(r, g, b)); }
inline std::uint16_t luma_f32_to_u16(float r, float g, float b) noexcept { return float_to_u16(luma_f32(r, g, b)); }

// FromColor: set one pixel from another of a different sample type, channel by
// channel. The only instance in use is 8-bit Rgba from float Rgba with
// float-to-8-bit.
struct FromColor {
    static void copy_from_color(types::Rgba<std::uint8_t>& dst, const types::Rgba<float>& src) noexcept {
        for (int c = 0; c < 4; ++c) dst.data[c] = float_to_u8(src.data[c]);
    }
};

}  // namespace vellum::raster::color::from_color
