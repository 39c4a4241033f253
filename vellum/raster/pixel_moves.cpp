#include "vellum/raster/pixel_moves.hpp"

#include <algorithm>
#include <cstring>

namespace vellum::raster::pixel_moves {
namespace {

// The pixel sizes of the raster layouts; each gets a copy loop with a constant size,
// which the compiler turns into plain moves instead of a call per pixel.
template <typename F>
void with_pixel_size(std::size_t pixel, F&& f) {
    switch (pixel) {
        case 1: f.template operator()<1>(); break;
        case 2: f.template operator()<2>(); break;
        case 3: f.template operator()<3>(); break;
        case 4: f.template operator()<4>(); break;
        case 6: f.template operator()<6>(); break;
        case 8: f.template operator()<8>(); break;
        case 12: f.template operator()<12>(); break;
        case 16: f.template operator()<16>(); break;
        default: f.template operator()<0>(); break;  // any other size: a sized copy
    }
}

template <std::size_t P>
inline void copy_pixel(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, std::size_t pixel) {
    if constexpr (P == 0)
        std::memcpy(d, s, pixel);
    else
        std::memcpy(d, s, P);
}

}  // namespace

void flip_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, std::size_t pixel,
               bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1) {
    const std::size_t row = std::size_t{w} * pixel;
    if (row == 0) return;  // an empty image has no buffer to copy from or to
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* s = src + std::size_t{flip_y ? h - 1 - y : y} * row;
        std::uint8_t* d = dst + std::size_t{y} * row;
        if (!flip_x) {
            std::memcpy(d, s, row);
            continue;
        }
        with_pixel_size(pixel, [&]<std::size_t P>() {
            const std::size_t step = P == 0 ? pixel : P;
            const std::uint8_t* sp = s + row;
            for (std::uint32_t x = 0; x < w; ++x) {
                sp -= step;
                copy_pixel<P>(d + std::size_t{x} * step, sp, pixel);
            }
        });
    }
}

void swap_axes_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h,
                    std::size_t pixel, bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1) {
    // Square tiles of the result: a tile's reads come from TILE source rows, each a
    // run of TILE neighbouring pixels, so the source stays in cache while it is read.
    constexpr std::uint32_t TILE = 32;
    const std::uint32_t ow = h;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(std::size_t{w} * pixel);
    const std::ptrdiff_t step = flip_y ? -row : row;  // one result column = one source row
    with_pixel_size(pixel, [&]<std::size_t P>() {
        const std::size_t px = P == 0 ? pixel : P;
        for (std::uint32_t ty = y0; ty < y1; ty += TILE) {
            const std::uint32_t ty1 = std::min(y1, ty + TILE);
            for (std::uint32_t tx = 0; tx < ow; tx += TILE) {
                const std::uint32_t tx1 = std::min(ow, tx + TILE);
                const std::uint32_t first_row = flip_y ? h - 1 - tx : tx;
                for (std::uint32_t y = ty; y < ty1; ++y) {
                    const std::uint32_t sx = flip_x ? w - 1 - y : y;
                    const std::uint8_t* sp = src + static_cast<std::ptrdiff_t>(std::size_t{first_row} * w + sx) *
                                                       static_cast<std::ptrdiff_t>(px);
                    std::uint8_t* dp = dst + (std::size_t{y} * ow + tx) * px;
                    for (std::uint32_t x = tx; x < tx1; ++x, dp += px, sp += step) copy_pixel<P>(dp, sp, pixel);
                }
            }
        }
    });
}

void crop_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::size_t pixel, std::uint32_t x0,
               std::uint32_t oy, std::uint32_t cw, std::uint32_t y0, std::uint32_t y1) {
    const std::size_t out_row = std::size_t{cw} * pixel, in_row = std::size_t{w} * pixel;
    if (out_row == 0) return;
    for (std::uint32_t y = y0; y < y1; ++y)
        std::memcpy(dst + std::size_t{y} * out_row, src + (std::size_t{oy} + y) * in_row + std::size_t{x0} * pixel,
                    out_row);
}

}  // namespace vellum::raster::pixel_moves
