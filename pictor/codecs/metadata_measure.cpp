/*
 * Counts the bytes of an encoded file that are not image data, choosing a walk by format: GIF goes
 * to its own inspector, WebP to a walk over the RIFF chunks, and JPEG to the full marker parser,
 * whose scan ranges are then subtracted. Each path returns either the count or a CodecError. A
 * NeedMore error carries the input length that would be needed. Any other format fails as not
 * implemented.
 */
#include "pictor/codecs/metadata_measure.hpp"

#include <cstring>
#include <string>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/gif/inspect.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::metadata_measure {

using error::CodecError;
using types::ImageFormat;

namespace {

using bytes::le32;

// Everything the RIFF size covers except the payloads of the image chunks (VP8, VP8L, ALPH);
// animation frames count whole.
std::expected<std::uint64_t, CodecError> webp_metadata_bytes(std::span<const std::uint8_t> b) {
    // The checks run in order. Fewer than 4 bytes asks for 4. "RIFF" followed by fewer than 12
    // bytes in all asks for 12. Anything else without "RIFF....WEBP" is malformed. For example, an
    // 8-byte input that starts with "RIFF" asks for 12.
    const std::uint64_t n = b.size();
    const bool riff = n >= 4 && std::memcmp(b.data(), "RIFF", 4) == 0;
    if (n < 4) return std::unexpected(CodecError::need_more("invalid WebP RIFF signature", 4));
    if (riff && n <= 11) return std::unexpected(CodecError::need_more("invalid WebP RIFF signature", 12));
    if (!riff || std::memcmp(b.data() + 8, "WEBP", 4) != 0) {
        return std::unexpected(CodecError::malformed("invalid WebP RIFF signature"));
    }
    // The RIFF size counts from byte 8, so the file ends at size + 8. The sum is 64-bit, so a size
    // of 0xFFFFFFFF cannot wrap.
    const std::uint64_t total = std::uint64_t{le32(b, 4)} + 8;
    if (total > n) return std::unexpected(CodecError::need_more("WebP RIFF size exceeds the input length", total));
    std::uint64_t image = 0;
    std::uint64_t pos = 12;
    // Chunks start at 12, after the RIFF header and the WEBP form type. Each chunk has 4 type
    // bytes, 4 size bytes and its payload.
    while (pos < total) {
        if (pos + 8 > total) {
            return std::unexpected(
                CodecError::at(CodecError::need_more("truncated WebP chunk header", pos + 8), pos, "webp_chunk"));
        }
        const std::uint64_t size = le32(b, static_cast<std::size_t>(pos + 4));
        // The addition saturates, so a huge declared size fails the check below instead of
        // wrapping under total.
        const std::uint64_t end = numeric::saturating_add<std::uint64_t>(pos + 8, size);
        if (end > total) {
            return std::unexpected(
                CodecError::at(CodecError::malformed("WebP chunk exceeds the RIFF size"), pos, "webp_chunk"));
        }
        const auto* kind = b.data() + pos;
        if (std::memcmp(kind, "VP8 ", 4) == 0 || std::memcmp(kind, "VP8L", 4) == 0 || std::memcmp(kind, "ALPH", 4) == 0) {
            image = numeric::saturating_add<std::uint64_t>(image, size);
        }
        // Odd-sized chunks are followed by a pad byte, which is skipped only while it lies inside
        // total. For example, a 5-byte chunk at 12 ends at 25, so the next chunk starts at 26.
        pos = end + ((end % 2 == 1 && end < total) ? 1 : 0);
    }
    // Image payloads are disjoint ranges inside total, so their sum cannot exceed it.
    return total - image;
}

// Everything up to and including the EOI marker except the entropy-coded data of the scans.
std::expected<std::uint64_t, CodecError> jpeg_metadata_bytes(std::span<const std::uint8_t> b) {
    // Any parse error is passed back as it is.
    auto info = jpeg::decode::parser::parse_jpeg(b);
    if (!info) return std::unexpected(std::move(info).error());
    std::uint64_t entropy = 0;
    for (const auto& scan : info->scans) {
        entropy = numeric::saturating_add<std::uint64_t>(entropy, scan.entropy_end - scan.entropy_start);
    }
    // The + 2 covers the EOI marker itself. Bytes after it are not counted.
    const std::uint64_t total = numeric::saturating_add<std::uint64_t>(info->eoi_offset, 2);
    // The result is clamped at 0 rather than wrapping if the scan ranges ever sum past the total.
    return total > entropy ? total - entropy : 0;
}

}  // namespace

std::expected<std::uint64_t, CodecError> measure_metadata_bytes(std::span<const std::uint8_t> bytes,
                                                                ImageFormat format) {
    switch (format) {
        case ImageFormat::Gif: return gif::inspect::metadata_bytes(bytes);
        case ImageFormat::WebP: return webp_metadata_bytes(bytes);
        case ImageFormat::Jpeg: return jpeg_metadata_bytes(bytes);
        default: break;
    }
    // No caller of this library passes a metadata limit; formats without a walk of their
    // own say so rather than report a made-up count.
    return std::unexpected(CodecError::not_implemented(std::string(types::display_name(format)) +
                                                       " metadata measurement is not available"));
}

}  // namespace pictor::codecs::metadata_measure
