// The JPEG encoder's entry: one still image to a whole baseline or progressive JPEG file.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/encode/options.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::jpeg::encode {

// Sides above this do not fit the frame header.
inline constexpr std::uint32_t kMaxSide = 65535;

// Encodes `image` (modes L1, L8, Rgb8 as YCbCr, Cmyk8 stored inverted) into a file from SOI to
// EOI. With a token every stage spends work units; without one the faster coders are used.
// The bytes are the same either way.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_with_token(const types::DecodedImage& image,
                                                                             const JpegEncodeOptions& options,
                                                                             const WorkBudgetToken* token);

}  // namespace pictor::codecs::jpeg::encode
