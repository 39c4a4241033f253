// The ICO/CUR container: the 6-byte header, the directory of 16-byte entries, the choice of
// the largest entry and the bounds of its payload. Inspection and decoding share these
// rules; only their header messages differ.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "pictor/codecs/error.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::ico::directory {

using pictor::codecs::error::CodecError;

enum class Reader : std::uint8_t { Inspection, Decoding };

struct Header {
    std::uint16_t type = 0;   // 1 icon, 2 cursor
    std::uint16_t count = 0;  // 1 to 255
    bool cursor() const noexcept { return type == 2; }
};

// Checks the header and that the whole directory is present. Decoding takes one work unit first.
std::expected<Header, CodecError> read_header(std::span<const std::uint8_t> bytes, Reader reader,
                                              const pictor::WorkBudgetToken* token);

// The index of the entry with the largest area (0 in a size byte means 256); the first of
// equally large entries wins. With a token, one work unit per entry examined.
std::expected<std::uint16_t, CodecError> choose_entry(std::span<const std::uint8_t> bytes, const Header& header,
                                                      const pictor::WorkBudgetToken* token);

// The entry's hotspot fields (bytes 4 and 6 of the entry): planes and bit count of an icon,
// the hotspot x and y of a cursor.
std::pair<std::uint16_t, std::uint16_t> entry_hotspot(std::span<const std::uint8_t> bytes, std::uint16_t index);

struct Payload {
    std::uint64_t offset = 0;
    std::span<const std::uint8_t> bytes;
};

// The entry's payload, checked: nonzero size and offset ("ico_entry" at the field) and
// inside the file (NeedMore "ICO entry payload is out of bounds" at the payload offset).
std::expected<Payload, CodecError> entry_payload(std::span<const std::uint8_t> bytes, std::uint16_t index);

// Wraps an entry reader's error: terminalized, then placed at the payload offset under the
// payload kind's identity. Token failures pass through unchanged.
CodecError locate_entry_error(CodecError error, std::uint64_t payload_offset, std::string_view identity);

}  // namespace pictor::codecs::ico::directory
