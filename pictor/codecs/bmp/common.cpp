/*
 * Holds checks of BMP header values: the accepted bit depths; rejection of compression methods
 * with an "unsupported" error naming the method and DIB header size; detection of palettes that
 * are plain grey ramps; and conversion of palette entries to RGB bytes.
 */
#include "pictor/codecs/bmp/common.hpp"

#include <string>

namespace pictor::codecs::bmp {

// Accepts 1, 4, 8, 16, 24 and 32 bits; any other count fails with an error naming it.
std::expected<BmpBitDepth, CodecError> BmpBitDepth::from_raw(std::uint16_t bit_count) {
    switch (bit_count) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: return BmpBitDepth(bit_count);
        default: break;
    }
    return std::unexpected(CodecError::unsupported("unsupported BMP pixel depth " + std::to_string(bit_count)));
}

namespace {

// These are the DIB header sizes under which compression 5 is named embedded PNG and compression 4
// embedded JPEG.
bool is_info_header_size(std::uint32_t h) noexcept {
    return h == 40 || h == 52 || h == 56 || h == 108 || h == 124;
}

}  // namespace

std::expected<void, CodecError> validate_compression(std::uint64_t input_len, std::uint32_t header_size,
                                                     std::uint16_t bit_count, std::uint32_t compression) {
    const std::uint32_t h = header_size;
    const std::uint32_t c = compression;
    const char* name = nullptr;
    std::string_view identity;
    // With a 64-byte header, compression 3 is named OS/2 Huffman 1D only for depths 1, 4 and 8; at
    // other depths it passes.
    if (h == 64 && c == 3) {
        if (bit_count != 1 && bit_count != 4 && bit_count != 8) return {};
        name = "OS/2 Huffman 1D";
        identity = "bmp_compression_os2_huffman_1d";
    } else if (c < 4) {
        return {};
    } else if (h == 64 && c == 4) {
        name = "OS/2 RLE24";
        identity = "bmp_compression_os2_rle24";
    } else if (c == 5) {
        if (is_info_header_size(h)) {
            name = "embedded PNG";
            identity = "bmp_compression_png";
        } else {
            name = "unknown compression";
            identity = "bmp_compression_unknown";
        }
    } else if (c == 4 && is_info_header_size(h)) {
        name = "embedded JPEG";
        identity = "bmp_compression_jpeg";
    } else {
        name = "unknown compression";
        identity = "bmp_compression_unknown";
    }
    // The 14 covers the file header in front of the DIB header. An input that ends before the DIB
    // header is reported as truncated, with the length needed, rather than as unsupported.
    const std::uint64_t header_end = static_cast<std::uint64_t>(h) + 14;
    if (input_len < header_end) {
        return std::unexpected(
            CodecError::at(CodecError::need_more("truncated BMP DIB header", header_end), 14, "bmp_dib_header"));
    }
    std::string message = "unsupported BMP ";
    message.append(name).append(" (compression ").append(std::to_string(c));
    message.append(", DIB header ").append(std::to_string(h)).append(")");
    // Offset 30 lies 16 bytes into the DIB header, past the 14-byte file header.
    return std::unexpected(CodecError::at(CodecError::unsupported(std::move(message)), 30, identity));
}

// A 1-bit table of two entries must be black then white. Any other table must hold grey level i &
// 0xFF at entry i, so a 16-entry table needs 000000 through 0F0F0F. The top byte of each entry is
// ignored, and an empty table is never grey.
bool is_grey_table(std::span<const std::uint32_t> table, std::uint16_t bit_count) noexcept {
    if (table.empty()) return false;
    if (bit_count == 1 && table.size() == 2) {
        return (table[0] & 0xFFFFFFu) == 0 && (table[1] & 0xFFFFFFu) == 0xFFFFFFu;
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::uint32_t g = static_cast<std::uint32_t>(i & 0xFF);
        if ((table[i] & 0xFFFFFFu) != (g << 16 | g << 8 | g)) return false;
    }
    return true;
}

// Each entry gives three bytes: bits 16–23, then 8–15, then 0–7; the top byte is dropped.
std::vector<std::uint8_t> table_rgb(std::span<const std::uint32_t> table) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(table.size() * 3);
    for (std::uint32_t e : table) {
        rgb.push_back(static_cast<std::uint8_t>(e >> 16));
        rgb.push_back(static_cast<std::uint8_t>(e >> 8));
        rgb.push_back(static_cast<std::uint8_t>(e));
    }
    return rgb;
}

}  // namespace pictor::codecs::bmp
