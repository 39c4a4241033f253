/*
 * Identifies an image format from the leading bytes of a buffer. detect_format tests fixed
 * signatures in a set order and returns the first match. is_avif handles the one format that needs
 * a walk through an ISO `ftyp` box, and starts_with bounds every literal comparison. Inputs
 * shorter than four bytes are settled before any test that reads a fixed index.
 */
#include "pictor/detect.hpp"

#include <cstring>

namespace pictor {

using types::ImageError;
using types::ImageFormat;

namespace {

// The size test comes before memcmp, so a literal that would run past the end of the span gives
// false instead of reading beyond it.
bool starts_with(std::span<const std::uint8_t> b, std::size_t at, const char* lit, std::size_t len) {
    return b.size() >= at + len && std::memcmp(b.data() + at, lit, len) == 0;
}

// ISO base media file: an `ftyp` box whose major brand, or (for the generic image brands)
// one of whose compatible brands, names AVIF still images or sequences.
bool is_avif(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    if (n < 12 || !starts_with(b, 4, "ftyp", 4)) return false;
    if (starts_with(b, 8, "avif", 4) || starts_with(b, 8, "avis", 4)) return true;
    if (!starts_with(b, 8, "mif1", 4) && !starts_with(b, 8, "msf1", 4)) return false;
    const std::uint64_t box = (std::uint64_t{b[0]} << 24) | (std::uint64_t{b[1]} << 16) |
                              (std::uint64_t{b[2]} << 8) | std::uint64_t{b[3]};
    // A box of 20 bytes is the smallest that holds its 8-byte header, the major brand, the minor
    // version and one compatible brand. Compatible brands start at offset 16 and fill 4-byte
    // slots, so a 24-byte box has its slots scanned at 16 and 20.
    if (box < 20 || box > n || box % 4 != 0) return false;
    for (std::size_t pos = 16; pos + 4 <= box; pos += 4) {
        if (starts_with(b, pos, "avif", 4) || starts_with(b, pos, "avis", 4)) return true;
    }
    return false;
}

}  // namespace

std::expected<ImageFormat, ImageError> detect_format(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    const auto unknown = [] { return std::unexpected(ImageError::unknown_format()); };
    // Only a bare two-byte "BM" is accepted this short, because the tests below index b[2].
    if (n < 3) {
        if (n == 2 && b[0] == 'B' && b[1] == 'M') return ImageFormat::Bmp;
        return unknown();
    }
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::Jpeg;
    if (starts_with(b, 0, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
    if (starts_with(b, 0, "GIF87a", 6) || starts_with(b, 0, "GIF89a", 6)) return ImageFormat::Gif;
    if (b[0] == 'B' && b[1] == 'M') return ImageFormat::Bmp;
    // Every later test reads at least four bytes (the table memcmp, b[3]), so a three-byte input
    // ends here.
    if (n == 3) return unknown();
    // The "VP8" match already needs 15 bytes, and n >= 16 is checked before b[15] is read.
    if (starts_with(b, 0, "RIFF", 4) && starts_with(b, 8, "WEBP", 4) && starts_with(b, 12, "VP8", 3) && n >= 16 &&
        (b[15] == ' ' || b[15] == 'L' || b[15] == 'X')) {
        return ImageFormat::WebP;
    }
    static constexpr std::uint8_t kTiff[][4] = {
        {0x49, 0x49, 0x2A, 0x00}, {0x49, 0x49, 0x2B, 0x00}, {0x49, 0x49, 0x00, 0x2A},
        {0x4D, 0x4D, 0x00, 0x2A}, {0x4D, 0x4D, 0x00, 0x2B}, {0x4D, 0x4D, 0x2A, 0x00},
    };
    for (const auto& sig : kTiff) {
        if (std::memcmp(b.data(), sig, 4) == 0) return ImageFormat::Tiff;
    }
    if (b[0] == 0 && b[1] == 0 && (b[2] == 1 || b[2] == 2) && b[3] == 0) return ImageFormat::Ico;
    // AVIF is tried last; is_avif itself rejects inputs under 12 bytes.
    if (is_avif(b)) return ImageFormat::Avif;
    return unknown();
}

}  // namespace pictor
