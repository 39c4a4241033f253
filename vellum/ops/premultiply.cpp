#include "vellum/ops/premultiply.hpp"

#include <cstddef>

#include "pictor/cpu_clones.hpp"

namespace vellum::ops::premultiply {

namespace {

// Applies f(colour, alpha) to every colour byte of an 8-bit alpha layout.
template <typename F>
DynamicImage map_colour_bytes(const DynamicImage& image, F&& f) {
    DynamicImage out = image.clone();
    const std::size_t ch = out.channel_count();
    const bool alpha_layout = out.tag() == raster::dynamic::DynamicTag::ImageLumaA8 ||
                              out.tag() == raster::dynamic::DynamicTag::ImageRgba8;
    if (!alpha_layout) return out;
    auto bytes = out.as_bytes_mut();
    if (!bytes) return out;
    const std::size_t n = std::size_t{out.width()} * out.height();
    std::uint8_t* p = bytes->data();
    for (std::size_t i = 0; i < n; ++i, p += ch) {
        const std::uint8_t a = p[ch - 1];
        for (std::size_t c = 0; c + 1 < ch; ++c) p[c] = f(p[c], a);
    }
    return out;
}

}  // namespace

DynamicImage premultiply_alpha(const DynamicImage& image) {
    return map_colour_bytes(image, [](std::uint8_t c, std::uint8_t a) {
        const double v = (static_cast<double>(a) / 255.0) * static_cast<double>(c) + 0.5;
        return v >= 255.0 ? std::uint8_t{255} : static_cast<std::uint8_t>(v);
    });
}

DynamicImage unpremultiply_alpha(const DynamicImage& image) {
    return map_colour_bytes(image, [](std::uint8_t c, std::uint8_t a) { return unpremultiply_byte(c, a); });
}

namespace {
// (x + 1 + (x >> 8)) >> 8 equals x / 255 for every x up to 255 * 255 + 127, so the
// exact premultiplication needs no division and the loop vectorises.
// Compiled per processor (integer arithmetic: every clone gives the same bytes).
PICTOR_CLONED_TEMPLATE((template <std::size_t CH>), (CH), void, premultiply_fixed,
                       (std::uint8_t* data, std::size_t pixel_count),
                       (data, pixel_count), noexcept) {
    for (std::size_t i = 0; i < pixel_count; ++i) {
        std::uint8_t* p = data + i * CH;
        const std::uint32_t a = p[CH - 1];
        for (std::size_t c = 0; c + 1 < CH; ++c) {
            const std::uint32_t x = std::uint32_t{p[c]} * a + 127u;
            p[c] = static_cast<std::uint8_t>((x + 1u + (x >> 8)) >> 8);
        }
    }
}
}  // namespace

void premultiply_pixels_exact(std::uint8_t* data, std::size_t pixel_count, std::size_t channels) noexcept {
    if (channels == 4) return premultiply_fixed<4>(data, pixel_count);
    if (channels == 2) return premultiply_fixed<2>(data, pixel_count);
    if (channels < 2) return;
    for (std::size_t i = 0; i < pixel_count; ++i, data += channels) {
        const std::uint8_t a = data[channels - 1];
        for (std::size_t c = 0; c + 1 < channels; ++c) data[c] = premultiply_byte(data[c], a);
    }
}

}  // namespace vellum::ops::premultiply
