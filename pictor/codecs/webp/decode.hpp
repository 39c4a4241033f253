// The WebP decode path: container, pixel limit, the decoder for the image data, metadata
// and retained chunks into the result, and the mapping of a decoder failure to a codec error
// ("WebP decoder failure: {variant}").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/native/decoding_error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::webp::decode {

using native::decoding_error::DecodingError;

inline constexpr std::uint64_t kMaxPixels = 178'956'970;

struct ErrorLocation {
    std::string_view identity;
    std::uint64_t offset = 0;
};

// IoError -> NeedMore "WebP decoder failure: IoError" with minimum input length + 1; every
// other variant -> Malformed "WebP decoder failure: {variant}". A location wraps it in At.
error::CodecError decode_error(DecodingError e, std::uint64_t input_len, std::optional<ErrorLocation> where);

// The still image, or the first frame of an animation drawn on its canvas.
std::expected<types::DecodedImage, error::CodecError> decode(std::span<const std::uint8_t> bytes,
                                                             const WorkBudgetToken* token);

// Builds the container decoder and drops it; no pixel is decoded.
std::expected<void, error::CodecError> verify(std::span<const std::uint8_t> bytes);

}  // namespace pictor::codecs::webp::decode
