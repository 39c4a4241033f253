// Sample types of the raster layer and the double-to-single narrowing the layout
// conversions rely on (vellum::raster::traits::primitive).
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace vellum::raster::traits::primitive {

// The three sample types pixel buffers hold: unsigned 8-bit, unsigned 16-bit,
// 32-bit IEEE float.
template <typename T>
concept Primitive = std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> || std::same_as<T, float>;

// The largest value of a sample type as the conversions use it: 255, 65535, 1.0.
template <Primitive T>
inline constexpr T DEFAULT_MAX_VALUE = std::is_floating_point_v<T> ? T(1) : T(~T(0));

// Double to single precision: round to nearest, ties to even, sign kept.
// Magnitudes that reach 2^128 after rounding give a signed infinity, an infinity
// stays one, NaN gives a quiet NaN of the same sign. Defined for every input
// (a plain cast of an out-of-range double is undefined in C++).
float f64_to_f32(double v) noexcept;

}  // namespace vellum::raster::traits::primitive
