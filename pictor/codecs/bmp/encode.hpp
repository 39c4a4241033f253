// The BMP writer: L1, P8, L8 and Rgb8 images as uncompressed bitmaps with the 40-byte
// info header, Rgba8 as 32-bit bit fields with an alpha mask in the 108-byte header;
// rows bottom-up.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "pictor/byte_sink.hpp"
#include "pictor/codecs/error.hpp"
#include "pictor/codecs/png/encode.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::bmp::encode {

using pictor::codecs::error::CodecError;
using pictor::codecs::png::encode::OutputLimit;

std::expected<std::vector<std::uint8_t>, CodecError> encode(const pictor::types::DecodedImage& image);
std::expected<std::vector<std::uint8_t>, CodecError> encode_with_token(const pictor::types::DecodedImage& image,
                                                                       const pictor::WorkBudgetToken* token);

// Appends the file to `out`; returns the number of bytes written.
std::expected<std::uint64_t, CodecError> write_encoded(const pictor::types::DecodedImage& image,
                                                       const pictor::WorkBudgetToken* token,
                                                       std::optional<OutputLimit> limit,
                                                       std::vector<std::uint8_t>& out);

// The length of the file write_encoded would write, after all of its checks (their errors).
std::expected<std::uint64_t, CodecError> encoded_length(const pictor::types::DecodedImage& image);

// The same file fed to `sink` row by row (begin first, with the length): every check comes
// before the first byte, so once bytes flow only the sink can stop the encode.
std::expected<void, CodecError> write_streamed(const pictor::types::DecodedImage& image, pictor::ByteSink& sink);

// How an image is laid out in the file.
struct BmpLayout {
    std::uint16_t bit_count = 0;
    std::uint32_t colours_used = 0;
    std::uint64_t stride = 0;          // bytes per stored row, a multiple of 4
    std::uint64_t image_size = 0;      // stride * height
    std::uint64_t bytes_per_pixel = 0; // 0 for L1

    // Unsupported "BMP cannot encode mode {}" for other modes; Dimensions "BMP pixel length
    // overflows" when stride * height does not fit in 64 bits.
    static std::expected<BmpLayout, CodecError> for_image(const pictor::types::DecodedImage& image);
};

}  // namespace pictor::codecs::bmp::encode
