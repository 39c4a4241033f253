// BMP decoding: uncompressed 1, 4, 8, 16, 24 and 32-bit pixel arrays, RLE8, RLE4 and bit
// fields, behind the 12-byte core header or any info header of 40 bytes or more.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::bmp::decode {

using pictor::codecs::error::CodecError;

// Sequential little-endian reads over the whole file. A read that succeeds advances the
// position by the field's width; one that fails moves it to the end of the input and returns
// a located NeedMore naming the field width, with minimum = field end, identity "bmp_field".
struct Cursor {
    std::span<const std::uint8_t> data;
    std::uint64_t position = 0;

    std::expected<std::uint16_t, CodecError> read_u16_le();
    std::expected<std::uint32_t, CodecError> read_u32_le();
    std::expected<std::int32_t, CodecError> read_i32_le();
};

// Decodes a whole BMP file. Reports no consumed length: bytes after the pixels are ignored.
std::expected<pictor::types::DecodedImage, CodecError> decode(std::span<const std::uint8_t> bytes,
                                                              const pictor::WorkBudgetToken* token);

// Strict colour-table read at the cursor: "truncated BMP palette" at the first missing entry.
std::expected<std::vector<std::uint32_t>, CodecError> read_palette(Cursor& cursor, std::uint32_t count,
                                                                    std::uint32_t entry_size);

// Runs an RLE8 or RLE4 stream (data = the bytes from the pixel data offset, which is
// `stream_offset` in the file) into width * height index bytes, in file row order.
// Errors are unlocated; the caller places them at "bmp_rle".
std::expected<types::PixelBytes, CodecError> decode_rle(std::span<const std::uint8_t> data, std::uint32_t width,
                                                       std::uint32_t height, bool rle4, std::uint64_t stream_offset,
                                                       const pictor::WorkBudgetToken* token);

// Reverses the row order of a one-byte-per-pixel buffer unless `top_down` is set.
void orient_index_rows(types::PixelBytes& buffer, std::uint32_t width, bool top_down);

// Exactly `count` bytes from the cursor position, viewed in the input ("truncated BMP
// pixel data" when the input is shorter). With a token, one work unit per 1,024 bytes.
std::expected<std::span<const std::uint8_t>, CodecError> read_raw_pixels(Cursor& cursor, std::uint64_t count,
                                                                         const pictor::WorkBudgetToken* token);

// One 8-bit channel from a pixel value and a nonzero channel mask, scaled to 0..255.
std::uint8_t extract_channel(std::uint32_t value, std::uint32_t mask) noexcept;

// extract_channel for one mask, with the mask's position and width worked out once for
// every pixel of an image.
struct ChannelReader {
    explicit ChannelReader(std::uint32_t mask) noexcept;
    std::uint8_t operator()(std::uint32_t value) const noexcept;

    std::uint32_t mask;
    int shift;
    int bits;
};

}  // namespace pictor::codecs::bmp::decode
