#include "pictor/codecs/jpeg/kernels/ycc_to_rgb.hpp"

#include "pictor/cpu_clones.hpp"
#include "pictor/numeric.hpp"

#include <algorithm>

namespace pictor::codecs::jpeg::kernels {

namespace {

using numeric::clamp_byte;

}  // namespace

PICTOR_CLONED(void, ycc_to_rgb_batch,
              (std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb, std::span<const std::uint8_t> cr,
               std::span<std::uint8_t> rgb),
              (y, cb, cr, rgb), noexcept) {
    const std::size_t n = std::min({y.size(), cb.size(), cr.size(), rgb.size() / 3});
    // Every product stays within 32 bits (|116130 * 128| < 2^24), and >> of a negative
    // value is arithmetic. Chunks of planar results first (vectorised), then interleaved.
    constexpr std::size_t kChunk = 64;
    std::uint8_t r[kChunk], g[kChunk], b[kChunk];
    for (std::size_t start = 0; start < n; start += kChunk) {
        const std::size_t m = std::min(kChunk, n - start);
        const std::uint8_t* py = y.data() + start;
        const std::uint8_t* pb = cb.data() + start;
        const std::uint8_t* pr = cr.data() + start;
        for (std::size_t i = 0; i < m; ++i) {
            const std::int32_t l = py[i];
            const std::int32_t db = std::int32_t{pb[i]} - 128;
            const std::int32_t dr = std::int32_t{pr[i]} - 128;
            r[i] = clamp_byte(l + ((91881 * dr + 32768) >> 16));
            g[i] = clamp_byte(l + ((-22554 * db - 46802 * dr + 32768) >> 16));
            b[i] = clamp_byte(l + ((116130 * db + 32768) >> 16));
        }
        std::uint8_t* out = rgb.data() + 3 * start;
        for (std::size_t i = 0; i < m; ++i) {
            out[3 * i] = r[i];
            out[3 * i + 1] = g[i];
            out[3 * i + 2] = b[i];
        }
    }
}

}  // namespace pictor::codecs::jpeg::kernels
