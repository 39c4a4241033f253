// Separable line work on gathered blocks: see line_blocks.hpp.
#include "vellum/ops/line_blocks.hpp"

#include <algorithm>
#include <cstring>

#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::line_blocks {

namespace {

// Copies n pixels of ch bytes from src (pixel stride ss) to dst (stride ds); the
// pixel size is a constant in each branch so the copies inline.
template <std::size_t C>
void copy_pixels_n(const std::uint8_t* src, std::size_t ss, std::uint8_t* dst, std::size_t ds, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) std::memcpy(dst + i * ds, src + i * ss, C);
}
void copy_pixels(const std::uint8_t* src, std::size_t ss, std::uint8_t* dst, std::size_t ds, std::size_t n,
                 std::size_t ch) {
    switch (ch) {
        case 1: copy_pixels_n<1>(src, ss, dst, ds, n); break;
        case 2: copy_pixels_n<2>(src, ss, dst, ds, n); break;
        case 3: copy_pixels_n<3>(src, ss, dst, ds, n); break;
        default: copy_pixels_n<4>(src, ss, dst, ds, n); break;
    }
}

// Three-byte pixels moved as four-byte words (one load and one store each instead
// of a two-byte and a one-byte move), the last pixel as three bytes. Valid only
// when, for every pixel but the last, the byte after the source pixel may be read
// (it is the next pixel, or the next lane of the same block) and the byte after the
// destination pixel is written again later by the caller's copies in order (the
// next pixel of the same row, or the next row's lane of the same block pixel).
void copy_pixels_wide3(const std::uint8_t* src, std::size_t ss, std::uint8_t* dst, std::size_t ds, std::size_t n) {
    if (n == 0) return;
    for (std::size_t i = 0; i + 1 < n; ++i) std::memcpy(dst + i * ds, src + i * ss, 4);
    std::memcpy(dst + (n - 1) * ds, src + (n - 1) * ss, 3);
}

}  // namespace

void along_rows(std::span<std::uint8_t> img, std::uint32_t w, std::uint32_t h, std::size_t ch, bool parallel,
                const BlockFn& fn) {
    along_rows_from(img.data(), img, w, h, ch, parallel, fn);
}

void along_rows_from(const std::uint8_t* src, std::span<std::uint8_t> img, std::uint32_t w, std::uint32_t h,
                     std::size_t ch, bool parallel, const BlockFn& fn) {
    const std::size_t row_bytes = std::size_t{w} * ch;
    if (row_bytes == 0 || h == 0) return;
    const std::size_t blocks = (h + ROW_BLOCK - 1) / ROW_BLOCK;
    kernel_frame::for_each_range(blocks, parallel, [&](std::size_t b0, std::size_t b1) {
        // Scratch never exceeds the image itself (a short image has fewer rows).
        const std::size_t tile = row_bytes * std::min<std::size_t>(ROW_BLOCK, h);
        std::vector<std::uint8_t> t1(tile), t2(tile);
        for (std::size_t blk = b0; blk < b1; ++blk) {
            const std::size_t y0 = blk * ROW_BLOCK;
            const std::size_t rows = std::min<std::size_t>(ROW_BLOCK, h - y0);
            const std::size_t lanes = rows * ch;
            // Gathered in row order: with three-byte pixels every row but the block's
            // last may spill one byte into the next row's lane, which that row's copy
            // then overwrites.
            for (std::size_t r = 0; r < rows; ++r) {
                if (ch == 3 && r + 1 < rows)
                    copy_pixels_wide3(src + (y0 + r) * row_bytes, ch, t1.data() + r * ch, lanes, w);
                else
                    copy_pixels(src + (y0 + r) * row_bytes, ch, t1.data() + r * ch, lanes, w, ch);
            }
            const std::uint8_t* res = fn(t1.data(), t2.data(), w, lanes);
            // Scattered pixel by pixel along each row: a spilled byte lands on the next
            // pixel of the same row, written next (never past the row's end).
            for (std::size_t r = 0; r < rows; ++r) {
                if (ch == 3)
                    copy_pixels_wide3(res + r * ch, lanes, img.data() + (y0 + r) * row_bytes, ch, w);
                else
                    copy_pixels(res + r * ch, lanes, img.data() + (y0 + r) * row_bytes, ch, w, ch);
            }
        }
    });
}

void along_columns(std::span<std::uint8_t> img, std::uint32_t w, std::uint32_t h, std::size_t ch, bool parallel,
                   const BlockFn& fn) {
    const std::size_t row_bytes = std::size_t{w} * ch;
    if (row_bytes == 0 || h == 0) return;
    const std::size_t strips = (row_bytes + STRIP_BYTES - 1) / STRIP_BYTES;
    kernel_frame::for_each_range(strips, parallel, [&](std::size_t s0, std::size_t s1) {
        const std::size_t tile = std::min(STRIP_BYTES, row_bytes) * h;
        std::vector<std::uint8_t> t1(tile), t2(tile);
        for (std::size_t s = s0; s < s1; ++s) {
            const std::size_t x0 = s * STRIP_BYTES;
            const std::size_t lanes = std::min(STRIP_BYTES, row_bytes - x0);
            for (std::size_t y = 0; y < h; ++y)
                std::memcpy(t1.data() + y * lanes, img.data() + y * row_bytes + x0, lanes);
            const std::uint8_t* res = fn(t1.data(), t2.data(), h, lanes);
            for (std::size_t y = 0; y < h; ++y)
                std::memcpy(img.data() + y * row_bytes + x0, res + y * lanes, lanes);
        }
    });
}

}  // namespace vellum::ops::line_blocks
