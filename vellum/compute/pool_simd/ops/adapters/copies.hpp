// Plain copies for the vector backend: a byte slice copied in 16-byte blocks, a
// whole 8-bit storage copied into a new one (with its telemetry), and the test
// for an image whose every pixel equals the first (the shortcut of several
// filters: a uniform image comes out unchanged), and the test for an all-zero
// image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

struct CopyCounts {
    std::uint64_t blocks = 0;      // 16-byte blocks, a final partial one included
    std::uint64_t tail_bytes = 0;  // length mod 16
    bool operator==(const CopyCounts&) const = default;
};

// Copies `source` into `destination`; none (nothing written) when their lengths
// differ.
std::optional<CopyCounts> copy_native_bytes(std::span<const std::uint8_t> source,
                                            std::span<std::uint8_t> destination);

// A new storage holding the image's bytes, for the layouts the copy classifier
// takes (1 to 4 bytes per pixel, as the 8-bit variant of that many channels);
// none for another layout or a buffer that is not width x height x channels
// bytes. Records the path "native-copy" with the block and tail counts. An empty
// image of a copied layout is the wrapping's error (callers handle empty images
// first).
VlmResult<std::optional<DynamicImage>> native_copy_image_bytes(const DynamicImage& image, const ModeText& mode);

// True when the image has 1 to `pixel_limit` pixels, its buffer is a whole
// number (at least one) of `bytes_per_pixel` groups, and every group equals the
// first. bytes_per_pixel must not be 0.
bool native_uniform_byte_image_up_to(const DynamicImage& image, std::size_t bytes_per_pixel,
                                     std::uint64_t pixel_limit);

// Up to this many pixels an all-zero 8-bit image is recognised by the filters
// and reductions that give zeros back for it (a scan for a nonzero byte is
// cheaper than their passes).
constexpr std::uint64_t ZERO_IMAGE_PIXELS = 65536;

// True when the image has 1 to ZERO_IMAGE_PIXELS pixels, its buffer is width x
// height x `channels` bytes and every byte is 0.
bool native_zero_byte_image(const DynamicImage& image, std::size_t channels);

}  // namespace vellum::compute::pool_simd::ops::adapters
