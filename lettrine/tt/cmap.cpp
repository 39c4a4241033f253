// Reading the cmap table: encoding records, each subtable parsed once per
// offset, and the warnings for skipped records.
#include "lettrine/tt/cmap.hpp"

#include "lettrine/be_reader.hpp"
#include "lettrine/log.hpp"
#include "lettrine/tt/cmap_format14.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace lettrine::tt::cmap {

using be_reader::BeReader;
using error::FontError;
using error::FontResult;

namespace {

// What one subtable offset parsed to; shared by every record naming it.
struct Parsed {
    // Read from the subtable's first two bytes when its offset is first seen; later records at
    // that offset reuse it.
    std::uint16_t format = 0;
    // monostate means an unsupported format that was never parsed; FontError a failed parse or a
    // subtable refused by the budget; otherwise the parsed data, held by shared pointer so every
    // record naming this offset points at one object.
    std::variant<std::monostate, FontError, std::shared_ptr<const Format4Data>, std::shared_ptr<const Format6Data>,
                 std::shared_ptr<const GroupData>, std::shared_ptr<const Format14Data>>
        result;
};

template <class Data>
void store(Parsed& p, FontResult<Data>&& r) {
    if (r) {
        p.result = std::shared_ptr<const Data>(std::make_shared<Data>(std::move(*r)));
    } else {
        // The error is kept, so later records at the same offset report it again without a second
        // parse.
        p.result = std::move(r.error());
    }
}

// The bytes a subtable's header claims, clamped to what the table holds.
std::uint64_t claimed_extent(const BeReader& r, std::uint64_t offset, std::uint16_t format) {
    const std::uint64_t remaining = r.size() - offset;
    std::uint64_t extent = remaining;
    switch (format) {
    case 4:
    case 6:
        // A u16 length read just after the format; a field past the end reads as 0.
        extent = r.u16(offset + 2).value_or(0);
        break;
    case 12:
        // Sixteen header bytes plus twelve per group, with the count at offset+12: a count of 100
        // claims 1216 bytes, then clamped to what remains.
        extent = 16 + 12 * std::uint64_t{r.u32(offset + 12).value_or(0)};
        break;
    case 13:
        extent = r.u32(offset + 4).value_or(0);
        break;
    case 14:
        extent = r.u32(offset + 2).value_or(0);
        break;
    default:
        break;
    }
    return std::min(extent, remaining);
}

void warn(const std::string& text) { log::write(log::Level::Warn, kLogTarget, text); }

bool warnings_on() { return log::enabled(log::Level::Warn, kLogTarget); }

template <class Data>
const Data* get(const Parsed& p) {
    // std::get throws if another alternative is held; callers use it only after the unparsed and
    // error cases are handled, with the format that chose the parser.
    return std::get<std::shared_ptr<const Data>>(p.result).get();
}

template <class Data>
std::shared_ptr<const Data> shared(const Parsed& p) {
    return std::get<std::shared_ptr<const Data>>(p.result);
}

// Formats 4, 6, 12 and 13 parse the bytes from the offset to the table's end; format 14 gets the
// whole table, the offset and the shared cache with its own budget. Only supported formats arrive,
// so default means 14.
void parse_subtable(Parsed& p, std::span<const std::uint8_t> table, std::uint32_t offset, format14::UvsCache& uvs) {
    const auto sub = table.subspan(offset);
    switch (p.format) {
    case 4:
        store(p, parse_format4(sub));
        break;
    case 6:
        store(p, parse_format6(sub));
        break;
    case 12:
        store(p, parse_format12(sub));
        break;
    case 13:
        store(p, parse_format13(sub));
        break;
    default:
        store(p, format14::parse(table, offset, uvs));
        break;
    }
}

}  // namespace

FontResult<CmapTable> parse_cmap(std::span<const std::uint8_t> table) {
    const BeReader r(table);
    if (r.size() < 4) return error::invalid_truetype_font("cmap table too short");
    const std::uint64_t count = r.u16_in(2);
    // Each encoding record is 8 bytes from offset 4, counted by the u16 at offset 2: 3 records
    // need 28 bytes.
    if (r.size() < 4 + 8 * count) return error::invalid_truetype_font("cmap: encoding records overflow");

    CmapTable t;
    std::unordered_map<std::uint32_t, Parsed> by_offset;
    // Subtables at distinct offsets may overlap: a hostile table can make
    // thousands of large subtables out of the same bytes. Well-formed tables
    // keep their subtables apart, so the bytes all parses may claim together
    // are bounded by twice the table's size, which keeps work and memory
    // linear in the input.
    std::uint64_t budget = 2 * r.size();
    format14::UvsCache uvs;
    uvs.budget = 2 * r.size();
    std::unordered_set<const void*> seen12;
    std::unordered_set<const void*> seen4;

    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = 4 + 8 * i;
        const std::uint16_t platform = r.u16_in(at);
        const std::uint16_t encoding = r.u16_in(at + 2);
        const std::uint32_t offset = r.u32_in(at + 4);
        // Such records are skipped without a warning.
        if (!r.covers(offset, 2)) continue;  // no room for a format field

        // Only the first record naming an offset parses it; duplicates share the result.
        auto [it, fresh] = by_offset.try_emplace(offset);
        Parsed& p = it->second;
        if (fresh) {
            p.format = r.u16_in(offset);
            const bool supported = p.format == 4 || p.format == 6 || p.format == 12 || p.format == 13 || p.format == 14;
            if (supported) {
                const std::uint64_t extent = claimed_extent(r, offset, p.format);
                // A 1000-byte table gives a budget of 2000; subtables claiming 1000 and 900 pass,
                // leaving 100, so a third claiming 500 gets an error and is not counted in
                // subtables_parsed.
                if (extent > budget) {
                    p.result = FontError(FontError::Kind::InvalidTrueTypeFont,
                                         "cmap: subtables overlap beyond the table size");
                } else {
                    budget -= extent;
                    parse_subtable(p, table, offset, uvs);
                    ++t.subtables_parsed;
                }
            }
        }

        // A warning is written per record, so records sharing an unsupported offset each warn.
        if (std::holds_alternative<std::monostate>(p.result)) {
            // Format 0 too: fonts carry it beside a Unicode map, but a caller
            // reading the log learns which of its maps went unused.
            if (warnings_on())
                warn("[cmap] unsupported format " + std::to_string(p.format) + ": ignoring charmap record");
            continue;
        }
        if (const FontError* e = std::get_if<FontError>(&p.result)) {
            if (warnings_on()) {
                warn("[cmap] format " + std::to_string(p.format) + " parse failed: " + e->display());
            }
            continue;
        }

        // index is the position in the vector for the record's format; kind is reset per format
        // below.
        CharmapEntry entry{EntryKind::Format4, 0, 0, platform, encoding, p.format};
        switch (p.format) {
        case 4: {
            entry.kind = EntryKind::Format4;
            entry.index = t.format4.size();
            entry.language = get<Format4Data>(p)->language;
            t.format4.push_back({shared<Format4Data>(p), platform, encoding});
            // The unique lists hold one raw pointer per distinct parsed subtable, in first-seen
            // order; the shared pointers pushed just above keep them alive as long as t.
            if (seen4.insert(get<Format4Data>(p)).second) t.unique_format4.push_back(get<Format4Data>(p));
            break;
        }
        case 6:
            entry.kind = EntryKind::Format6;
            entry.index = t.format6.size();
            entry.language = get<Format6Data>(p)->language;
            t.format6.push_back({shared<Format6Data>(p), platform, encoding});
            break;
        case 12:
            entry.kind = EntryKind::Format12;
            entry.index = t.format12.size();
            entry.language = get<GroupData>(p)->language;
            t.format12.push_back({shared<GroupData>(p), platform, encoding});
            if (seen12.insert(get<GroupData>(p)).second) t.unique_format12.push_back(get<GroupData>(p));
            break;
        case 13:
            entry.kind = EntryKind::Format13;
            entry.index = t.format13.size();
            entry.language = get<GroupData>(p)->language;
            t.format13.push_back({shared<GroupData>(p), platform, encoding});
            break;
        default:  // 14
            entry.kind = EntryKind::Format14;
            entry.index = t.format14.size();
            // No language is read for format 14, so an all-ones value is stored in its place.
            entry.language = 0xFFFFFFFF;
            t.format14.push_back({shared<Format14Data>(p), platform, encoding});
            break;
        }
        // entries follow encoding-record order, without the skipped records.
        t.entries.push_back(entry);
    }
    return t;
}

}  // namespace lettrine::tt::cmap
