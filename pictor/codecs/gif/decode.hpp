// GIF stream decoding: walks the whole block stream to the trailer, checks every image in
// it (a damaged later image fails the whole decode), keeps the extensions it does not
// interpret, and returns the first image placed on the stream's canvas.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/decode_policy.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::gif::decode {

inline constexpr std::uint64_t kMaxPixels = 178'956'970;

// A byte cursor over the whole file. Reads past the end fail with NeedMore whose minimum is
// the length the read needed (saturating).
class Input {
public:
    explicit Input(std::span<const std::uint8_t> data, std::uint64_t pos = 0) : data_(data), pos_(pos) {}

    std::uint64_t position() const noexcept { return pos_; }
    std::span<const std::uint8_t> data() const noexcept { return data_; }

    // "truncated GIF byte field", minimum position + 1.
    std::expected<std::uint8_t, error::CodecError> read_u8();
    // Little-endian; "truncated GIF field", minimum position + 2.
    std::expected<std::uint16_t, error::CodecError> read_u16();
    // A view of the next n bytes; "truncated GIF field", minimum position + n.
    std::expected<std::span<const std::uint8_t>, error::CodecError> read_bytes(std::uint64_t n);
    // "truncated GIF field", minimum position + n.
    std::expected<void, error::CodecError> skip(std::uint64_t n);
    // The data of a chain of sub-blocks joined (size bytes left out), through the zero size
    // byte. A missing size byte fails with "truncated GIF byte field", a short sub-block with
    // "truncated GIF field" (minimum: its end).
    std::expected<std::vector<std::uint8_t>, error::CodecError> read_sub_blocks();
    // The same into a caller's buffer, which is cleared first and reused.
    std::expected<void, error::CodecError> read_sub_blocks_into(std::vector<std::uint8_t>& out);
    // The same walk without collecting; same failures.
    std::expected<void, error::CodecError> skip_sub_blocks();

private:
    std::span<const std::uint8_t> data_;
    std::uint64_t pos_;
};

struct GraphicControl {
    bool transparent = false;
    std::uint8_t transparent_index = 0;
    std::uint8_t disposal = 0;      // 0..3, and 4 for every value 4..7
    std::uint8_t raw_disposal = 0;  // the 3-bit field as read
    std::uint16_t delay = 0;        // hundredths of a second
    bool extra_data = false;        // the terminator byte was not 0
    bool odd_size = false;          // the block size byte was not 4
};

// Cursor just after the 0xF9 label. Reads the size, packed, delay, index and terminator bytes
// whatever the size byte says; a non-zero terminator t makes t bytes and then a sub-block
// chain be skipped.
std::expected<GraphicControl, error::CodecError> read_graphic_control(Input& in);

struct DecodedGifImage {
    types::DecodedImage image;
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    bool interlaced = false;
};

// Cursor just after the 0x2C separator; `global_table` empty when the stream has none. The
// image at its own size: L8 when it has no colour table or a grey-ramp table (and no
// transparency), else P8 with a palette covering every index.
std::expected<DecodedGifImage, error::CodecError> decode_image(Input& in,
                                                               std::optional<std::span<const std::uint8_t>> global_table,
                                                               bool transparent, std::uint8_t transparent_index,
                                                               decode_policy::SequenceDecodeBudget* budget,
                                                               const WorkBudgetToken* token);

struct GifDecodeOutcome {
    types::DecodedImage image;
    std::uint64_t consumed = 0;  // just past the trailer byte
    std::vector<error::DecodeDiagnostic> diagnostics;
};

// The whole stream. The result is the first image placed at its offset on the canvas that
// inspection reports (the logical screen, grown to cover every image); pixels no image
// covers take the transparent index when the first image has one, else the background index.
std::expected<GifDecodeOutcome, error::CodecError> decode(std::span<const std::uint8_t> bytes,
                                                         const WorkBudgetToken* token);

}  // namespace pictor::codecs::gif::decode
