/*
 * Writes a single-entry ICO file. `encode_with_token` validates the image, and `source_entry_size`
 * fixes the entry at the source size. The payload is then either a PNG stream from the PNG encoder
 * or, on request, a bitmap built by `bitmap_payload`. `encode_directory` prepends the 22-byte
 * header and directory entry. The token is checked between steps and once per bitmap row, so a
 * cancellation ends the encode before the next step.
 */
#include "pictor/codecs/ico/encode.hpp"

#include <string>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/png/encode.hpp"

namespace pictor::codecs::ico::encode {

using pictor::codecs::error::check_cancelled;
using pictor::types::ColorType;
using pictor::types::DecodedImage;

namespace {

// A headerless DIB: 40-byte info header (height doubled for the mask), the XOR rows bottom-up,
// then the AND mask. Icon readers expect the mask after every bitmap, 32-bit ones included;
// there it marks the pixels whose alpha is 0, so a reader that falls back to the mask (for
// an icon whose alpha bytes are all zero) still sees the same transparency.
std::expected<std::vector<std::uint8_t>, CodecError> bitmap_payload(const DecodedImage& image,
                                                                    std::uint16_t bit_count,
                                                                    const pictor::WorkBudgetToken* token) {
    const std::size_t w = image.width;
    const std::size_t h = image.height;
    const std::size_t bpp = bit_count / 8;
    // XOR rows are padded to a multiple of 4 bytes: a 24-bit row of width 3 holds 9 bytes and is
    // stored in 12.
    const std::size_t stride = (bpp * w + 3) / 4 * 4;
    // The AND mask has one bit per pixel, in rows padded to 4 bytes: width 3 or 32 takes 4 bytes a
    // row, width 33 takes 8.
    const std::size_t mask_size = (w + 31) / 32 * 4 * h;
    // The buffer starts zero-filled, so row padding and every mask bit not set below stay 0.
    std::vector<std::uint8_t> payload(40 + stride * h + mask_size, 0);
    bytes::store_le32(payload.data(), 40);
    bytes::store_le32(payload.data() + 4, image.width);
    // The stored height counts both the XOR bitmap and the mask, so a 16-pixel-high image stores
    // 32; a positive value means the bottom row comes first.
    bytes::store_le32(payload.data() + 8, 2 * image.height);
    bytes::store_le16(payload.data() + 12, 1);
    bytes::store_le16(payload.data() + 14, bit_count);
    bytes::store_le32(payload.data() + 16, 0);
    bytes::store_le32(payload.data() + 20, static_cast<std::uint32_t>(stride * h));
    bytes::store_le32(payload.data() + 24, 3780);
    bytes::store_le32(payload.data() + 28, 3780);
    for (std::size_t r = 0; r < h; ++r) {
        PICTOR_TRY(check_cancelled(token));
        // Output row r takes source row h - 1 - r, which gives the bottom-up order; source rows
        // are packed with no padding.
        const std::uint8_t* src = image.pixel_bytes().data() + (h - 1 - r) * w * bpp;
        std::uint8_t* dst = payload.data() + 40 + r * stride;
        for (std::size_t x = 0; x < w; ++x) {
            // Source pixels are R, G, B (and A); the bitmap stores them as B, G, R, with alpha
            // copied unchanged for 32 bits.
            dst[bpp * x] = src[bpp * x + 2];
            dst[bpp * x + 1] = src[bpp * x + 1];
            dst[bpp * x + 2] = src[bpp * x];
            if (bpp == 4) dst[bpp * x + 3] = src[bpp * x + 3];
        }
        if (bpp == 4) {
            std::uint8_t* mask = payload.data() + 40 + stride * h + r * ((w + 31) / 32 * 4);
            for (std::size_t x = 0; x < w; ++x) {
                // A set bit marks a pixel whose alpha is 0, most significant bit first: pixel 9
                // sets 0x40 in the row's byte 1. A 24-bit bitmap leaves the whole mask zero.
                if (src[4 * x + 3] == 0) mask[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
            }
        }
    }
    return payload;
}

}  // namespace

std::expected<std::pair<std::uint32_t, std::uint32_t>, CodecError> source_entry_size(
    std::uint32_t width, std::uint32_t height, std::span<const std::pair<std::uint16_t, std::uint16_t>> sizes) {
    // The dimension check comes first, so an oversized source is refused whatever `sizes` holds;
    // an empty `sizes` keeps the source size.
    if (width > 256 || height > 256) {
        return std::unexpected(CodecError::dimensions("ICO entries cannot exceed 256 by 256 pixels"));
    }
    if (sizes.size() == 1) {
        if (sizes[0].first != width || sizes[0].second != height) {
            return std::unexpected(CodecError::parameter("ICO sizes must contain exactly the source dimensions"));
        }
    } else if (sizes.size() > 1) {
        return std::unexpected(CodecError::parameter("ICO sizes must contain exactly one width-height pair"));
    }
    return std::pair{width, height};
}

std::expected<std::vector<std::uint8_t>, CodecError> encode_directory(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> payload,
                                                                      std::uint16_t bit_count,
                                                                      const pictor::WorkBudgetToken* token) {
    PICTOR_TRY(check_cancelled(token));
    if (width < 1 || width > 256 || height < 1 || height > 256) {
        return std::unexpected(CodecError::dimensions("ICO entry dimensions must be between 1 and 256"));
    }
    // Six header bytes plus one 16-byte entry, so the payload follows at offset 22, which the
    // entry's offset field records. Any byte not stored below stays 0, including the reserved
    // header field.
    std::vector<std::uint8_t> file(22, 0);
    file.reserve(22 + payload.size());
    bytes::store_le16(file.data() + 2, 1);
    bytes::store_le16(file.data() + 4, 1);
    file[6] = static_cast<std::uint8_t>(width);   // 256 is written as 0
    file[7] = static_cast<std::uint8_t>(height);
    bytes::store_le16(file.data() + 12, bit_count);
    bytes::store_le32(file.data() + 14, static_cast<std::uint32_t>(payload.size()));
    bytes::store_le32(file.data() + 18, 22);
    PICTOR_TRY(check_cancelled(token));
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

std::expected<std::vector<std::uint8_t>, CodecError> encode_with_token(const DecodedImage& image,
                                                                       const IcoEncodeOptions& options,
                                                                       const pictor::WorkBudgetToken* token) {
    PICTOR_TRY(check_cancelled(token));
    if (auto valid = image.validate(); !valid) return std::unexpected(CodecError::from_image_error(valid.error()));
    PICTOR_TRY(check_cancelled(token));
    PICTOR_TRY_ASSIGN(const auto size, source_entry_size(image.width, image.height, options.sizes));

    if (!options.bmp_backed) {
        std::vector<std::uint8_t> png;
        auto written = pictor::codecs::png::encode::write_encoded(
            image, pictor::codecs::png::encode::PngEncodeOptions{}, token, std::nullopt, png);
        if (!written) return std::unexpected(std::move(written).error().context("embedded ICO PNG encode"));
        PICTOR_TRY(check_cancelled(token));
        // A PNG-backed entry records 32 as its bit count, whatever the image's colour type.
        return encode_directory(size.first, size.second, png, 32, token);
    }

    PICTOR_TRY(check_cancelled(token));
    std::uint16_t bit_count = 0;
    // Only 8-bit RGB and RGBA have a bitmap form here, written as 24 and 32 bits; any other colour
    // type is refused.
    if (image.color_type == ColorType::Rgb8) {
        bit_count = 24;
    } else if (image.color_type == ColorType::Rgba8) {
        bit_count = 32;
    } else {
        return std::unexpected(CodecError::unsupported(
            "BMP-backed ICO cannot encode color type " +
            std::string(pictor::types::color_type::debug_name(image.color_type))));
    }
    PICTOR_TRY_ASSIGN(const std::vector<std::uint8_t> payload, bitmap_payload(image, bit_count, token));
    PICTOR_TRY(check_cancelled(token));
    PICTOR_TRY(check_cancelled(token));
    return encode_directory(size.first, size.second, payload, bit_count, token);
}

}  // namespace pictor::codecs::ico::encode
