// The one-pass streaming encoders: each writes a whole baseline file (standard Huffman tables)
// from pixels or sample planes, holding one MCU row of samples and coefficients at a time
// instead of whole-image coefficient planes. They take no work-budget token. Each returns the
// file, or Parameter "JPEG restart interval exceeds 65535 MCUs" (before any output) or the
// EXIF error; sides are at most 65535 (the front refuses larger images first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <variant>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/encode/options.hpp"
#include "pictor/codecs/jpeg/encode/quant.hpp"

namespace pictor::codecs::jpeg::encode {

// The input of the fused 4:2:0 encoder.
struct JpegPixelSource {
    // Interleaved RGB8 pixels, row stride 3 * width: converted and averaged while encoding.
    struct Rgb {
        std::span<const std::uint8_t> pixels;
    };
    // Planes from the colour stage: Y of width x height, Cb and Cr of
    // chroma_width x chroma_height (8 * ceil(width / 16) x ceil(height / 2)).
    struct Planes {
        std::span<const std::uint8_t> y, cb, cr;
        std::size_t chroma_width = 0;
        std::size_t chroma_height = 0;
    };
    std::variant<Rgb, Planes> form;
};

// YCbCr 4:2:0 (luma 2x2). The file equals the general path's, except that the Rgb form, at an
// even height that is not a multiple of 16, makes the chroma rows below the image from the last
// image row alone (the general path repeats the last chroma row, the mean of the last two
// image rows); only the last MCU row's chroma can then differ. `tables` holds the luminance
// and chrominance quantisation tables.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_baseline_420_mcu_row_streaming(
    const JpegPixelSource& source, std::size_t width, std::size_t height, std::span<const QuantTable> tables,
    const QuantDivisors& luma, const QuantDivisors& chroma, const JpegEncodeOptions& options);

// Four planes C, M, Y, K of width x height (already inverted), components 'C', 'M', 'Y', 'K'
// sampled 1x1, every block with the luminance tables; Adobe APP14. The general path's bytes.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_baseline_cmyk_block_row_streaming(
    std::span<const std::uint8_t> c, std::span<const std::uint8_t> m, std::span<const std::uint8_t> y,
    std::span<const std::uint8_t> k, std::size_t width, std::size_t height, const QuantTable& table,
    const QuantDivisors& divisors, const JpegEncodeOptions& options);

// One grey plane of width x height. The general path's bytes.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_baseline_grayscale_block_row_streaming(
    std::span<const std::uint8_t> plane, std::size_t width, std::size_t height, const QuantTable& table,
    const QuantDivisors& divisors, const JpegEncodeOptions& options);

// YCbCr 4:2:2 (luma 2x1): Y of width x height, Cb and Cr of chroma_width x chroma_height
// (8 * ceil(width / 16) x height). The general path's bytes; the right luma block of an MCU
// past the image is coded absent.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_baseline_422_block_row_streaming(
    std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb, std::span<const std::uint8_t> cr,
    std::size_t width, std::size_t height, std::size_t chroma_width, std::size_t chroma_height,
    std::span<const QuantTable> tables, const QuantDivisors& luma, const QuantDivisors& chroma,
    const JpegEncodeOptions& options);

// YCbCr 4:4:4: three planes of width x height. The general path's bytes.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_baseline_444_block_row_streaming(
    std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb, std::span<const std::uint8_t> cr,
    std::size_t width, std::size_t height, std::span<const QuantTable> tables, const QuantDivisors& luma,
    const QuantDivisors& chroma, const JpegEncodeOptions& options);

// The same three encoders straight from the image's interleaved pixels (RGB8 or CMYK8): each
// MCU row of 8 image rows is converted (YCbCr with the colour stage's formulas and, for 4:2:2,
// chroma pairs averaged; CMYK inverted) into row buffers just before it is coded, so no
// whole-image plane exists. The files equal those made from the colour stage's planes.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_baseline_422_block_row_streaming_from_rgb(
    std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height, std::span<const QuantTable> tables,
    const QuantDivisors& luma, const QuantDivisors& chroma, const JpegEncodeOptions& options);
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_baseline_444_block_row_streaming_from_rgb(
    std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height, std::span<const QuantTable> tables,
    const QuantDivisors& luma, const QuantDivisors& chroma, const JpegEncodeOptions& options);
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_baseline_cmyk_block_row_streaming_from_pixels(
    std::span<const std::uint8_t> cmyk, std::size_t width, std::size_t height, const QuantTable& table,
    const QuantDivisors& divisors, const JpegEncodeOptions& options);

}  // namespace pictor::codecs::jpeg::encode
