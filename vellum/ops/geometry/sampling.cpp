// Fill pixels of the geometry kernels: see sampling.hpp.
#include "vellum/ops/geometry/sampling.hpp"

#include <cstring>

namespace vellum::ops::geometry::sampling {

std::vector<std::uint8_t> fill_pixel(const DynamicImage& image, const FillBytes& fill, bool la_from_c1) {
    const std::size_t n = image.channel_count();
    const std::size_t bps = image.bytes_per_sample();
    std::vector<std::uint8_t> out(n * bps, 0);
    // An absent fill gives n * bps zero bytes.
    if (!fill.present) return out;
    const std::uint8_t* c = fill.c;
    // The colour byte of each channel.
    std::uint8_t ch[4] = {c[0], c[1], c[2], c[3]};
    // The grey+alpha second channel comes from c1 or c3, depending on la_from_c1.
    if (n == 2) ch[1] = la_from_c1 ? c[1] : c[3];
    // The 16-bit grey layout takes c0 and c1 as its two bytes unscaled, ignoring the per-channel
    // rule below.
    if (image.tag() == DynamicTag::ImageLuma16) {
        out[0] = c[0];
        out[1] = c[1];
        return out;
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (bps == 1) {
            out[k] = ch[k];
        } else if (bps == 2) {
            // Scaling by 257 maps 255 to 65535 and 128 to 32896.
            const auto v = static_cast<std::uint16_t>(ch[k] * 257u);
            std::memcpy(&out[k * 2], &v, 2);
        } else {
            // Float channels map 255 to 1.0.
            const float v = static_cast<float>(ch[k]) / 255.0f;
            std::memcpy(&out[k * 4], &v, 4);
        }
    }
    return out;
}

}  // namespace vellum::ops::geometry::sampling
