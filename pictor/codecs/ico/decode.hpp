// Decoding of ICO and CUR files: the largest directory entry is decoded, a PNG payload through
// the PNG decoder, a bitmap here into RGBA with its AND mask as transparency. A cursor's
// bitmap is read as an icon's; only the hotspot sets a cursor apart.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::ico::decode {

using pictor::codecs::error::CodecError;

// The whole ICO/CUR decode: one work unit, the header and directory checks, the choice of the
// largest entry (one unit per entry), `decode_entry`, and for a cursor file the entry's
// hotspot in `cursor_hotspot`. Reports no consumed length.
std::expected<pictor::types::DecodedImage, CodecError> decode(std::span<const std::uint8_t> bytes,
                                                              const pictor::WorkBudgetToken* token);

// Decodes directory entry `index` of a file whose header and directory were checked.
// Does not set the hotspot.
std::expected<pictor::types::DecodedImage, CodecError> decode_entry(std::span<const std::uint8_t> bytes,
                                                                    std::uint16_t index, bool cursor,
                                                                    const pictor::WorkBudgetToken* token);

// The fields of a bitmap entry's header that decoding and inspection read (the caller
// checked that 40 bytes are there). The stored height counts the XOR bitmap and the AND
// mask together and is negative when both are stored top row first; `height` is the
// image's. Icons and cursors are read alike.
struct IconDibHeader {
    std::uint32_t width;
    std::uint32_t height;
    bool top_down;
    std::uint16_t bit_count;
    std::uint32_t compression;
    std::uint32_t colours_used;
    // Where what follows the header starts: the header's own size (40 for the usual
    // header, 108 or 124 for the later ones), or 40 when the field says less.
    std::uint32_t header_size;
};

// Reads the header and refuses more pixels than the decoders take, then empty
// dimensions or ones past the supported bounds.
std::expected<IconDibHeader, CodecError> icon_dib_header(std::span<const std::uint8_t> payload);

// Where the parts of a bitmap entry lie in its payload.
struct IconDibLayout {
    std::uint64_t colour_count;  // colour-table entries at `header_size` (1, 4 and 8 bits)
    std::uint64_t xor_offset;    // the first stored XOR row
    std::uint64_t stride;        // bytes of one stored XOR row
    std::uint64_t xor_end;       // what the payload must hold: the XOR bitmap's end
    // 16 bits: the channel masks, the BMP reader's 5-5-5 unless the entry has bit fields.
    std::uint32_t red_mask, green_mask, blue_mask;
};

// The layout of an entry with this header. Unsupported "unsupported ICO BMP pixel depth {}"
// for a bit count other than 1, 4, 8, 16, 24 and 32, and "unsupported BMP bitfields layout"
// for 16-bit bit fields with a zero colour mask. Whether the payload holds `xor_end` bytes
// is the caller's check (a 16-bit entry's masks lie before that end).
std::expected<IconDibLayout, CodecError> icon_dib_layout(std::span<const std::uint8_t> payload,
                                                         const IconDibHeader& header);

// Refuses a 1-bit or 4-bit icon bitmap with a pixel index not below `colour_count`; the XOR
// bitmap of `height` rows of `stride` bytes starts at `xor_offset` (the caller checked that
// it lies inside the payload).
std::expected<void, CodecError> check_icon_indices(std::span<const std::uint8_t> payload, std::uint32_t width,
                                                   std::uint32_t height, std::uint16_t bit_count,
                                                   std::uint64_t colour_count, std::uint64_t xor_offset,
                                                   std::uint64_t stride);

// Decodes a bitmap entry's payload (a headerless DIB with its AND mask) into RGBA, an icon's
// and a cursor's alike. An entry whose data ends before its whole mask is opaque.
std::expected<pictor::types::DecodedImage, CodecError> decode_icon_dib(std::span<const std::uint8_t> payload,
                                                                       const pictor::WorkBudgetToken* token);

}  // namespace pictor::codecs::ico::decode
