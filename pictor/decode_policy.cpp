/*
 * Two budget checks made before or during decoding: a metadata-byte limit measured over the
 * encoded input, and a per-sequence allowance from which each later frame draws width times height
 * units.
 */
#include "pictor/decode_policy.hpp"

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/metadata_measure.hpp"
#include "pictor/numeric.hpp"

namespace pictor::decode_policy {

using pictor::codecs::error::CodecStage;
using pictor::types::error::ResourceLimit;

std::expected<void, ImageError> DecodePolicy::check_metadata_bytes(std::optional<std::uint64_t> metadata_limit,
                                                                   std::span<const std::uint8_t> bytes,
                                                                   ImageFormat format, CodecOperation operation) {
    // No limit means success without measuring and without the AVIF refusal below.
    if (!metadata_limit) return {};
    if (format == ImageFormat::Avif) return std::unexpected(ImageError::feature_disabled(ImageFormat::Avif, "avif"));
    auto measured = pictor::codecs::metadata_measure::measure_metadata_bytes(bytes, format);
    if (!measured) {
        return std::unexpected(
            std::move(measured).error().context("metadata measure").into_image_error_with_mode(format, CodecStage::Inspection));
    }
    if (*measured > *metadata_limit) {
        return std::unexpected(
            ImageError::limit_exceeded(format, operation, ResourceLimit::MetadataBytes, *metadata_limit, *measured));
    }
    return {};
}

std::expected<void, ImageError> SequenceDecodeBudget::reserve_later_frame(std::uint32_t width, std::uint32_t height) {
    // The product is taken in 64 bits, so two 32-bit sides cannot overflow it.
    const std::uint64_t amount = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (frame_limit && *frame_limit < amount) {
        return std::unexpected(ImageError::limit_exceeded(format, CodecOperation::SequenceDecode,
                                                          ResourceLimit::FrameDecodedBytes, *frame_limit, amount));
    }
    // The per-frame limit is checked first; an absent remaining allowance means the sequence is
    // unbounded and nothing is drawn.
    if (!remaining) return {};
    if (*remaining >= amount) {
        *remaining -= amount;
        return {};
    }
    // On failure, remaining is left unchanged and the error reports the sequence maximum with the
    // total asked for. For example, maximum 1000, remaining 300 and amount 500 give spent 700 and
    // a reported 1200. An absent maximum counts as 0, which makes spent 0.
    const std::uint64_t maximum = sequence_maximum.value_or(0);
    const std::uint64_t spent = maximum > *remaining ? maximum - *remaining : 0;
    return std::unexpected(ImageError::limit_exceeded(format, CodecOperation::SequenceDecode,
                                                      ResourceLimit::SequenceDecodedBytes, maximum,
                                                      numeric::saturating_add<std::uint64_t>(spent, amount)));
}

}  // namespace pictor::decode_policy
