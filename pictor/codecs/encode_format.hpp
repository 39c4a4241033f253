// The per-format encode switch.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "pictor/byte_sink.hpp"
#include "pictor/encode_options.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs {

// Validates the image, checks the options belong to the format, runs the format's encoder.
// A format whose encoder is not built in answers Unsupported (reason NotImplemented)
// "encode: <FORMAT> encoding is not available in this build".
std::expected<std::vector<std::uint8_t>, types::ImageError> encode_format_with_token(
    const types::DecodedImage& image, types::ImageFormat format, const EncodeOptions& options,
    const WorkBudgetToken* token);

// The file's length when the format's writer feeds it to a sink piece by piece (BMP, TIFF
// without compression) and every check passes; none otherwise.
std::optional<std::uint64_t> streamed_format_length(const types::DecodedImage& image, types::ImageFormat format,
                                                    const EncodeOptions& options);

// The file of encode_format_with_token (no token) fed to `sink`: straight from the pixels
// when streamed_format_length knows its length, else made in memory and fed whole. Every
// error but the sink's comes before the first byte.
std::expected<void, types::ImageError> encode_format_to_sink(const types::DecodedImage& image,
                                                             types::ImageFormat format, const EncodeOptions& options,
                                                             ByteSink& sink);

}  // namespace pictor::codecs
