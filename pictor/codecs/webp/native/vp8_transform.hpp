// The two inverse transforms of the lossy decoder: the Walsh-Hadamard transform of the Y2
// block (its outputs are the DC values of the 16 luma blocks) and the 4x4 inverse DCT, both
// in place on 16 values in raster order.
#pragma once

#include <cstdint>

namespace pictor::codecs::webp::native::vp8_transform {

void iwht4x4(std::int32_t* x) noexcept;
void idct4x4(std::int32_t* x) noexcept;

}  // namespace pictor::codecs::webp::native::vp8_transform
