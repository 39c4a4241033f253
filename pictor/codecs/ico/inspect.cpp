#include "pictor/codecs/ico/inspect.hpp"

#include <algorithm>
#include <string>

#include "pictor/codecs/bmp/inspect.hpp"
#include "pictor/codecs/ico/decode.hpp"
#include "pictor/codecs/bmp/common.hpp"
#include "pictor/codecs/ico/directory.hpp"
#include "pictor/codecs/png/inspect.hpp"
#include "pictor/codecs/still_info.hpp"

namespace pictor::codecs::ico::inspect {

using pictor::types::ImageFormat;
using pictor::types::ImageInfo;
using pictor::types::ImageMode;

namespace {

bool has_png_signature(std::span<const std::uint8_t> p) {
    static constexpr std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return p.size() >= 8 && std::equal(std::begin(kSig), std::end(kSig), p.begin());
}

}  // namespace

std::expected<ImageInfo, CodecError> inspect_icon_dib(std::span<const std::uint8_t> payload) {
    if (payload.size() <= 39) return std::unexpected(CodecError::need_more("truncated ICO DIB header", 40));
    PICTOR_TRY_ASSIGN(const decode::IconDibHeader header, decode::icon_dib_header(payload));
    const auto [width, height, bit_count, colours_used] = header;
    const std::uint64_t colour_count =
        (bit_count == 1 || bit_count == 4 || bit_count == 8) ? (colours_used != 0 ? colours_used : 1u << bit_count) : 0;
    const std::uint64_t stride = decode::icon_xor_stride(bit_count, width);
    if (stride == 0) {
        return std::unexpected(
            CodecError::unsupported("unsupported ICO BMP pixel depth " + std::to_string(bit_count)));
    }
    const std::uint64_t xor_offset = 40 + 4 * colour_count;
    const std::uint64_t needed = xor_offset + stride * height;
    if (payload.size() < needed) return std::unexpected(CodecError::need_more("truncated ICO bitmap payload", needed));
    PICTOR_TRY(decode::check_icon_indices(payload, width, height, bit_count, colour_count, xor_offset, stride));

    return complete_still_info(ImageFormat::Ico, ImageMode::Rgba8, width, height, static_cast<std::uint8_t>(bit_count));
}

std::expected<ImageInfo, CodecError> inspect_cursor_dib(std::span<const std::uint8_t> payload, std::uint64_t size) {
    payload = payload.first(std::min<std::uint64_t>(payload.size(), size));
    if (payload.size() <= 39) return std::unexpected(CodecError::need_more("truncated CUR DIB header", 40));
    const std::uint32_t header_size = bmp::le32(payload, 0);
    if (header_size < 40) return std::unexpected(CodecError::unsupported("unsupported CUR DIB header size"));
    if (payload.size() < header_size) {
        return std::unexpected(CodecError::need_more("truncated CUR DIB header", header_size));
    }
    PICTOR_TRY_ASSIGN(const std::vector<std::uint8_t> file, decode::cursor_bmp_file(payload));
    auto info = pictor::codecs::bmp::inspect::inspect(file);
    if (!info) return std::unexpected(pictor::codecs::error::terminalize(std::move(info).error()));
    return info;
}

std::expected<ImageInfo, CodecError> inspect(std::span<const std::uint8_t> bytes) {
    PICTOR_TRY_ASSIGN(const directory::Header header,
                      directory::read_header(bytes, directory::Reader::Inspection, nullptr));
    PICTOR_TRY_ASSIGN(const std::uint16_t index, directory::choose_entry(bytes, header, nullptr));
    PICTOR_TRY_ASSIGN(const directory::Payload payload, directory::entry_payload(bytes, index));

    const bool png = has_png_signature(payload.bytes);
    const std::string_view identity = png ? "ico_png" : header.cursor() ? "ico_cur_dib" : "ico_dib";
    auto info = png              ? pictor::codecs::png::inspect::inspect(payload.bytes)
                : header.cursor() ? inspect_cursor_dib(payload.bytes, payload.bytes.size())
                                  : inspect_icon_dib(payload.bytes);
    if (!info) return std::unexpected(directory::locate_entry_error(std::move(info).error(), payload.offset, identity));
    info->format = ImageFormat::Ico;
    info->frame_count = 1;
    info->animated = false;
    if (header.cursor()) info->cursor_hotspot = directory::entry_hotspot(bytes, index);
    return info;
}

}  // namespace pictor::codecs::ico::inspect
