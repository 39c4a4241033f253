#include "pictor/codecs/jpeg/kernels/rgb_to_ycbcr.hpp"

#include <algorithm>
#include <cassert>

#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::jpeg::kernels {

namespace {

// Converts `count` pixels; kept a plain loop over independent pixels so it vectorises.
[[gnu::always_inline]] inline void convert_pixels(const std::uint8_t* __restrict rgb, std::size_t count,
                                                  std::uint8_t* __restrict y, std::uint8_t* __restrict cb,
                                                  std::uint8_t* __restrict cr) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        const YCbCr p = rgb_to_ycbcr_pixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        y[i] = p.y;
        cb[i] = p.cb;
        cr[i] = p.cr;
    }
}

PICTOR_CLONED(void, convert_run,
              (const std::uint8_t* __restrict rgb, std::size_t count, std::uint8_t* __restrict y,
               std::uint8_t* __restrict cb, std::uint8_t* __restrict cr),
              (rgb, count, y, cb, cr), noexcept) {
    convert_pixels(rgb, count, y, cb, cr);
}

// 2x2 means of `count` output samples from two full-resolution rows, the bias alternating
// 1, 2 from an even output column.
[[gnu::always_inline]] inline void average_pairs(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                                                 std::size_t count, std::uint8_t* __restrict out) noexcept {
    for (std::size_t j = 0; j < count; ++j) {
        const unsigned sum = a[2 * j] + a[2 * j + 1] + b[2 * j] + b[2 * j + 1];
        out[j] = static_cast<std::uint8_t>((sum + 1 + (j & 1)) >> 2);
    }
}

}  // namespace

YCbCrPlanes rgb_to_ycbcr_batch(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height) {
    const std::size_t n = width * height;
    YCbCrPlanes planes{std::vector<std::uint8_t>(n), std::vector<std::uint8_t>(n), std::vector<std::uint8_t>(n)};
    convert_run(rgb.data(), std::min(rgb.size() / 3, n), planes.y.data(), planes.cb.data(), planes.cr.data());
    return planes;
}

YCbCrPlanes rgb_to_ycbcr_420_batch(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height) {
    const std::size_t cw = chroma_420_width(width), ch = chroma_420_height(height);
    YCbCrPlanes planes{std::vector<std::uint8_t>(width * height), std::vector<std::uint8_t>(cw * ch),
                       std::vector<std::uint8_t>(cw * ch)};
    if (width == 0 || height == 0) return planes;
    assert(rgb.size() / 3 >= width * height);
    // Full-resolution chroma of one pair of rows: the upper row in the first half.
    std::vector<std::uint8_t> cb_rows(2 * width), cr_rows(2 * width);
    for (std::size_t row = 0; row < height; row += 2) {
        const std::size_t rows = std::min<std::size_t>(2, height - row);
        for (std::size_t k = 0; k < rows; ++k) {
            convert_run(rgb.data() + 3 * (row + k) * width, width, planes.y.data() + (row + k) * width,
                        cb_rows.data() + k * width, cr_rows.data() + k * width);
        }
        // An odd last row is averaged with itself.
        const std::size_t lower = rows == 2 ? width : 0;
        const std::span<const std::uint8_t> cb_all(cb_rows), cr_all(cr_rows);
        downsample_420_rows(cb_all.subspan(0, width), cb_all.subspan(lower, width), cw, planes.cb, (row / 2) * cw);
        downsample_420_rows(cr_all.subspan(0, width), cr_all.subspan(lower, width), cw, planes.cr, (row / 2) * cw);
    }
    return planes;
}

void rgb_to_ycbcr_420_packet(std::span<std::uint8_t, 48> out, std::span<const std::uint8_t, 48> row_a,
                             std::span<const std::uint8_t, 48> row_b) noexcept {
    std::uint8_t cb[32], cr[32];
    convert_run(row_a.data(), 16, out.data(), cb, cr);
    convert_run(row_b.data(), 16, out.data() + 16, cb + 16, cr + 16);
    for (std::size_t j = 0; j < 8; ++j) {
        const unsigned bias = 1 + (j & 1);
        out[32 + j] = static_cast<std::uint8_t>((cb[2 * j] + cb[2 * j + 1] + cb[16 + 2 * j] + cb[16 + 2 * j + 1] + bias) >> 2);
        out[40 + j] = static_cast<std::uint8_t>((cr[2 * j] + cr[2 * j + 1] + cr[16 + 2 * j] + cr[16 + 2 * j + 1] + bias) >> 2);
    }
}

void rgb_to_ycbcr_row(const std::uint8_t* rgb, std::size_t n, std::uint8_t* y, std::uint8_t* cb,
                      std::uint8_t* cr) noexcept {
    convert_run(rgb, n, y, cb, cr);
}

// The columns whose pairs lie inside the row in a plain loop that vectorises, the rest with
// the edge clamp.
PICTOR_CLONED(void, downsample_row_2x,
              (const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::size_t width,
               std::uint8_t* __restrict dst, std::size_t out_width),
              (a, b, width, dst, out_width), noexcept) {
    const std::size_t inside = std::min(out_width, width / 2);
    if (b != nullptr) {
        for (std::size_t x = 0; x < inside; ++x) {
            dst[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 1 + (x & 1)) >> 2);
        }
    } else {
        for (std::size_t x = 0; x < inside; ++x) {
            dst[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + (x & 1)) >> 1);
        }
    }
    for (std::size_t x = inside; x < out_width; ++x) {
        const std::size_t c0 = std::min(2 * x, width - 1), c1 = std::min(2 * x + 1, width - 1);
        dst[x] = static_cast<std::uint8_t>(b != nullptr ? (a[c0] + a[c1] + b[c0] + b[c1] + 1 + (x & 1)) >> 2
                                                        : (a[c0] + a[c1] + (x & 1)) >> 1);
    }
}

PICTOR_CLONED(void, rgb_to_ycbcr_420_rows,
              (const std::uint8_t* row_a, const std::uint8_t* row_b, std::size_t n, std::uint8_t* y_a,
               std::uint8_t* y_b, std::uint8_t* cb, std::uint8_t* cr),
              (row_a, row_b, n, y_a, y_b, cb, cr), noexcept) {
    // In chunks of 64 pixels (an even number of outputs, so the bias keeps its phase).
    constexpr std::size_t kChunk = 64;
    std::uint8_t cb_a[kChunk], cr_a[kChunk], cb_b[kChunk], cr_b[kChunk];
    for (std::size_t i = 0; i < n; i += kChunk) {
        const std::size_t count = std::min(kChunk, n - i);
        convert_pixels(row_a + 3 * i, count, y_a + i, cb_a, cr_a);
        convert_pixels(row_b + 3 * i, count, y_b + i, cb_b, cr_b);
        average_pairs(cb_a, cb_b, count / 2, cb + i / 2);
        average_pairs(cr_a, cr_b, count / 2, cr + i / 2);
    }
}

void downsample_420_rows(std::span<const std::uint8_t> row_a, std::span<const std::uint8_t> row_b,
                         std::size_t out_width, std::span<std::uint8_t> out, std::size_t out_offset) noexcept {
    const std::size_t len = row_a.size();
    const std::size_t count = (out_width + 7) / 8 * 8;
    assert(len > 0 && row_b.size() == len && out_offset + count <= out.size());
    std::uint8_t* dst = out.data() + out_offset;
    // Outputs whose two columns lie inside the row take the plain loop; the rest clamp.
    const std::size_t inside = std::min(count, len / 2);
    for (std::size_t j = 0; j < inside; ++j) {
        const unsigned sum = row_a[2 * j] + row_a[2 * j + 1] + row_b[2 * j] + row_b[2 * j + 1];
        dst[j] = static_cast<std::uint8_t>((sum + 1 + (j & 1)) >> 2);
    }
    for (std::size_t j = inside; j < count; ++j) {
        const std::size_t x0 = std::min(2 * j, len - 1), x1 = std::min(2 * j + 1, len - 1);
        const unsigned sum = row_a[x0] + row_a[x1] + row_b[x0] + row_b[x1];
        dst[j] = static_cast<std::uint8_t>((sum + 1 + (j & 1)) >> 2);
    }
}

}  // namespace pictor::codecs::jpeg::kernels
