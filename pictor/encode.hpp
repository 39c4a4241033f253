// Encode front end.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "pictor/byte_sink.hpp"
#include "pictor/encode_options.hpp"
#include "pictor/types.hpp"

namespace pictor {

// The format's default options and an empty policy; what the Python save path uses.
std::expected<std::vector<std::uint8_t>, types::ImageError> encode_default(const types::DecodedImage& image,
                                                                           types::ImageFormat format);

std::expected<std::vector<std::uint8_t>, types::ImageError> encode_with_policy(const types::DecodedImage& image,
                                                                               types::ImageFormat format,
                                                                               const EncodeOptions& options,
                                                                               const EncodePolicy& policy);

// The exact length of the file that encode_to_sink writes piece by piece straight from the
// image's pixels (BMP; TIFF without compression), once every check of the encode has passed;
// none for every other format, option set or image (those are encoded in memory first).
std::optional<std::uint64_t> streamed_length(const types::DecodedImage& image, types::ImageFormat format,
                                             const EncodeOptions& options);

// The bytes encode_with_policy writes with an empty policy, handed to `sink`: begin (the
// length), then the file in order. Every error but the sink's comes before the first byte;
// a sink that refuses ends the encode with OutputWrite.
std::expected<void, types::ImageError> encode_to_sink(const types::DecodedImage& image, types::ImageFormat format,
                                                      const EncodeOptions& options, ByteSink& sink);

// The policy's output-size check on an encoded file of `length` bytes: LimitExceeded
// {format, StillEncode, EncodedOutputBytes, max_output_bytes, length} when it is larger.
std::expected<void, types::ImageError> check_output_limit(std::uint64_t length, types::ImageFormat format,
                                                          const EncodePolicy& policy);

}  // namespace pictor
