// The GIF stream writer: header, logical screen with the global colour table, optional loop
// extension, and per frame an optional graphic control extension, the image descriptor with
// an optional local table and the LZW data, then the trailer. "GIF87a" is written whenever
// the stream uses none of the 89a features it tracks.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::gif::encode {

// The loop extension: 0 loop forever, 1 loop `count` extra times, 2 as the sequence says.
struct GifLoopMode {
    std::uint8_t tag = 2;
    std::uint8_t pad = 0;
    std::uint16_t count = 0;
    friend bool operator==(const GifLoopMode&, const GifLoopMode&) = default;
};

// Value-initialised, the record is the default every save uses.
struct GifEncodeOptions {
    GifLoopMode loop_mode;
    // 0..3: that disposal on every frame; 4: `disposal_custom`; 5: each frame's own.
    std::uint8_t disposal_mode = 5;
    std::uint8_t disposal_custom = 0;
    // 0: the first frame only; 1 and 2: every frame.
    std::uint8_t frame_mode = 2;
    // 0 never, 1 always, 2 for frames over 15 x 15 written alone (or marked interlaced).
    std::uint8_t interlace_mode = 2;
    // Bit 0 set: every frame carries its own table; else only frames whose palette differs.
    std::uint8_t local_palette_mode = 2;
    // 0 never sets the transparency flag, 1 always, 2 for frames with a transparent index.
    std::uint8_t transparency_mode = 2;
    friend bool operator==(const GifEncodeOptions&, const GifEncodeOptions&) = default;
};

// A still image, written as a one-frame sequence.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode(const types::DecodedImage& image,
                                                                   const GifEncodeOptions& options);
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_with_token(const types::DecodedImage& image,
                                                                              const GifEncodeOptions& options,
                                                                              const WorkBudgetToken* token);

// A sequence: reduced to the frames that change the picture (each later one cut to its changed
// rectangle), with pixels that repeat the previous frame masked as transparent.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_sequence_with_token(
    const types::DecodedSequence& sequence, const GifEncodeOptions& options, const WorkBudgetToken* token);

}  // namespace pictor::codecs::gif::encode
