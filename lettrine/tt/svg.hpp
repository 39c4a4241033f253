// The 'SVG ' table: glyph ranges and their SVG documents. Documents are
// views into the face's own copy of the file (never copied one by one, so
// many records sharing one large document cost nothing extra).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::svg {

struct SvgDocument {
    std::uint16_t start_glyph = 0;
    std::uint16_t end_glyph = 0;
    std::span<const std::uint8_t> bytes;
};

struct SvgTable {
    std::uint16_t version = 0;
    std::vector<SvgDocument> documents;  // file order

    // The first document whose range holds `glyph`, or null.
    const SvgDocument* find(std::uint16_t glyph) const noexcept;
};

// Absent when the table is malformed or holds a gzip-compressed document.
std::optional<SvgTable> parse_svg(std::span<const std::uint8_t> table);

}  // namespace lettrine::tt::svg
