// PNG decoding: the chunk iterator, the reconstruction of the image data (inflate,
// unfilter, Adam7, sample conversion to the codec layouts) and the lenient decoder with
// its diagnostics and retained chunks. For an APNG file the default image (the IDAT
// chunks) is decoded; animation frames are not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::png::decode {

using pictor::codecs::error::CodecError;
using pictor::codecs::error::DecodeDiagnostic;

inline constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Images of more pixels are refused before anything is allocated for them.
inline constexpr std::uint64_t kMaxPixels = 178'956'970;

// ---------------------------------------------------------------------------------------
// Chunk stream

// One chunk: length, type, payload, CRC-32 (of type and payload, big-endian).
struct PngChunk {
    std::span<const std::uint8_t> payload;  // borrowed from the file
    std::uint32_t length = 0;
    std::uint64_t offset = 0;  // offset of the chunk's length field
    std::array<std::uint8_t, 4> chunk_type{};
    bool crc_matches = false;

    bool is(const char (&type)[5]) const noexcept {
        return chunk_type[0] == std::uint8_t(type[0]) && chunk_type[1] == std::uint8_t(type[1]) &&
               chunk_type[2] == std::uint8_t(type[2]) && chunk_type[3] == std::uint8_t(type[3]);
    }
};

// Walks the chunks of a file from a start offset. With `strict_crc` every checksum
// mismatch is an error; without it a mismatch is tolerated on every IDAT chunk and on
// every chunk after the first IDAT (and refused on the chunks before). Errors are `At`
// (chunk offset, "png_chunk"); after an error the iterator yields nothing more.
class Chunks {
public:
    Chunks(std::span<const std::uint8_t> data, std::uint64_t start, bool strict_crc) noexcept
        : data_(data), position_(start), strict_crc_(strict_crc) {}

    // Nothing at the end of the chunk sequence, else the next chunk or an error.
    std::optional<std::expected<PngChunk, CodecError>> next();

    std::uint64_t position() const noexcept { return position_; }

private:
    std::span<const std::uint8_t> data_;
    std::uint64_t position_;
    bool finished_ = false;
    bool strict_crc_;
    bool seen_image_data_ = false;
};

// ---------------------------------------------------------------------------------------
// Image-data reconstruction

struct ImageHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t color_type = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t interlace_method = 0;  // 0 none, 1 Adam7
    std::uint8_t channels = 1;          // 1 grey or palette, 2 grey+alpha, 3 RGB, 4 RGBA
    pictor::types::ColorType output_color_type = pictor::types::ColorType::L8;
};

// Channel count of a PNG colour type (0 for an unknown type).
std::uint8_t channel_count(std::uint8_t color_type) noexcept;

// Number of bytes of the filtered image data (filter bytes included), or nullopt when it
// does not fit in 64 bits.
std::optional<std::uint64_t> filtered_length(const ImageHeader& header) noexcept;

struct ImageDataResult {
    pictor::types::DecodedImage image;
    // The zlib stream held more data than the image needs (the excess was not inflated).
    bool limit_reached = false;
    // Bytes that followed the complete zlib stream (its trailer included) in the image data.
    std::uint64_t trailing_bytes = 0;
};

// Inflates the joined IDAT payloads, unfilters the rows (all passes of Adam7), converts
// the samples to the layout of the colour type and bit depth, and attaches the palette of
// palette images. `palette` is the PLTE payload when there is one; `transparency` the
// tRNS payload (empty when absent).
std::expected<ImageDataResult, CodecError> decode_image_data_with_status(
    const ImageHeader& header, std::span<const std::uint8_t> image_data,
    std::optional<std::span<const std::uint8_t>> palette, std::span<const std::uint8_t> transparency,
    const pictor::WorkBudgetToken* token);

// The colour key that a tRNS payload gives a grey (colour type 0) or RGB (2) image,
// in the sample values of the decoded layout (1-bit grey: 0 or 255; 2- and 4-bit
// grey scaled as the samples are; 16-bit RGB: the high bytes). Empty for other
// colour types, for a payload too short for the samples, and for a value the bit
// depth cannot hold (no pixel could have it).
std::vector<std::uint16_t> color_key_of(std::uint8_t color_type, std::uint8_t bit_depth,
                                        std::span<const std::uint8_t> transparency);

// Unfilters the `height` rows of one pass of width `width` starting at `position` in
// `data` (advanced past them) and returns them without their filter bytes.
std::expected<std::vector<std::uint8_t>, CodecError> unfilter_rows(std::span<const std::uint8_t> data,
                                                                   std::size_t& position, std::uint32_t width,
                                                                   std::uint32_t height, std::uint8_t channels,
                                                                   std::uint8_t bit_depth,
                                                                   const pictor::WorkBudgetToken* token);

// ---------------------------------------------------------------------------------------
// Decoder

struct PngDecodeOutput {
    pictor::types::DecodedImage image;
    // Offset just after the IEND chunk, or the input length when IEND is missing.
    std::uint64_t consumed = 0;
    // In the order recorded; stage absent, format Png.
    std::vector<DecodeDiagnostic> diagnostics;
};

std::expected<PngDecodeOutput, CodecError> decode(std::span<const std::uint8_t> data,
                                                  const pictor::WorkBudgetToken* token);

// The fields of an fcTL chunk (the decoder checks them but uses none).
struct FrameControl {
    std::uint32_t sequence_number = 0;
    std::uint32_t width = 0, height = 0, x_offset = 0, y_offset = 0;
    std::uint16_t delay_numerator = 0, delay_denominator = 0;
    std::uint8_t dispose_op = 0, blend_op = 0;
};

// Checks an fcTL chunk that precedes the image data: length, sequence number (the counter
// is advanced), non-zero size and the rectangle inside the image.
std::expected<FrameControl, CodecError> parse_frame_control(std::span<const std::uint8_t> payload,
                                                            std::uint32_t image_width, std::uint32_t image_height,
                                                            std::uint32_t& sequence);

// Bytes of compressed metadata that one chunk's check may inflate, and that all checks of
// one file may inflate together; past the total, chunks are kept without the check.
inline constexpr std::uint64_t kMetadataInflateLimit = 1u << 20;
inline constexpr std::uint64_t kMetadataInflateTotal = 16u << 20;

// Bytes of ancillary chunk payloads (texts, profiles, unknown chunks) that one decode
// copies into the image's metadata and retained blocks; a chunk that would pass the
// total is dropped whole, with a "png_ancillary_over_limit" diagnostic.
inline constexpr std::uint64_t kMaxRetainedAncillaryBytes = 16u << 20;

}  // namespace pictor::codecs::png::decode
