// The chunk iterator shared by the decoder and the structural verification.
#include <limits>
#include <string>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/png/crc.hpp"
#include "pictor/codecs/png/decode.hpp"

namespace pictor::codecs::png::decode {
namespace {

using pictor::codecs::bytes::load_be32;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// Reads the length, type, payload and CRC fields in order. Each truncation is reported as
// need_more with the offset where the missing field ends, and fail marks the iterator finished, so
// later calls yield nothing.
std::optional<std::expected<PngChunk, CodecError>> Chunks::next() {
    const std::uint64_t p = position_;
    const std::uint64_t len = data_.size();
    // Ending exactly at the data's end closes the sequence; a partial chunk there is an error
    // instead.
    if (finished_ || p == len) return std::nullopt;
    auto fail = [&](CodecError e) -> std::optional<std::expected<PngChunk, CodecError>> {
        finished_ = true;
        return std::unexpected(CodecError::at(std::move(e), p, "png_chunk"));
    };
    if (p > kMax - 4) return fail(CodecError::malformed("PNG chunk length is truncated"));
    if (p + 4 > len) return fail(CodecError::need_more("PNG chunk length is truncated", p + 4));
    if (p > kMax - 8) return fail(CodecError::malformed("PNG chunk type is truncated"));
    if (p + 8 > len) return fail(CodecError::need_more("PNG chunk type is truncated", p + 8));
    const std::uint8_t* base = data_.data() + p;
    const std::uint32_t n = load_be32(base);
    // n can be up to 2^32-1, so p + 8 + n is checked against kMax before it is summed.
    if (p + 8 > kMax - n) return fail(CodecError::dimensions("PNG chunk byte range overflows"));
    const std::uint64_t e = p + 8 + n;
    if (e > len) return fail(CodecError::need_more("PNG chunk payload is truncated", e));
    if (e > kMax - 4) return fail(CodecError::dimensions("PNG chunk byte range overflows"));
    if (e + 4 > len) return fail(CodecError::need_more("PNG chunk CRC is truncated", e + 4));

    PngChunk chunk;
    chunk.length = n;
    chunk.offset = p;
    for (int i = 0; i < 4; ++i) chunk.chunk_type[i] = base[4 + i];
    chunk.payload = data_.subspan(static_cast<std::size_t>(p + 8), n);
    const std::uint32_t computed = crc::chunk_crc(std::span<const std::uint8_t, 4>(base + 4, 4), chunk.payload);
    // The stored CRC sits right after the payload, at e.
    chunk.crc_matches = computed == load_be32(data_.data() + e);
    const bool is_idat = chunk.is("IDAT");
    // Without strict_crc_, a bad CRC on IDAT or on any later chunk passes with crc_matches false,
    // while one on a chunk before the first IDAT fails.
    const bool tolerated = !strict_crc_ && (seen_image_data_ || is_idat);
    if (!chunk.crc_matches && !tolerated) return fail(CodecError::malformed("PNG chunk CRC does not match"));
    // The position only advances on success, so after a failure it still points at the failed
    // chunk.
    position_ = e + 4;
    if (is_idat) seen_image_data_ = true;
    return chunk;
}

}  // namespace pictor::codecs::png::decode
