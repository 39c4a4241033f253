// The SIMD backend's linear gradient generator: the fixed 256 x 256 vertical
// gradient (row y holds y in every pixel) that the host's image_linear_gradient
// returns while the SIMD backend is active.
//
// Rows are filled one 16-byte block at a time: 16 pixels of one byte or 4 pixels
// of four bytes. A row is 256 or 1,024 bytes, so every row is a whole number of
// blocks and there is never a scalar tail: 4,096 blocks for the one-byte layouts,
// 16,384 for the four-byte ones. The block fill has an SSE2 twin (x86-64, where
// SSE2 is always present) and a plain C++ twin used everywhere else; both are
// callable here so the tests can hold one against the other.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vellum/error.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

inline constexpr std::uint32_t GRADIENT_SIDE = 256;
inline constexpr std::size_t GRADIENT_BLOCK_BYTES = 16;

// How a mode stores the row value y.
enum class GradientLayout : std::uint8_t {
    Bilevel,  // "1": one byte a pixel, 0 on row 0 and 255 on every other row
    Byte,     // "L", "P": the byte y
    Int32,    // "I": the little-endian 32-bit integer y
    Float32,  // "F": the little-endian single-precision bit pattern of y
};

// The layout of a mode the generator supports, or none.
std::optional<GradientLayout> gradient_layout(std::string_view mode) noexcept;
// 1 or 4.
std::size_t gradient_bytes_per_pixel(GradientLayout layout) noexcept;

// Fill all 256 rows of `out` (256 x 256 x bytes-per-pixel bytes; asserted) and
// return the number of 16-byte blocks written. The two twins write the same bytes.
std::uint64_t fill_linear_gradient_portable(GradientLayout layout, std::span<std::uint8_t> out) noexcept;
#if defined(__SSE2__)
std::uint64_t fill_linear_gradient_sse2(GradientLayout layout, std::span<std::uint8_t> out) noexcept;
#endif
// The twin this build uses.
std::uint64_t fill_linear_gradient(GradientLayout layout, std::span<std::uint8_t> out) noexcept;

// The gradient in `mode` ("1", "L", "P": one channel; "I", "F": four channels
// holding the 4-byte samples); NotImplementedError "SIMD LinearGradient is
// unsupported for the validated image layout/parameters" for any other mode. The
// logical mode is the caller's to attach. With telemetry on, the open operation
// record gets the path "vector" and the block count.
error::VlmResult<raster::dynamic::DynamicImage> simd_linear_gradient_generate(std::string_view mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
