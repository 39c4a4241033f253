// DynamicImage whole-image flips, rotations and crop. Each allocates its result
// once at the final size and fills it from one source pixel per result pixel;
// whole pixels move (bytes copied, so float NaN payloads survive).
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vellum/raster/dynamic.hpp"
#include "vellum/raster/pixel_moves.hpp"

namespace vellum::raster::dynamic {
namespace {

template <typename B>
const std::uint8_t* bytes_of(const B& b) {
    return reinterpret_cast<const std::uint8_t*>(b.as_raw().data());
}

template <typename B>
std::uint8_t* bytes_of_mut(B& b) {
    return reinterpret_cast<std::uint8_t*>(b.inner_pixels_mut().data());
}

template <typename B>
constexpr std::size_t pixel_bytes() {
    return B::CHANNEL_COUNT * sizeof(typename B::Subpixel);
}

DynamicImage flipped(const DynamicImage& img, bool flip_x, bool flip_y) {
    return img.visit([&](const auto& b) -> DynamicImage {
        using B = std::remove_cvref_t<decltype(b)>;
        const std::uint32_t w = b.width(), h = b.height();
        B out = B::for_overwrite(w, h);
        pixel_moves::flip_rows(bytes_of(b), bytes_of_mut(out), w, h, pixel_bytes<B>(), flip_x, flip_y, 0, h);
        return DynamicImage(std::move(out));
    });
}

DynamicImage swapped(const DynamicImage& img, bool flip_x, bool flip_y) {
    return img.visit([&](const auto& b) -> DynamicImage {
        using B = std::remove_cvref_t<decltype(b)>;
        const std::uint32_t w = b.width(), h = b.height();
        B out = B::for_overwrite(h, w);
        pixel_moves::swap_axes_rows(bytes_of(b), bytes_of_mut(out), w, h, pixel_bytes<B>(), flip_x, flip_y, 0, w);
        return DynamicImage(std::move(out));
    });
}

}  // namespace

DynamicImage DynamicImage::fliph() const { return flipped(*this, true, false); }

DynamicImage DynamicImage::flipv() const { return flipped(*this, false, true); }

DynamicImage DynamicImage::rotate180() const { return flipped(*this, true, true); }

DynamicImage DynamicImage::rotate90() const { return swapped(*this, false, true); }

DynamicImage DynamicImage::rotate270() const { return swapped(*this, true, false); }

DynamicImage DynamicImage::crop_imm(std::uint32_t x0, std::uint32_t y0, std::uint32_t width,
                                    std::uint32_t height) const {
    return visit([&](const auto& b) -> DynamicImage {
        using B = std::remove_cvref_t<decltype(b)>;
        B out = B::for_overwrite(width, height);
        // The rectangle is the caller's to keep inside the source; an empty one
        // reads nothing.
        if (width == 0 || height == 0) return DynamicImage(std::move(out));
        assert(std::uint64_t{x0} + width <= b.width() && std::uint64_t{y0} + height <= b.height());
        pixel_moves::crop_rows(bytes_of(b), bytes_of_mut(out), b.width(), pixel_bytes<B>(), x0, y0, width, 0, height);
        return DynamicImage(std::move(out));
    });
}

}  // namespace vellum::raster::dynamic
