/*
 * Decodes a whole BMP file into a DecodedImage. decode reads the file and DIB headers through a
 * Cursor, rejects bad sizes, depths and compressions, reads any bit-field masks and then the
 * colour table, and chooses the output mode from the depth, the grey test and the alpha mask. RLE
 * images run through decode_rle into a zeroed canvas of one index per pixel, and orient_index_rows
 * then puts the rows top first. Uncompressed images are viewed in place with read_raw_pixels, and
 * a RowConverter turns each stored row into an output row. The work-budget token is checked at
 * each stage and on each row or RLE command.
 */
#include "pictor/codecs/bmp/decode.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pictor/codecs/bmp/common.hpp"
#include "pictor/huge_pages.hpp"
#include "pictor/codecs/swizzle.hpp"

namespace pictor::codecs::bmp::decode {

using pictor::codecs::error::check_cancelled;
using pictor::types::ColorType;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using pictor::types::ImagePalette;

namespace {

// Token failures pass through without a location; everything else is placed.
CodecError located(CodecError e, std::uint64_t offset, std::string_view identity) {
    // decode_rle returns its errors without a location, and decode places them here at
    // pixel_offset with the identity "bmp_rle".
    if (e.kind() == CodecError::Kind::Cancelled || e.kind() == CodecError::Kind::WorkBudgetExceeded) return e;
    return CodecError::at(std::move(e), offset, identity);
}

using pictor::codecs::bytes::load_le32;

// T only picks the reader: a 2-byte T uses le16, anything else le32, and a signed T gets the same
// 32 bits cast. Example: with 10 bytes, position 8 and width 4, only 2 bytes remain, so this
// returns NeedMore with minimum 12, located at 8.
template <class T>
std::expected<T, CodecError> read_field(Cursor& c, std::uint64_t width, const char* message) {
    const std::uint64_t start = c.position;
    // The start is tested first so that `size - start` cannot wrap when the position is already
    // past the end.
    if (start > c.data.size() || c.data.size() - start < width) {
        c.position = c.data.size();
        return std::unexpected(CodecError::at(CodecError::need_more(message, start + width), start, "bmp_field"));
    }
    c.position = start + width;
    if constexpr (sizeof(T) == 2) {
        return static_cast<T>(le16(c.data, start));
    } else {
        return static_cast<T>(le32(c.data, start));
    }
}

}  // namespace

std::expected<std::uint16_t, CodecError> Cursor::read_u16_le() {
    return read_field<std::uint16_t>(*this, 2, "truncated BMP 16-bit field");
}
std::expected<std::uint32_t, CodecError> Cursor::read_u32_le() {
    return read_field<std::uint32_t>(*this, 4, "truncated BMP 32-bit field");
}
std::expected<std::int32_t, CodecError> Cursor::read_i32_le() {
    return read_field<std::int32_t>(*this, 4, "truncated BMP signed field");
}

// Entries are read one by one and the first short entry fails, so a table that stops partway gives
// no partial result.
std::expected<std::vector<std::uint32_t>, CodecError> read_palette(Cursor& cursor, std::uint32_t count,
                                                                    std::uint32_t entry_size) {
    const std::uint64_t len = cursor.data.size();
    const std::uint64_t available = cursor.position <= len ? (len - cursor.position) / entry_size : 0;
    std::vector<std::uint32_t> table;
    // The reservation is capped at the entries actually present. A huge colours_used therefore
    // allocates nothing before the truncation error. Example: count 256 with 100 bytes left and
    // 4-byte entries reserves 25.
    table.reserve(std::min<std::uint64_t>(count, available));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t p = cursor.position;
        if (p > len || len - p < entry_size) {
            cursor.position = len;
            return std::unexpected(
                CodecError::at(CodecError::need_more("truncated BMP palette", p + entry_size), p, "bmp_palette"));
        }
        const std::uint8_t* e = cursor.data.data() + p;
        // load_le24 takes blue, green and red into bits 0-7, 8-15 and 16-23. The fourth byte of a
        // 4-byte entry is passed over when the position moves on by entry_size.
        table.push_back(bytes::load_le24(e));
        cursor.position = p + entry_size;
    }
    return table;
}

// The indices of an RLE stream, written straight into a zeroed canvas of
// width x height: skipped pixels (end of line, delta) stay zero and nothing is
// written past the canvas, so the decode holds the output and no more however
// far a delta or a run points.
std::expected<types::PixelBytes, CodecError> decode_rle(std::span<const std::uint8_t> data, std::uint32_t width,
                                                       std::uint32_t height, bool rle4, std::uint64_t stream_offset,
                                                       const pictor::WorkBudgetToken* token) {
    PICTOR_TRY(check_cancelled(token));
    const std::uint64_t w = width;
    // decode has already capped width * height at kMaxDecodePixels, so this product and the
    // allocation stay within that bound.
    const std::uint64_t total = w * height;
    const std::uint64_t len = data.size();
    // Skipped pixels keep index 0.
    types::PixelBytes out;
    out.reserve(static_cast<std::size_t>(total));
    huge_pages::advise(out.data(), static_cast<std::size_t>(total));
    out.resize(static_cast<std::size_t>(total), 0);
    // pos counts pixels on the canvas. x is the column in the stream's view, and absolute runs can
    // push it past w. i is the byte offset of the next command in `data`.
    std::uint64_t pos = 0;  // pixels produced so far, skipped ones included
    std::uint64_t x = 0;
    std::uint64_t i = 0;
    // Room left on the canvas for a run of `k` pixels.
    const auto fit = [&](std::uint64_t k) { return pos >= total ? 0 : std::min(k, total - pos); };
    for (;;) {
        PICTOR_TRY(check_cancelled(token));
        // Each command is two bytes. The minimum reported is the file offset just past the missing
        // byte.
        if (i >= len) {
            return std::unexpected(CodecError::need_more("truncated BMP RLE command count", stream_offset + i + 1));
        }
        if (i + 1 >= len) {
            return std::unexpected(CodecError::need_more("truncated BMP RLE command value", stream_offset + i + 2));
        }
        const std::uint8_t n = data[i];
        const std::uint8_t v = data[i + 1];
        std::uint64_t next = i + 2;
        if (n > 0) {
            // Encoded run, clipped at the row end.
            const std::uint64_t k = x >= w ? 0 : std::min<std::uint64_t>(n, w - x);
            const std::uint64_t m = fit(k);
            std::uint8_t* dst = out.data() + pos;
            if (rle4) {
                // RLE4 runs alternate the two nibbles of v, high nibble first.
                for (std::uint64_t j = 0; j < m; ++j) dst[j] = (j & 1) ? (v & 0x0F) : (v >> 4);
            } else if (m > 0) {
                std::memset(dst, v, static_cast<std::size_t>(m));
            }
            // pos moves on by k, not by the m pixels written. A run that overflows the canvas
            // therefore makes pos reach total, and the check at the loop's end returns the canvas.
            pos += k;
            x += k;
        } else if (v == 0) {
            // End of line: the rest of the row stays zero.
            const std::uint64_t rem = pos % w;
            if (rem != 0) pos += w - rem;
            x = 0;
        } else if (v == 1) {
            // The loop returns as soon as the canvas is full. So an end-of-bitmap command is only
            // reached, and refused, while pixels are still missing.
            return std::unexpected(CodecError::malformed("BMP RLE stream ended before filling the canvas"));
        } else if (v == 2) {
            if (i + 2 >= len) {
                return std::unexpected(CodecError::need_more("truncated BMP RLE delta x", stream_offset + i + 3));
            }
            if (i + 3 >= len) {
                return std::unexpected(CodecError::need_more("truncated BMP RLE delta y", stream_offset + i + 4));
            }
            // The delta moves dx pixels right and dy rows on, and the column is worked out again
            // from pos. Example: with w 10 and pos 12, dx 3 and dy 2 give pos 35 and x 5. A dx
            // past the row end lands on the next row.
            pos += data[i + 2] + w * data[i + 3];
            x = pos % w;
            next = i + 4;
        } else {
            // Absolute run of v pixels, clipped at the row end as an encoded run is: a
            // writer that codes each row a pixel or two longer than the image must not
            // shift every later row. Its bytes are passed over whole either way. RLE4
            // packs two pixels per byte, so an odd run still occupies its last, half-used
            // byte.
            const std::uint64_t run_bytes = rle4 ? (static_cast<std::uint64_t>(v) + 1) / 2 : v;
            const std::uint64_t end = next + run_bytes;
            if (end > len) {
                return std::unexpected(CodecError::need_more("truncated BMP RLE literal run", stream_offset + end));
            }
            const std::uint64_t k = x >= w ? 0 : std::min<std::uint64_t>(v, w - x);
            const std::uint64_t m = fit(k);
            std::uint8_t* dst = out.data() + pos;
            if (rle4) {
                for (std::uint64_t j = 0; j < m; ++j) {
                    // j < m <= v, so next + j/2 stays below end, which was checked against len.
                    const std::uint8_t b = data[next + j / 2];
                    dst[j] = (j & 1) ? (b & 0x0F) : (b >> 4);
                }
            } else if (m > 0) {
                std::memcpy(dst, data.data() + next, static_cast<std::size_t>(m));
            }
            // The column moves on by the whole run, so whatever follows on this row is
            // dropped until an end of line starts the next one.
            pos += k;
            x += v;
            // Absolute runs are padded to an even file offset, not an even stream offset. Example:
            // with pixel_offset 1078, an RLE8 run of 3 starting at stream byte 2 ends at 5. Offset
            // 1083 is odd, so the next command is at 6.
            next = end + (((stream_offset + end) & 1) ? 1 : 0);
        }
        i = next;
        if (pos >= total) return out;
    }
}

// Bottom-up files store the last row first. Rows a and b are swapped from both ends inward, so
// with 3 rows only rows 0 and 2 trade places.
void orient_index_rows(types::PixelBytes& buffer, std::uint32_t width, bool top_down) {
    if (top_down || width == 0) return;
    const std::size_t rows = buffer.size() / width;
    for (std::size_t a = 0, b = rows ? rows - 1 : 0; a < b; ++a, --b) {
        std::swap_ranges(buffer.begin() + static_cast<std::ptrdiff_t>(a * width),
                         buffer.begin() + static_cast<std::ptrdiff_t>((a + 1) * width),
                         buffer.begin() + static_cast<std::ptrdiff_t>(b * width));
    }
}

// Unlike the Cursor reads, a failure here leaves the position where it was. On success the span
// views the input bytes without copying them.
std::expected<std::span<const std::uint8_t>, CodecError> read_raw_pixels(Cursor& cursor, std::uint64_t count,
                                                                         const pictor::WorkBudgetToken* token) {
    const std::uint64_t start = cursor.position;
    const std::uint64_t len = cursor.data.size();
    if (start > len || len - start < count) {
        return std::unexpected(CodecError::at(CodecError::need_more("truncated BMP pixel data", start + count),
                                              start, "bmp_pixels"));
    }
    // One unit per 1024 bytes taken, as a copy in pieces would cost.
    if (token != nullptr) {
        // Example: count 2,500 makes three token checks, and count 0 makes none.
        for (std::uint64_t done = 0; done < count; done += 1024) PICTOR_TRY(check_cancelled(token));
    }
    cursor.position = start + count;
    return cursor.data.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
}

// shift is the mask's lowest set bit, and bits is the count of set bits above it, so gaps in a
// mask are not counted. Example: 0x7C00 gives shift 10 and bits 5.
ChannelReader::ChannelReader(std::uint32_t channel_mask) noexcept
    : mask(channel_mask),
      shift(std::countr_zero(channel_mask)),
      bits(std::popcount(channel_mask >> std::countr_zero(channel_mask))) {}

std::uint8_t ChannelReader::operator()(std::uint32_t value) const noexcept {
    const std::uint32_t c = (value & mask) >> shift;
    // Wide channels keep their top 8 bits. Example: a 10-bit mask of 0x3FF shifts c right by 2.
    if (bits >= 8) return static_cast<std::uint8_t>(c >> (bits - 8));
    // A mask with gaps can give a value above its bit count's maximum; clamp it.
    const std::uint32_t scaled = (c * 255u) / ((1u << bits) - 1u);
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(scaled, 255u));
}

std::uint8_t extract_channel(std::uint32_t value, std::uint32_t mask) noexcept { return ChannelReader(mask)(value); }

namespace {

struct Masks {
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};

// Packs one-byte-per-pixel indices into L1 rows (a set bit for an odd index, white).
types::PixelBytes pack_bilevel(const types::PixelBytes& indices, std::uint32_t width, std::uint32_t height) {
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    types::PixelBytes out(row_bytes * height, 0);  // bits are set into zero bytes
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* src = indices.data() + y * width;
        std::uint8_t* dst = out.data() + y * row_bytes;
        for (std::size_t x = 0; x < width; ++x) {
            if (src[x] & 1) dst[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return out;
}

// How the stored rows of an uncompressed image become output rows, settled once per image.
class RowConverter {
public:
    // Zero masks are replaced by 1 so that every ChannelReader is built from a nonzero mask.
    // alpha_ keeps whether the image really has an alpha mask, and only then does the converter
    // write a fourth byte.
    RowConverter(std::uint32_t width, std::uint32_t bits, bool grey_bilevel, std::uint32_t compression,
                 const Masks& m)
        : width_(width),
          bits_(bits),
          grey_bilevel_(grey_bilevel),
          bitfields_(compression == kCompressionBitfields),
          alpha_(m.alpha != 0),
          red_(m.red != 0 ? m.red : 1),
          green_(m.green != 0 ? m.green : 1),
          blue_(m.blue != 0 ? m.blue : 1),
          alpha_reader_(m.alpha != 0 ? m.alpha : 1),
          // Byte-aligned 8-bit masks in the usual places read as plain byte moves.
          byte_masks_(bitfields_ && m.red == 0x00FF0000u && m.green == 0x0000FF00u && m.blue == 0x000000FFu &&
                      (m.alpha == 0 || m.alpha == 0xFF000000u)) {}

    // Converts one stored row into the output row.
    void operator()(const std::uint8_t* src, std::uint8_t* dst) const {
        const std::uint32_t width = width_;
        switch (bits_) {
            case 1:
                // In L1 mode the stored bits are already packed most significant first with the
                // grey table's 0 as black, so the packed bytes are copied. Otherwise each bit
                // becomes one palette index byte.
                if (grey_bilevel_) {
                    std::memcpy(dst, src, (static_cast<std::size_t>(width) + 7) / 8);
                } else {
                    for (std::uint32_t x = 0; x < width; ++x) dst[x] = (src[x / 8] >> (7 - x % 8)) & 1;
                }
                break;
            case 4:
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint8_t b = src[x / 2];
                    dst[x] = (x & 1) ? (b & 0x0F) : (b >> 4);
                }
                break;
            case 8: std::memcpy(dst, src, width); break;
            // Without bit fields, decode has set the 5-5-5 masks, so plain 16-bit pixels go
            // through the same readers.
            case 16: {
                const std::size_t out_bpp = alpha_ ? 4 : 3;
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint32_t v = bytes::load_le16(src + 2 * x);
                    std::uint8_t* d = dst + out_bpp * x;
                    d[0] = red_(v);
                    d[1] = green_(v);
                    d[2] = blue_(v);
                    if (alpha_) d[3] = alpha_reader_(v);
                }
                break;
            }
            case 24: swizzle::bgr_to_rgb(src, dst, width); break;
            default:  // 32
                // No bit fields, or the usual byte masks without alpha: the fourth byte is dropped
                // and RGB is written. The usual masks with 0xFF000000 alpha swap to RGBA. Any
                // other layout reads each channel through its mask.
                if (!bitfields_ || (byte_masks_ && !alpha_)) {
                    swizzle::bgrx_to_rgb(src, dst, width);
                } else if (byte_masks_) {
                    swizzle::bgra_to_rgba(src, dst, width);
                } else {
                    const std::size_t out_bpp = alpha_ ? 4 : 3;
                    for (std::uint32_t x = 0; x < width; ++x) {
                        const std::uint32_t v = load_le32(src + 4 * x);
                        std::uint8_t* d = dst + out_bpp * x;
                        d[0] = red_(v);
                        d[1] = green_(v);
                        d[2] = blue_(v);
                        if (alpha_) d[3] = alpha_reader_(v);
                    }
                }
                break;
        }
    }

private:
    std::uint32_t width_;
    std::uint32_t bits_;
    bool grey_bilevel_;
    bool bitfields_;
    bool alpha_;
    ChannelReader red_, green_, blue_, alpha_reader_;
    bool byte_masks_;
};

}  // namespace

std::expected<DecodedImage, CodecError> decode(std::span<const std::uint8_t> bytes,
                                               const pictor::WorkBudgetToken* token) {
    PICTOR_TRY(check_cancelled(token));
    if (bytes.size() < 2) {
        return std::unexpected(
            CodecError::at(CodecError::need_more("truncated BMP file signature", 2), 0, "bmp_signature"));
    }
    if (bytes[0] != 'B' || bytes[1] != 'M') {
        return std::unexpected(CodecError::at(CodecError::malformed("invalid BMP file signature"), 0, "bmp_signature"));
    }
    Cursor cur{bytes, 2};
    // The cursor then jumps to offset 10, passing over the reserved fields to the pixel data
    // offset. The header size follows at 14.
    PICTOR_TRY(cur.read_u32_le());  // file size: must be present, value ignored
    cur.position = std::min<std::uint64_t>(10, bytes.size());
    PICTOR_TRY_ASSIGN(const std::uint32_t pixel_offset, cur.read_u32_le());
    PICTOR_TRY_ASSIGN(const std::uint32_t header_size, cur.read_u32_le());

    std::uint32_t width = 0;
    std::int64_t signed_height = 0;
    std::uint16_t bit_count = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;
    std::uint32_t entry_size = 0;
    std::uint64_t depth_offset = 0;
    const auto width_not_positive = [] {
        return CodecError::at(CodecError::malformed("BMP width must be positive"), 18, "bmp_dib_header");
    };
    // The core header has unsigned 16-bit sizes, so its images are never top-down. It has no
    // compression or colour count, leaving compression 0 and the default table size with 3-byte
    // entries.
    if (header_size == 12) {
        PICTOR_TRY_ASSIGN(const std::uint16_t w, cur.read_u16_le());
        PICTOR_TRY_ASSIGN(const std::uint16_t h, cur.read_u16_le());
        PICTOR_TRY(cur.read_u16_le());  // planes
        PICTOR_TRY_ASSIGN(bit_count, cur.read_u16_le());
        if (w == 0) return std::unexpected(width_not_positive());
        width = w;
        signed_height = h;
        entry_size = 3;
        depth_offset = 24;
    } else if (header_size < 40) {
        return std::unexpected(CodecError::at(
            CodecError::unsupported("unsupported BMP DIB header size " + std::to_string(header_size)), 14,
            "bmp_dib_header"));
    } else {
        PICTOR_TRY_ASSIGN(const std::int32_t w, cur.read_i32_le());
        PICTOR_TRY_ASSIGN(const std::int32_t h, cur.read_i32_le());
        PICTOR_TRY(cur.read_u16_le());  // planes
        PICTOR_TRY_ASSIGN(bit_count, cur.read_u16_le());
        PICTOR_TRY_ASSIGN(compression, cur.read_u32_le());
        PICTOR_TRY(cur.read_u32_le());  // image size
        PICTOR_TRY(cur.read_i32_le());  // horizontal resolution
        PICTOR_TRY(cur.read_i32_le());  // vertical resolution
        PICTOR_TRY_ASSIGN(colours_used, cur.read_u32_le());
        PICTOR_TRY(cur.read_u32_le());  // important colours
        if (w < 1) return std::unexpected(width_not_positive());
        width = static_cast<std::uint32_t>(w);
        signed_height = h;
        entry_size = 4;
        depth_offset = 28;
    }
    const bool top_down = signed_height < 0;
    // The height came from an int32 and is held in int64, so taking its absolute value cannot
    // overflow.
    const std::uint64_t abs_height = static_cast<std::uint64_t>(std::llabs(signed_height));
    // Both bounds alone allow 16384 x 16384, so the pixel cap below still matters. Example: 16384
    // x 10922 = 178,946,048 passes, but 16384 x 10923 = 178,962,432 is refused.
    if (width > 16384 || abs_height == 0 || abs_height > 16384) {
        return std::unexpected(CodecError::at(
            CodecError::malformed("BMP dimensions are empty or exceed the supported bounds"), 18, "bmp_dib_header"));
    }
    if (static_cast<std::uint64_t>(width) * abs_height > kMaxDecodePixels) {
        return std::unexpected(CodecError::at(
            CodecError::dimensions("BMP image exceeds Vellum's decompression-bomb limit"), 18, "bmp_dib_header"));
    }
    const std::uint32_t height = static_cast<std::uint32_t>(abs_height);

    auto depth = BmpBitDepth::from_raw(bit_count);
    // The depth error is placed at the bit-count field: offset 24 in a core header and 28 in an
    // info header.
    if (!depth) return std::unexpected(CodecError::at(std::move(depth).error(), depth_offset, "bmp_dib_header"));
    const std::uint32_t bits = depth->bits_per_pixel();

    PICTOR_TRY(validate_compression(bytes.size(), header_size, bit_count, compression));
    const bool rle = compression == kCompressionRle8 || compression == kCompressionRle4;
    if (rle && bits >= 16) {
        return std::unexpected(CodecError::at(CodecError::malformed("BMP RLE compression requires indexed pixels"),
                                              30, "bmp_dib_header"));
    }

    Masks masks;
    if (compression != kCompressionBitfields) {
        if (bits == 16) masks = Masks{0x7C00, 0x03E0, 0x001F, 0};
    } else {
        // The info fields end at offset 54 for every accepted info header, so the masks are always
        // read from 54. The alpha mask at 66 is read only when carries_alpha_mask holds.
        if (header_size != 40) cur.position = std::min<std::uint64_t>(54, bytes.size());
        PICTOR_TRY_ASSIGN(masks.red, cur.read_u32_le());
        PICTOR_TRY_ASSIGN(masks.green, cur.read_u32_le());
        PICTOR_TRY_ASSIGN(masks.blue, cur.read_u32_le());
        if (carries_alpha_mask(header_size, bit_count)) {
            PICTOR_TRY_ASSIGN(masks.alpha, cur.read_u32_le());
        }
        if (masks.red == 0 || masks.green == 0 || masks.blue == 0) {
            return std::unexpected(
                CodecError::at(CodecError::unsupported("unsupported BMP bitfields layout"), 54, "bmp_bitfields"));
        }
    }

    // The table follows whichever comes later, the masks or the header. Example: a 40-byte header
    // with three masks puts it at 66, and a 108-byte header puts it at 122.
    const std::uint64_t table_position = std::max<std::uint64_t>(cur.position, 14 + std::uint64_t{header_size});
    cur.position = table_position;
    // A nonzero colours_used makes the table required even for 16, 24 and 32-bit images, although
    // no palette is built for them.
    const std::uint32_t wanted = colours_used != 0 ? colours_used : depth->default_colour_count();
    PICTOR_TRY_ASSIGN(const std::vector<std::uint32_t> table, read_palette(cur, wanted, entry_size));
    const bool grey = is_grey_table(table, bit_count);
    if (grey && bits == 4) {
        return std::unexpected(CodecError::at(CodecError::malformed("Vellum rejects four-bit BMP grayscale palettes"),
                                              cur.position, "bmp_palette"));
    }

    ImageMode mode = ImageMode::Rgb8;
    if (bits == 1) {
        // A 1-bit image with a grey table stays packed as L1. A 1-bit image without one becomes P8
        // with one index byte per pixel.
        mode = grey ? ImageMode::L1 : ImageMode::P8;
    } else if (bits <= 8) {
        mode = grey ? ImageMode::L8 : ImageMode::P8;
    } else if (masks.alpha != 0) {  // 16 or 32 bits with an alpha mask
        mode = ImageMode::Rgba8;
    }

    std::optional<ImagePalette> palette;
    if (mode == ImageMode::P8) {
        auto built = ImagePalette::new_(table_rgb(table), {});
        if (!built) {
            return std::unexpected(CodecError::at(
                CodecError::malformed("BMP indexed palette contains more than 256 entries"), table_position,
                "bmp_palette"));
        }
        palette = std::move(*built);
    }

    types::PixelBytes pixels;
    if (rle) {
        const std::span<const std::uint8_t> stream =
            pixel_offset <= bytes.size() ? bytes.subspan(pixel_offset) : std::span<const std::uint8_t>{};
        auto indices = decode_rle(stream, width, height, compression == kCompressionRle4, pixel_offset, token);
        if (!indices) return std::unexpected(located(std::move(indices).error(), pixel_offset, "bmp_rle"));
        orient_index_rows(*indices, width, top_down);
        pixels = mode == ImageMode::L1 ? pack_bilevel(*indices, width, height) : std::move(*indices);
    } else {
        // Stored rows are padded to a multiple of 4 bytes. Example: 24-bit width 5 is 120 bits and
        // gives 16 bytes, and 1-bit width 10 gives 4 bytes.
        const std::uint64_t stride = ((static_cast<std::uint64_t>(bits) * width + 31) / 32) * 4;
        cur.position = pixel_offset;
        // The whole pixel array must be present before any row is converted. Bytes after it are
        // ignored.
        PICTOR_TRY_ASSIGN(const std::span<const std::uint8_t> raw, read_raw_pixels(cur, stride * height, token));
        std::uint64_t out_row = 0;
        switch (mode) {
            case ImageMode::L1: out_row = (std::uint64_t{width} + 7) / 8; break;
            case ImageMode::Rgb8: out_row = 3 * std::uint64_t{width}; break;
            case ImageMode::Rgba8: out_row = 4 * std::uint64_t{width}; break;
            // P8 and L8 take one byte per pixel.
            default: out_row = width; break;
        }
        // Each output row is made as it is reached, never zero-filled across the image first.
        const RowConverter convert(width, bits, mode == ImageMode::L1, compression, masks);
        pixels.reserve(static_cast<std::size_t>(out_row * height));
        huge_pages::advise(pixels.data(), static_cast<std::size_t>(out_row * height));
        for (std::uint64_t r = 0; r < height; ++r) {
            PICTOR_TRY(check_cancelled(token));
            // Bottom-up files put output row r at file row height - 1 - r.
            const std::uint64_t file_row = top_down ? r : height - 1 - r;
            // The buffer grows one row at a time within the reserved capacity. Each new row is
            // zeroed and then overwritten by the converter.
            pixels.resize(static_cast<std::size_t>(out_row * (r + 1)), 0);
            convert(raw.data() + file_row * stride, pixels.data() + r * out_row);
        }
    }

    DecodedImage image;
    image.pixels = std::move(pixels);
    image.palette = std::move(palette);
    image.width = width;
    image.height = height;
    image.mode = mode;
    // L1, L8 and P8 all report ColorType::L8. The mode and the palette tell them apart.
    image.color_type = mode == ImageMode::Rgb8    ? ColorType::Rgb8
                       : mode == ImageMode::Rgba8 ? ColorType::Rgba8
                                                  : ColorType::L8;
    return image;
}

}  // namespace pictor::codecs::bmp::decode
