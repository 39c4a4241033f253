#include "pictor/codecs/ico/decode.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "pictor/codecs/bmp/common.hpp"
#include "pictor/codecs/bmp/decode.hpp"
#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/ico/directory.hpp"
#include "pictor/codecs/png/decode.hpp"

namespace pictor::codecs::ico::decode {

using pictor::codecs::error::check_cancelled;
using pictor::types::ColorType;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;

namespace {

bool is_png_payload(std::span<const std::uint8_t> p) {
    return p.size() >= 8 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G';
}

// Bytes of one stored XOR row (rounded up to a multiple of 4), or 0 for a bit count other
// than 1, 4, 8, 16, 24 and 32.
std::uint64_t xor_stride(std::uint16_t bit_count, std::uint32_t width) noexcept {
    const std::uint64_t w = width;
    std::uint64_t row = 0;
    switch (bit_count) {
        case 1: row = (w + 7) / 8; break;
        case 4: row = w - w / 2; break;
        case 8: row = w; break;
        case 16: row = 2 * w; break;
        case 24: row = 3 * w; break;
        case 32: row = 4 * w; break;
        default: return 0;
    }
    return (row + 3) / 4 * 4;
}

}  // namespace

std::expected<IconDibHeader, CodecError> icon_dib_header(std::span<const std::uint8_t> payload) {
    const std::uint32_t width = bmp::le32(payload, 4);
    // A negative stored height means top-down rows, as in a BMP file; its magnitude counts
    // the XOR rows and the mask rows.
    const auto height_field = static_cast<std::int32_t>(bmp::le32(payload, 8));
    const auto stored_rows = static_cast<std::uint64_t>(height_field < 0 ? -std::int64_t{height_field} : height_field);
    // A header announcing more pixels than any decoder takes is named for that
    // limit, whatever else is wrong with it: the caller learns the cause, not a
    // bare "cannot open". A width with its top bit set is only out of bounds.
    if (width <= 0x7FFFFFFFu && std::uint64_t{width} * (stored_rows / 2) > bmp::kMaxDecodePixels) {
        return std::unexpected(CodecError::dimensions("ICO image exceeds Vellum's decompression-bomb limit"));
    }
    if (stored_rows > 32769 || width < 1 || width > 16384 || stored_rows < 2) {
        return std::unexpected(CodecError::malformed("ICO DIB dimensions are empty or exceed the supported bounds"));
    }
    // The header's size says where the colour table (or the pixels) begin; headers of 108
    // and 124 bytes are written too. A size below 40 is taken as 40, the fields above
    // being read where a 40-byte header has them.
    const std::uint32_t header_size = std::max<std::uint32_t>(bmp::le32(payload, 0), 40);
    return IconDibHeader{width,
                         static_cast<std::uint32_t>(stored_rows / 2),
                         height_field < 0,
                         bmp::le16(payload, 14),
                         bmp::le32(payload, 16),
                         bmp::le32(payload, 32),
                         header_size};
}

std::expected<IconDibLayout, CodecError> icon_dib_layout(std::span<const std::uint8_t> payload,
                                                         const IconDibHeader& header) {
    const std::uint16_t bits = header.bit_count;
    IconDibLayout layout{};
    layout.stride = xor_stride(bits, header.width);
    if (layout.stride == 0) {
        return std::unexpected(CodecError::unsupported("unsupported ICO BMP pixel depth " + std::to_string(bits)));
    }
    const bool indexed = bits <= 8;
    layout.colour_count = indexed ? (header.colours_used != 0 ? header.colours_used : 1u << bits) : 0;
    layout.xor_offset = std::uint64_t{header.header_size} + 4 * layout.colour_count;
    if (bits == 16) {
        // The BMP reader's 16-bit rules: 5-5-5, or with bit fields the three masks at 40 to
        // 51, inside a larger header or right after a 40-byte one (the XOR bitmap then
        // follows them).
        layout.red_mask = 0x7C00;
        layout.green_mask = 0x03E0;
        layout.blue_mask = 0x001F;
        if (header.compression == bmp::kCompressionBitfields) {
            layout.xor_offset = std::max<std::uint64_t>(layout.xor_offset, 52);
            if (payload.size() >= 52) {
                layout.red_mask = bmp::le32(payload, 40);
                layout.green_mask = bmp::le32(payload, 44);
                layout.blue_mask = bmp::le32(payload, 48);
                if (layout.red_mask == 0 || layout.green_mask == 0 || layout.blue_mask == 0) {
                    return std::unexpected(CodecError::unsupported("unsupported BMP bitfields layout"));
                }
            }
        }
    }
    layout.xor_end = layout.xor_offset + layout.stride * header.height;
    return layout;
}

std::expected<void, CodecError> check_icon_indices(std::span<const std::uint8_t> payload, std::uint32_t width,
                                                   std::uint32_t height, std::uint16_t bit_count,
                                                   std::uint64_t colour_count, std::uint64_t xor_offset,
                                                   std::uint64_t stride) {
    if (bit_count != 1 && bit_count != 4) return {};
    const std::uint64_t limit = 1u << bit_count;
    if (colour_count >= limit) return {};  // every index a pixel can hold is present
    for (std::uint64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = payload.data() + xor_offset + y * stride;
        for (std::uint64_t x = 0; x < width; ++x) {
            const unsigned index = bit_count == 1 ? (row[x / 8] >> (7 - x % 8)) & 1
                                                  : ((x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4);
            if (index >= colour_count) {
                return std::unexpected(CodecError::malformed(
                    bit_count == 1 ? "1-bit ICO pixel references a missing palette entry"
                                   : "4-bit ICO pixel references a missing palette entry"));
            }
        }
    }
    return {};
}

std::expected<DecodedImage, CodecError> decode_icon_dib(std::span<const std::uint8_t> payload,
                                                        const pictor::WorkBudgetToken* token) {
    if (payload.size() <= 39) return std::unexpected(CodecError::malformed("truncated ICO DIB header"));
    PICTOR_TRY_ASSIGN(const IconDibHeader header, icon_dib_header(payload));
    PICTOR_TRY_ASSIGN(const IconDibLayout layout, icon_dib_layout(payload, header));
    const std::uint32_t width = header.width;
    const std::uint32_t height = header.height;
    const std::uint16_t bit_count = header.bit_count;
    const std::uint64_t stride = layout.stride;
    if (payload.size() < layout.xor_end) {
        return std::unexpected(
            CodecError::malformed("truncated " + std::to_string(bit_count) + "-bit ICO bitmap"));
    }
    const bool indexed = bit_count <= 8;
    // Only the first 256 entries can be referenced by a pixel.
    std::vector<std::uint8_t> table(3 * std::min<std::uint64_t>(layout.colour_count, 256));
    for (std::size_t i = 0; i < table.size() / 3; ++i) {
        const std::uint8_t* e = payload.data() + header.header_size + 4 * i;
        table[3 * i] = e[2];
        table[3 * i + 1] = e[1];
        table[3 * i + 2] = e[0];
    }
    PICTOR_TRY(check_icon_indices(payload, width, height, bit_count, layout.colour_count, layout.xor_offset, stride));

    // The AND mask follows the XOR bitmap; bytes after it are ignored. An entry whose data
    // ends before the whole mask has none: every pixel is opaque (reading a mask from the
    // pixel bytes instead would punch holes no other reader shows).
    const std::uint64_t mask_row = (std::uint64_t{width} + 31) / 32 * 4;
    const bool has_mask = payload.size() - layout.xor_end >= mask_row * height;
    // A 32-bit entry carries its own alpha, except that older icons store 32-bit
    // colour with every alpha byte zero and rely on the AND mask: showing those as
    // fully transparent would lose the icon.
    bool alpha_from_mask = bit_count != 32;
    if (bit_count == 32) {
        alpha_from_mask = true;
        for (std::uint64_t y = 0; y < height && alpha_from_mask; ++y) {
            const std::uint8_t* row = payload.data() + layout.xor_offset + y * stride;
            for (std::uint64_t x = 0; x < width; ++x) {
                if (row[4 * x + 3] != 0) {
                    alpha_from_mask = false;
                    break;
                }
            }
        }
    }
    const bmp::decode::ChannelReader red(layout.red_mask != 0 ? layout.red_mask : 1);
    const bmp::decode::ChannelReader green(layout.green_mask != 0 ? layout.green_mask : 1);
    const bmp::decode::ChannelReader blue(layout.blue_mask != 0 ? layout.blue_mask : 1);
    types::PixelBytes out(std::uint64_t{width} * height * 4, 0);
    for (std::uint64_t r = 0; r < height; ++r) {
        PICTOR_TRY(check_cancelled(token));
        const std::uint64_t stored = header.top_down ? r : height - 1 - r;
        const std::uint8_t* src = payload.data() + layout.xor_offset + stored * stride;
        const std::uint8_t* mask = has_mask ? payload.data() + layout.xor_end + stored * mask_row : nullptr;
        std::uint8_t* dst = out.data() + r * width * 4;
        for (std::uint64_t x = 0; x < width; ++x, dst += 4) {
            const std::uint8_t alpha = mask != nullptr && ((mask[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
            if (indexed) {
                unsigned index = 0;
                switch (bit_count) {
                    case 1: index = (src[x / 8] >> (7 - x % 8)) & 1; break;
                    case 4: index = (x & 1) ? src[x / 2] & 0x0F : src[x / 2] >> 4; break;
                    default: index = src[x]; break;
                }
                if (3 * std::size_t{index} < table.size()) {
                    std::memcpy(dst, table.data() + 3 * index, 3);
                } else {
                    dst[0] = dst[1] = dst[2] = 0;  // a missing entry of an 8-bit table is black
                }
                dst[3] = alpha;
            } else if (bit_count == 16) {
                const std::uint32_t v = bytes::load_le16(src + 2 * x);
                dst[0] = red(v);
                dst[1] = green(v);
                dst[2] = blue(v);
                dst[3] = alpha;
            } else if (bit_count == 24) {
                dst[0] = src[3 * x + 2];
                dst[1] = src[3 * x + 1];
                dst[2] = src[3 * x];
                dst[3] = alpha;
            } else {
                dst[0] = src[4 * x + 2];
                dst[1] = src[4 * x + 1];
                dst[2] = src[4 * x];
                dst[3] = alpha_from_mask ? alpha : src[4 * x + 3];
            }
        }
    }
    DecodedImage image;
    image.pixels = std::move(out);
    image.width = width;
    image.height = height;
    image.mode = ImageMode::Rgba8;
    image.color_type = ColorType::Rgba8;
    return image;
}

std::expected<DecodedImage, CodecError> decode_entry(std::span<const std::uint8_t> bytes, std::uint16_t index,
                                                     bool cursor, const pictor::WorkBudgetToken* token) {
    PICTOR_TRY(check_cancelled(token));
    PICTOR_TRY_ASSIGN(const directory::Payload payload, directory::entry_payload(bytes, index));
    if (is_png_payload(payload.bytes)) {
        auto png = pictor::codecs::png::decode::decode(payload.bytes, token);
        if (!png) return std::unexpected(directory::locate_entry_error(std::move(png).error(), payload.offset, "ico_png"));
        return std::move(png->image);
    }
    // A cursor's bitmap is read as an icon's; errors keep the cursor's identity.
    auto image = decode_icon_dib(payload.bytes, token);
    if (!image) {
        return std::unexpected(directory::locate_entry_error(std::move(image).error(), payload.offset,
                                                             cursor ? "ico_cur_dib" : "ico_dib"));
    }
    return image;
}

std::expected<DecodedImage, CodecError> decode(std::span<const std::uint8_t> bytes,
                                               const pictor::WorkBudgetToken* token) {
    PICTOR_TRY_ASSIGN(const directory::Header header,
                      directory::read_header(bytes, directory::Reader::Decoding, token));
    PICTOR_TRY_ASSIGN(const std::uint16_t index, directory::choose_entry(bytes, header, token));
    PICTOR_TRY_ASSIGN(DecodedImage image, decode_entry(bytes, index, header.cursor(), token));
    if (header.cursor()) image.cursor_hotspot = directory::entry_hotspot(bytes, index);
    return image;
}

}  // namespace pictor::codecs::ico::decode
