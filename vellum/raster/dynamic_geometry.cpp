// DynamicImage whole-image flips, rotations and crop. Each allocates
// its result once at the final size and fills it in row-major order of the
// result, one source pixel per result pixel; whole pixels move (bytes copied, so
// float NaN payloads survive).
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vellum/raster/dynamic.hpp"

namespace vellum::raster::dynamic {
namespace {

// out(x, y) = src(map(x, y)) for an ow x oh result.
template <typename B, typename Map>
B remap(const B& src, std::uint32_t ow, std::uint32_t oh, Map map) {
    B out(ow, oh);
    constexpr std::size_t n = B::CHANNEL_COUNT;
    constexpr std::size_t px_bytes = n * sizeof(typename B::Subpixel);
    const auto* s = src.as_raw().data();
    auto* d = out.inner_pixels_mut().data();
    const std::size_t sw = src.width();
    for (std::uint32_t y = 0; y < oh; ++y) {
        for (std::uint32_t x = 0; x < ow; ++x) {
            const auto [sx, sy] = map(x, y);
            std::memcpy(d, s + (std::size_t{sy} * sw + sx) * n, px_bytes);
            d += n;
        }
    }
    return out;
}

// The same for the quarter turns, whose source walk crosses rows: the result is
// filled in square tiles so that the source rows a tile reads stay in cache.
// Every result pixel is still written once from one source pixel.
template <typename B, typename Map>
B remap_tiled(const B& src, std::uint32_t ow, std::uint32_t oh, Map map) {
    constexpr std::uint32_t TILE = 64;
    B out(ow, oh);
    constexpr std::size_t n = B::CHANNEL_COUNT;
    constexpr std::size_t px_bytes = n * sizeof(typename B::Subpixel);
    const auto* s = src.as_raw().data();
    auto* d = out.inner_pixels_mut().data();
    const std::size_t sw = src.width();
    for (std::uint32_t ty = 0; ty < oh; ty += TILE) {
        const std::uint32_t y_end = oh - ty < TILE ? oh : ty + TILE;
        for (std::uint32_t tx = 0; tx < ow; tx += TILE) {
            const std::uint32_t x_end = ow - tx < TILE ? ow : tx + TILE;
            for (std::uint32_t y = ty; y < y_end; ++y) {
                auto* row = d + (std::size_t{y} * ow + tx) * n;
                for (std::uint32_t x = tx; x < x_end; ++x) {
                    const auto [sx, sy] = map(x, y);
                    std::memcpy(row, s + (std::size_t{sy} * sw + sx) * n, px_bytes);
                    row += n;
                }
            }
        }
    }
    return out;
}

template <typename MapFactory>
DynamicImage remap_any(const DynamicImage& img, bool swap_dims, MapFactory factory) {
    return img.visit([&](const auto& b) -> DynamicImage {
        const std::uint32_t w = b.width(), h = b.height();
        const std::uint32_t ow = swap_dims ? h : w, oh = swap_dims ? w : h;
        if (swap_dims) return remap_tiled(b, ow, oh, factory(w, h));
        return remap(b, ow, oh, factory(w, h));
    });
}

struct Point {
    std::uint32_t x, y;
};

}  // namespace

DynamicImage DynamicImage::fliph() const {
    return remap_any(*this, false, [](std::uint32_t w, std::uint32_t) {
        return [w](std::uint32_t x, std::uint32_t y) { return Point{w - 1 - x, y}; };
    });
}

DynamicImage DynamicImage::flipv() const {
    return remap_any(*this, false, [](std::uint32_t, std::uint32_t h) {
        return [h](std::uint32_t x, std::uint32_t y) { return Point{x, h - 1 - y}; };
    });
}

DynamicImage DynamicImage::rotate180() const {
    return remap_any(*this, false, [](std::uint32_t w, std::uint32_t h) {
        return [w, h](std::uint32_t x, std::uint32_t y) { return Point{w - 1 - x, h - 1 - y}; };
    });
}

DynamicImage DynamicImage::rotate90() const {
    return remap_any(*this, true, [](std::uint32_t, std::uint32_t h) {
        return [h](std::uint32_t x, std::uint32_t y) { return Point{y, h - 1 - x}; };
    });
}

DynamicImage DynamicImage::rotate270() const {
    return remap_any(*this, true, [](std::uint32_t w, std::uint32_t) {
        return [w](std::uint32_t x, std::uint32_t y) { return Point{w - 1 - y, x}; };
    });
}

DynamicImage DynamicImage::crop_imm(std::uint32_t x0, std::uint32_t y0, std::uint32_t width,
                                    std::uint32_t height) const {
    return visit([&](const auto& b) -> DynamicImage {
        // The rectangle is the caller's to keep inside the source; an empty one
        // reads nothing.
        assert(width == 0 || height == 0 ||
               (std::uint64_t{x0} + width <= b.width() && std::uint64_t{y0} + height <= b.height()));
        // Origin sums saturate at the maximum instead of wrapping.
        const auto sat = [](std::uint32_t a, std::uint32_t c) {
            const std::uint64_t s = std::uint64_t{a} + c;
            return static_cast<std::uint32_t>(s > UINT32_MAX ? UINT32_MAX : s);
        };
        return remap(b, width, height,
                     [&](std::uint32_t x, std::uint32_t y) { return Point{sat(x0, x), sat(y0, y)}; });
    });
}

}  // namespace vellum::raster::dynamic
