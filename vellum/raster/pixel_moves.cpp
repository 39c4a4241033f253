#include "vellum/raster/pixel_moves.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vellum/raster/swap_tiles.hpp"

namespace vellum::raster::pixel_moves {
namespace {

// Copies of one pixel. P is a pixel size of the raster layouts (1, 2, 3, 4, 6, 8,
// 12 or 16 bytes), so each copy is a fixed-size move the compiler turns into one or
// two plain loads and stores; 0 stands for any other size, given at run time.
//
// The odd sizes (3, 6, 12) also have a wide copy of the next power of two (4, 8,
// 16 bytes): one load and one store per pixel instead of two or three. It writes
// the first bytes of the next pixel of the same output run as well, so a run is
// written in increasing address order and its last pixel is copied exactly; and it
// reads the first bytes of the next source pixel, so a source pixel whose
// successor lies outside the source (the very last pixel) is copied exactly too.
template <std::size_t P>
struct Px {
    static constexpr std::size_t WIDE = P == 0 ? 0 : std::bit_ceil(P);
    static constexpr bool HAS_WIDE = WIDE != P;

    std::size_t size;  // P, or the run-time size when P is 0

    void exact(std::uint8_t* __restrict d, const std::uint8_t* __restrict s) const {
        if constexpr (P == 0)
            std::memcpy(d, s, size);
        else
            std::memcpy(d, s, P);
    }
    void wide(std::uint8_t* __restrict d, const std::uint8_t* __restrict s) const {
        if constexpr (HAS_WIDE)
            std::memcpy(d, s, WIDE);
        else
            exact(d, s);
    }
};

template <typename F>
void with_pixel_size(std::size_t pixel, F&& f) {
    switch (pixel) {
        case 1: f(Px<1>{1}); break;
        case 2: f(Px<2>{2}); break;
        case 3: f(Px<3>{3}); break;
        case 4: f(Px<4>{4}); break;
        case 6: f(Px<6>{6}); break;
        case 8: f(Px<8>{8}); break;
        case 12: f(Px<12>{12}); break;
        case 16: f(Px<16>{16}); break;
        default: f(Px<0>{pixel}); break;
    }
}

// d[x] = s[w - 1 - x] for the w pixels of one row.
template <std::size_t P>
void reverse_row(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::uint32_t w, Px<P> px) {
    const std::size_t step = px.size;
    if constexpr (Px<P>::HAS_WIDE) {
        if (w < 2) {
            if (w == 1) px.exact(d, s);
            return;
        }
        // x = 0 reads the row's last pixel (a wide read would leave the row) and
        // x = w - 1 ends the run: both exact; the rest wide, in increasing x.
        px.exact(d, s + std::size_t{w - 1} * step);
        const std::uint8_t* sp = s + std::size_t{w - 1} * step;
        std::uint8_t* dp = d + step;
        std::uint32_t x = 1;
        // Four pixels a step: the loads are independent of the stores, so four
        // in flight keep the store ports busy (a third faster than one a step).
        for (; x + 4 < w; x += 4, dp += 4 * step, sp -= 4 * step) {
            px.wide(dp, sp - step);
            px.wide(dp + step, sp - 2 * step);
            px.wide(dp + 2 * step, sp - 3 * step);
            px.wide(dp + 3 * step, sp - 4 * step);
        }
        for (; x + 1 < w; ++x, dp += step) {
            sp -= step;
            px.wide(dp, sp);
        }
        px.exact(dp, s);
    } else {
        const std::uint8_t* sp = s + std::size_t{w} * step;
        for (std::uint32_t x = 0; x < w; ++x) {
            sp -= step;
            px.exact(d + std::size_t{x} * step, sp);
        }
    }
}

}  // namespace

void flip_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, std::size_t pixel,
               bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1) {
    const std::size_t row = std::size_t{w} * pixel;
    if (row == 0) return;  // an empty image has no buffer to copy from or to
    // Result rows from the last to the first. A fresh result's memory is first
    // touched here, and the system clears each huge page so that the part around
    // the faulting address is cleared last: walking down keeps the writes on the
    // freshly cleared (cached) part of the page. (A flip then also reads its
    // source upward, in address order.) Measured: a 48 MB flip takes two thirds
    // of the time it takes walking up.
    with_pixel_size(pixel, [&](auto px) {
        for (std::uint32_t y = y1; y-- > y0;) {
            const std::uint8_t* s = src + std::size_t{flip_y ? h - 1 - y : y} * row;
            std::uint8_t* d = dst + std::size_t{y} * row;
            if (flip_x)
                reverse_row(s, d, w, px);
            else
                std::memcpy(d, s, row);
        }
    });
}

void swap_axes_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h,
                    std::size_t pixel, bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1) {
    if (w == 0 || h == 0) return;
    if (swap_tiles::available(pixel)) return swap_tiles::swap_rows(src, dst, w, h, pixel, flip_x, flip_y, y0, y1);
    // Square tiles of the result: a tile's reads come from TILE source rows, each a
    // run of TILE neighbouring pixels, so the source stays in cache while it is read.
    constexpr std::uint32_t TILE = 32;
    const std::uint32_t ow = h;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(std::size_t{w} * pixel);
    const std::ptrdiff_t step = flip_y ? -row : row;  // one result column = one source row
    // The result row that reads source column w - 1, which holds the source's last
    // pixel: copied exactly (see Px).
    const std::uint32_t last_column_row = flip_x ? 0 : w - 1;
    with_pixel_size(pixel, [&](auto px) {
        const std::size_t size = px.size;
        for (std::uint32_t ty = y0; ty < y1; ty += TILE) {
            const std::uint32_t ty1 = std::min(y1, ty + TILE);
            for (std::uint32_t tx = 0; tx < ow; tx += TILE) {
                const std::uint32_t tx1 = std::min(ow, tx + TILE);
                const std::uint32_t first_row = flip_y ? h - 1 - tx : tx;
                // A run that ends its result row copies its last pixel exactly.
                const std::uint32_t wide_end = tx1 == ow ? tx1 - 1 : tx1;
                for (std::uint32_t y = ty; y < ty1; ++y) {
                    const std::uint32_t sx = flip_x ? w - 1 - y : y;
                    const std::uint8_t* sp = src + (std::size_t{first_row} * w + sx) * size;
                    std::uint8_t* dp = dst + (std::size_t{y} * ow + tx) * size;
                    std::uint32_t x = tx;
                    if (y != last_column_row)
                        for (; x < wide_end; ++x, dp += size, sp += step) px.wide(dp, sp);
                    for (; x < tx1; ++x, dp += size, sp += step) px.exact(dp, sp);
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
