/*
 * Summarises the entry that decoding would pick, without decoding any pixels. `inspect` runs the
 * shared directory checks with no token and sniffs the chosen payload for a PNG signature. It
 * hands a PNG payload to the PNG inspector and anything else to `inspect_icon_dib`, then overrides
 * the fields that the ICO container fixes.
 */
#include "pictor/codecs/ico/inspect.hpp"

#include <algorithm>
#include <string>

#include "pictor/codecs/ico/decode.hpp"
#include "pictor/codecs/ico/directory.hpp"
#include "pictor/codecs/png/inspect.hpp"
#include "pictor/codecs/still_info.hpp"

namespace pictor::codecs::ico::inspect {

using pictor::types::ImageFormat;
using pictor::types::ImageInfo;
using pictor::types::ImageMode;

namespace {

bool has_png_signature(std::span<const std::uint8_t> p) {
    // The standard eight-byte PNG file signature; a payload shorter than 8 bytes is treated as a
    // bitmap.
    static constexpr std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return p.size() >= 8 && std::equal(std::begin(kSig), std::end(kSig), p.begin());
}

}  // namespace

std::expected<ImageInfo, CodecError> inspect_icon_dib(std::span<const std::uint8_t> payload) {
    // Fewer than 40 bytes cannot hold the bitmap header, so NeedMore asks for 40 before any field
    // is read.
    if (payload.size() <= 39) return std::unexpected(CodecError::need_more("truncated ICO DIB header", 40));
    PICTOR_TRY_ASSIGN(const decode::IconDibHeader header, decode::icon_dib_header(payload));
    PICTOR_TRY_ASSIGN(const decode::IconDibLayout layout, decode::icon_dib_layout(payload, header));
    // The layout's end is checked before the index scan, because that scan reads the XOR rows.
    if (payload.size() < layout.xor_end) {
        return std::unexpected(CodecError::need_more("truncated ICO bitmap payload", layout.xor_end));
    }
    PICTOR_TRY(decode::check_icon_indices(payload, header.width, header.height, header.bit_count, layout.colour_count,
                                          layout.xor_offset, layout.stride));

    return complete_still_info(ImageFormat::Ico, ImageMode::Rgba8, header.width, header.height,
                               static_cast<std::uint8_t>(header.bit_count));
}

std::expected<ImageInfo, CodecError> inspect(std::span<const std::uint8_t> bytes) {
    PICTOR_TRY_ASSIGN(const directory::Header header,
                      directory::read_header(bytes, directory::Reader::Inspection, nullptr));
    PICTOR_TRY_ASSIGN(const std::uint16_t index, directory::choose_entry(bytes, header, nullptr));
    PICTOR_TRY_ASSIGN(const directory::Payload payload, directory::entry_payload(bytes, index));

    const bool png = has_png_signature(payload.bytes);
    // The identity only labels errors, so it is chosen before the entry is read and a failure can
    // carry it.
    const std::string_view identity = png ? "ico_png" : header.cursor() ? "ico_cur_dib" : "ico_dib";
    // A cursor's bitmap is read as an icon's; errors keep the cursor's identity.
    auto info = png ? pictor::codecs::png::inspect::inspect(payload.bytes) : inspect_icon_dib(payload.bytes);
    if (!info) return std::unexpected(directory::locate_entry_error(std::move(info).error(), payload.offset, identity));
    // Whatever the entry's inspector set, the container fixes the format, one frame and no
    // animation.
    info->format = ImageFormat::Ico;
    info->frame_count = 1;
    info->animated = false;
    // Only a cursor file gets a hotspot; in an icon the same entry bytes hold the planes and bit
    // count.
    if (header.cursor()) info->cursor_hotspot = directory::entry_hotspot(bytes, index);
    return info;
}

}  // namespace pictor::codecs::ico::inspect
