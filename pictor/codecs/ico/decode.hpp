// Decoding of ICO and CUR files: the largest directory entry is decoded, a PNG payload through
// the PNG decoder, a cursor bitmap through the BMP reader, an icon bitmap here into RGBA with
// its AND mask as transparency.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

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

// The synthetic BMP file that a cursor bitmap is read as: a 14-byte file header in front of
// the payload, the height halved. The caller has checked the payload's header size (at least
// 40 and within the payload). Shared with inspection.
std::expected<std::vector<std::uint8_t>, CodecError> cursor_bmp_file(std::span<const std::uint8_t> payload);

// The fields of an icon bitmap's 40-byte header that decoding and inspection read (the
// caller checked that the header is there). The stored height counts the XOR bitmap and the
// AND mask together; `height` is the image's.
struct IconDibHeader {
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bit_count;
    std::uint32_t colours_used;
};

// Reads the header and refuses more pixels than the decoders take, then empty
// dimensions or ones past the supported bounds.
std::expected<IconDibHeader, CodecError> icon_dib_header(std::span<const std::uint8_t> payload);

// Bytes of one stored XOR row of an icon bitmap (rounded up to a multiple of 4), or 0 for a
// bit count other than 1, 4, 8, 24 and 32.
std::uint64_t icon_xor_stride(std::uint16_t bit_count, std::uint32_t width) noexcept;

// Refuses a 1-bit or 4-bit icon bitmap with a pixel index not below `colour_count`; the XOR
// bitmap of `height` rows of `stride` bytes starts at `xor_offset` (the caller checked that
// it lies inside the payload).
std::expected<void, CodecError> check_icon_indices(std::span<const std::uint8_t> payload, std::uint32_t width,
                                                   std::uint32_t height, std::uint16_t bit_count,
                                                   std::uint64_t colour_count, std::uint64_t xor_offset,
                                                   std::uint64_t stride);

// Decodes an icon bitmap payload (a headerless DIB with its AND mask) into RGBA.
std::expected<pictor::types::DecodedImage, CodecError> decode_icon_dib(std::span<const std::uint8_t> payload,
                                                                       const pictor::WorkBudgetToken* token);

}  // namespace pictor::codecs::ico::decode
