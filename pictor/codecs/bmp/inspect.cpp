/*
 * Reads a BMP's 14-byte file header, its DIB header (the 12-byte core form or any form of 40 bytes
 * or more) and its colour table, and reports an ImageInfo without reading pixels. Checks run in a
 * fixed order: signature, header size, dimensions, pixel limit, bit depth, compression, bit-field
 * masks, then the table. Each one returns at the first failure. Every header field is read through
 * le_u16, le_u32 or le_i32, which bound-check via field_end. Each error is tagged with the offset
 * and identity of the part that failed.
 */
#include "pictor/codecs/bmp/inspect.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "pictor/codecs/bmp/common.hpp"
#include "pictor/codecs/still_info.hpp"

namespace pictor::codecs::bmp::inspect {

using pictor::types::ImageFormat;
using pictor::types::ImageInfo;
using pictor::types::ImageMode;
using pictor::types::ImagePalette;

namespace {

// Attaches the byte offset and part name to an error so callers can tell where in the file it
// arose.
CodecError located(CodecError e, std::uint64_t offset, std::string_view identity) {
    return CodecError::at(std::move(e), offset, identity);
}

// The minimum carried by NeedMore is the field's end. For example, a 2-byte field at offset 28 in
// a 29-byte input gives end 30, so the caller learns it needs 30 bytes.
std::expected<std::uint64_t, CodecError> field_end(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                                   std::uint64_t width, const char* message) {
    const std::uint64_t end = offset + width;
    if (end > bytes.size()) {
        return std::unexpected(located(CodecError::need_more(message, end), offset, "bmp_field"));
    }
    return end;
}

}  // namespace

std::expected<std::uint16_t, CodecError> le_u16(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    PICTOR_TRY(field_end(bytes, offset, 2, "truncated BMP 16-bit field"));
    return le16(bytes, offset);
}

std::expected<std::uint32_t, CodecError> le_u32(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    PICTOR_TRY(field_end(bytes, offset, 4, "truncated BMP 32-bit field"));
    return le32(bytes, offset);
}

std::expected<std::int32_t, CodecError> le_i32(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    PICTOR_TRY(field_end(bytes, offset, 4, "truncated BMP signed field"));
    return static_cast<std::int32_t>(le32(bytes, offset));
}

// Returns 0 without reading anything unless the compression is bit fields. Otherwise all three
// colour masks must be present and nonzero. A short input surfaces as the NeedMore from le_u32,
// and a zero mask as Unsupported at 54.
std::expected<std::uint32_t, CodecError> bitfield_alpha(std::span<const std::uint8_t> bytes,
                                                        std::uint32_t header_size, std::uint16_t bit_count,
                                                        std::uint32_t compression) {
    if (compression != kCompressionBitfields) return 0u;
    for (std::uint64_t offset : {54u, 58u, 62u}) {
        PICTOR_TRY_ASSIGN(const std::uint32_t mask, le_u32(bytes, offset));
        if (mask == 0) {
            return std::unexpected(
                located(CodecError::unsupported("unsupported BMP bitfields layout"), 54, "bmp_bitfields"));
        }
    }
    // The alpha mask at 66 is read only when carries_alpha_mask accepts this header size and bit
    // count.
    if (carries_alpha_mask(header_size, bit_count)) return le_u32(bytes, 66);
    return 0u;
}

std::expected<std::vector<std::uint32_t>, CodecError> read_palette(std::span<const std::uint8_t> bytes,
                                                                    std::uint64_t offset, std::uint32_t count,
                                                                    std::uint32_t entry_size) {
    // An offset exactly at the end is allowed and yields an empty table.
    if (offset > bytes.size()) {
        return std::unexpected(
            located(CodecError::need_more("BMP palette begins beyond the input", offset), offset, "bmp_palette"));
    }
    // Partial trailing entries are dropped. For example, 10 bytes left with 4-byte entries gives
    // fits = 2, so a count of 256 reads 2.
    const std::uint64_t fits = (bytes.size() - offset) / entry_size;
    const std::uint64_t n = std::min<std::uint64_t>(count, fits);
    std::vector<std::uint32_t> table;
    table.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t p = offset + i * entry_size;
        // Only three bytes of each entry are taken. With 4-byte entries the fourth byte is
        // skipped, because the step is entry_size.
        table.push_back(codecs::bytes::load_le24(bytes.data() + p));
    }
    return table;
}

std::expected<ImageInfo, CodecError> inspect(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) {
        return std::unexpected(
            located(CodecError::need_more("truncated BMP file signature", 2), 0, "bmp_signature"));
    }
    if (bytes[0] != 'B' || bytes[1] != 'M') {
        return std::unexpected(located(CodecError::malformed("invalid BMP file signature"), 0, "bmp_signature"));
    }
    // The whole 14-byte file header must be present before the DIB header size at offset 14 is
    // read.
    if (bytes.size() < 14) {
        return std::unexpected(located(CodecError::need_more("truncated BMP 32-bit field", 14), 10, "bmp_field"));
    }
    PICTOR_TRY_ASSIGN(const std::uint32_t header_size, le_u32(bytes, 14));

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bit_count = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;
    std::uint32_t entry_size = 0;
    std::uint64_t depth_offset = 0;
    // The core header has 16-bit width and height and no compression or colours-used field.
    // compression and colours_used therefore stay 0, and its table entries are 3 bytes.
    if (header_size == 12) {
        PICTOR_TRY_ASSIGN(width, le_u16(bytes, 18));
        PICTOR_TRY_ASSIGN(height, le_u16(bytes, 20));
        PICTOR_TRY_ASSIGN(bit_count, le_u16(bytes, 24));
        entry_size = 3;
        depth_offset = 24;
    } else if (header_size < 40) {
        return std::unexpected(located(
            CodecError::unsupported("unsupported BMP DIB header size " + std::to_string(header_size)), 14,
            "bmp_dib_header"));
    } else {
        // Width is signed and must be at least 1. Height may be negative (rows stored top-down),
        // so only its magnitude is kept.
        PICTOR_TRY_ASSIGN(const std::int32_t w, le_i32(bytes, 18));
        if (w < 1) {
            return std::unexpected(located(CodecError::malformed("BMP width must be positive"), 18, "bmp_dib_header"));
        }
        PICTOR_TRY_ASSIGN(const std::int32_t h, le_i32(bytes, 22));
        PICTOR_TRY_ASSIGN(bit_count, le_u16(bytes, 28));
        PICTOR_TRY_ASSIGN(compression, le_u32(bytes, 30));
        PICTOR_TRY_ASSIGN(colours_used, le_u32(bytes, 46));
        width = static_cast<std::uint32_t>(w);
        // Widening before llabs keeps INT32_MIN exact: |-2147483648| = 2147483648 still fits in 32
        // unsigned bits.
        height = static_cast<std::uint32_t>(std::llabs(static_cast<long long>(h)));
        entry_size = 4;
        depth_offset = 28;
    }
    // Only the core header or a zero height can reach this with a zero value.
    if (width == 0 || height == 0) {
        return std::unexpected(located(CodecError::malformed("BMP dimensions must be nonzero"), 18, "bmp_dib_header"));
    }
    // Refused when the file is opened, as every other reader does, rather than
    // at the first read of its pixels.
    if (std::uint64_t{width} * height > kMaxDecodePixels) {
        // The product is formed in 64 bits, so 32-bit widths and heights cannot wrap past the
        // limit.
        return std::unexpected(located(CodecError::dimensions("BMP image exceeds Vellum's decompression-bomb limit"), 18,
                                       "bmp_dib_header"));
    }
    auto depth = BmpBitDepth::from_raw(bit_count);
    // The depth error is relocated to the bit-count field, which is at 24 or 28 depending on the
    // header form.
    if (!depth) return std::unexpected(located(std::move(depth).error(), depth_offset, "bmp_dib_header"));

    PICTOR_TRY(validate_compression(bytes.size(), header_size, bit_count, compression));
    PICTOR_TRY_ASSIGN(const std::uint32_t alpha_mask, bitfield_alpha(bytes, header_size, bit_count, compression));

    // With bit fields the three colour masks occupy bytes 54 to 65 whatever the header size,
    // so the colour table starts after whichever ends later, the header or the masks; the
    // decoder reads it from there too. (Adding 12 for a 40-byte header only left headers of
    // 41 to 51 bytes reading their table from inside the masks.)
    std::uint64_t table_offset = 14 + static_cast<std::uint64_t>(header_size);
    if (compression == kCompressionBitfields) table_offset = std::max<std::uint64_t>(table_offset, 66);
    // A colours-used of 0 falls back to the depth's default count.
    const std::uint32_t wanted = colours_used != 0 ? colours_used : depth->default_colour_count();
    PICTOR_TRY_ASSIGN(const std::vector<std::uint32_t> table, read_palette(bytes, table_offset, wanted, entry_size));

    ImageMode mode;
    // For 1-bit images a grey table gives L1, and for 4- and 8-bit images L8; any other table
    // gives P8. Other depths become Rgba8 only with bit fields and a nonzero alpha mask.
    switch (bit_count) {
        case 1: mode = is_grey_table(table, bit_count) ? ImageMode::L1 : ImageMode::P8; break;
        case 4:
        case 8: mode = is_grey_table(table, bit_count) ? ImageMode::L8 : ImageMode::P8; break;
        case 24: mode = ImageMode::Rgb8; break;
        default:  // 16 and 32
            mode = (compression == kCompressionBitfields && alpha_mask != 0) ? ImageMode::Rgba8 : ImageMode::Rgb8;
            break;
    }
    ImageInfo info = complete_still_info(ImageFormat::Bmp, mode, width, height, static_cast<std::uint8_t>(bit_count));
    // Only palette modes carry the table.
    if (info.mode == ImageMode::P8) {
        // The table as the header states it, unvalidated (empty when no entry was read).
        ImagePalette palette;
        palette.rgb = table_rgb(table);
        info.palette = std::move(palette);
    }
    return info;
}

}  // namespace pictor::codecs::bmp::inspect
