// Separable line work on gathered blocks: see line_blocks.hpp.
#include "vellum/ops/line_blocks.hpp"

#include <algorithm>
#include <cstring>

#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::line_blocks {

void along_rows(std::vector<std::uint8_t>& img, std::uint32_t w, std::uint32_t h, std::size_t ch, bool parallel,
                const BlockFn& fn) {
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
            for (std::size_t r = 0; r < rows; ++r) {
                const std::uint8_t* src = img.data() + (y0 + r) * row_bytes;
                std::uint8_t* dst = t1.data() + r * ch;
                for (std::size_t x = 0; x < w; ++x) std::memcpy(dst + x * lanes, src + x * ch, ch);
            }
            const std::uint8_t* res = fn(t1.data(), t2.data(), w, lanes);
            for (std::size_t r = 0; r < rows; ++r) {
                std::uint8_t* dst = img.data() + (y0 + r) * row_bytes;
                const std::uint8_t* src = res + r * ch;
                for (std::size_t x = 0; x < w; ++x) std::memcpy(dst + x * ch, src + x * lanes, ch);
            }
        }
    });
}

void along_columns(std::vector<std::uint8_t>& img, std::uint32_t w, std::uint32_t h, std::size_t ch, bool parallel,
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
