// The WebP container: the RIFF/WEBP header, the simple lossy and lossless forms and the
// extended (VP8X) form with its chunk walk. Building a WebPDecoder records where each kind
// of chunk lies (the first occurrence of a kind wins), copies the metadata chunks and the
// chunks of unknown kind that lie wholly inside the input, counts the animation frames and
// checks that the chunks fit together. No pixel is decoded here.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pictor/codecs/webp/native/decoding_error.hpp"
#include "pictor/types.hpp"

namespace pictor::codecs::webp::native::decoder {

using decoding_error::DecodingError;

// The kind of a chunk, from its four bytes; matching is exact and case-sensitive.
struct WebPRiffChunk {
    enum class Kind : std::uint8_t { RIFF, WEBP, VP8, VP8L, VP8X, ANIM, ANMF, ALPH, ICCP, EXIF, XMP, Unknown };
    Kind kind = Kind::Unknown;
    std::array<std::uint8_t, 4> unknown{};  // the bytes of an Unknown kind, zero otherwise

    static WebPRiffChunk from_fourcc(std::array<std::uint8_t, 4> bytes) noexcept;
    std::array<std::uint8_t, 4> fourcc() const noexcept;
    friend bool operator==(const WebPRiffChunk&, const WebPRiffChunk&) = default;
};

inline WebPRiffChunk chunk_kind(WebPRiffChunk::Kind k) noexcept { return WebPRiffChunk{k, {}}; }

// A cursor over the whole input with 64-bit position; reads past the end move it to the end
// and fail with IoError.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}
    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
    std::uint64_t position() const noexcept { return pos_; }
    void seek(std::uint64_t pos) noexcept { pos_ = pos; }
    std::expected<std::span<const std::uint8_t>, DecodingError> read(std::uint64_t n) noexcept;
    std::expected<std::uint8_t, DecodingError> read_u8() noexcept;
    std::expected<std::uint16_t, DecodingError> read_u16() noexcept;
    std::expected<std::uint32_t, DecodingError> read_u24() noexcept;
    std::expected<std::uint32_t, DecodingError> read_u32() noexcept;

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t pos_ = 0;
};

struct ChunkHeader {
    WebPRiffChunk kind;
    std::uint32_t size = 0;
    std::uint32_t padded_size = 0;  // size + (size & 1), saturating at 0xFFFFFFFF
};

// The VP8X payload's first ten bytes, and the background colour (R, G, B, A) that only the
// ANIM chunk sets.
struct ExtendedHeader {
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    bool alpha = false;
    bool animation = false;
    std::array<std::uint8_t, 4> background{};
};

// [start, end) of a chunk's payload; end is start + size, not clamped to the input.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct FrameRect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

std::expected<WebPRiffChunk, DecodingError> read_fourcc(Cursor& c) noexcept;
std::expected<ChunkHeader, DecodingError> read_chunk_header(Cursor& c) noexcept;
std::expected<ExtendedHeader, DecodingError> read_extended_header(Cursor& c) noexcept;

struct WebPDecoder {
    std::vector<types::MetadataItem> metadata;
    std::vector<types::OpaqueBlock> retained_chunks;
    // Animation state, advanced by the frame reader.
    std::optional<std::vector<std::uint8_t>> canvas;
    std::uint64_t next_frame_offset = 0;
    std::uint32_t frames_read = 0;
    FrameRect last_frame_rect;
    bool clear_before_next = true;

    Cursor input;
    // Chunk kind -> payload range, first occurrence of a kind only. The kinds are few, so a
    // list searched in order serves as the map.
    std::vector<std::pair<WebPRiffChunk, ByteRange>> chunk_ranges;
    std::optional<ExtendedHeader> extended;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frame_count = 0;
    bool has_alpha = false;

    static std::expected<WebPDecoder, DecodingError> new_(Cursor input);

    bool is_animated() const noexcept { return extended && extended->animation; }
    std::optional<ByteRange> range(WebPRiffChunk kind) const noexcept;
    std::optional<ByteRange> range(WebPRiffChunk::Kind kind) const noexcept { return range(chunk_kind(kind)); }
    // Adds kind -> range unless the kind has one already.
    void add_range(WebPRiffChunk kind, ByteRange r);

private:
    explicit WebPDecoder(Cursor c) : input(c) {}
};

}  // namespace pictor::codecs::webp::native::decoder
