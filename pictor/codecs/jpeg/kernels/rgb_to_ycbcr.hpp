// The encoder's colour stage: interleaved 8-bit RGB to Y, Cb and Cr planes (full resolution
// or with 2x2-averaged chroma), and the 4:2:0 averaging of two chroma rows. Every encoding
// path converts through these formulas, so all of them give the same samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pictor::codecs::jpeg::kernels {

// Three component planes, each row-major with stride equal to its width.
struct YCbCrPlanes {
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;
};

// One pixel in 16.16 fixed point. The chroma rounding term is one less than a half, so the
// largest chroma value is 255 and no clamp is needed; every result lies in 0..255.
struct YCbCr {
    std::uint8_t y, cb, cr;
};
constexpr YCbCr rgb_to_ycbcr_pixel(std::uint32_t r, std::uint32_t g, std::uint32_t b) noexcept {
    const std::int32_t ri = static_cast<std::int32_t>(r), gi = static_cast<std::int32_t>(g),
                       bi = static_cast<std::int32_t>(b);
    return {static_cast<std::uint8_t>((19595 * ri + 38470 * gi + 7471 * bi + 32768) >> 16),
            static_cast<std::uint8_t>((-11059 * ri - 21709 * gi + 32768 * bi + 8421375) >> 16),
            static_cast<std::uint8_t>((32768 * ri - 27439 * gi - 5329 * bi + 8421375) >> 16)};
}

// The 4:2:0 chroma plane size for an image: width 8 * ceil(width / 16), height ceil(height / 2).
constexpr std::size_t chroma_420_width(std::size_t width) noexcept { return ((width + 15) >> 1) & ~std::size_t{7}; }
constexpr std::size_t chroma_420_height(std::size_t height) noexcept { return (height + 1) / 2; }

// Full-resolution planes of width x height. Converts min(rgb.size() / 3, width * height)
// pixels; plane entries past them stay 0.
YCbCrPlanes rgb_to_ycbcr_batch(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height);

// Y at full resolution, Cb and Cr 2x2-averaged to chroma_420_width x chroma_420_height (equal to
// the full-resolution conversion followed by the 2x2 downsampler). The input must hold
// width * height pixels.
YCbCrPlanes rgb_to_ycbcr_420_batch(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height);

// Two vertically adjacent runs of 16 RGB pixels to a 48-byte packet: the 16 Y of the upper
// row, the 16 Y of the lower row, 8 averaged Cb, 8 averaged Cr.
void rgb_to_ycbcr_420_packet(std::span<std::uint8_t, 48> out, std::span<const std::uint8_t, 48> row_a,
                             std::span<const std::uint8_t, 48> row_b) noexcept;

// n RGB pixels to n Y, Cb and Cr samples (the formulas above; no allocation).
void rgb_to_ycbcr_row(const std::uint8_t* rgb, std::size_t n, std::uint8_t* y, std::uint8_t* cb,
                      std::uint8_t* cr) noexcept;

// One row of chroma means with luma factor 2: out_width samples from a row of `width`
// (columns past its end repeat the last). With b null, sample x = (a[2x] + a[2x + 1] + x % 2) >> 1
// (2x1); else (a[2x] + a[2x + 1] + b[2x] + b[2x + 1] + 1 + x % 2) >> 2 (2x2).
void downsample_row_2x(const std::uint8_t* a, const std::uint8_t* b, std::size_t width, std::uint8_t* dst,
                       std::size_t out_width) noexcept;

// One row of `width` RGB pixels to `width` Y samples and chroma_width Cb and Cr samples
// averaged in horizontal pairs (4:2:2): the same samples as rgb_to_ycbcr_row followed by
// downsample_row_2x(chroma, nullptr, width, out, chroma_width) for each chroma component.
// Needs width > 0 and chroma_width >= width / 2.
void rgb_to_ycbcr_422_row(const std::uint8_t* rgb, std::size_t width, std::uint8_t* y, std::uint8_t* cb,
                          std::uint8_t* cr, std::size_t chroma_width) noexcept;

// Two vertically adjacent rows of n RGB pixels (n a multiple of 16) to n Y samples of each
// row and n / 2 averaged Cb and Cr samples: the packet kernel above over n / 16 packets.
void rgb_to_ycbcr_420_rows(const std::uint8_t* row_a, const std::uint8_t* row_b, std::size_t n, std::uint8_t* y_a,
                           std::uint8_t* y_b, std::uint8_t* cb, std::uint8_t* cr) noexcept;

// Averages two full-resolution chroma rows of equal, non-zero length into
// ceil(out_width / 8) * 8 samples written at out[out_offset...]: sample j is the rounded mean
// of columns 2j and 2j + 1 of both rows (columns past the end repeat the last), with the bias
// alternating 1, 2 from the first output so that rounding does not drift one way.
void downsample_420_rows(std::span<const std::uint8_t> row_a, std::span<const std::uint8_t> row_b,
                         std::size_t out_width, std::span<std::uint8_t> out, std::size_t out_offset) noexcept;

}  // namespace pictor::codecs::jpeg::kernels
