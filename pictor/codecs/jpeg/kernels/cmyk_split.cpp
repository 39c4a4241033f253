/*
 * Splits interleaved C, M, Y, K pixels into four separate rows of inverted samples (255 - v),
 * using one plain loop.
 */
#include "pictor/codecs/jpeg/kernels/cmyk_split.hpp"

#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::jpeg::kernels {

// The __restrict pointers promise no overlap between buffers, so the loop can vectorise. pixels
// must hold 4n bytes and each output row n.
PICTOR_CLONED(void, split_inverted_cmyk_row,
              (const std::uint8_t* __restrict pixels, std::size_t n, std::uint8_t* __restrict c,
               std::uint8_t* __restrict m, std::uint8_t* __restrict y, std::uint8_t* __restrict k),
              (pixels, n, c, m, y, k), noexcept) {
    for (std::size_t i = 0; i < n; ++i) {
        // Example: a stored value of 200 becomes 55.
        c[i] = static_cast<std::uint8_t>(255 - pixels[4 * i]);
        m[i] = static_cast<std::uint8_t>(255 - pixels[4 * i + 1]);
        y[i] = static_cast<std::uint8_t>(255 - pixels[4 * i + 2]);
        k[i] = static_cast<std::uint8_t>(255 - pixels[4 * i + 3]);
    }
}

}  // namespace pictor::codecs::jpeg::kernels
