// The integer inverse DCT (13-bit constants, two extra bits between the passes), with
// saturating additions and a final clamp to 0..255. Three entry points share one
// arithmetic and give the same samples for the same dequantised coefficients.
#pragma once

#include <cstdint>
#include <span>

namespace pictor::codecs::jpeg::decode::idct {

using Block = std::span<std::int32_t, 64>;
using ConstBlock = std::span<const std::int32_t, 64>;

// Dequantised coefficients (natural order) in; the 64 samples (0..255) out in the same array.
void jpeg_idct_islow(Block coefficients, Block workspace) noexcept;

// Quantised coefficients and their table in; 8 rows of 8 bytes written at (x, y) of a plane
// with the given stride (the caller guarantees the rows lie inside it). `right_columns` is
// false only when every coefficient of columns 4..7 is zero, which lets the second pass skip
// those columns; true is always allowed (the transform finds out itself where that pays).
// Precondition: coefficient 0 times table entry 0 fits in 32 bits.
void jpeg_idct_islow_dequantized_to_u8_safe(ConstBlock coefficients, ConstBlock table, Block workspace,
                                            std::span<std::uint8_t> plane, std::size_t stride, std::size_t x,
                                            std::size_t y, bool right_columns) noexcept;

// Dequantised coefficients in; 8 rows of 8 bytes written at (x, y) of the plane.
void jpeg_idct_islow_to_u8_safe(ConstBlock coefficients, Block workspace, std::span<std::uint8_t> plane,
                                std::size_t stride, std::size_t x, std::size_t y) noexcept;

// The one sample of a block whose only non-zero coefficient is the DC term, from the
// dequantised DC value computed with saturation.
std::uint8_t dc_only_sample(std::int32_t dequantised_dc) noexcept;

}  // namespace pictor::codecs::jpeg::decode::idct
