#include "pictor/codecs/bmp/encode.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "pictor/byte_sink.hpp"
#include "pictor/codecs/bytes.hpp"
#include "pictor/cpu_clones.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::bmp::encode {

using pictor::codecs::error::check_cancelled;
using pictor::numeric::checked_add;
using pictor::numeric::checked_mul;
using pictor::types::DecodedImage;
using pictor::types::ImageError;
using pictor::types::ImageFormat;
using pictor::types::ImageMode;
using pictor::types::ResourceLimit;

namespace {

constexpr std::uint64_t kMaxFileSize = 4'294'967'295ull;

// RGBA goes out with the 108-byte header: 32-bit pixels stored as bit fields,
// whose alpha mask tells readers that the fourth byte is alpha (with the 40-byte
// header readers take that byte as padding and the alpha is lost). Its colour
// space is declared sRGB, so the endpoints and gammas that follow stay zero.
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kAlphaHeaderSize = 108;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kColourSpaceSrgb = 0x73524742;  // 'sRGB'

std::uint32_t header_size_for(ImageMode m) { return m == ImageMode::Rgba8 ? kAlphaHeaderSize : kInfoHeaderSize; }

// Appends bytes after one work unit, keeping the running count: to the caller's vector, or
// through a sink (rows converted in the sink's own room, else in one reused row buffer).
struct Emitter {
    std::vector<std::uint8_t>* out = nullptr;
    pictor::ByteSink* sink = nullptr;
    const pictor::WorkBudgetToken* token = nullptr;
    std::uint64_t written = 0;
    std::vector<std::uint8_t> row;  // sink without room only
    bool in_room = false;

    std::expected<void, CodecError> emit(std::span<const std::uint8_t> bytes) {
        PICTOR_TRY(check_cancelled(token));
        const auto next = checked_add<std::uint64_t>(written, bytes.size());
        if (!next) return std::unexpected(CodecError::dimensions("BMP output length overflows"));
        if (sink != nullptr) {
            if (!sink->write(bytes)) return std::unexpected(pictor::sink_refused());
        } else {
            out->insert(out->end(), bytes.begin(), bytes.end());
        }
        written = *next;
        return {};
    }

    // Room for a row of n bytes for the caller to fill in place; bytes the caller leaves alone
    // (the row's padding, at most 3 bytes) are zero. commit(n) then counts them like emit.
    std::uint8_t* extend(std::uint64_t n) {
        const auto size = static_cast<std::size_t>(n);
        if (sink == nullptr) {
            const std::size_t at = out->size();
            out->resize(at + size);
            return out->data() + at;
        }
        const std::span<std::uint8_t> room = sink->room(size);
        in_room = room.size() == size && size != 0;
        if (in_room) {
            const std::size_t tail = std::min<std::size_t>(size, 4);
            std::memset(room.data() + size - tail, 0, tail);
            return room.data();
        }
        // Every row has the same length, so the padding after the pixels stays zero.
        if (row.size() != size) row.assign(size, 0);
        return row.data();
    }
    std::expected<void, CodecError> commit(std::uint64_t n) {
        PICTOR_TRY(check_cancelled(token));
        const auto next = checked_add<std::uint64_t>(written, n);
        if (!next) return std::unexpected(CodecError::dimensions("BMP output length overflows"));
        if (sink != nullptr) {
            const auto size = static_cast<std::size_t>(n);
            const bool taken = in_room ? sink->commit(size) : sink->write(std::span<const std::uint8_t>(row).first(size));
            if (!taken) return std::unexpected(pictor::sink_refused());
        }
        written = *next;
        return {};
    }
};

bool supported(ImageMode m) {
    return m == ImageMode::L1 || m == ImageMode::P8 || m == ImageMode::L8 || m == ImageMode::Rgb8 ||
           m == ImageMode::Rgba8;
}

std::uint16_t bit_count_for(ImageMode m) {
    switch (m) {
        case ImageMode::L1: return 1;
        case ImageMode::Rgb8: return 24;
        case ImageMode::Rgba8: return 32;
        default: return 8;
    }
}

std::uint32_t colours_for(const DecodedImage& image) {
    switch (image.mode) {
        case ImageMode::L1: return 2;
        case ImageMode::P8:
            return image.palette ? static_cast<std::uint32_t>(image.palette->entry_count()) : 256u;
        case ImageMode::L8: return 256;
        default: return 0;
    }
}

// The file stores colour pixels as (blue, green, red[, alpha]). Plain loops over
// restrict-qualified rows, compiled for wider vectors where available.
PICTOR_CLONED(void, rgb_to_bgr, (const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::uint64_t n),
              (src, dst, n)) {
    for (std::uint64_t i = 0; i < n; ++i) {
        dst[3 * i] = src[3 * i + 2];
        dst[3 * i + 1] = src[3 * i + 1];
        dst[3 * i + 2] = src[3 * i];
    }
}

PICTOR_CLONED(void, rgba_to_bgra, (const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::uint64_t n),
              (src, dst, n)) {
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint32_t v;
        std::memcpy(&v, src + 4 * i, 4);
        // Little-endian words: swap the lowest and third bytes, keep the others.
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        std::memcpy(dst + 4 * i, &v, 4);
    }
}

// Converts pixels first..last-1 of one source row into the file's row `dst`
// (bytes per pixel 1, 3 or 4).
void convert_pixels(const std::uint8_t* src, std::uint64_t bpp, std::uint8_t* dst, std::uint64_t first,
                    std::uint64_t last) {
    const std::uint64_t n = last - first;
    src += first * bpp;
    dst += first * bpp;
    if (bpp == 1) {
        std::memcpy(dst, src, static_cast<std::size_t>(n));
    } else if (bpp == 3) {
        rgb_to_bgr(src, dst, n);
    } else {
        rgba_to_bgra(src, dst, n);
    }
}

std::expected<void, CodecError> write_rows(const DecodedImage& image, const BmpLayout& layout, Emitter& em) {
    const std::uint64_t width = image.width;
    const std::uint64_t height = image.height;
    const std::uint64_t bpp = layout.bytes_per_pixel;
    for (std::uint64_t r = 0; r < height; ++r) {
        PICTOR_TRY(check_cancelled(em.token));
        const std::uint64_t source_row = height - 1 - r;
        const auto row_len = checked_mul<std::uint64_t>(width, bpp);
        const auto start = row_len ? checked_mul<std::uint64_t>(source_row, *row_len) : std::nullopt;
        if (!start) return std::unexpected(CodecError::dimensions("BMP row offset overflows"));
        const auto end = checked_add<std::uint64_t>(*start, *row_len);
        if (!end) return std::unexpected(CodecError::dimensions("BMP row end overflows"));
        if (*end > image.pixel_bytes().size()) return std::unexpected(CodecError::dimensions("BMP pixel buffer is too short"));
        const std::uint8_t* src = image.pixel_bytes().data() + *start;
        // Converted straight into the output; the padding after the pixels stays zero.
        std::uint8_t* dst = em.extend(layout.stride);
        if (em.token == nullptr) {
            convert_pixels(src, bpp, dst, 0, width);
        } else {
            // One work unit after every 1,024 pixels of a long row.
            for (std::uint64_t x = 0; x < width;) {
                const std::uint64_t stop = std::min<std::uint64_t>(width, (x / 1024 + 1) * 1024);
                convert_pixels(src, bpp, dst, x, stop);
                x = stop;
                if (x % 1024 == 0 && x < width) PICTOR_TRY(check_cancelled(em.token));
            }
        }
        PICTOR_TRY(em.commit(layout.stride));
    }
    return {};
}

std::expected<void, CodecError> write_1bit_rows(const DecodedImage& image, const BmpLayout& layout, Emitter& em) {
    const std::uint64_t height = image.height;
    const std::uint64_t row_bytes = (static_cast<std::uint64_t>(image.width) + 7) / 8;
    for (std::uint64_t r = 0; r < height; ++r) {
        PICTOR_TRY(check_cancelled(em.token));
        const std::uint64_t start = (height - 1 - r) * row_bytes;
        if (start + row_bytes > image.pixel_bytes().size()) {
            return std::unexpected(CodecError::dimensions("BMP pixel buffer is too short"));
        }
        std::uint8_t* dst = em.extend(layout.stride);
        std::memcpy(dst, image.pixel_bytes().data() + start, static_cast<std::size_t>(row_bytes));
        PICTOR_TRY(em.commit(layout.stride));
    }
    return {};
}

}  // namespace

std::expected<BmpLayout, CodecError> BmpLayout::for_image(const DecodedImage& image) {
    if (!supported(image.mode)) {
        return std::unexpected(
            CodecError::unsupported("BMP cannot encode mode " + std::string(pictor::types::debug_name(image.mode))));
    }
    BmpLayout layout;
    layout.bit_count = bit_count_for(image.mode);
    layout.colours_used = colours_for(image);
    layout.bytes_per_pixel = layout.bit_count == 1 ? 0 : layout.bit_count / 8;
    layout.stride = ((static_cast<std::uint64_t>(layout.bit_count) * image.width + 31) / 32) * 4;
    const auto size = checked_mul<std::uint64_t>(layout.stride, image.height);
    if (!size) return std::unexpected(CodecError::dimensions("BMP pixel length overflows"));
    layout.image_size = *size;
    return layout;
}

namespace {

// The checks and sizes of one file, settled before a byte is written.
struct FilePlan {
    BmpLayout layout;
    std::uint32_t header_size = 0;
    std::uint64_t table_size = 0;
    std::uint64_t pixel_offset = 0;
    std::uint64_t file_size = 0;
};

std::expected<FilePlan, CodecError> plan_file(const DecodedImage& image) {
    if (supported(image.mode)) {
        const std::uint64_t bits = bit_count_for(image.mode);
        const std::uint64_t stride = ((bits * image.width + 31) / 32) * 4;
        const std::uint64_t table = 4ull * colours_for(image);
        // Width and height are below 2^32, so stride * height fits in 64 bits.
        const std::uint64_t file_size = 14 + header_size_for(image.mode) + table + stride * image.height;
        if (image.width >= (1u << 31) || image.height >= (1u << 31) || file_size > kMaxFileSize) {
            return std::unexpected(CodecError::dimensions("BMP dimensions or file size exceed the container limits"));
        }
    }
    if (auto valid = image.validate(); !valid) {
        return std::unexpected(CodecError::from_image_error(valid.error()));
    }
    FilePlan plan;
    PICTOR_TRY_ASSIGN(plan.layout, BmpLayout::for_image(image));
    plan.table_size = 4ull * plan.layout.colours_used;
    plan.header_size = header_size_for(image.mode);
    plan.pixel_offset = 14 + plan.header_size + plan.table_size;
    plan.file_size = plan.pixel_offset + plan.layout.image_size;
    return plan;
}

// Headers, colour table and rows; nothing here can fail but the token and the sink.
std::expected<void, CodecError> write_file(const DecodedImage& image, const FilePlan& plan, Emitter& em) {
    const BmpLayout& layout = plan.layout;
    const std::uint32_t header_size = plan.header_size;
    std::uint8_t header[14 + kAlphaHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    bytes::store_le32(header + 2, static_cast<std::uint32_t>(plan.file_size));
    bytes::store_le32(header + 10, static_cast<std::uint32_t>(plan.pixel_offset));
    bytes::store_le32(header + 14, header_size);
    bytes::store_le32(header + 18, image.width);
    bytes::store_le32(header + 22, image.height);
    bytes::store_le16(header + 26, 1);
    bytes::store_le16(header + 28, layout.bit_count);
    bytes::store_le32(header + 30, header_size == kAlphaHeaderSize ? kBitFields : 0);
    bytes::store_le32(header + 34, static_cast<std::uint32_t>(layout.image_size));
    bytes::store_le32(header + 38, 3780);
    bytes::store_le32(header + 42, 3780);
    bytes::store_le32(header + 46, layout.colours_used);
    bytes::store_le32(header + 50, layout.colours_used);
    if (header_size == kAlphaHeaderSize) {
        // Pixels are stored (blue, green, red, alpha): masks of red, green, blue, alpha.
        bytes::store_le32(header + 54, 0x00FF0000u);
        bytes::store_le32(header + 58, 0x0000FF00u);
        bytes::store_le32(header + 62, 0x000000FFu);
        bytes::store_le32(header + 66, 0xFF000000u);
        bytes::store_le32(header + 70, kColourSpaceSrgb);
    }
    PICTOR_TRY(em.emit(std::span<const std::uint8_t>(header, 14 + header_size)));

    if (layout.colours_used != 0) {
        std::vector<std::uint8_t> table(plan.table_size, 0);
        const bool from_palette = image.mode == ImageMode::P8 && image.palette;
        for (std::uint32_t i = 0; i < layout.colours_used; ++i) {
            std::uint8_t* e = table.data() + 4 * i;
            if (from_palette) {
                const std::uint8_t* rgb = image.palette->rgb.data() + 3 * i;
                e[0] = rgb[2];
                e[1] = rgb[1];
                e[2] = rgb[0];
            } else {
                // Grey ramp; for L1 the two entries are black and white.
                const std::uint8_t g = image.mode == ImageMode::L1 ? static_cast<std::uint8_t>(i * 255)
                                                                   : static_cast<std::uint8_t>(i);
                e[0] = e[1] = e[2] = g;
            }
        }
        PICTOR_TRY(em.emit(table));
    }
    if (image.mode == ImageMode::L1) {
        PICTOR_TRY(write_1bit_rows(image, layout, em));
    } else {
        PICTOR_TRY(write_rows(image, layout, em));
    }
    return {};
}

}  // namespace

std::expected<std::uint64_t, CodecError> write_encoded(const DecodedImage& image,
                                                       const pictor::WorkBudgetToken* token,
                                                       std::optional<OutputLimit> limit,
                                                       std::vector<std::uint8_t>& out) {
    PICTOR_TRY(check_cancelled(token));
    PICTOR_TRY_ASSIGN(const FilePlan plan, plan_file(image));
    if (limit && limit->limit < plan.file_size) {
        return std::unexpected(CodecError::limit_exceeded(ImageError::limit_exceeded(
            ImageFormat::Bmp, limit->operation, ResourceLimit::EncodedOutputBytes, limit->limit, plan.file_size)));
    }
    out.reserve(out.size() + plan.file_size);
    Emitter em{&out, nullptr, token, 0, {}, false};
    PICTOR_TRY(write_file(image, plan, em));
    return em.written;
}

std::expected<std::uint64_t, CodecError> encoded_length(const DecodedImage& image) {
    PICTOR_TRY_ASSIGN(const FilePlan plan, plan_file(image));
    return plan.file_size;
}

std::expected<void, CodecError> write_streamed(const DecodedImage& image, pictor::ByteSink& sink) {
    PICTOR_TRY_ASSIGN(const FilePlan plan, plan_file(image));
    if (!sink.begin(plan.file_size)) return std::unexpected(pictor::sink_refused());
    Emitter em{nullptr, &sink, nullptr, 0, {}, false};
    return write_file(image, plan, em);
}

std::expected<std::vector<std::uint8_t>, CodecError> encode_with_token(const DecodedImage& image,
                                                                       const pictor::WorkBudgetToken* token) {
    std::vector<std::uint8_t> out;
    PICTOR_TRY(write_encoded(image, token, std::nullopt, out));
    return out;
}

std::expected<std::vector<std::uint8_t>, CodecError> encode(const DecodedImage& image) {
    return encode_with_token(image, nullptr);
}

}  // namespace pictor::codecs::bmp::encode
