// The per-format encode switch.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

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

}  // namespace pictor::codecs
