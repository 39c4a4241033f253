// Stamping an ink through a coverage mask into an image's own storage, for
// the modes whose pixels the eager drawing calls (bitmap, text) neither
// convert nor have a rule of their own for: "PA", "RGBX", "RGBa", "HSV",
// "YCbCr" and the "I;16" family. Writing into the layout the image already
// has keeps its mode, so a drawing never turns such an image into another
// one.
//
// Every channel present is mixed with the ink byte a filled shape writes
// into it (grey and the first band: b0; the second band of a two-band
// pixel: b3; RGB: b0..b2; four bytes: b0..b3) as
// floor(((255 - m) d + m s + 127) / 255) for coverage m (m = 255 stores s);
// a 16-bit sample is one number, mixed the same way with the ink's value
// b0 + 256 b1 (what a filled shape stores).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/draw/canvas.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::draw {

// Whether `tag` is a layout stamp_own_layout writes into (8-bit grey, grey +
// alpha, RGB and RGBA, 16-bit grey). Other layouts are converted to 8-bit
// RGBA first by the callers.
constexpr bool stamps_own_layout(raster::dynamic::DynamicTag tag) {
    using raster::dynamic::DynamicTag;
    return tag == DynamicTag::ImageLuma8 || tag == DynamicTag::ImageLumaA8 || tag == DynamicTag::ImageRgb8 ||
           tag == DynamicTag::ImageRgba8 || tag == DynamicTag::ImageLuma16;
}

// Mixes `ink` into `pixels` (a layout stamps_own_layout accepts) where
// `walk(width, height, write)` calls write(pixel index, m) for each covered
// pixel with coverage m in 1..255.
template <class Walk>
void stamp_own_layout(raster::dynamic::DynamicImage& pixels, Ink ink, Walk&& walk) {
    using raster::dynamic::DynamicTag;
    const std::uint32_t W = pixels.width(), H = pixels.height();
    if (auto* words = pixels.get_if<raster::dynamic::ImageLuma16>()) {
        std::uint16_t* q = words->inner_pixels_mut().data();
        const std::uint32_t v = ink & 0xFFFFu;
        walk(W, H, [&](std::size_t p, std::uint32_t m) {
            q[p] = m == 255 ? static_cast<std::uint16_t>(v)
                            : static_cast<std::uint16_t>(((255u - m) * q[p] + m * v + 127u) / 255u);
        });
        return;
    }
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(ink), static_cast<std::uint8_t>(ink >> 8),
                               static_cast<std::uint8_t>(ink >> 16), static_cast<std::uint8_t>(ink >> 24)};
    std::uint8_t channel_ink[4] = {b[0], b[1], b[2], b[3]};
    std::size_t n = 0;
    switch (pixels.tag()) {
        case DynamicTag::ImageLuma8: n = 1; break;
        case DynamicTag::ImageLumaA8:
            n = 2;
            channel_ink[1] = b[3];  // the alpha (or second band) takes the ink's last byte, as shapes write it
            break;
        case DynamicTag::ImageRgb8: n = 3; break;
        case DynamicTag::ImageRgba8: n = 4; break;
        default: return;  // not a layout of this stamp (see stamps_own_layout)
    }
    std::uint8_t* q = pixels.as_bytes_mut()->data();
    walk(W, H, [&](std::size_t p, std::uint32_t m) {
        std::uint8_t* px = q + n * p;
        for (std::size_t k = 0; k < n; ++k) px[k] = m == 255 ? channel_ink[k] : mix_byte(px[k], channel_ink[k], m);
    });
}

}  // namespace vellum::draw
