/*
 * Describes a PNG from its signature, its IHDR and the chunks before the first image data, without
 * decompressing anything. inspect steps through chunks with read_chunk and uses png_mode to turn
 * IHDR's colour type and bit depth into an ImageMode. It uses consume_sequence to keep
 * frame-control sequence numbers consecutive, and gathers palette, transparency and animation
 * counts into an ImageInfo. verify instead walks the chunks after IHDR with decode::Chunks and
 * only checks that image data comes before IEND.
 */
#include "pictor/codecs/png/inspect.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/png/crc.hpp"
#include "pictor/codecs/png/decode.hpp"

namespace pictor::codecs::png::inspect {
namespace {

using pictor::types::ImageInfo;
using pictor::types::ImageMode;

using pictor::codecs::bytes::load_be32;

// Compares only the four type bytes; the literal's terminating NUL is ignored.
bool type_is(const std::array<std::uint8_t, 4>& t, const char (&name)[5]) {
    return std::memcmp(t.data(), name, 4) == 0;
}

// Wraps an error with the file offset of the chunk it came from and the context tag png_chunk.
CodecError at_chunk(CodecError e, std::uint64_t offset) { return CodecError::at(std::move(e), offset, "png_chunk"); }

}  // namespace

// Grey at bit depths 2 and 4 is reported as L8, 16-bit RGB as Rgb8, and grey with alpha at 16 bits
// as Rgba8; any combination not listed is malformed.
std::expected<ImageMode, CodecError> png_mode(std::uint8_t color_type, std::uint8_t bit_depth) {
    switch (color_type) {
        case 0:
            if (bit_depth == 1) return ImageMode::L1;
            if (bit_depth == 2 || bit_depth == 4 || bit_depth == 8) return ImageMode::L8;
            if (bit_depth == 16) return ImageMode::L16;
            break;
        case 2:
            if (bit_depth == 8 || bit_depth == 16) return ImageMode::Rgb8;
            break;
        case 3:
            if (bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8) return ImageMode::P8;
            break;
        case 4:
            if (bit_depth == 8) return ImageMode::La8;
            if (bit_depth == 16) return ImageMode::Rgba8;
            break;
        case 6:
            if (bit_depth == 8 || bit_depth == 16) return ImageMode::Rgba8;
            break;
        default:
            break;
    }
    return std::unexpected(CodecError::malformed("invalid PNG color type and bit-depth combination"));
}

// Each call must pass exactly expected, which then advances by one; with expected 0, calls with 0,
// 1 and 2 succeed and a following 4 fails. 0xFFFFFFFF is rejected because its successor would wrap
// to 0.
std::expected<void, CodecError> consume_sequence(std::uint32_t s, std::uint32_t& expected) {
    if (s != expected) return std::unexpected(CodecError::malformed("PNG animation frame sequence is invalid"));
    if (s == 0xFFFFFFFFu) return std::unexpected(CodecError::malformed("PNG animation sequence number overflows"));
    expected = s + 1;
    return {};
}

// Reads the chunk at offset a: a 4-byte big-endian length, 4 type bytes, the payload and a 4-byte
// CRC. Example: IHDR at a = 8 with length 13 ends at next_offset 33. The CRC is checked for every
// chunk type except IDAT.
std::expected<ReadChunk, CodecError> read_chunk(std::span<const std::uint8_t> data, std::uint64_t a) {
    const std::uint64_t len = data.size();
    // need_more reports a + 8, the length needed to read the header.
    if (a > len || len - a < 8) return std::unexpected(CodecError::need_more("truncated PNG chunk header", a + 8));
    const std::uint32_t n = load_be32(data.data() + a);
    // Rejects a length whose end offset would not fit in 64 bits, before a + n + 12 is computed.
    if (a > std::numeric_limits<std::uint64_t>::max() - 12 - n)
        return std::unexpected(CodecError::malformed("truncated PNG chunk payload"));
    const std::uint64_t e = a + n + 12;
    if (e > len) return std::unexpected(CodecError::need_more("truncated PNG chunk payload", e));
    ReadChunk c;
    c.length = n;
    std::memcpy(c.chunk_type.data(), data.data() + a + 4, 4);
    c.payload = data.subspan(static_cast<std::size_t>(a + 8), n);
    c.next_offset = e;
    if (!type_is(c.chunk_type, "IDAT")) {
        const std::uint32_t computed =
            crc::chunk_crc(std::span<const std::uint8_t, 4>(data.data() + a + 4, 4), c.payload);
        if (computed != load_be32(data.data() + a + 8 + n))
            return std::unexpected(CodecError::malformed("PNG chunk CRC mismatch"));
    }
    return c;
}

std::expected<ImageInfo, CodecError> inspect(std::span<const std::uint8_t> data) {
    const std::uint64_t len = data.size();
    if (len < 8) return std::unexpected(CodecError::need_more("truncated PNG signature", 8));
    if (!std::equal(decode::kSignature.begin(), decode::kSignature.end(), data.begin()))
        return std::unexpected(CodecError::malformed("invalid PNG signature"));
    auto ihdr = read_chunk(data, 8);
    if (!ihdr) return std::unexpected(at_chunk(std::move(ihdr).error(), 8));
    if (ihdr->length != 13 || !type_is(ihdr->chunk_type, "IHDR"))
        return std::unexpected(CodecError::malformed("PNG must begin with a 13-byte IHDR chunk"));
    const std::uint8_t* h = ihdr->payload.data();
    const std::uint32_t width = load_be32(h), height = load_be32(h + 4);
    const std::uint8_t bit_depth = h[8], color_type = h[9], filter_method = h[11];
    if (width == 0 || height == 0) return std::unexpected(CodecError::malformed("PNG dimensions must be nonzero"));
    // The product is taken in 64 bits, so it cannot wrap before the comparison.
    if (std::uint64_t{width} * height > decode::kMaxPixels)
        return std::unexpected(CodecError::dimensions("PNG dimensions exceed Vellum's decompression-bomb limit"));
    if (filter_method != 0) return std::unexpected(CodecError::malformed("invalid PNG filter method"));
    PICTOR_TRY_ASSIGN(const ImageMode mode, png_mode(color_type, bit_depth));
    // IHDR ends at byte 33, and at least one more chunk header is needed, hence the request for 41
    // bytes.
    if (33 >= len) return std::unexpected(CodecError::need_more("PNG ends immediately after its IHDR chunk", 41));

    std::uint32_t frames = 1;
    bool animated = false;
    bool frame_control_seen = false;
    std::uint32_t sequence = 0;
    std::optional<std::vector<std::uint8_t>> palette;
    std::vector<std::uint8_t> transparency;
    std::vector<std::uint8_t> key_payload;
    bool trns_seen = false;
    std::uint64_t offset = 33;
    // Scanning stops at the first IDAT or IEND, so chunks after the start of image data are never
    // read.
    while (offset < len) {
        auto chunk = read_chunk(data, offset);
        if (!chunk) return std::unexpected(at_chunk(std::move(chunk).error(), offset));
        const auto& t = chunk->chunk_type;
        const auto& p = chunk->payload;
        if (type_is(t, "IDAT")) {
            // With acTL but no fcTL before the first IDAT, one frame is added to the acTL count,
            // capped at the largest 32-bit value.
            if (animated && !frame_control_seen && frames != 0xFFFFFFFFu) ++frames;
            break;
        }
        if (type_is(t, "IEND")) break;
        if (type_is(t, "PLTE")) {
            // Only the first PLTE of at least 3 bytes is kept, cut to whole triples and at most
            // 256 entries: 10 bytes keep 3 entries, 800 bytes keep 256.
            if (!palette && p.size() >= 3) {
                const std::size_t entries = std::min<std::size_t>(p.size() / 3, 256);
                palette.emplace(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(entries * 3));
            }
        } else if (type_is(t, "acTL")) {
            if (p.size() < 8) return std::unexpected(CodecError::malformed("invalid PNG animation control chunk"));
            // A second acTL turns animation off and resets the count to 1; a frame count of 0 or
            // above 2^31 leaves the image still.
            if (animated) {
                animated = false;
                frames = 1;
            } else {
                const std::uint32_t f = load_be32(p.data());
                if (f >= 1 && f <= 2'147'483'648u) {
                    animated = true;
                    frames = f;
                }
            }
        } else if (type_is(t, "fcTL")) {
            // An fcTL needs at least 26 bytes, and its sequence number must follow on from the
            // previous one, starting at 0.
            if (p.size() < 26) return std::unexpected(CodecError::malformed("invalid PNG frame control chunk"));
            PICTOR_TRY(consume_sequence(load_be32(p.data()), sequence));
            const std::uint64_t fw = load_be32(p.data() + 4), fh = load_be32(p.data() + 8);
            const std::uint64_t fx = load_be32(p.data() + 12), fy = load_be32(p.data() + 16);
            // Offsets and sizes are widened to 64 bits, so fx + fw cannot wrap; the rectangle must
            // lie inside the IHDR size.
            if (fx + fw > width || fy + fh > height)
                return std::unexpected(CodecError::malformed("PNG animation frame rectangle is invalid"));
            frame_control_seen = true;
        } else if (type_is(t, "tRNS")) {
            // For palette images the first non-empty tRNS gives per-entry alpha.
            if (color_type == 3 && transparency.empty()) transparency.assign(p.begin(), p.end());
            // The colour key comes from the first tRNS, as the decoder takes it.
            if (color_type != 3 && !trns_seen) key_payload.assign(p.begin(), p.end());
            trns_seen = true;
        }
        offset = chunk->next_offset;
    }

    ImageInfo info;
    info.width = width;
    info.height = height;
    info.mode = mode;
    info.bit_depth = bit_depth;
    info.format = pictor::types::ImageFormat::Png;
    info.frame_count = frames;
    // A single-frame file is reported as not animated, even when it has acTL.
    info.animated = frames > 1;
    info.complete = true;
    // Alpha is straight for the two alpha colour types, and for palettes that have transparency.
    if (color_type == 4 || color_type == 6 || (color_type == 3 && !transparency.empty()))
        info.source.alpha = pictor::types::AlphaMode::Straight;
    info.source.color_key = decode::color_key_of(color_type, bit_depth, key_payload);
    if (mode == ImageMode::P8 && palette) {
        pictor::types::ImagePalette pal;
        pal.rgb = *palette;
        // Alpha entries beyond the palette's entry count are dropped: 4 entries with 6 alpha bytes
        // keep 4.
        const std::size_t na = std::min(pal.rgb.size() / 3, transparency.size());
        pal.alpha.assign(transparency.begin(), transparency.begin() + static_cast<std::ptrdiff_t>(na));
        info.palette = std::move(pal);
    }
    return info;
}

// Starts after IHDR and requires at least one IDAT before the first IEND; chunks after IEND are
// not examined. Running out of chunks without an IEND is an error, and errors from the chunk
// iterator are passed on as they are.
std::expected<void, CodecError> verify(std::span<const std::uint8_t> data) {
    decode::Chunks chunks(data, 33, true);
    bool seen_idat = false;
    while (auto item = chunks.next()) {
        if (!*item) return std::unexpected(std::move(*item).error());
        const decode::PngChunk& c = **item;
        if (c.is("IEND")) {
            if (!seen_idat) return std::unexpected(CodecError::malformed("PNG contains no image-data chunk"));
            return {};
        }
        if (c.is("IDAT")) seen_idat = true;
    }
    return std::unexpected(CodecError::malformed("PNG is missing its IEND chunk"));
}

}  // namespace pictor::codecs::png::inspect
