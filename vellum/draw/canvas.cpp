// The drawing canvas: see canvas.hpp.
#include "vellum/draw/canvas.hpp"

#include <algorithm>
#include <cstring>

namespace vellum::draw {

using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma16;

// The constructor caches width and height and one raw pointer into the pixels' storage. width_ and
// height_ are read from pixels_ after the image has moved in, which works because pixels_ is
// declared first and so is initialised first.
NativeDrawCanvas::NativeDrawCanvas(DynamicImage pixels, CanvasKind kind, bool flag)
    : pixels_(std::move(pixels)), kind_(kind), flag_(flag), width_(pixels_.width()), height_(pixels_.height()) {
    // L16 is chosen only for an ImageLuma16 tag, so get_if finds that type here; every other kind
    // writes through bytes_.
    if (kind_ == CanvasKind::L16) words_ = pixels_.get_if<ImageLuma16>()->inner_pixels_mut().data();
    else bytes_ = pixels_.as_bytes_mut()->data();
}

NativeDrawCanvas NativeDrawCanvas::from_image(const DynamicImage& image, bool blend,
                                              const std::optional<std::string>& mode) {
    // The five directly supported tags are cloned as they are, and any other tag becomes a fresh
    // RGBA8 copy. blend reaches only RGB8. For L16 the flag means byte-swapped stores, so a mode
    // of "I;16" gives false and "I;16B" gives true.
    switch (image.tag()) {
        case DynamicTag::ImageLuma8: return NativeDrawCanvas(image.clone(), CanvasKind::L8, false);
        case DynamicTag::ImageLumaA8: return NativeDrawCanvas(image.clone(), CanvasKind::LA8, false);
        case DynamicTag::ImageRgb8: return NativeDrawCanvas(image.clone(), CanvasKind::RGB8, blend);
        case DynamicTag::ImageRgba8: return NativeDrawCanvas(image.clone(), CanvasKind::RGBA8, false);
        case DynamicTag::ImageLuma16:
            return NativeDrawCanvas(image.clone(), CanvasKind::L16, mode.has_value() && *mode == "I;16B");
        default: return NativeDrawCanvas(DynamicImage(image.to_rgba8()), CanvasKind::RGBA8, false);
    }
}

NativeDrawCanvas NativeDrawCanvas::adopt(DynamicImage pixels, bool blend, const std::optional<std::string>& mode) {
    switch (pixels.tag()) {
        case DynamicTag::ImageLuma8: return NativeDrawCanvas(std::move(pixels), CanvasKind::L8, false);
        case DynamicTag::ImageLumaA8: return NativeDrawCanvas(std::move(pixels), CanvasKind::LA8, false);
        case DynamicTag::ImageRgb8: return NativeDrawCanvas(std::move(pixels), CanvasKind::RGB8, blend);
        case DynamicTag::ImageRgba8: return NativeDrawCanvas(std::move(pixels), CanvasKind::RGBA8, false);
        case DynamicTag::ImageLuma16:
            return NativeDrawCanvas(std::move(pixels), CanvasKind::L16, mode.has_value() && *mode == "I;16B");
        // Here from_image converts the pixels into a new RGBA8 buffer, so in this case `pixels`
        // itself is not adopted.
        default: return from_image(pixels, blend, mode);
    }
}

void NativeDrawCanvas::store_span(std::uint32_t y, std::uint32_t x0, std::uint32_t x1, Ink ink) {
    const std::size_t row = std::size_t{y} * width_;
    // n is inclusive, so x0 = 2 and x1 = 5 give four pixels.
    const std::size_t n = std::size_t{x1} - x0 + 1;
    // Plain stores are the same bytes as put_rgba pixel by pixel, written
    // without the per-pixel dispatch.
    switch (kind_) {
        case CanvasKind::L8: std::fill_n(bytes_ + row + x0, n, static_cast<std::uint8_t>(ink)); return;
        case CanvasKind::RGB8:
            // Blended RGB, and LA8, RGBA8 and L16 through the default case, leave the switch and
            // take the per-pixel loop below.
            if (!flag_) {
                std::uint8_t* p = bytes_ + 3 * (row + x0);
                const auto b0 = static_cast<std::uint8_t>(ink), b1 = static_cast<std::uint8_t>(ink >> 8),
                           b2 = static_cast<std::uint8_t>(ink >> 16);
                // Sixteen pixels (48 bytes) at a time from a repeated pattern,
                // then the rest one by one.
                std::uint8_t pattern[48];
                for (std::size_t k = 0; k < 48; k += 3) {
                    pattern[k] = b0;
                    pattern[k + 1] = b1;
                    pattern[k + 2] = b2;
                }
                std::size_t k = 0;
                // For example, n = 20 copies one 48-byte block for 16 pixels, then writes the
                // remaining 4 pixels one at a time.
                for (; k + 16 <= n; k += 16, p += 48) std::memcpy(p, pattern, 48);
                for (; k < n; ++k, p += 3) {
                    p[0] = b0;
                    p[1] = b1;
                    p[2] = b2;
                }
                return;
            }
            break;
        default: break;
    }
    // The test on x == x1 comes after the write, so the loop stops at x1 without ever forming x1 +
    // 1.
    for (std::uint32_t x = x0;; ++x) {
        put_rgba(x, y, ink);
        if (x == x1) break;
    }
}

DynamicImage NativeDrawCanvas::into_image() && {
    // Spans still pending reach the target before the storage is given away.
    if (target_.spans) flush_spans();
    // Both pointers pointed into the storage that is about to move out.
    bytes_ = nullptr;
    words_ = nullptr;
    return std::move(pixels_);
}

}  // namespace vellum::draw
