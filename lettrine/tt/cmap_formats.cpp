// The parsers of cmap subtable formats 4, 6, 12 and 13. Each gets the bytes
// from the subtable's start to the end of the cmap table ("remaining").
#include "lettrine/be_reader.hpp"
#include "lettrine/tt/cmap.hpp"

#include <algorithm>

namespace lettrine::tt::cmap {

using be_reader::BeReader;
using error::invalid_truetype_font;

namespace {

// Running maximum of v, starting from 0: {5, 3, 9} gives {5, 5, 9}. The result never decreases,
// which lets the lookups binary search it even when the source array is unsorted.
template <class T>
std::vector<T> prefix_max(const std::vector<T>& v) {
    std::vector<T> out(v.size());
    T m = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        m = std::max(m, v[i]);
        out[i] = m;
    }
    return out;
}

// Reads n big-endian 16-bit values from at; every caller checks beforehand that all 2 * n bytes
// lie within r.
std::vector<std::uint16_t> read_u16s(const BeReader& r, std::uint64_t at, std::uint64_t n) {
    std::vector<std::uint16_t> out(n);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = r.u16_in(at + 2 * i);
    return out;
}

// The groups of a format 12 or 13 subtable, already checked to be there.
GroupData read_groups(const BeReader& r, std::uint64_t groups) {
    // Formats 12 and 13 share this layout: a 32-bit language at 8, the group count at 12, then
    // 12-byte groups from 16 holding start, end and glyph.
    GroupData d;
    d.language = r.u32_in(8);
    d.start_codes.resize(groups);
    d.end_codes.resize(groups);
    d.glyph_ids.resize(groups);
    for (std::uint64_t i = 0; i < groups; ++i) {
        const std::uint64_t at = 16 + 12 * i;
        d.start_codes[i] = r.u32_in(at);
        d.end_codes[i] = r.u32_in(at + 4);
        d.glyph_ids[i] = r.u32_in(at + 8);
    }
    // Groups are kept as read, in any order; the prefix maxima let group_for answer as a
    // first-match walk would.
    d.start_code_max = prefix_max(d.start_codes);
    d.end_code_max = prefix_max(d.end_codes);
    return d;
}

}  // namespace

// Header: format, length at 2, language at 4 and twice the segment count at 6; from 14 come the
// end codes, a pad word, start codes, deltas and range offsets, one 16-bit value per segment each,
// and the glyph index array fills the rest.
error::FontResult<Format4Data> parse_format4(std::span<const std::uint8_t> sub) {
    const BeReader whole(sub);
    if (whole.size() < 14) return invalid_truetype_font("cmap format 4: too short");
    const std::uint64_t length = whole.u16_in(2);
    if (length > whole.size()) return invalid_truetype_font("cmap format 4: length exceeds data");
    // A length below the header's own fields cannot hold the subtable; it is
    // never read past.
    if (length < 8) return invalid_truetype_font("cmap format 4: too short");
    // Reads from here on see only length bytes, so data past the subtable's length is never taken
    // as glyph ids.
    const BeReader r(sub.first(length));
    // An odd doubled count is halved down.
    const std::uint64_t segs = r.u16_in(6) / 2;
    if (segs == 0) return invalid_truetype_font("cmap format 4: zero segments");
    // 16 + 8 * segs is where the four arrays and the pad word end.
    if (length < 16 + 8 * segs) return invalid_truetype_font("cmap format 4: segment arrays exceed length");

    Format4Data d;
    d.language = r.u16_in(4);
    d.end_codes = read_u16s(r, 14, segs);
    d.start_codes = read_u16s(r, 16 + 2 * segs, segs);
    d.id_deltas = read_u16s(r, 16 + 4 * segs, segs);
    d.id_range_offsets = read_u16s(r, 16 + 6 * segs, segs);
    // The glyph array is whatever the length leaves: length 40 with 2 segments gives (40 - 16 -
    // 16) / 2 = 4 entries.
    const std::uint64_t glyph_entries = (length - 16 - 8 * segs) / 2;
    d.glyph_ids = read_u16s(r, 16 + 8 * segs, glyph_entries);

    // The last segment must end at 0xFFFF; segment_for falls back to the last segment when no end
    // code reaches c.
    if (d.end_codes.back() != 0xFFFF) return invalid_truetype_font("cmap format 4: missing terminal segment");
    for (std::uint64_t i = 0; i < segs; ++i) {
        // Only segments that index the glyph array are checked, with the index formula
        // char_index_in_segment uses: i + (c - start) + ro / 2 - segs.
        const std::int64_t ro = d.id_range_offsets[i];
        if (ro == 0) continue;
        if (d.end_codes[i] < d.start_codes[i]) return invalid_truetype_font("cmap format 4: segment end precedes start");
        const auto seg_count = static_cast<std::int64_t>(segs);
        const auto si = static_cast<std::int64_t>(i);
        // The index for c = start must not be negative.
        if (ro / 2 < seg_count - si) return invalid_truetype_font("cmap format 4: range offset precedes glyph array");
        // The index for c = end must fall inside the array: with segs 2, i 0, start 0x41, end 0x43
        // and ro 4, last is 0 + 2 + 2 - 2 = 2, under 4 entries.
        const std::int64_t last = si + (d.end_codes[i] - d.start_codes[i]) + ro / 2 - seg_count;
        if (last >= static_cast<std::int64_t>(glyph_entries)) {
            return invalid_truetype_font("cmap format 4: range offset exceeds glyph array");
        }
    }
    // Computed only after every check has passed.
    d.end_code_max = prefix_max(d.end_codes);
    return d;
}

// Header: format, length at 2, language at 4, first code at 6 and entry count at 8, followed by
// count 16-bit glyph ids.
error::FontResult<Format6Data> parse_format6(std::span<const std::uint8_t> sub) {
    const BeReader whole(sub);
    if (whole.size() < 10) return invalid_truetype_font("cmap format 6: too short");
    const std::uint64_t length = whole.u16_in(2);
    if (length > whole.size()) return invalid_truetype_font("cmap format 6: length exceeds data");
    if (length < 10) return invalid_truetype_font("cmap format 6: length too short");
    const std::uint64_t count = whole.u16_in(8);
    // Ten header bytes plus two per entry must fit in the length.
    if (length < 10 + 2 * count) return invalid_truetype_font("cmap format 6: glyph array exceeds length");
    Format6Data d;
    d.language = whole.u16_in(4);
    d.first_code = whole.u16_in(6);
    d.glyph_ids = read_u16s(whole, 10, count);
    return d;
}

// Bounds come from the bytes up to the cmap table's end; the group count at 12 decides how many
// 12-byte groups must fit.
error::FontResult<Format12Data> parse_format12(std::span<const std::uint8_t> sub) {
    const BeReader r(sub);
    if (r.size() < 16) return invalid_truetype_font("cmap format 12: too short");
    const std::uint64_t groups = r.u32_in(12);
    // The count is at most 2^32 - 1, so 12 * groups cannot overflow 64 bits.
    if (r.size() < 16 + 12 * groups) return invalid_truetype_font("cmap format 12: groups overflow");
    return read_groups(r, groups);
}

error::FontResult<Format13Data> parse_format13(std::span<const std::uint8_t> sub) {
    const BeReader whole(sub);
    if (whole.size() < 16) return invalid_truetype_font("cmap format 13: too short");
    // Format 13 has a 16-bit reserved field after the format, so its 32-bit length sits at 4.
    const std::uint64_t length = whole.u32_in(4);
    if (length > whole.size()) return invalid_truetype_font("cmap format 13: length exceeds data");
    if (length < 16) return invalid_truetype_font("cmap format 13: truncated header");
    // Later reads see only the length's bytes.
    const BeReader r(sub.first(length));
    const std::uint64_t groups = r.u32_in(12);
    if (length < 16 + 12 * groups) return invalid_truetype_font("cmap format 13: groups overflow");
    GroupData d = read_groups(r, groups);
    for (std::uint64_t i = 0; i < groups; ++i) {
        // Each group must have start <= end and begin after the previous end: (10, 20) then (21,
        // 30) passes, (10, 20) then (20, 30) fails.
        const bool bad = d.end_codes[i] < d.start_codes[i] || (i > 0 && d.start_codes[i] <= d.end_codes[i - 1]);
        if (bad) return invalid_truetype_font("cmap format 13: invalid or unordered groups");
    }
    return d;
}

}  // namespace lettrine::tt::cmap
