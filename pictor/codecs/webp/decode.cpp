#include "pictor/codecs/webp/decode.hpp"

#include <string>
#include <utility>
#include <vector>

#include "pictor/codecs/webp/native/decoder.hpp"
#include "pictor/codecs/webp/native/extended.hpp"
#include "pictor/codecs/webp/native/lossless.hpp"
#include "pictor/codecs/webp/native/vp8.hpp"

namespace pictor::codecs::webp::decode {

using error::CodecError;
using native::decoder::WebPDecoder;
using native::decoder::WebPRiffChunk;
using types::ColorType;
using types::DecodedImage;
using types::ImageMode;

namespace {

constexpr std::string_view kBitstreamId = "webp_bitstream";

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

// The part of a chunk's payload that lies in the input.
std::span<const std::uint8_t> payload_of(const WebPDecoder& d, native::decoder::ByteRange range) {
    const auto bytes = d.input.bytes();
    const std::uint64_t start = std::min<std::uint64_t>(range.start, bytes.size());
    const std::uint64_t end = std::min<std::uint64_t>(std::max(range.end, range.start), bytes.size());
    return bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// What the lossy decode would end in anyway, found from the headers before the output is
// allocated or any macroblock decoded: a frame header that disagrees with the container
// (InconsistentImageSizes), a payload that the input cuts short (IoError, which a cut file
// ends in), or a frame header or partition table the decoder refuses. Without this, a file
// of a few hundred bytes claiming a frame of a hundred million pixels makes the entry
// allocate (and, in a cut chunk, decode) all of them before it fails, where inspection
// refuses the file at once.
std::expected<void, DecodingError> lossy_refusal(const WebPDecoder& d, native::decoder::ByteRange range) {
    if (auto size = native::vp8::peek_frame_size(payload_of(d, range));
        size && (size->width != d.width || size->height != d.height)) {
        return std::unexpected(DecodingError::InconsistentImageSizes);
    }
    if (range.end > d.input.bytes().size()) return std::unexpected(DecodingError::IoError);
    // The frame header and partition table: a stream broken there fails before its first
    // macroblock, and would otherwise do so only after the output was made.
    if (auto header = native::vp8::check_frame_header(payload_of(d, range)); !header) {
        return std::unexpected(header.error());
    }
    return {};
}

// The map's VP8 chunk (with its ALPH plane when the file has alpha) into `out`.
std::expected<void, DecodingError> decode_lossy(const WebPDecoder& d, native::decoder::ByteRange range,
                                                std::span<std::uint8_t> out) {
    const auto payload = payload_of(d, range);
    auto frame = native::vp8::decode_frame_into(payload, out, d.has_alpha ? 4 : 3);
    if (!frame) {
        // The last token partition has no length of its own: in a file cut short, running
        // out of it means the file ended, not that the stream is corrupt, and it is reported
        // as a cut anywhere else in the payload is.
        const bool cut = range.end > d.input.bytes().size();
        if (cut && frame.error() == DecodingError::BitStreamError) return std::unexpected(DecodingError::IoError);
        return std::unexpected(frame.error());
    }
    if (frame->width != d.width || frame->height != d.height) {
        return std::unexpected(DecodingError::InconsistentImageSizes);
    }
    if (!d.has_alpha) return {};
    const auto alph = d.range(WebPRiffChunk::Kind::ALPH);
    if (!alph) {
        for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
        return {};
    }
    auto plane = native::extended::read_alpha_chunk(payload_of(d, *alph), static_cast<std::uint16_t>(d.width),
                                                    static_cast<std::uint16_t>(d.height));
    if (!plane) return std::unexpected(plane.error());
    native::extended::unfilter_alpha(*plane, d.width, d.height, out.data());
    return {};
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

    DecodedImage image;
    image.width = d.width;
    image.height = d.height;
    image.mode = d.has_alpha ? ImageMode::Rgba8 : ImageMode::Rgb8;
    image.color_type = d.has_alpha ? ColorType::Rgba8 : ColorType::Rgb8;
    if (d.has_alpha) image.source.alpha = types::AlphaMode::Straight;

    const auto vp8l = d.range(WebPRiffChunk::Kind::VP8L);
    const auto vp8 = d.range(WebPRiffChunk::Kind::VP8);
    if (d.is_animated()) {
        const auto anmf = d.range(WebPRiffChunk::Kind::ANMF);
        const ErrorLocation where{kBitstreamId, anmf ? anmf->start - 8 : 0};
        // The first frame on a fresh canvas; the decoder is dropped afterwards, so its
        // animation state need not be put back. The output is made once the frame is decoded.
        d.canvas.reset();
        d.next_frame_offset = anmf ? anmf->start - 8 : 0;
        d.frames_read = 0;
        d.last_frame_rect = {};
        d.clear_before_next = true;
        auto frame = native::extended::read_first_frame(d, image.pixels);
        if (!frame) return std::unexpected(decode_error(frame.error(), len, where));
        d.canvas.reset();
    } else if (vp8l) {
        const ErrorLocation where{kBitstreamId, vp8l->start};
        auto argb = decode_lossless(d, *vp8l);
        if (!argb) return std::unexpected(decode_error(argb.error(), len, where));
        // Every pixel is converted from the ARGB array, which holds them all (in the system's
        // pages, as the lossy output below).
        overwrite::reset_for_overwrite(image.pixels, static_cast<std::size_t>(pixels) * (d.has_alpha ? 4 : 3),
                                       overwrite::Pages::system_default);
        if (d.has_alpha) {
            native::lossless::argb_to_rgba(*argb, image.pixels.data());
        } else {
            native::lossless::argb_to_rgb(*argb, image.pixels.data());
        }
    } else {
        const ErrorLocation where{kBitstreamId, vp8 ? vp8->start : 0};
        if (!vp8) return std::unexpected(decode_error(DecodingError::ChunkMissing, len, where));
        if (auto early = lossy_refusal(d, *vp8); !early) return std::unexpected(decode_error(early.error(), len, where));
        // Not zeroed: a successful decode writes every row's colour and every alpha byte (from
        // the ALPH plane or 255), and a failed one drops the pixels. In the system's own pages:
        // on the virtual machine measured, faulting fresh huge pages in as the rows reached them
        // made the median 12-megapixel decode about a fifth slower than small pages did.
        overwrite::reset_for_overwrite(image.pixels, static_cast<std::size_t>(pixels) * (d.has_alpha ? 4 : 3),
                                       overwrite::Pages::system_default);
        auto ok = decode_lossy(d, *vp8, image.pixels);
        if (!ok) return std::unexpected(decode_error(ok.error(), len, where));
    }
    image.metadata = std::move(d.metadata);
    image.opaque_blocks = std::move(d.retained_chunks);
    return image;
}

}  // namespace pictor::codecs::webp::decode
