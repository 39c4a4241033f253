// The encoder's CMYK stage: interleaved C, M, Y, K bytes to four rows of inverted samples
// (255 - v), the form in which JPEG files with an Adobe marker store CMYK.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictor::codecs::jpeg::kernels {

// n pixels of 4 bytes to n samples in each of c, m, y and k.
void split_inverted_cmyk_row(const std::uint8_t* pixels, std::size_t n, std::uint8_t* c, std::uint8_t* m,
                             std::uint8_t* y, std::uint8_t* k) noexcept;

}  // namespace pictor::codecs::jpeg::kernels
