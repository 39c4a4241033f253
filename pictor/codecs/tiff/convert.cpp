#include "pictor/codecs/tiff/convert.hpp"

#include "pictor/codecs/bytes.hpp"
#include "pictor/numeric.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace pictor::codecs::tiff::convert {

using error::check_cancelled;
using inspect::TiffLayout;
using types::DecodedImage;

namespace {

constexpr std::size_t kUnitBytes = 1024;

// Checks one unit of work at the start of each row and every 1024 bytes inside it, as
// the conversions that rewrite bytes do with a token.
class RowTicker {
public:
    explicit RowTicker(const WorkBudgetToken* token) : token_(token) {}
    CodecResult<void> row() const { return check_cancelled(token_); }
    CodecResult<void> byte(std::size_t index_in_row) const {
        if (token_ != nullptr && (index_in_row + 1) % kUnitBytes == 0) return check_cancelled(token_);
        return {};
    }

private:
    const WorkBudgetToken* token_;
};

// Rewrites `rows` stored rows of `row_bytes` each (the whole of `buf`) into output groups
// of `group_bytes` each, group r starting at r x group_bytes, `total` output bytes in
// all; `write(stored_row, out, r)` writes group r (clipped to `total`). Each stored row is
// copied aside before its group is written, and rows are taken from the end when groups
// are at least as long as rows (from the start otherwise), so a group never lands on a
// stored row still to be read.
template <class Write>
CodecResult<void> rewrite_rows(types::PixelBytes& buf, std::size_t rows, std::size_t row_bytes,
                               std::size_t group_bytes, std::size_t total, Write&& write) {
    if (buf.size() < total) buf.resize(total, 0);
    std::vector<std::uint8_t> stored(row_bytes);
    const bool from_end = group_bytes >= row_bytes;
    for (std::size_t k = 0; k < rows; ++k) {
        const std::size_t r = from_end ? rows - 1 - k : k;
        if (row_bytes != 0) std::memcpy(stored.data(), buf.data() + r * row_bytes, row_bytes);
        PICTOR_TRY(write(stored.data(), buf.data() + r * group_bytes, r));
    }
    buf.resize(total, 0);
    return {};
}

// The JFIF rule of the codec library (the same 16.16 fixed-point rule as its JPEG decoder).
using numeric::clamp_byte;
inline void ycc_to_rgb(std::uint8_t y, std::uint8_t cb_raw, std::uint8_t cr_raw, std::uint8_t* out) {
    const std::int32_t cb = std::int32_t{cb_raw} - 128;
    const std::int32_t cr = std::int32_t{cr_raw} - 128;
    out[0] = clamp_byte(y + ((91881 * cr + 32768) >> 16));
    out[1] = clamp_byte(y + ((-22554 * cb - 46802 * cr + 32768) >> 16));
    out[2] = clamp_byte(y + ((116130 * cb + 32768) >> 16));
}

// YCbCr data units to RGB pixels, in place: buffer row br gives image rows br x vsub on.
CodecResult<void> convert_ycbcr(types::PixelBytes& buf, std::uint32_t width, std::uint32_t height,
                                const Geometry& g, const WorkBudgetToken* token) {
    const RowTicker tick(token);
    const std::size_t luma = std::size_t{g.hsub} * g.vsub;
    const std::size_t units_across = (width + g.hsub - 1) / g.hsub;
    const std::size_t out_row = std::size_t{width} * 3;
    return rewrite_rows(
        buf, static_cast<std::size_t>(g.rows), static_cast<std::size_t>(g.row_bytes), out_row * g.vsub,
        out_row * height, [&](const std::uint8_t* row, std::uint8_t* group, std::size_t br) -> CodecResult<void> {
            PICTOR_TRY(tick.row());
            const std::size_t rows_here = std::min<std::size_t>(g.vsub, height - br * g.vsub);
            for (std::size_t u = 0; u < units_across; ++u) {
                const std::uint8_t* unit = row + u * g.unit_bytes;
                const std::uint8_t cb = unit[luma], cr = unit[luma + 1];
                for (std::size_t j = 0; j < rows_here; ++j) {
                    for (std::size_t i = 0; i < g.hsub; ++i) {
                        const std::size_t x = u * g.hsub + i;
                        if (x >= width) break;
                        ycc_to_rgb(unit[j * g.hsub + i], cb, cr, group + j * out_row + x * 3);
                    }
                }
                PICTOR_TRY(tick.byte(u * g.unit_bytes));
            }
            return {};
        });
}

// Complements every byte of each row (`row_bytes` of them) with the units of a rewrite.
CodecResult<void> invert_rows(types::PixelBytes& buf, std::size_t rows, std::size_t row_bytes,
                              const RowTicker& tick) {
    for (std::size_t r = 0; r < rows; ++r) {
        PICTOR_TRY(tick.row());
        std::uint8_t* row = buf.data() + r * row_bytes;
        for (std::size_t i = 0; i < row_bytes; ++i) {
            row[i] = static_cast<std::uint8_t>(~row[i]);
            PICTOR_TRY(tick.byte(i));
        }
    }
    return {};
}

// Associated alpha (ExtraSamples 1) stores each colour sample multiplied by its alpha;
// the decoded image holds straight colours like every other "RGBA" and "LA" image, so
// each colour sample c of a pixel with alpha a > 0 becomes c x 255 / a, rounded half up
// and limited to 255 (a sample above its alpha is not a valid product, but is read
// anyway). A pixel with alpha 0 has no colour left to recover: it becomes 0.
constexpr std::uint8_t unassociate_sample(std::uint8_t c, std::uint8_t a) noexcept {
    if (a == 0) return 0;
    const std::uint32_t v = (std::uint32_t{c} * 510u + a) / (2u * a);
    return static_cast<std::uint8_t>(std::min(v, 255u));
}

// unassociate_sample for every (alpha, colour) pair, index alpha x 256 + colour: one
// division per pair, made when the library is compiled (nothing is built on first use,
// where a fork from another thread could find it half made).
constexpr std::array<std::uint8_t, 65536> kUnassociated = [] {
    std::array<std::uint8_t, 65536> t{};
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c)
            t[a * 256 + c] = unassociate_sample(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a));
    return t;
}();

// Turns rows of `channels`-sample pixels whose last sample is associated alpha into
// straight colours, in place, with the units of a rewrite.
CodecResult<void> unassociate_rows(types::PixelBytes& buf, std::size_t rows, std::size_t row_bytes,
                                   std::size_t channels, const RowTicker& tick) {
    const auto& table = kUnassociated;
    for (std::size_t r = 0; r < rows; ++r) {
        PICTOR_TRY(tick.row());
        std::uint8_t* row = buf.data() + r * row_bytes;
        for (std::size_t i = 0; i + channels <= row_bytes; i += channels) {
            const std::uint8_t* alpha_row = table.data() + std::size_t{row[i + channels - 1]} * 256;
            for (std::size_t k = 0; k + 1 < channels; ++k) row[i + k] = alpha_row[row[i + k]];
            PICTOR_TRY(tick.byte(i + channels - 1));
        }
    }
    return {};
}

// Signed 8- and 16-bit samples to 32-bit integers, half floats to single floats, in
// place: every stored sample (in the file's byte order) becomes four little-endian bytes.
CodecResult<void> widen_grey(types::PixelBytes& buf, std::uint32_t width, std::uint32_t height,
                             TiffLayout::Kind kind, bool big_endian, const RowTicker& tick) {
    using K = TiffLayout::Kind;
    const std::size_t in_bytes = kind == K::GraySigned8 ? 1 : 2;
    const std::size_t row_bytes = std::size_t{width} * in_bytes;
    const std::size_t out_row = std::size_t{width} * 4;
    return rewrite_rows(buf, height, row_bytes, out_row, out_row * height,
                        [&](const std::uint8_t* row, std::uint8_t* out, std::size_t) -> CodecResult<void> {
                            PICTOR_TRY(tick.row());
                            for (std::size_t x = 0; x < width; ++x) {
                                std::uint32_t v;
                                if (kind == K::GraySigned8) {
                                    v = static_cast<std::uint32_t>(static_cast<std::int32_t>(
                                        static_cast<std::int8_t>(row[x])));
                                } else {
                                    const std::uint16_t h = big_endian ? bytes::load_be16(row + 2 * x)
                                                                       : bytes::load_le16(row + 2 * x);
                                    v = kind == K::GrayHalf16
                                            ? numeric::half_bits_to_float_bits(h)
                                            : static_cast<std::uint32_t>(static_cast<std::int32_t>(
                                                  static_cast<std::int16_t>(h)));
                                }
                                bytes::store_le32(out + 4 * x, v);
                                PICTOR_TRY(tick.byte(x));
                            }
                            return {};
                        });
}

}  // namespace

CodecResult<void> unpack_in_place(types::PixelBytes& buf, std::uint32_t width, std::uint32_t height,
                                  unsigned bits, const WorkBudgetToken* token) {
    const std::size_t row_bytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
    const unsigned mask = (1u << bits) - 1;
    return rewrite_rows(buf, height, row_bytes, width, std::size_t{width} * height,
                        [&](const std::uint8_t* row, std::uint8_t* out, std::size_t) -> CodecResult<void> {
                            PICTOR_TRY(check_cancelled(token));
                            for (std::size_t j = 0; j < width; ++j) {
                                const std::size_t bit = j * bits;
                                out[j] = static_cast<std::uint8_t>((row[bit / 8] >> (8 - bits - bit % 8)) & mask);
                                if (token != nullptr && (j + 1) % kUnitBytes == 0) PICTOR_TRY(check_cancelled(token));
                            }
                            return {};
                        });
}

std::uint64_t converted_size(const TiffLayout& layout, std::uint32_t width, std::uint32_t height,
                             std::uint64_t stored) noexcept {
    using K = TiffLayout::Kind;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    switch (layout.kind) {
        case K::Gray2:
        case K::Gray4:
            return pixels;
        case K::Palette:
            return layout.payload == 8 ? stored : pixels;
        case K::YCbCr8:
            return pixels * 3;
        case K::GraySigned8:
        case K::GraySigned16:
        case K::GrayHalf16:
            return pixels * 4;
        default:
            return stored;
    }
}

CodecResult<DecodedImage> convert_pixels_for_token(std::uint32_t width, std::uint32_t height,
                                                   types::PixelBytes buf, TiffLayout layout, bool big_endian,
                                                   std::optional<types::ImagePalette> palette,
                                                   std::optional<types::AlphaMode> alpha, const Geometry& g,
                                                   const WorkBudgetToken* token) {
    using K = TiffLayout::Kind;
    DecodedImage img;
    img.width = width;
    img.height = height;
    img.mode = layout.mode();
    img.color_type = types::color_type_for(img.mode);
    img.source.byte_order = big_endian ? types::ByteOrder::BigEndian : types::ByteOrder::LittleEndian;
    img.source.alpha = alpha;
    const RowTicker tick(token);
    const std::size_t row_bytes = static_cast<std::size_t>(g.row_bytes);

    switch (layout.kind) {
        case K::Bilevel:
            if (layout.invert()) {
                PICTOR_TRY(invert_rows(buf, height, row_bytes, tick));
                // The bits past the last pixel of each row are padding: cleared again.
                if (const unsigned rem = width % 8; rem != 0) {
                    for (std::size_t r = 0; r < height; ++r)
                        buf[r * row_bytes + row_bytes - 1] &= static_cast<std::uint8_t>(0xFFu << (8 - rem));
                }
            }
            break;
        case K::Gray2:
        case K::Gray4: {
            const unsigned bits = layout.kind == K::Gray2 ? 2 : 4;
            PICTOR_TRY(unpack_in_place(buf, width, height, bits, token));
            const unsigned maxv = (1u << bits) - 1;
            const std::uint8_t x = layout.invert() ? 0xFF : 0x00;
            for (std::size_t r = 0; r < height; ++r) {
                PICTOR_TRY(tick.row());
                for (std::size_t i = 0; i < width; ++i) {
                    auto& v = buf[r * width + i];
                    v = static_cast<std::uint8_t>((v * 255u / maxv) ^ x);
                    PICTOR_TRY(tick.byte(i));
                }
            }
            break;
        }
        case K::Gray8:
            if (layout.invert()) PICTOR_TRY(invert_rows(buf, height, row_bytes, tick));
            break;
        case K::Gray16:
        case K::Gray32:
        case K::GrayFloat32: {
            const std::size_t w = layout.kind == K::Gray16 ? 2 : 4;
            if (big_endian) {
                for (std::size_t r = 0; r < height; ++r) {
                    PICTOR_TRY(tick.row());
                    std::uint8_t* row = buf.data() + r * row_bytes;
                    for (std::size_t i = 0; i + w <= row_bytes; i += w) {
                        std::reverse(row + i, row + i + w);
                        PICTOR_TRY(tick.byte(i + w - 1));
                    }
                }
            }
            // WhiteIsZero: 65535 - v, which is every bit of the sample complemented.
            if (layout.kind == K::Gray16 && layout.invert()) PICTOR_TRY(invert_rows(buf, height, row_bytes, tick));
            // An "I" pixel is a signed 32-bit integer: unsigned samples past its largest
            // value are held there rather than read as negative numbers.
            if (layout.kind == K::Gray32 && layout.unsigned_samples()) {
                for (std::size_t r = 0; r < height; ++r) {
                    PICTOR_TRY(tick.row());
                    std::uint8_t* row = buf.data() + r * row_bytes;
                    for (std::size_t i = 0; i + 4 <= row_bytes; i += 4) {
                        if (row[i + 3] & 0x80) bytes::store_le32(row + i, 0x7FFFFFFFu);
                        PICTOR_TRY(tick.byte(i + 3));
                    }
                }
            }
            break;
        }
        case K::GraySigned8:
        case K::GraySigned16:
        case K::GrayHalf16:
            PICTOR_TRY(widen_grey(buf, width, height, layout.kind, big_endian, tick));
            break;
        case K::GrayAlpha8:
        case K::Rgba8:
            if (alpha == types::AlphaMode::Premultiplied) {
                PICTOR_TRY(unassociate_rows(buf, height, row_bytes, layout.kind == K::Rgba8 ? 4 : 2, tick));
            }
            break;
        case K::Rgb8:
        case K::Cmyk8:
            break;
        case K::Palette:
            // 8-bit indices are one per byte already.
            if (layout.payload != 8) PICTOR_TRY(unpack_in_place(buf, width, height, layout.payload, token));
            img.palette = std::move(palette);
            break;
        case K::YCbCr8:
            PICTOR_TRY(convert_ycbcr(buf, width, height, g, token));
            break;
    }
    img.pixels = std::move(buf);
    return img;
}

}  // namespace pictor::codecs::tiff::convert
