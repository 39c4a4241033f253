// Decode policy and the per-animation sequence budget.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "pictor/capabilities.hpp"
#include "pictor/types/error.hpp"
#include "pictor/types/image_format.hpp"

namespace pictor::decode_policy {

using pictor::capabilities::CodecOperation;
using pictor::types::ImageFormat;
using pictor::types::error::ImageError;

struct DecodePolicy {
    // The only field consulted in this system.
    std::optional<std::uint64_t> max_metadata_bytes;

    // With the limit absent: success at once, without reading the bytes. With a limit:
    // the per-format measurement; a walk error gets the context "metadata measure" and
    // stage Inspection; Avif: FeatureDisabled; over the limit: LimitExceeded
    // {format, operation, MetadataBytes, limit, measured}.
    static std::expected<void, ImageError> check_metadata_bytes(std::optional<std::uint64_t> metadata_limit,
                                                                std::span<const std::uint8_t> bytes,
                                                                ImageFormat format, CodecOperation operation);
};

struct SequenceDecodeBudget {
    std::optional<std::uint64_t> frame_limit;       // most pixels one later frame may have
    std::optional<std::uint64_t> remaining;         // pixels still available to the sequence
    std::optional<std::uint64_t> sequence_maximum;  // the total allowance (used in the error)
    ImageFormat format = ImageFormat::Gif;

    // All limits absent (what the GIF decoder creates).
    static SequenceDecodeBudget unlimited(ImageFormat format) { return SequenceDecodeBudget{{}, {}, {}, format}; }

    // Charges one later frame of width x height pixels (the first frame is never charged).
    std::expected<void, ImageError> reserve_later_frame(std::uint32_t width, std::uint32_t height);
};

}  // namespace pictor::decode_policy
