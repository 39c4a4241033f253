#include "pictor/codecs/decode_codec.hpp"

#include <string>
#include <utility>

#include "pictor/codecs/bmp/decode.hpp"
#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/gif/decode.hpp"
#include "pictor/codecs/ico/decode.hpp"
#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"
#include "pictor/codecs/jpeg/decode/progressive.hpp"
#include "pictor/codecs/jpeg/inspect.hpp"
#include "pictor/codecs/png/decode.hpp"
#include "pictor/codecs/tiff/decode.hpp"
#include "pictor/codecs/webp/decode.hpp"
#include "pictor/numeric.hpp"
// WIRING: include each codec's header here as it is wired below.

namespace pictor::codecs {

using error::CodecError;
using error::check_cancelled;
using types::DecodedImage;
using types::DecodedSequence;
using types::ImageFormat;

namespace {

CodecError decoder_not_built(ImageFormat format) {
    return CodecError::not_implemented(std::string(types::display_name(format)) +
                                       " decoding is not available in this build");
}

// ---- WIRING: per-format decoder hooks ------------------------------------------------------
// Each hook is the format decoder's own entry; the dispatch around it (work units, consumed
// length, cursor hotspot, first GIF frame) stays in decode_codec below. To wire a codec,
// replace the not_built line by the commented call.

// PNG: the image, the consumed length (after IEND, or the input length) and the diagnostics.
std::expected<CodecDecodeOutput, CodecError> decode_png(std::span<const std::uint8_t> bytes,
                                                        const WorkBudgetToken* token) {
    auto r = png::decode::decode(bytes, token);
    if (!r) return std::unexpected(std::move(r).error());
    return CodecDecodeOutput{r->consumed, std::move(r->image), std::move(r->diagnostics)};
}

// JPEG: parse the whole input, one unit on the token, then the baseline reconstruction;
// returns the image and the offset of the EOI marker the parser stopped at. Progressive
// frames decode all their scans first.
std::expected<std::pair<DecodedImage, std::uint64_t>, CodecError> decode_jpeg(std::span<const std::uint8_t> bytes,
                                                                              const WorkBudgetToken* token) {
    auto info = jpeg::decode::parser::parse_jpeg(bytes);
    if (!info) return std::unexpected(std::move(info).error());
    // The parser skips segments by their contents and the header probe by their length
    // fields, so a hostile file can show each a different frame header. The image must
    // decode to the size inspection reported: a second frame header is the file's fault.
    auto probed = jpeg::inspect::inspect(bytes);
    if (!probed) return std::unexpected(std::move(probed).error());
    if (probed->width != info->width || probed->height != info->height ||
        std::uint32_t{info->component_count} != types::bytes_per_pixel(probed->mode)) {
        return std::unexpected(CodecError::malformed("duplicate JPEG frame header"));
    }
    if (auto u = check_cancelled(token); !u) return std::unexpected(std::move(u).error());
    auto image = info->progressive ? jpeg::decode::progressive::progressive_reconstruct(*info, bytes, token)
                                   : jpeg::decode::implementation::reconstruct_image(*info, bytes, token);
    if (!image) return std::unexpected(std::move(image).error());
    return std::pair{std::move(*image), info->eoi_offset};
}

// GIF: the whole block stream; the first image on the stream's canvas, the offset after the
// trailer and the diagnostics. The decoder's own first unit is the branch unit.
std::expected<CodecDecodeOutput, CodecError> decode_gif(std::span<const std::uint8_t> bytes,
                                                        const WorkBudgetToken* token) {
    auto r = gif::decode::decode(bytes, token);
    if (!r) return std::unexpected(std::move(r).error());
    return CodecDecodeOutput{r->consumed, std::move(r->image), std::move(r->diagnostics)};
}

// BMP: the image (no consumed length).
std::expected<DecodedImage, CodecError> decode_bmp(std::span<const std::uint8_t> bytes, const WorkBudgetToken* token) {
    return bmp::decode::decode(bytes, token);
}

// WebP: the container parser (its error through the WebP error mapping), one unit on the
// token, then the still image or first animation frame.
std::expected<DecodedImage, CodecError> decode_webp(std::span<const std::uint8_t> bytes, const WorkBudgetToken* token) {
    return webp::decode::decode(bytes, token);
}

// TIFF: the first directory's image and the end of that directory.
std::expected<std::pair<DecodedImage, std::uint64_t>, CodecError> decode_tiff(std::span<const std::uint8_t> bytes,
                                                                              const WorkBudgetToken* token) {
    return tiff::decode::decode_ifd(bytes, token);
}

// ICO/CUR: the branch's own unit, header and directory checks, the choice of the largest entry
// (one unit per entry examined), the entry's decode, and for a cursor file the entry's hotspot
// on the image. Unlike the other hooks it spends its branch unit itself.
std::expected<DecodedImage, CodecError> decode_ico(std::span<const std::uint8_t> bytes, const WorkBudgetToken* token) {
    return ico::decode::decode(bytes, token);
}
// -------------------------------------------------------------------------------------------

}  // namespace

std::expected<CodecDecodeOutput, CodecError> decode_codec(std::span<const std::uint8_t> bytes, ImageFormat format,
                                                          const WorkBudgetToken* token) {
    if (auto u = check_cancelled(token); !u) return std::unexpected(std::move(u).error());
    // One more unit opens the branch of every format except PNG and BMP, whose decoders
    // count their own work from the start (the ICO hook spends its branch unit itself).
    const auto branch_unit = [&]() { return check_cancelled(token); };

    switch (format) {
        case ImageFormat::Png: return decode_png(bytes, token);
        case ImageFormat::Bmp: {
            auto image = decode_bmp(bytes, token);
            if (!image) return std::unexpected(std::move(image).error());
            return CodecDecodeOutput{std::nullopt, std::move(*image), {}};
        }
        case ImageFormat::Jpeg: {
            if (auto u = branch_unit(); !u) return std::unexpected(std::move(u).error());
            auto r = decode_jpeg(bytes, token);
            if (!r) return std::unexpected(std::move(r).error());
            return CodecDecodeOutput{numeric::saturating_add<std::uint64_t>(r->second, 2), std::move(r->first), {}};
        }
        case ImageFormat::Gif: return decode_gif(bytes, token);
        case ImageFormat::WebP: {
            if (auto u = branch_unit(); !u) return std::unexpected(std::move(u).error());
            auto image = decode_webp(bytes, token);
            if (!image) return std::unexpected(std::move(image).error());
            std::uint64_t consumed = bytes.size();
            if (bytes.size() >= 8) {
                consumed = std::uint64_t{codecs::bytes::le32(bytes, 4)} + 8;
            }
            return CodecDecodeOutput{consumed, std::move(*image), {}};
        }
        case ImageFormat::Tiff: {
            if (auto u = branch_unit(); !u) return std::unexpected(std::move(u).error());
            auto r = decode_tiff(bytes, token);
            if (!r) return std::unexpected(std::move(r).error());
            return CodecDecodeOutput{r->second, std::move(r->first), {}};
        }
        case ImageFormat::Ico: {
            auto image = decode_ico(bytes, token);
            if (!image) return std::unexpected(std::move(image).error());
            return CodecDecodeOutput{std::nullopt, std::move(*image), {}};
        }
        case ImageFormat::Avif: break;
    }
    return std::unexpected(decoder_not_built(format));
}

}  // namespace pictor::codecs
