// Decode front end: pictor::decode and pictor::decode_selected_after_policy_checks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/decode_codec.hpp"
#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"

namespace pictor {

// The result of a successful decode, fields in their fixed order.
struct DecodeOutcome {
    std::optional<std::uint64_t> consumed;
    types::DecodedImage image;
    std::vector<codecs::error::DecodeDiagnostic> diagnostics;
    types::ImageFormat format = types::ImageFormat::Jpeg;
};

// detect_format, check_metadata_bytes (no limit, StillDecode), then
// decode_selected_after_policy_checks with no work budget.
std::expected<DecodeOutcome, types::ImageError> decode(std::span<const std::uint8_t> bytes);

// Decodes bytes of a known format; `work_budget` absent means no token (the image model's call).
std::expected<DecodeOutcome, types::ImageError> decode_selected_after_policy_checks(
    std::span<const std::uint8_t> bytes, types::ImageFormat format, std::optional<std::uint64_t> work_budget);

// The front end's work after a successful decoder run: validates the image (its error is
// returned unchanged), marks every diagnostic with the decode stage and records bytes after
// the encoded image as a "trailing_input" diagnostic.
std::expected<DecodeOutcome, types::ImageError> finish_decode(std::span<const std::uint8_t> bytes,
                                                              types::ImageFormat format,
                                                              codecs::CodecDecodeOutput decoded);

}  // namespace pictor
