/*
 * Turns a DecodedImage into the bytes of a chosen format. check_request runs the dispatch's own
 * checks in a fixed order: cancellation, Avif rejection, image validation, then whether the
 * options belong to the format. Only after those does run_encoder hand the image to the format's
 * hook. Encoder failures go through encoder_error, so each carries the "encode" context and the
 * StillEncode stage. encode_format_to_sink streams BMP and TIFF straight from the pixels whenever
 * streamed_format_length reports a length, and otherwise encodes in memory and feeds the finished
 * buffer to the sink.
 */
#include "pictor/codecs/encode_format.hpp"

#include <string>

#include "pictor/codecs/bmp/encode.hpp"
#include "pictor/codecs/error.hpp"
#include "pictor/codecs/gif/encode.hpp"
#include "pictor/codecs/ico/encode.hpp"
#include "pictor/codecs/jpeg/encode/front.hpp"
#include "pictor/codecs/png/encode.hpp"
#include "pictor/codecs/tiff/encode.hpp"
#include "pictor/codecs/webp/encode/front.hpp"
// WIRING: include each codec's header here as it is wired below.

namespace pictor::codecs {

using error::CodecError;
using error::CodecStage;
using error::check_cancelled;
using types::DecodedImage;
using types::ImageError;
using types::ImageFormat;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The message is built from display_name, so it names the format as users see it.
CodecError encoder_not_built(ImageFormat format) {
    return CodecError::not_implemented(std::string(types::display_name(format)) +
                                       " encoding is not available in this build");
}

// ---- WIRING: per-format encoder hooks ------------------------------------------------------
// Each receives the validated image, the format's options record and the token (nullptr: no
// token). JPEG, WebP and ICO always go through their token-taking entry; PNG, GIF, BMP and TIFF
// through the token entry when a token exists, else through the plain entry. To wire a codec,
// replace the not_built line by the commented call.
std::expected<Bytes, CodecError> encode_jpeg(const DecodedImage& image, const encode_options::JpegEncodeOptions& o,
                                             const WorkBudgetToken* token) {
    return jpeg::encode::encode_with_token(image, o, token);
}
std::expected<Bytes, CodecError> encode_png(const DecodedImage& image, const encode_options::PngEncodeOptions& o,
                                            const WorkBudgetToken* token) {
    // PNG, GIF and BMP use their plain entry when the token is null, so the token entry never
    // receives nullptr.
    return token ? png::encode::encode_with_token(image, o, token) : png::encode::encode(image, o);
}
std::expected<Bytes, CodecError> encode_gif(const DecodedImage& image, const encode_options::GifEncodeOptions& o,
                                            const WorkBudgetToken* token) {
    return token ? gif::encode::encode_with_token(image, o, token) : gif::encode::encode(image, o);
}
std::expected<Bytes, CodecError> encode_bmp(const DecodedImage& image, const WorkBudgetToken* token) {
    return token ? bmp::encode::encode_with_token(image, token) : bmp::encode::encode(image);
}
std::expected<Bytes, CodecError> encode_tiff(const DecodedImage& image, const encode_options::TiffEncodeOptions& o,
                                             const WorkBudgetToken* token) {
    // The TIFF token entry takes the token by reference, so it is dereferenced only when non-null.
    // Only the predictor and compression fields are passed, not the whole options record.
    return token ? tiff::encode::encode_with_token(image, o.predictor, o.compression, *token)
                 : tiff::encode::encode(image, o.predictor, o.compression);
}
std::expected<Bytes, CodecError> encode_webp(const DecodedImage& image, const encode_options::WebPEncodeOptions& o,
                                             const WorkBudgetToken* token) {
    return webp::encode::encode_with_token(image, o, token);
}
std::expected<Bytes, CodecError> encode_ico(const DecodedImage& image, const encode_options::IcoEncodeOptions& o,
                                            const WorkBudgetToken* token) {
    return ico::encode::encode_with_token(image, o, token);
}
// -------------------------------------------------------------------------------------------

std::expected<Bytes, CodecError> run_encoder(const DecodedImage& image, ImageFormat format,
                                             const EncodeOptions& options, const WorkBudgetToken* token) {
    using namespace encode_options;
    // std::get throws std::bad_variant_access when options.value holds another alternative.
    // encode_format_with_token calls this only after check_request has compared options.format()
    // with format.
    switch (format) {
        case ImageFormat::Jpeg: return encode_jpeg(image, std::get<JpegEncodeOptions>(options.value), token);
        case ImageFormat::Png: return encode_png(image, std::get<PngEncodeOptions>(options.value), token);
        case ImageFormat::Gif: return encode_gif(image, std::get<GifEncodeOptions>(options.value), token);
        // BMP has no options record to extract.
        case ImageFormat::Bmp: return encode_bmp(image, token);
        case ImageFormat::Tiff: return encode_tiff(image, std::get<TiffEncodeOptions>(options.value), token);
        case ImageFormat::WebP: return encode_webp(image, std::get<WebPEncodeOptions>(options.value), token);
        case ImageFormat::Ico: return encode_ico(image, std::get<IcoEncodeOptions>(options.value), token);
        case ImageFormat::Avif: break;
    }
    return std::unexpected(encoder_not_built(format));
}

// The dispatch's own checks, before any encoder runs.
std::expected<void, ImageError> check_request(const DecodedImage& image, ImageFormat format,
                                              const EncodeOptions& options, const WorkBudgetToken* token) {
    // Cancellation is checked first, so a cancelled token fails before any validation runs.
    if (auto u = check_cancelled(token); !u) {
        return std::unexpected(u.error().into_image_error_with_mode(format, CodecStage::StillEncode));
    }
    // Avif is rejected here as a disabled feature, so the Avif case in run_encoder is never
    // reached from encode_format_with_token.
    if (format == ImageFormat::Avif) return std::unexpected(ImageError::feature_disabled(ImageFormat::Avif, "avif"));
    if (auto ok = image.validate(); !ok) {
        ImageError e = std::move(ok).error();
        // Only Dimensions and Parameter errors get the format filled in, and only when they carry
        // none yet. Every other error is returned unchanged.
        const bool fill = e.kind == ImageError::Kind::Dimensions || e.kind == ImageError::Kind::Parameter;
        if (fill && !e.format) e.format = format;
        return std::unexpected(std::move(e));
    }
    // For example, PNG options passed with format Jpeg yield "<PNG name> options cannot be used to
    // encode <JPEG name>" as a Parameter error at the StillEncode stage.
    if (options.format() != format) {
        std::string message(types::display_name(options.format()));
        message += " options cannot be used to encode ";
        message += types::display_name(format);
        return std::unexpected(ImageError::parameter(format, std::move(message), CodecStage::StillEncode));
    }
    return {};
}

ImageError encoder_error(CodecError error, ImageFormat format) {
    // Adds the "encode" context before converting, which gives the "encode: ..." prefix the header
    // documents.
    return std::move(error).context("encode").into_image_error_with_mode(format, CodecStage::StillEncode);
}

}  // namespace

std::expected<Bytes, ImageError> encode_format_with_token(const DecodedImage& image, ImageFormat format,
                                                          const EncodeOptions& options, const WorkBudgetToken* token) {
    if (auto ok = check_request(image, format, options, token); !ok) return std::unexpected(std::move(ok).error());
    auto out = run_encoder(image, format, options, token);
    if (!out) return std::unexpected(encoder_error(std::move(out).error(), format));
    // A second check after the encoder: a token cancelled during a successful encode still yields
    // an error, and the bytes are dropped.
    if (auto u = check_cancelled(token); !u) {
        return std::unexpected(u.error().into_image_error_with_mode(format, CodecStage::StillEncode));
    }
    return std::move(*out);
}

std::optional<std::uint64_t> streamed_format_length(const DecodedImage& image, ImageFormat format,
                                                    const EncodeOptions& options) {
    // Any failed check yields none. encode_format_to_sink then takes the in-memory path, where
    // encode_format_with_token reports that same error.
    if (!check_request(image, format, options, nullptr)) return std::nullopt;
    if (format == ImageFormat::Bmp) {
        auto length = bmp::encode::encoded_length(image);
        // A failed length computation also yields none, which sends the caller to the in-memory
        // path.
        return length ? std::optional(*length) : std::nullopt;
    }
    if (format == ImageFormat::Tiff) {
        const auto& o = std::get<encode_options::TiffEncodeOptions>(options.value);
        auto length = tiff::encode::uncompressed_length(image, o.predictor, o.compression);
        // The dereferenced value is itself optional and is returned as is, so its none passes
        // through to the caller.
        return length ? *length : std::nullopt;
    }
    return std::nullopt;
}

std::expected<void, ImageError> encode_format_to_sink(const DecodedImage& image, ImageFormat format,
                                                      const EncodeOptions& options, ByteSink& sink) {
    // Every check already ran inside streamed_format_length, so only the writer or the sink can
    // fail once bytes start. Only BMP and TIFF ever return a length, so the else branch is always
    // TIFF.
    if (streamed_format_length(image, format, options)) {
        std::expected<void, CodecError> done;
        if (format == ImageFormat::Bmp) {
            done = bmp::encode::write_streamed(image, sink);
        } else {
            const auto& o = std::get<encode_options::TiffEncodeOptions>(options.value);
            done = tiff::encode::write_uncompressed(image, o.predictor, o.compression, sink);
        }
        if (!done) return std::unexpected(encoder_error(std::move(done).error(), format));
        return {};
    }
    // This path uses no token, so the only cancellation it sees is none. Validation errors surface
    // here exactly as from the token entry.
    auto out = encode_format_with_token(image, format, options, nullptr);
    if (!out) return std::unexpected(std::move(out).error());
    // The sink learns the full size before the single write. A refusal at either step maps to
    // sink_refused under the "encode" context.
    if (!sink.begin(out->size()) || !sink.write(*out)) {
        return std::unexpected(encoder_error(sink_refused(), format));
    }
    return {};
}

}  // namespace pictor::codecs
