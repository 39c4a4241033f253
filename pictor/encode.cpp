/*
 * Front end of encoding. encode_default supplies the format's default options and an empty policy.
 * encode_with_policy builds a work-budget token, runs the codec, then applies check_output_limit
 * to the finished bytes. streamed_length and encode_to_sink go straight to the codecs layer with
 * no policy.
 */
#include "pictor/encode.hpp"

#include "pictor/codecs/encode_format.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor {

using types::DecodedImage;
using types::ImageError;
using types::ImageFormat;

std::expected<std::vector<std::uint8_t>, ImageError> encode_default(const DecodedImage& image, ImageFormat format) {
    return encode_with_policy(image, format, EncodeOptions::default_for(format), EncodePolicy{});
}

std::expected<std::vector<std::uint8_t>, ImageError> encode_with_policy(const DecodedImage& image, ImageFormat format,
                                                                        const EncodeOptions& options,
                                                                        const EncodePolicy& policy) {
    // The token is built from policy.work_budget under the EncodeWorkUnits limit. It stays alive
    // for the whole codec call, which receives it through token_ptr.
    const auto token = work_budget_token(policy.work_budget, types::ResourceLimit::EncodeWorkUnits);
    auto out = codecs::encode_format_with_token(image, format, options, token_ptr(token));
    // A codec error is returned unchanged, before any size check.
    if (!out) return out;
    // An output over the limit is dropped whole; no partial file is ever returned.
    if (auto ok = check_output_limit(out->size(), format, policy); !ok) return std::unexpected(std::move(ok).error());
    return out;
}

std::optional<std::uint64_t> streamed_length(const DecodedImage& image, ImageFormat format,
                                             const EncodeOptions& options) {
    return codecs::streamed_format_length(image, format, options);
}

std::expected<void, ImageError> encode_to_sink(const DecodedImage& image, ImageFormat format,
                                               const EncodeOptions& options, ByteSink& sink) {
    return codecs::encode_format_to_sink(image, format, options, sink);
}

std::expected<void, ImageError> check_output_limit(std::uint64_t length, ImageFormat format,
                                                   const EncodePolicy& policy) {
    // Only a strictly larger output fails: with a limit of 1000, a 1000-byte file passes and a
    // 1001-byte file gives LimitExceeded. An absent limit never fails.
    if (policy.max_output_bytes && *policy.max_output_bytes < length) {
        return std::unexpected(ImageError::limit_exceeded(format, capabilities::CodecOperation::StillEncode,
                                                          types::ResourceLimit::EncodedOutputBytes,
                                                          *policy.max_output_bytes, length));
    }
    return {};
}

}  // namespace pictor
