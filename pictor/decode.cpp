/*
 * Decodes a whole image in three steps: detect_format picks the format, the metadata policy check
 * runs, and then the codec decodes under an optional work budget. A codec's error gets the
 * "decode" context and the StillDecode stage before it becomes an ImageError. A successful result
 * goes through finish_decode, which validates the image and stamps every diagnostic with that same
 * stage.
 */
#include "pictor/decode.hpp"

#include "pictor/codecs/decode_codec.hpp"
#include "pictor/decode_policy.hpp"
#include "pictor/detect.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor {

using codecs::error::CodecStage;
using codecs::error::DecodeDiagnostic;
using codecs::error::DiagnosticKind;
using types::ImageError;
using types::ImageFormat;

std::expected<DecodeOutcome, ImageError> decode_selected_after_policy_checks(std::span<const std::uint8_t> bytes,
                                                                             ImageFormat format,
                                                                             std::optional<std::uint64_t> work_budget) {
    const auto token = work_budget_token(work_budget, types::ResourceLimit::DecodeWorkUnits);
    // AVIF is refused here as disabled before any codec runs, whatever the budget.
    if (format == ImageFormat::Avif) return std::unexpected(ImageError::feature_disabled(ImageFormat::Avif, "avif"));

    auto decoded = codecs::decode_codec(bytes, format, token_ptr(token));
    if (!decoded) {
        return std::unexpected(
            std::move(decoded).error().context("decode").into_image_error_with_mode(format, CodecStage::StillDecode));
    }
    return finish_decode(bytes, format, std::move(*decoded));
}

std::expected<DecodeOutcome, ImageError> finish_decode(std::span<const std::uint8_t> bytes, ImageFormat format,
                                                       codecs::CodecDecodeOutput decoded) {
    // A decoder that hands back an image breaking the value rules is caught here; nothing
    // of the decode is kept.
    if (auto ok = decoded.image.validate(); !ok) return std::unexpected(ok.error());

    DecodeOutcome out;
    out.consumed = decoded.consumed;
    out.image = std::move(decoded.image);
    out.diagnostics = std::move(decoded.diagnostics);
    out.format = format;
    for (DecodeDiagnostic& d : out.diagnostics) d.stage = CodecStage::StillDecode;
    // An absent count skips this check, and a count equal to the input's size adds nothing. With
    // 100 bytes and 90 consumed, one diagnostic is added at offset 90.
    if (out.consumed && *out.consumed < bytes.size()) {
        out.diagnostics.push_back(
            DecodeDiagnostic{*out.consumed, "trailing_input", DiagnosticKind::TrailingInput, CodecStage::StillDecode, format});
    }
    return out;
}

std::expected<DecodeOutcome, ImageError> decode(std::span<const std::uint8_t> bytes) {
    auto format = detect_format(bytes);
    if (!format) return std::unexpected(std::move(format).error());
    // With no metadata limit the check returns success at once, so this call neither measures
    // metadata nor rejects AVIF. The refusal then comes from decode_selected_after_policy_checks.
    if (auto ok = decode_policy::DecodePolicy::check_metadata_bytes(std::nullopt, bytes, *format,
                                                                    capabilities::CodecOperation::StillDecode);
        !ok) {
        return std::unexpected(std::move(ok).error());
    }
    return decode_selected_after_policy_checks(bytes, *format, std::nullopt);
}

}  // namespace pictor
