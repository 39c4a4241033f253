// Builders for cmap tables and their subtables.
#pragma once

#include "../font_bytes.hpp"

#include <cstdint>
#include <vector>

namespace lettrine_test::cmap {

// One segment of a format 4 subtable; `format4` writes each field into its own parallel array, and
// `range_offset` is stored verbatim as the byte distance from that segment's own slot in the
// range-offset array.
struct Segment {
    std::uint16_t start, end, delta, range_offset;
};

// A format 4 subtable; `length_fix` adjusts the length field only.
inline Bytes format4(const std::vector<Segment>& segs, const std::vector<std::uint16_t>& glyphs = {},
                     std::uint16_t language = 0, int length_fix = 0) {
    Bytes b;
    const auto n = static_cast<std::uint32_t>(segs.size());
    // The 16 bytes are the seven header words plus the pad word after the end codes, 8 bytes per
    // segment cover the four arrays, and 2 bytes per glyph follow. For example, two segments and
    // three glyphs give 16 + 16 + 6 = 38.
    const std::uint32_t length = 16 + 8 * n + 2 * static_cast<std::uint32_t>(glyphs.size());
    // The fourth word is twice the segment count. `length_fix` changes only this field, so the
    // written length can be made to disagree with the bytes actually appended.
    b.u16(4).u16(static_cast<std::uint32_t>(static_cast<int>(length) + length_fix)).u16(language).u16(2 * n);
    // The three search-hint words are left zero.
    b.u16(0).u16(0).u16(0);
    for (const auto& s : segs) b.u16(s.end);
    b.u16(0);
    for (const auto& s : segs) b.u16(s.start);
    for (const auto& s : segs) b.u16(s.delta);
    for (const auto& s : segs) b.u16(s.range_offset);
    for (auto g : glyphs) b.u16(g);
    return b;
}

inline Bytes format6(std::uint16_t first, const std::vector<std::uint16_t>& glyphs, std::uint16_t language = 0) {
    Bytes b;
    const auto n = static_cast<std::uint32_t>(glyphs.size());
    // The length is a 10-byte header plus 2 bytes per glyph; `first` is the code of glyph array
    // entry 0.
    b.u16(6).u16(10 + 2 * n).u16(language).u16(first).u16(n);
    for (auto g : glyphs) b.u16(g);
    return b;
}

struct Group {
    std::uint32_t start, end, glyph;
};

// Formats 12 and 13 share this layout: a 16-byte header (format, zero word, length, language,
// group count), then 12 bytes per group.
inline Bytes groups(std::uint16_t format, const std::vector<Group>& gs, std::uint32_t language = 0) {
    Bytes b;
    const auto n = static_cast<std::uint32_t>(gs.size());
    b.u16(format).u16(0).u32(16 + 12 * n).u32(language).u32(n);
    for (const auto& g : gs) b.u32(g.start).u32(g.end).u32(g.glyph);
    return b;
}

struct Record {
    std::uint16_t platform, encoding;
    Bytes subtable;  // placed after the records unless `offset` is given
    // A negative offset means "append the subtable after the records"; any other value is written
    // as is, and the subtable bytes are then not written at all.
    std::int64_t offset = -1;
};

// The records, then each subtable that has no fixed offset, in order.
inline Bytes table(const std::vector<Record>& records) {
    Bytes b;
    b.u16(0).u16(static_cast<std::uint32_t>(records.size()));
    // Appended subtables start after the 4-byte header and the 8-byte records, in record order.
    std::uint32_t at = 4 + 8 * static_cast<std::uint32_t>(records.size());
    for (const auto& r : records) {
        b.u16(r.platform).u16(r.encoding);
        if (r.offset >= 0) {
            b.u32(static_cast<std::uint32_t>(r.offset));
        } else {
            b.u32(at);
            at += static_cast<std::uint32_t>(r.subtable.size());
        }
    }
    for (const auto& r : records) {
        if (r.offset < 0) b.append(r.subtable);
    }
    return b;
}

}  // namespace lettrine_test::cmap
