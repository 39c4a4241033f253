/*
 * Reads the 'sbix' header and strike list, and reports why a glyph's sbix image cannot be loaded.
 * load_glyph_error follows 'dupe' and 'flip' redirections and always ends in a FontError naming
 * the first obstacle it meets.
 */
#include "lettrine/tt/sbix.hpp"

#include "lettrine/be_reader.hpp"

#include <algorithm>

namespace lettrine::tt::sbix {

using be_reader::BeReader;
using error::FontError;
using Kind = FontError::Kind;

std::optional<SbixTable> parse_sbix(std::span<const TableRecord> directory, std::span<const std::uint8_t> file) {
    const TableRecord* rec = find_table(directory, make_tag("sbix"));
    if (rec == nullptr) return std::nullopt;
    auto bytes = BeReader(file).slice(rec->offset, rec->length);
    if (!bytes || bytes->size() < 8) return std::nullopt;
    const BeReader r(*bytes);
    const std::uint16_t version = r.u16_in(0);
    const std::uint16_t flags = r.u16_in(2);
    const std::uint32_t count = r.u32_in(4);
    if (version == 0 || (flags != 1 && flags != 3) || count >= 65536) return std::nullopt;
    SbixTable t;
    t.data = *bytes;
    t.flags = flags;
    // Strike offsets follow the 8-byte header, so at most size / 4 - 2 fit; a 20-byte table holds
    // 3.
    const std::uint64_t n = std::min<std::uint64_t>(count, r.size() / 4 - 2);
    t.strikes.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint32_t offset = r.u32_in(8 + 4 * i);
        // One strike pointing outside the table rejects the whole table, not just that strike.
        if (!r.covers(offset, 4)) return std::nullopt;
        t.strikes.push_back({offset, r.u16_in(offset), r.u16_in(std::uint64_t{offset} + 2)});
    }
    return t;
}

FontError SbixTable::load_glyph_error(std::uint16_t glyph, std::uint32_t glyph_count, std::uint16_t ppem) const {
    const auto strike = std::find_if(strikes.begin(), strikes.end(), [&](const SbixStrike& s) { return s.ppem == ppem; });
    if (strike == strikes.end()) return FontError(Kind::InvalidArgument, "no sbix strike of that size");
    const BeReader r(data);
    std::uint32_t g = glyph;
    for (int followed = 0;; ++followed) {
        // g may equal glyph_count; only larger numbers are rejected.
        if (g > glyph_count) return FontError(Kind::InvalidArgument, "glyph index out of range");
        // Each strike starts with two 16-bit values followed by 32-bit offsets relative to the
        // strike. A glyph's image runs from its offset to the next one, and an empty range means
        // no image.
        const std::uint64_t entry = std::uint64_t{strike->offset} + 4 + 4 * std::uint64_t{g};
        if (!r.covers(strike->offset, 4 * std::uint64_t{g} + 16)) return FontError(Kind::InvalidFileFormat, "sbix glyph range too short");
        const std::uint64_t start = std::uint64_t{strike->offset} + r.u32_in(entry);
        const std::uint64_t end = std::uint64_t{strike->offset} + r.u32_in(entry + 4);
        if (start == end) return FontError(Kind::MissingEmbeddedBitmap);
        if (end < start || end - start < 8 || end > r.size()) {
            return FontError(Kind::InvalidFileFormat, "sbix image range invalid");
        }
        if (!r.covers(start, 8)) return FontError(Kind::InvalidFileFormat, "sbix image header missing");
        // The image starts with 8 header bytes, whose second 32-bit word is the graphic type tag.
        const std::uint32_t type = r.u32_in(start + 4);
        if (type == make_tag("png ")) {
            return FontError(Kind::UnimplementedFeature, "sbix PNG decoding is disabled in the pinned build");
        }
        if (type == make_tag("jpg ") || type == make_tag("tiff") || type == make_tag("rgbl")) {
            return FontError(Kind::UnknownFileFormat, "sbix graphic type requires an unavailable decoder");
        }
        if (type != make_tag("dupe") && type != make_tag("flip")) {
            return FontError(Kind::UnimplementedFeature, "unsupported sbix graphic type");
        }
        // Four redirections are followed; a fifth 'dupe' or 'flip' fails here.
        if (followed == 4) return FontError(Kind::InvalidFileFormat, "sbix duplicate/flip recursion too deep");
        if (end - start < 10) return FontError(Kind::MissingEmbeddedBitmap);
        // Both 'dupe' and 'flip' continue with the glyph number in the first two data bytes, so
        // the loop then reports on that glyph's image instead.
        g = r.u16_in(start + 8);
    }
}

}  // namespace lettrine::tt::sbix
