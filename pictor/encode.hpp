// Encode front end.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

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

// The policy's output-size check on an encoded file of `length` bytes: LimitExceeded
// {format, StillEncode, EncodedOutputBytes, max_output_bytes, length} when it is larger.
std::expected<void, types::ImageError> check_output_limit(std::uint64_t length, types::ImageFormat format,
                                                          const EncodePolicy& policy);

}  // namespace pictor
