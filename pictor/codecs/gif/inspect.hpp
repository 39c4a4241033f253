// GIF header inspection: walks the block structure without running the LZW decompressor,
// reporting the grown canvas, the first image's layout and palette and the frame count,
// and refusing canvases beyond the pixel limit. Also the GIF metadata measure.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"

namespace pictor::codecs::gif::inspect {

inline constexpr std::uint64_t kMaxPixels = 178'956'970;

// A byte cursor whose reads fail with NeedMore carrying the length the read needed.
class Input {
public:
    explicit Input(std::span<const std::uint8_t> data, std::uint64_t pos = 0) : data_(data), pos_(pos) {}

    std::uint64_t position() const noexcept { return pos_; }
    std::uint64_t size() const noexcept { return data_.size(); }
    bool at_end() const noexcept { return pos_ >= data_.size(); }

    // One byte; "truncated GIF byte field", minimum position + 1.
    std::expected<std::uint8_t, error::CodecError> u8();
    // Little-endian 16-bit value; "truncated GIF field", minimum position + 2.
    std::expected<std::uint16_t, error::CodecError> u16();
    // Advances by n; "truncated GIF field", minimum position + n.
    std::expected<void, error::CodecError> skip(std::uint64_t n);
    // The next n bytes, advancing by n; "truncated GIF field", minimum position + n.
    std::expected<std::span<const std::uint8_t>, error::CodecError> take(std::uint64_t n);
    // Size-prefixed sub-blocks through the zero size byte. A missing size byte fails with
    // "truncated GIF byte field" (its position + 1), a sub-block past the end with
    // "truncated GIF field" (its end).
    std::expected<void, error::CodecError> skip_sub_blocks();
    // Like skip_sub_blocks, also returning the total of the sub-blocks' data lengths.
    std::expected<std::uint64_t, error::CodecError> sub_blocks_data_length();

private:
    std::span<const std::uint8_t> data_;
    std::uint64_t pos_;
};

// Absent when bit 7 of the flags is clear; else a copy of the 3 << ((flags & 7) + 1) table
// bytes, advancing the cursor; "truncated GIF field" when they are not all there.
std::expected<std::optional<std::vector<std::uint8_t>>, error::CodecError> read_color_table(Input& in,
                                                                                            std::uint8_t flags);

// The table as rgb; when the flag is set and the index is below the entry count, one alpha
// byte per entry, 255 except 0 at the index; otherwise no alpha bytes.
types::ImagePalette palette_with_alpha(std::vector<std::uint8_t> table, bool transparent, std::uint8_t index);

// The GIF header summary (the signature is not checked again).
std::expected<types::ImageInfo, error::CodecError> inspect(std::span<const std::uint8_t> bytes);

// Bytes of the file that are not image data (everything up to and including the trailer,
// less the LZW data bytes of the images).
std::expected<std::uint64_t, error::CodecError> metadata_bytes(std::span<const std::uint8_t> bytes);

}  // namespace pictor::codecs::gif::inspect
