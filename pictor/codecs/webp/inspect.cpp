/*
 * Reads a WebP file's headers to report size, pixel layout, alpha and frame count without decoding
 * pixels. inspect checks the 12-byte RIFF header and dispatches on the first chunk: VP8 and VP8L
 * payloads go to their header readers, and VP8X goes to inspect_extended. That function walks the
 * remaining chunks with read_chunk, checks image chunks against the canvas, and counts frames
 * through judge_frame. Errors get a byte offset through located, which leaves an already located
 * error unchanged, so the innermost position wins.
 */
#include "pictor/codecs/webp/inspect.hpp"

#include <algorithm>
#include <cstring>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/still_info.hpp"
#include "pictor/codecs/webp/native/decoder.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::webp::inspect {

using error::CodecError;
using types::AlphaMode;
using types::ImageFormat;
using types::ImageInfo;
using types::ImageMode;

namespace {

constexpr std::string_view kChunkId = "webp_chunk";
constexpr std::string_view kHeaderId = "webp_header";

using bytes::le16;
using bytes::le24;
using bytes::le32;

// The four-character codes compared here include trailing spaces, as in "VP8 ".
bool kind_is(const Chunk& c, const char* four) {
    return std::memcmp(c.kind.data(), four, 4) == 0;
}
CodecError located(CodecError e, std::uint64_t offset) {
    if (e.is_at()) return e;
    return CodecError::at(std::move(e), offset, kChunkId);
}
CodecError chunk_error(const char* message, std::uint64_t offset) {
    return CodecError::at(CodecError::malformed(message), offset, kChunkId);
}

}  // namespace

// The stated size covers the payload only; an odd size is followed by one pad byte, which is
// counted in end but not in payload. For size 5 at offset 12, the payload is bytes 20..24 and end
// is 26. A short input reports need-more with the length it would take: offset + 8 for the header,
// end for the payload.
std::expected<Chunk, CodecError> read_chunk(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    const std::uint64_t n = bytes.size();
    // Offsets come from 32-bit sizes summed in 64 bits, so they cannot overflow here.
    if (offset + 8 > n) {
        return std::unexpected(
            CodecError::at(CodecError::need_more("truncated WebP chunk header", offset + 8), offset, kChunkId));
    }
    const std::uint64_t size = le32(bytes, static_cast<std::size_t>(offset + 4));
    const std::uint64_t end = offset + 8 + size + (size & 1);
    if (end > n) {
        return std::unexpected(
            CodecError::at(CodecError::need_more("truncated WebP chunk payload", end), offset, kChunkId));
    }
    Chunk c;
    std::memcpy(c.kind.data(), bytes.data() + offset, 4);
    c.payload = bytes.subspan(static_cast<std::size_t>(offset + 8), static_cast<std::size_t>(size));
    c.payload_len = size;
    c.end = end;
    return c;
}

std::expected<ImageInfo, CodecError> still_info(std::uint32_t width, std::uint32_t height, ImageMode mode,
                                                bool alpha) {
    if (width == 0 || height == 0) return std::unexpected(CodecError::malformed("WebP dimensions must be nonzero"));
    // The product is taken in 64 bits, so two 32-bit sides cannot overflow it.
    if (std::uint64_t{width} * height > kMaxPixels) {
        return std::unexpected(CodecError::dimensions("WebP dimensions exceed decoder limits"));
    }
    ImageInfo info = complete_still_info(ImageFormat::WebP, mode, width, height, 8);
    if (alpha) info.source.alpha = AlphaMode::Straight;
    return info;
}

// The 24-bit frame tag must have bit 0 clear, the key-frame marker, and be followed by the three
// start-code bytes. tag >> 5 is the first partition's size, which must lie wholly after the
// 10-byte header. Width and height keep their low 14 bits, since the top two are scale bits.
std::expected<ImageInfo, CodecError> inspect_vp8(std::span<const std::uint8_t> p) {
    if (p.size() < 10) return std::unexpected(CodecError::malformed("truncated WebP VP8 header"));
    const std::uint32_t tag = le24(p, 0);
    if ((tag & 1) != 0 || p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A) {
        return std::unexpected(CodecError::malformed("invalid WebP VP8 keyframe"));
    }
    const std::uint64_t first_partition = tag >> 5;
    if (p.size() < 10 + first_partition) {
        return std::unexpected(CodecError::malformed("truncated WebP VP8 first partition"));
    }
    return still_info(le16(p, 6) & 0x3FFF, le16(p, 8) & 0x3FFF, ImageMode::Rgb8, false);
}

// After the signature byte, a 32-bit field holds width - 1 and height - 1 in 14 bits each, then an
// alpha bit and a 3-bit version. p[4] is its top byte, so p[4] >= 32 means a nonzero version; with
// that ruled out, p[4] >= 16 is exactly the alpha bit.
std::expected<ImageInfo, CodecError> inspect_vp8l(std::span<const std::uint8_t> p) {
    if (p.size() < 5) return std::unexpected(CodecError::malformed("truncated WebP VP8L header"));
    if (p[0] != 0x2F) return std::unexpected(CodecError::malformed("invalid WebP VP8L signature"));
    if (p[4] >= 32) return std::unexpected(CodecError::malformed("invalid WebP VP8L version"));
    const std::uint32_t h = le32(p, 1);
    const bool alpha = p[4] >= 16;
    return still_info((h & 0x3FFF) + 1, ((h >> 14) & 0x3FFF) + 1, alpha ? ImageMode::Rgba8 : ImageMode::Rgb8, alpha);
}

namespace {

// Judges the image sub-chunk of one animation frame; true when it counts as a frame.
std::expected<bool, CodecError> judge_frame(std::span<const std::uint8_t> frame_data, std::uint64_t anmf_offset) {
    // A frame may begin with an ALPH chunk, in which case the image chunk is the one after it.
    // Only the signature bytes are checked here, not the partition size. Any other kind returns
    // false and is not counted as a frame.
    auto first = read_chunk(frame_data, 0);
    if (!first) return std::unexpected(error::terminalize(std::move(first).error()));
    Chunk image = *first;
    if (kind_is(image, "ALPH")) {
        auto next = read_chunk(frame_data.subspan(static_cast<std::size_t>(first->end)), 0);
        if (!next) return std::unexpected(error::terminalize(std::move(next).error()));
        image = *next;
    }
    const auto& p = image.payload;
    if (kind_is(image, "VP8 ")) {
        if (p.size() < 10) return std::unexpected(chunk_error("truncated animated WebP VP8 header", anmf_offset));
        if (p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A) {
            return std::unexpected(chunk_error("invalid animated WebP VP8 keyframe", anmf_offset));
        }
        return true;
    }
    if (kind_is(image, "VP8L")) {
        if (p.size() < 5) return std::unexpected(chunk_error("truncated animated WebP VP8L header", anmf_offset));
        if (p[0] != 0x2F || p[4] >= 32) {
            return std::unexpected(chunk_error("invalid animated WebP VP8L header", anmf_offset));
        }
        return true;
    }
    return false;
}

// Whether the chunk at `offset` has a whole header, is one the decoder only copies (ICCP,
// EXIF, XMP or a kind it does not know) and states a payload longer than the input holds.
bool only_copied_past_end(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    using Kind = native::decoder::WebPRiffChunk::Kind;
    // Only a complete 8-byte header can be judged, and the stated length is compared without the
    // pad byte.
    if (offset + 8 > bytes.size()) return false;
    const std::uint8_t* at = bytes.data() + offset;
    const Kind kind = native::decoder::WebPRiffChunk::from_fourcc({at[0], at[1], at[2], at[3]}).kind;
    if (kind != Kind::ICCP && kind != Kind::EXIF && kind != Kind::XMP && kind != Kind::Unknown) return false;
    return offset + 8 + le32(bytes, static_cast<std::size_t>(offset + 4)) > bytes.size();
}

}  // namespace

std::expected<ImageInfo, CodecError> inspect_extended(std::span<const std::uint8_t> bytes,
                                                      std::span<const std::uint8_t> x, std::uint64_t walk_start) {
    if (x.size() < 10) return std::unexpected(CodecError::malformed("truncated WebP VP8X header"));
    // Canvas sides are stored minus one in 24 bits at payload offsets 4 and 7, so each is 1..2^24
    // and their product, at most 2^48, fits in 64 bits. Flag bit 0x10 marks alpha and 0x02 marks
    // animation.
    const std::uint64_t canvas_w = std::uint64_t{le24(x, 4)} + 1;
    const std::uint64_t canvas_h = std::uint64_t{le24(x, 7)} + 1;
    if (canvas_w * canvas_h > kMaxPixels) {
        return std::unexpected(CodecError::dimensions("WebP dimensions exceed decoder limits"));
    }
    const bool alpha = (x[0] & 0x10) != 0;
    const bool animated = (x[0] & 0x02) != 0;

    bool image_chunk = false;
    bool anim_seen = false;
    std::uint32_t frames = 0;
    // The RIFF size field counts from byte 8, hence the + 8.
    const std::uint64_t riff_end = bytes.size() >= 8 ? std::uint64_t{le32(bytes, 4)} + 8 : bytes.size();
    const std::uint64_t walk_end = std::min<std::uint64_t>(riff_end, bytes.size());
    std::uint64_t pos = walk_start;
    while (pos < walk_end) {
        auto chunk = read_chunk(bytes, pos);
        if (!chunk) {
            // A profile, EXIF, XMP or unknown chunk whose stated length runs past the end of
            // the file is read as absent, as the decoder reads it: the pixels never need it,
            // and nothing after it can be found, so the walk ends there. (Its pad byte alone
            // missing is another matter, refused as before.)
            if (only_copied_past_end(bytes, pos)) break;
            return std::unexpected(std::move(chunk).error());
        }
        const Chunk& c = *chunk;
        const bool lossless = kind_is(c, "VP8L");
        if (lossless || kind_is(c, "VP8 ")) {
            auto info = lossless ? inspect_vp8l(c.payload) : inspect_vp8(c.payload);
            if (!info) return std::unexpected(located(std::move(info).error(), pos));
            // A still image chunk must match the canvas exactly. It sets frames to 1 rather than
            // adding, so a second such chunk does not raise the count.
            if (info->width != canvas_w || info->height != canvas_h) {
                return std::unexpected(chunk_error(lossless ? "WebP VP8L dimensions disagree with the canvas"
                                                            : "WebP VP8 dimensions disagree with the canvas",
                                                   pos));
            }
            image_chunk = true;
            frames = 1;
        } else if (kind_is(c, "ANIM")) {
            if (c.payload.size() < 6) return std::unexpected(chunk_error("invalid WebP animation control chunk", pos));
            anim_seen = true;
        } else if (kind_is(c, "ANMF")) {
            const auto& p = c.payload;
            if (p.size() < 16) return std::unexpected(chunk_error("truncated WebP animation-frame header", pos));
            // Frame offsets are stored halved, hence 2 * fx: a frame at stored x 10 and 30 pixels
            // wide needs a canvas at least 50 wide. The frame's sub-chunks start after its 16-byte
            // header.
            const std::uint64_t fx = le24(p, 0), fy = le24(p, 3);
            const std::uint64_t fw = std::uint64_t{le24(p, 6)} + 1, fh = std::uint64_t{le24(p, 9)} + 1;
            if (2 * fx + fw > canvas_w || 2 * fy + fh > canvas_h) {
                return std::unexpected(chunk_error("WebP animation frame lies outside the canvas", pos));
            }
            auto counted = judge_frame(p.subspan(16), pos);
            if (!counted) return std::unexpected(std::move(counted).error());
            // The count saturates at the largest 32-bit value instead of wrapping.
            if (*counted) frames = numeric::saturating_add<std::uint32_t>(frames, 1);
        }
        pos = c.end;
    }
    // An animated file needs an ANIM chunk and at least one counted frame, and a still one needs
    // an image chunk. Either failure is a need-more error at the walk's final position, asking for
    // pos + 8 bytes.
    if (animated) {
        if (frames == 0 || !anim_seen) {
            return std::unexpected(CodecError::at(
                CodecError::need_more("animated WebP lacks animation control or frames", pos + 8), pos, kChunkId));
        }
    } else if (!image_chunk) {
        return std::unexpected(
            CodecError::at(CodecError::need_more("extended WebP contains no image chunk", pos + 8), pos, kChunkId));
    }
    ImageInfo info;
    info.format = ImageFormat::WebP;
    info.width = static_cast<std::uint32_t>(canvas_w);
    info.height = static_cast<std::uint32_t>(canvas_h);
    info.mode = alpha ? ImageMode::Rgba8 : ImageMode::Rgb8;
    info.bit_depth = 8;
    info.frame_count = frames;
    // This follows the counted frames, not the VP8X flag: a flagged file with a single frame
    // reports false.
    info.animated = frames > 1;
    info.complete = true;
    if (alpha) info.source.alpha = AlphaMode::Straight;
    return info;
}

// Errors from the sub-inspectors are located at 12, the first chunk's offset, unless they already
// carry a position from inside the extended walk.
std::expected<ImageInfo, CodecError> inspect(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12) {
        return std::unexpected(
            CodecError::at(CodecError::need_more("truncated WebP RIFF header", 12), 0, kHeaderId));
    }
    if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WEBP", 4) != 0) {
        return std::unexpected(CodecError::at(CodecError::malformed("invalid WebP signature"), 0, kHeaderId));
    }
    auto chunk = read_chunk(bytes, 12);
    if (!chunk) return std::unexpected(std::move(chunk).error());
    if (kind_is(*chunk, "VP8X")) {
        auto info = inspect_extended(bytes, chunk->payload, chunk->end);
        if (!info) return std::unexpected(located(std::move(info).error(), 12));
        return info;
    }
    if (kind_is(*chunk, "VP8L")) {
        auto info = inspect_vp8l(chunk->payload);
        if (!info) return std::unexpected(located(std::move(info).error(), 12));
        return info;
    }
    if (kind_is(*chunk, "VP8 ")) {
        auto info = inspect_vp8(chunk->payload);
        if (!info) return std::unexpected(located(std::move(info).error(), 12));
        return info;
    }
    return std::unexpected(chunk_error("WebP contains no recognized image header", 12));
}

}  // namespace pictor::codecs::webp::inspect
