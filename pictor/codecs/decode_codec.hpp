// The per-format decode switch: spends the dispatch's work units and hands the
// bytes to the format's decoder.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs {

// What a format decoder hands back: the bytes the encoded image occupied (when the decoder
// reports it), the image, and the diagnostics it recorded (stage left absent).
struct CodecDecodeOutput {
    std::optional<std::uint64_t> consumed;
    types::DecodedImage image;
    std::vector<error::DecodeDiagnostic> diagnostics;
};

// pictor::codecs::decode_codec (bytes, format, token) -> (consumed, image, diagnostics).
// A format whose codec is not built in answers CodecError::NotImplemented
// "<FORMAT> decoding is not available in this build".
std::expected<CodecDecodeOutput, error::CodecError> decode_codec(std::span<const std::uint8_t> bytes,
                                                                 types::ImageFormat format,
                                                                 const WorkBudgetToken* token);

}  // namespace pictor::codecs
