#include "pictor/codecs/webp/decode.hpp"

#include <string>
#include <utility>
#include <vector>

#include "pictor/codecs/webp/native/decoder.hpp"
#include "pictor/codecs/webp/native/lossless.hpp"

namespace pictor::codecs::webp::decode {

using error::CodecError;
using native::decoder::WebPDecoder;
using native::decoder::WebPRiffChunk;
using types::ColorType;
using types::DecodedImage;
using types::ImageMode;

namespace {

constexpr std::string_view kBitstreamId = "webp_bitstream";

// Lossy frames, their alpha planes and animations are decoded by a later part of this codec.
CodecError not_available(const char* what) {
    return CodecError::not_implemented(std::string("WebP ") + what + " decoding is not available in this build");
}

// The lossless bitstream of the map's VP8L chunk: its header must agree with the container,
// then width * height ARGB pixels.
std::expected<std::vector<std::uint32_t>, DecodingError> decode_lossless(const WebPDecoder& d,
                                                                         native::decoder::ByteRange range) {
    const auto bytes = d.input.bytes();
    const std::uint64_t start = std::min<std::uint64_t>(range.start, bytes.size());
    const std::uint64_t end = std::min<std::uint64_t>(range.end, bytes.size());
    native::lossless::LosslessDecoder dec(bytes.subspan(static_cast<std::size_t>(start),
                                                        static_cast<std::size_t>(end - start)));
    auto header = dec.read_frame_header();
    if (!header) return std::unexpected(header.error());
    if (header->width != d.width || header->height != d.height) {
        return std::unexpected(DecodingError::InconsistentImageSizes);
    }
    return dec.decode_pixels();
}

}  // namespace

CodecError decode_error(DecodingError e, std::uint64_t input_len, std::optional<ErrorLocation> where) {
    const std::string message = "WebP decoder failure: " + std::string(native::decoding_error::variant_name(e));
    CodecError inner = e == DecodingError::IoError ? CodecError::need_more(message, input_len + 1)
                                                   : CodecError::malformed(message);
    if (!where) return inner;
    return CodecError::at(std::move(inner), where->offset, where->identity);
}

std::expected<void, CodecError> verify(std::span<const std::uint8_t> bytes) {
    auto d = WebPDecoder::new_(native::decoder::Cursor(bytes));
    if (!d) return std::unexpected(decode_error(d.error(), bytes.size(), std::nullopt));
    return {};
}

std::expected<DecodedImage, CodecError> decode(std::span<const std::uint8_t> bytes, const WorkBudgetToken* token) {
    if (auto u = error::check_cancelled(token); !u) return std::unexpected(std::move(u).error());
    const std::uint64_t len = bytes.size();
    auto built = WebPDecoder::new_(native::decoder::Cursor(bytes));
    if (!built) return std::unexpected(decode_error(built.error(), len, std::nullopt));
    WebPDecoder& d = *built;

    // Files opened through inspection never get here above the limit; a direct decode is held
    // to it before anything is allocated.
    const std::uint64_t pixels = std::uint64_t{d.width} * d.height;
    if (pixels > kMaxPixels) return std::unexpected(decode_error(DecodingError::ImageTooLarge, len, std::nullopt));
    if (auto u = error::check_cancelled(token); !u) return std::unexpected(std::move(u).error());

    const auto vp8l = d.range(WebPRiffChunk::Kind::VP8L);
    if (d.is_animated()) return std::unexpected(not_available("animation"));
    if (!vp8l) return std::unexpected(not_available("lossy"));
    const ErrorLocation where{kBitstreamId, vp8l->start};

    auto argb = decode_lossless(d, *vp8l);
    if (!argb) return std::unexpected(decode_error(argb.error(), len, where));

    DecodedImage image;
    image.width = d.width;
    image.height = d.height;
    image.mode = d.has_alpha ? ImageMode::Rgba8 : ImageMode::Rgb8;
    image.color_type = d.has_alpha ? ColorType::Rgba8 : ColorType::Rgb8;
    image.pixels.resize(static_cast<std::size_t>(pixels) * (d.has_alpha ? 4 : 3));
    if (d.has_alpha) {
        native::lossless::argb_to_rgba(*argb, image.pixels.data());
        image.source.alpha = types::AlphaMode::Straight;
    } else {
        native::lossless::argb_to_rgb(*argb, image.pixels.data());
    }
    image.metadata = std::move(d.metadata);
    image.opaque_blocks = std::move(d.retained_chunks);
    return image;
}

}  // namespace pictor::codecs::webp::decode
