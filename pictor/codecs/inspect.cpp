#include "pictor/codecs/inspect.hpp"

#include <string>

#include "pictor/codecs/bmp/inspect.hpp"
#include "pictor/codecs/error.hpp"
#include "pictor/codecs/gif/inspect.hpp"
#include "pictor/codecs/ico/inspect.hpp"
#include "pictor/codecs/jpeg/inspect.hpp"
#include "pictor/codecs/png/inspect.hpp"
#include "pictor/codecs/tiff/inspect.hpp"
#include "pictor/codecs/webp/decode.hpp"
#include "pictor/codecs/webp/inspect.hpp"
// WIRING: include each codec's header here as it is wired below.

namespace pictor::codecs {

using error::CodecError;
using types::ImageError;
using types::ImageFormat;
using types::ImageInfo;

namespace {

// The answer for a format whose codec is not part of this build.
CodecError not_built(ImageFormat format, const char* what) {
    return CodecError::not_implemented(std::string(types::display_name(format)) + " " + what +
                                       " is not available in this build");
}

// ---- WIRING: per-format inspection hooks --------------------------------------------------
// Each returns the format's ImageInfo or a CodecError (without the "inspect" context word).
// To wire a codec, replace the not_built line by the commented call.
std::expected<ImageInfo, CodecError> inspect_png(std::span<const std::uint8_t> bytes) {
    return png::inspect::inspect(bytes);
}
std::expected<ImageInfo, CodecError> inspect_bmp(std::span<const std::uint8_t> bytes) {
    return bmp::inspect::inspect(bytes);
}
std::expected<ImageInfo, CodecError> inspect_tiff(std::span<const std::uint8_t> bytes) {
    return tiff::inspect::inspect_tiff(bytes);
}
std::expected<ImageInfo, CodecError> inspect_ico(std::span<const std::uint8_t> bytes) {
    return ico::inspect::inspect(bytes);
}

// ---- WIRING: per-format verification hooks ------------------------------------------------
// PNG: walk the chunks from byte 33 with every CRC checked; IEND must come, after an IDAT.
std::expected<void, CodecError> verify_png(std::span<const std::uint8_t> bytes) {
    return png::inspect::verify(bytes);
}
// WebP: the container decoder must accept the file (its error through the WebP error mapping).
std::expected<void, CodecError> verify_webp(std::span<const std::uint8_t> bytes) {
    return webp::decode::verify(bytes);
}
// -------------------------------------------------------------------------------------------

std::expected<ImageInfo, CodecError> inspect_raw(std::span<const std::uint8_t> bytes, ImageFormat format) {
    switch (format) {
        case ImageFormat::Jpeg: return jpeg::inspect::inspect(bytes);
        case ImageFormat::Png: return inspect_png(bytes);
        case ImageFormat::Gif: return gif::inspect::inspect(bytes);
        case ImageFormat::Bmp: return inspect_bmp(bytes);
        case ImageFormat::WebP: return webp::inspect::inspect(bytes);
        case ImageFormat::Tiff: return inspect_tiff(bytes);
        case ImageFormat::Ico: return inspect_ico(bytes);
        case ImageFormat::Avif: break;
    }
    return std::unexpected(not_built(format, "inspection"));
}

std::expected<void, CodecError> verify_raw(std::span<const std::uint8_t> bytes, ImageFormat format) {
    switch (format) {
        case ImageFormat::Jpeg: {
            // A stream whose first scan precedes any frame header passes here; inspection
            // is the one that refuses it.
            auto walked = jpeg::inspect::verify_header(bytes);
            if (!walked) return std::unexpected(std::move(walked).error());
            return {};
        }
        case ImageFormat::Png: return verify_png(bytes);
        case ImageFormat::WebP: return verify_webp(bytes);
        case ImageFormat::Gif:
        case ImageFormat::Bmp:
        case ImageFormat::Tiff:
        case ImageFormat::Ico: return {};
        case ImageFormat::Avif: break;
    }
    return std::unexpected(not_built(format, "verification"));
}

}  // namespace

std::expected<ImageInfo, ImageError> inspect_format(std::span<const std::uint8_t> bytes, ImageFormat format) {
    if (format == ImageFormat::Avif) return std::unexpected(ImageError::feature_disabled(ImageFormat::Avif, "avif"));
    auto info = inspect_raw(bytes, format);
    if (!info) {
        return std::unexpected(
            std::move(info).error().context("inspect").into_image_error_with_mode(format, error::CodecStage::Inspection));
    }
    return std::move(*info);
}

std::expected<void, ImageError> verify_format(std::span<const std::uint8_t> bytes, ImageFormat format) {
    if (format == ImageFormat::Avif) return std::unexpected(ImageError::feature_disabled(ImageFormat::Avif, "avif"));
    auto ok = verify_raw(bytes, format);
    if (!ok) {
        return std::unexpected(
            std::move(ok).error().context("verify").into_image_error_with_mode(format, error::CodecStage::Verification));
    }
    return {};
}

}  // namespace pictor::codecs
