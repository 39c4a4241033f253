/*
 * Reads the ICO/CUR container for both inspection and decoding. `read_header` checks the 6-byte
 * header and that every 16-byte directory entry is present. `choose_entry`, `entry_hotspot` and
 * `entry_payload` index into the directory without bounds checks of their own, so they may run
 * only after `read_header` succeeds. `entry_payload` then bounds the chosen entry's data, and
 * `locate_entry_error` pins an entry reader's failure to that payload's offset.
 */
#include "pictor/codecs/ico/directory.hpp"

#include "pictor/codecs/bmp/common.hpp"

namespace pictor::codecs::ico::directory {

using pictor::codecs::error::check_cancelled;

namespace {

// Every failed header rule is Malformed under the "ico_header" identity, placed at the offending
// field's offset.
CodecError header_error(const char* message, std::uint64_t offset) {
    return CodecError::at(CodecError::malformed(message), offset, "ico_header");
}

}  // namespace

std::expected<Header, CodecError> read_header(std::span<const std::uint8_t> bytes, Reader reader,
                                              const pictor::WorkBudgetToken* token) {
    const bool inspecting = reader == Reader::Inspection;
    // Inspection skips this work-unit check; only decoding spends one here.
    if (!inspecting) PICTOR_TRY(check_cancelled(token));
    if (bytes.size() < 6) {
        return std::unexpected(CodecError::at(CodecError::need_more("truncated ICO header", 6), 0, "ico_header"));
    }
    if (bmp::le16(bytes, 0) != 0) {
        return std::unexpected(header_error(
            inspecting ? "invalid ICO reserved header field" : "ICO reserved header field is nonzero", 0));
    }
    Header h;
    h.type = bmp::le16(bytes, 2);
    if (h.type != 1 && h.type != 2) {
        return std::unexpected(header_error(
            inspecting ? "invalid ICO container type" : "ICO container type is neither icon nor cursor", 2));
    }
    h.count = bmp::le16(bytes, 4);
    if (h.count == 0 || h.count > 255) {
        return std::unexpected(header_error(
            inspecting ? "invalid ICO directory count" : "ICO directory count is empty or exceeds Vellum's limit", 4));
    }
    // With a count of 3 the directory ends at 6 + 48 = 54; the 64-bit product cannot overflow even
    // at 255 entries.
    const std::uint64_t directory_end = 6 + 16 * std::uint64_t{h.count};
    if (bytes.size() < directory_end) {
        return std::unexpected(
            CodecError::at(CodecError::need_more("truncated ICO directory", directory_end), 6, "ico_directory"));
    }
    return h;
}

std::expected<std::uint16_t, CodecError> choose_entry(std::span<const std::uint8_t> bytes, const Header& header,
                                                      const pictor::WorkBudgetToken* token) {
    std::uint16_t best = 0;
    std::uint32_t best_area = 0;
    for (std::uint16_t i = 0; i < header.count; ++i) {
        PICTOR_TRY(check_cancelled(token));
        const std::uint64_t e = 6 + 16 * std::uint64_t{i};
        // A size byte of 0 stands for 256, so the largest area is 65536 and the product fits
        // easily in 32 bits.
        const std::uint32_t w = bytes[e] == 0 ? 256 : bytes[e];
        const std::uint32_t h = bytes[e + 1] == 0 ? 256 : bytes[e + 1];
        // Strictly greater, so among equal areas the earliest entry stays. With a 32x32 entry
        // followed by one whose size bytes are 0 and 0, the second wins with 65536 against 1024.
        if (w * h > best_area) {
            best = i;
            best_area = w * h;
        }
    }
    return best;
}

std::pair<std::uint16_t, std::uint16_t> entry_hotspot(std::span<const std::uint8_t> bytes, std::uint16_t index) {
    const std::uint64_t e = 6 + 16 * std::uint64_t{index};
    return {bmp::le16(bytes, e + 4), bmp::le16(bytes, e + 6)};
}

std::expected<Payload, CodecError> entry_payload(std::span<const std::uint8_t> bytes, std::uint16_t index) {
    const std::uint64_t e = 6 + 16 * std::uint64_t{index};
    const std::uint64_t size = bmp::le32(bytes, e + 8);
    const std::uint64_t offset = bmp::le32(bytes, e + 12);
    if (size == 0) {
        return std::unexpected(
            CodecError::at(CodecError::malformed("ICO directory entry has an empty size"), e + 8, "ico_entry"));
    }
    if (offset == 0) {
        return std::unexpected(
            CodecError::at(CodecError::malformed("ICO directory entry has an empty offset"), e + 12, "ico_entry"));
    }
    // Both fields are 32-bit values widened to 64 bits, so their sum cannot wrap; an offset of 100
    // with a size of 50 needs a file of at least 150 bytes.
    if (offset + size > bytes.size()) {
        return std::unexpected(CodecError::at(CodecError::need_more("ICO entry payload is out of bounds", offset + size),
                                              offset, "ico_entry"));
    }
    return Payload{offset, bytes.subspan(offset, size)};
}

CodecError locate_entry_error(CodecError error, std::uint64_t payload_offset, std::string_view identity) {
    // Token failures keep their kind and position, so the caller still sees a cancellation or
    // budget stop rather than an entry fault.
    if (error.kind() == CodecError::Kind::Cancelled || error.kind() == CodecError::Kind::WorkBudgetExceeded) {
        return error;
    }
    return CodecError::at(pictor::codecs::error::terminalize(std::move(error)), payload_offset, identity);
}

}  // namespace pictor::codecs::ico::directory
