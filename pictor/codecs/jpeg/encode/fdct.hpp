// The accurate integer forward DCT (13-bit constants, two passes). Its output is 8 times the
// orthonormal 2-D DCT-II of the block, in natural order; the DC value is exactly the sum of
// the 64 level-shifted samples.
#pragma once

#include <cstdint>
#include <span>

namespace pictor::codecs::jpeg::encode::fdct {

// One block in place: 64 level-shifted samples (-128..127) in natural order.
void fdct_islow(std::span<std::int32_t, 64> block) noexcept;

// Four blocks in place, coefficient-major: element 4 * k + b is natural position k of block b.
// Gives each block exactly what fdct_islow gives it.
void fdct_islow_four_coefficient_major_packed(std::span<std::int32_t, 256> packed) noexcept;

// Eight blocks in place, element 8 * k + b: the streaming encoders' packets, which fill
// wider vectors. Gives each block exactly what fdct_islow gives it.
void fdct_islow_eight_coefficient_major_packed(std::span<std::int32_t, 512> packed) noexcept;

}  // namespace pictor::codecs::jpeg::encode::fdct
