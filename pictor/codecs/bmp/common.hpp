// What the BMP inspector and decoder share: the accepted bit counts, the compression rules,
// the grey colour-table test and the conversion of colour-table entries to RGB triples.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/error.hpp"

namespace pictor::codecs::bmp {

using pictor::codecs::error::CodecError;

// Little-endian values at `at`; the caller has checked that the bytes are there. The ICO
// reader and writer use them through this namespace too: their containers share the order.
using bytes::le16;
using bytes::le32;

// Decoders refuse images of more pixels than this before allocating anything for them.
inline constexpr std::uint64_t kMaxDecodePixels = 178'956'970;

// Compression field values.
inline constexpr std::uint32_t kCompressionNone = 0;
inline constexpr std::uint32_t kCompressionRle8 = 1;
inline constexpr std::uint32_t kCompressionRle4 = 2;
inline constexpr std::uint32_t kCompressionBitfields = 3;

// One of the accepted bit counts: 1, 4, 8, 16, 24 or 32.
class BmpBitDepth {
public:
    // The member for a raw bit count, or Unsupported "unsupported BMP pixel depth {}".
    static std::expected<BmpBitDepth, CodecError> from_raw(std::uint16_t bit_count);

    std::uint32_t bits_per_pixel() const noexcept { return bits_; }
    bool indexed() const noexcept { return bits_ <= 8; }
    // 2, 16 or 256 for the indexed depths; 0 for the others.
    std::uint32_t default_colour_count() const noexcept { return indexed() ? (1u << bits_) : 0u; }

private:
    explicit BmpBitDepth(std::uint32_t bits) noexcept : bits_(bits) {}
    std::uint32_t bits_;
};

// Accepts compressions 0 to 3 (with the OS/2 exception for 64-byte headers) and refuses the
// rest with a located error naming the compression; see the error texts in the source.
std::expected<void, CodecError> validate_compression(std::uint64_t input_len, std::uint32_t header_size,
                                                     std::uint16_t bit_count, std::uint32_t compression);

// Whether a bit-field image's header holds an alpha mask (at file offset 66): headers of 56
// bytes and more do, and the mask is read for 16-bit pixels (A1R5G5B5, A4R4G4B4) as for
// 32-bit ones. A nonzero mask makes the image RGBA.
constexpr bool carries_alpha_mask(std::uint32_t header_size, std::uint16_t bit_count) noexcept {
    return header_size >= 56 && (bit_count == 16 || bit_count == 32);
}

// Colour-table entries are held as 32-bit values: red bits 16-23, green 8-15, blue 0-7.
// A table is grey when every entry i is (i, i, i) (i modulo 256). For 1-bit images a table of
// exactly two entries is grey when it is black then white instead. An empty table is not grey.
bool is_grey_table(std::span<const std::uint32_t> table, std::uint16_t bit_count) noexcept;

// The entries as (red, green, blue) triples.
std::vector<std::uint8_t> table_rgb(std::span<const std::uint32_t> table);

}  // namespace pictor::codecs::bmp
