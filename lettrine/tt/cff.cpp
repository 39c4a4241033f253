/*
 * Reads CFF and CFF2 font tables: INDEX structures, DICT operands, the Top DICT, the charset of
 * CID-keyed fonts and the Private DICT's initialRandomSeed. parse_cff walks the Name, Top DICT,
 * String and Global Subr INDEXes in sequence, each starting where the previous one ended. It then
 * follows Top DICT offsets to the CharStrings, the charset and the Private DICT. parse_cff2 reads
 * a Top DICT of stated length right after the header, with the global subroutines after it. INDEX
 * entries are views into the table, and the final tables copy charstrings (and CFF global
 * subroutines) into owned vectors.
 */
#include "lettrine/tt/cff.hpp"

#include "lettrine/be_reader.hpp"
#include "lettrine/tt/cff_strings.hpp"
#include "lettrine/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace lettrine::tt::cff {

using be_reader::BeReader;
using error::FontError;
using error::FontResult;
using Kind = FontError::Kind;

namespace {


// Which variant each INDEX failure is reported as; CFF2 tables report every
// one as an invalid font table.
struct IndexErrors {
    // Prepended to every message, naming the table format.
    const char* prefix;
    Kind structural;  // count, offSize missing, underflow, order, object
    Kind sizing;      // offSize value, offset array
};

FontResult<IndexEntries> read_index_with(std::span<const std::uint8_t> table, std::uint64_t p, bool cff2) {
    const IndexErrors e = cff2 ? IndexErrors{"CFF2: ", Kind::InvalidFontTable, Kind::InvalidFontTable}
                               : IndexErrors{"CFF: ", Kind::InvalidTrueTypeFont, Kind::InvalidFontTable};
    const std::string prefix = e.prefix;
    const BeReader r(table);
    const std::uint64_t n = table.size();
    // CFF counts are 16-bit and CFF2 counts are 32-bit.
    const std::uint64_t count_size = cff2 ? 4 : 2;
    if (!r.covers(p, count_size)) return fail(e.structural, prefix + "INDEX count overflow");
    const std::uint64_t count = cff2 ? std::uint64_t{r.u32_in(p)} : std::uint64_t{r.u16_in(p)};
    // An empty INDEX is only its count field; no offSize follows.
    if (count == 0) return IndexEntries{{}, p + count_size};
    if (p + count_size >= n) return fail(e.structural, prefix + "INDEX offSize missing");
    const std::uint8_t off_size = r.u8_in(p + count_size);
    if (off_size < 1 || off_size > 4) return fail(e.sizing, prefix + "invalid INDEX offSize");
    const std::uint64_t offsets_at = p + count_size + 1;
    // The whole offset array must be there before anything is allocated:
    // a 32-bit count would otherwise ask for gigabytes from nine bytes.
    if ((count + 1) * off_size > n - std::min(n, offsets_at)) {
        return fail(e.sizing, prefix + "INDEX offset overflow");
    }
    auto offset = [&](std::uint64_t i) {
        std::uint32_t v = 0;
        // Offsets are big-endian and off_size bytes wide, so with off_size 3 the bytes 0x00 0x01
        // 0x05 read as 261.
        for (std::uint64_t k = 0; k < off_size; ++k) v = v << 8 | r.u8_in(offsets_at + i * off_size + k);
        return std::uint64_t{v};
    };
    // Offsets count from 1 at the byte before the object data, so an offset o addresses base + o -
    // 1. For example, a CFF INDEX at 0 with count 2, offSize 1 and offsets 1, 3, 4 has base 6,
    // entries [6, 8) and [8, 9), and next 9.
    const std::uint64_t base = offsets_at + (count + 1) * off_size;
    IndexEntries out;
    out.entries.reserve(count);
    std::uint64_t o1 = offset(0);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t o2 = offset(i + 1);
        // Zero is never a valid 1-based offset. Each end offset is the next entry's start, so two
        // equal offsets yield an empty entry.
        if (o1 == 0 || o2 == 0) return fail(e.structural, prefix + "INDEX offset underflow");
        if (o2 < o1) return fail(e.structural, prefix + "INDEX offsets out of order");
        const std::uint64_t start = base + o1 - 1;
        const std::uint64_t end = base + o2 - 1;
        if (end > n) return fail(e.structural, prefix + "INDEX object overflow");
        out.entries.push_back(table.subspan(start, end - start));
        o1 = o2;
    }
    // next is the byte just past the last object, where a following structure starts.
    out.next = base + o1 - 1;
    return out;
}

// A real number's 16.16 value: rounded half away from zero and saturated.
std::int32_t real_to_fixed(double v) {
    const double scaled = std::round(v * 65536.0);
    // NaN fails every comparison, so it takes this branch and yields 0. Large values saturate to
    // 2147483647, while 1.5 scales to 98304 and is returned as is.
    if (!(scaled < 2147483647.0)) return std::isnan(scaled) ? 0 : 2147483647;
    if (scaled <= -2147483647.0) return -2147483647;
    return static_cast<std::int32_t>(scaled);
}

FontResult<DictNumber> read_real(std::span<const std::uint8_t> dict, std::uint64_t p) {
    std::string text;
    // Nibbles are taken high then low from each byte after the 30 operator and spelled into text
    // for std::from_chars; nibble 0xF ends the number.
    for (std::uint64_t at = p + 1; at < dict.size(); ++at) {
        for (int shift : {4, 0}) {
            const int nibble = (dict[at] >> shift) & 0xF;
            if (nibble == 0xF) {
                double v = 0;
                const char* end = text.data() + text.size();
                const auto [stop, ec] = std::from_chars(text.data(), end, v);
                // Text that does not parse completely counts as 0.
                if (ec != std::errc() || stop != end) v = 0;
                const std::int32_t fixed = real_to_fixed(v);
                // The integer part is the 16.16 value shifted down, which rounds toward minus
                // infinity, so -1.5 gives -2. For example, bytes 0x1A 0x5F spell "1.5", giving {1,
                // 98304} with next just past 0x5F.
                return DictNumber{fixed >> 16, fixed, at + 1};
            }
            if (nibble <= 9) text += static_cast<char>('0' + nibble);
            else if (nibble == 0xA) text += '.';
            else if (nibble == 0xB) text += 'E';
            else if (nibble == 0xC) text += "E-";
            else if (nibble == 0xE) text += '-';
            // 0xD adds nothing.
        }
    }
    // A real with no terminating nibble reads as zero and consumes the rest of the dict.
    return DictNumber{0, 0, dict.size()};
}

std::int32_t saturate16(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

// SIDs are 16-bit, so a value outside 0..65535 leaves the field empty.
std::optional<std::uint16_t> sid_of(std::int32_t v) {
    if (v < 0 || v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

}  // namespace

FontResult<IndexEntries> read_index(std::span<const std::uint8_t> table, std::uint64_t position) {
    return read_index_with(table, position, false);
}

FontResult<IndexEntries> read_cff2_index(std::span<const std::uint8_t> table, std::uint64_t position) {
    return read_index_with(table, position, true);
}

// Reclassifies three INDEX failures from the CFF2 global subroutine INDEX as UnknownFileFormat,
// matched by their exact message text; any other error passes through unchanged. Changing one of
// these messages in read_index_with breaks the match.
FontError map_cff2_global_index_error(FontError e) {
    if (e.kind() == Kind::InvalidFontTable &&
        (e.message() == "CFF2: INDEX count overflow" || e.message() == "CFF2: INDEX object overflow" ||
         e.message() == "CFF2: INDEX offsets out of order")) {
        return FontError(Kind::UnknownFileFormat, e.message());
    }
    return e;
}

FontResult<DictNumber> read_dict_number(std::span<const std::uint8_t> dict, std::uint64_t p) {
    const BeReader r(dict);
    if (p >= dict.size()) return fail(Kind::InvalidTrueTypeFont, "CFF: dict number overflow");
    const std::uint8_t b = dict[p];
    // Each integer form also carries its 16.16 value, shifted through uint32 so that negative
    // values shift as bit patterns.
    auto integer = [&](std::int32_t v, std::uint64_t len) {
        return DictNumber{v, static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 16), p + len};
    };
    // A one-byte integer: 139 is 0 and 32 is -107, and byte 27 is read the same way.
    if ((b >= 32 && b <= 246) || b == 27) return integer(b - 139, 1);
    if (b >= 247 && b <= 250) {
        if (!r.covers(p + 1, 1)) return fail(Kind::InvalidFontTable, "CFF: positive number overflow");
        // Two bytes give 108..1131, so 247 followed by 0 is 108; the negative form below mirrors
        // this down to -1131.
        return integer((b - 247) * 256 + dict[p + 1] + 108, 2);
    }
    if (b >= 251 && b <= 254) {
        if (!r.covers(p + 1, 1)) return fail(Kind::InvalidFontTable, "CFF: negative number overflow");
        return integer(-(b - 251) * 256 - dict[p + 1] - 108, 2);
    }
    if (b == 28) {
        if (!r.covers(p + 1, 2)) return fail(Kind::InvalidTrueTypeFont, "CFF: shortint overflow");
        const std::int32_t v = r.i16_in(p + 1);
        // -32768 * 65536 is exactly the int32 minimum, but it is held at -2147483647, the same
        // floor that the real and longint paths saturate to.
        return DictNumber{v, v == -32768 ? -2147483647 : v * 65536, p + 3};
    }
    if (b == 29) {
        if (!r.covers(p + 1, 4)) return fail(Kind::InvalidTrueTypeFont, "CFF: longint overflow");
        const auto v = static_cast<std::int32_t>(r.u32_in(p + 1));
        // Values whose 16.16 form would not fit saturate to plus or minus 2147483647.
        const std::int32_t fixed = v >= 32768 ? 2147483647 : v <= -32768 ? -2147483647 : v * 65536;
        return DictNumber{v, fixed, p + 5};
    }
    if (b == 255) {
        if (!r.covers(p + 1, 4)) return fail(Kind::InvalidTrueTypeFont, "CFF: fixed number overflow");
        const auto v = static_cast<std::int32_t>(r.u32_in(p + 1));
        // A 16.16 value, whose integer part is its arithmetic shift right by 16.
        return DictNumber{v >> 16, v, p + 5};
    }
    if (b == 30) return read_real(dict, p);
    return fail(Kind::InvalidFontTable, "CFF: invalid DICT number");
}

FontResult<TopDict> parse_top_dict(std::span<const std::uint8_t> dict, bool cff2) {
    TopDict top;
    std::vector<DictNumber> stack;
    std::uint64_t p = 0;
    // Operands are pushed until an operator byte, which acts on them and then clears the stack.
    while (p < dict.size()) {
        const std::uint8_t b = dict[p];
        // Bytes 22 and up start an operand, except that in CFF2 byte 24 is an operator. Bytes 22
        // to 26 then fail in read_dict_number as invalid numbers.
        if (b >= 22 && !(cff2 && b == 24)) {
            auto num = read_dict_number(dict, p);
            if (!num) return std::unexpected(num.error());
            stack.push_back(*num);
            p = num->next;
            continue;
        }
        std::uint32_t op = b;
        ++p;
        if (b == 12) {
            if (p >= dict.size()) return fail(Kind::InvalidArgument, "CFF: escaped dict op overflow");
            // Two-byte operators 12 x are numbered 1200 + x, so 12 2 becomes 1202.
            op = 1200 + dict[p++];
        }
        const DictNumber* last = stack.empty() ? nullptr : &stack.back();
        switch (op) {
            case 0: case 1: case 2: case 3: case 4: {
                // Operators 0 to 4 index this array, and each stores the last operand as a SID.
                std::optional<std::uint16_t>* field[] = {&top.version, &top.notice, &top.full_name, &top.family_name,
                                                         &top.weight};
                *field[op] = last ? sid_of(last->integer) : std::nullopt;
                top.has_content = true;
                break;
            }
            case 15:
                if (!last) return fail(Kind::InvalidArgument, "CFF: charset operand missing");
                // A negative offset leaves the field empty.
                top.charset_offset = last->integer >= 0 ? std::optional<std::uint32_t>(last->integer) : std::nullopt;
                break;
            case 17:
                if (!last) return fail(Kind::InvalidArgument, "CFF: CharStrings operand missing");
                top.charstrings_offset =
                    last->integer >= 0 ? std::optional<std::uint32_t>(last->integer) : std::nullopt;
                break;
            case 18:
                // Unlike the other operators, Private takes the first two operands: size, then
                // offset.
                if (stack.size() < 2) return error::fail(Kind::CffDictStackUnderflow);
                if (stack[0].integer < 0) return fail(Kind::InvalidFileFormat, "CFF: Private size is negative");
                if (stack[1].integer < 0) return fail(Kind::InvalidFileFormat, "CFF: Private offset is negative");
                top.private_dict = std::pair<std::uint32_t, std::uint32_t>(stack[0].integer, stack[1].integer);
                top.has_content = true;
                break;
            case 1201:
                // Without an operand the flag is false, and the numeric fields below fall back to
                // 0.
                top.is_fixed_pitch = last && last->integer != 0;
                top.has_content = true;
                break;
            case 1202:
                top.italic_angle = last ? last->fixed : 0;
                top.has_content = true;
                break;
            case 1203:
                top.underline_position = static_cast<std::int16_t>(last ? saturate16(last->integer) : 0);
                top.has_content = true;
                break;
            case 1204:
                top.underline_thickness =
                    static_cast<std::uint16_t>(last ? std::clamp<std::int32_t>(last->integer, 0, 65535) : 0);
                top.has_content = true;
                break;
            case 1230:
                if (stack.size() < 3) return fail(Kind::InvalidArgument, "CFF: ROS operands missing");
                top.registry = sid_of(stack[0].integer);
                top.ordering = sid_of(stack[1].integer);
                top.supplement = stack[2].integer;
                top.ros = true;
                top.has_content = true;
                break;
            default:
                // An unhandled operator still marks the dict as having content if it had operands;
                // has_content picks the error kind when CharStrings is missing.
                if (!stack.empty()) top.has_content = true;
                break;
        }
        stack.clear();
    }
    return top;
}

std::optional<std::string> sid_string(std::uint32_t sid, std::span<const std::span<const std::uint8_t>> strings) {
    // 65535 stands for no string.
    if (sid == 65535) return std::nullopt;
    if (auto s = standard_string(sid)) return std::string(*s);
    // SIDs past the standard strings index the String INDEX; an out-of-range index or invalid
    // UTF-8 gives no string.
    const std::uint64_t at = sid - kStandardStringCount;
    if (at >= strings.size() || !utf8::is_valid(strings[at])) return std::nullopt;
    return std::string(strings[at].begin(), strings[at].end());
}

font::Type1FontInfo TopDict::font_info(std::span<const std::span<const std::uint8_t>> strings) const {
    font::Type1FontInfo info;
    // An absent SID becomes 65535 and so gives an empty field.
    auto text = [&](const std::optional<std::uint16_t>& sid) { return sid_string(sid.value_or(65535), strings); };
    info.version = text(version);
    info.notice = text(notice);
    info.full_name = text(full_name);
    info.family_name = text(family_name);
    info.weight = text(weight);
    info.italic_angle = italic_angle;
    info.underline_position = underline_position;
    info.underline_thickness = underline_thickness;
    info.is_fixed_pitch = is_fixed_pitch;
    return info;
}

FontResult<std::optional<CffCidInfo>> TopDict::cid_info(std::span<const std::uint8_t> table,
                                                        std::span<const std::span<const std::uint8_t>> strings,
                                                        std::size_t glyph_count) const {
    // A font without a registry and an ordering is not CID-keyed; it gets no CID info, and this is
    // not an error.
    if (!registry || !ordering || *registry == 65535) return std::optional<CffCidInfo>{};
    CffCidInfo info;
    info.registry = sid_string(*registry, strings);
    info.ordering = sid_string(*ordering, strings);
    info.supplement = supplement;
    if (glyph_count == 0) return std::optional<CffCidInfo>(std::move(info));
    info.glyph_to_cid.reserve(glyph_count);
    // Glyph 0 is always CID 0 and the charset lists glyphs from 1 on, so with one glyph nothing is
    // read.
    info.glyph_to_cid.push_back(0);
    if (glyph_count == 1) return std::optional<CffCidInfo>(std::move(info));
    if (!charset_offset) return fail(Kind::InvalidFileFormat, "CFF: CID charset missing");
    // Charset offsets 0 to 2 name predefined charsets, which hold no CID mapping.
    if (*charset_offset <= 2) return fail(Kind::InvalidFileFormat, "CFF: predefined charset cannot supply CID mapping");
    const BeReader r(table);
    std::uint64_t at = *charset_offset;
    if (at >= table.size()) return fail(Kind::InvalidFontTable, "CFF: charset format missing");
    const std::uint8_t format = table[at++];
    if (format > 2) return fail(Kind::InvalidFileFormat, "CFF: unsupported charset format");
    auto& map = info.glyph_to_cid;
    if (format == 0) {
        // Format 0 holds one big-endian CID for each remaining glyph.
        while (map.size() < glyph_count) {
            if (!r.covers(at, 2)) return fail(Kind::InvalidFontTable, "CFF: charset format 0 CID overflow");
            map.push_back(r.u16_in(at));
            at += 2;
        }
        return std::optional<CffCidInfo>(std::move(info));
    }
    // Formats 1 and 2 are ranges, each a first CID plus a count of further CIDs that is one or two
    // bytes wide.
    const std::uint64_t left_size = format == 1 ? 1 : 2;
    while (map.size() < glyph_count) {
        if (!r.covers(at, 2)) {
            return fail(Kind::InvalidFontTable, format == 1 ? "CFF: charset format 1 first CID overflow"
                                                            : "CFF: charset format 2 first CID overflow");
        }
        const std::uint32_t first = r.u16_in(at);
        if (!r.covers(at + 2, left_size)) {
            if (format == 1) return fail(Kind::UnknownFileFormat, "CFF: charset format 1 range overflow");
            return fail(Kind::InvalidFontTable, "CFF: charset format 2 range overflow");
        }
        const std::uint32_t left = format == 1 ? r.u8_in(at + 2) : r.u16_in(at + 2);
        at += 2 + left_size;
        // A range covers left + 1 CIDs but stops once every glyph has one. For example, five
        // glyphs and a first range (10, 2) give 0, 10, 11, 12, and one more range is read for the
        // fifth glyph.
        for (std::uint32_t k = 0; k <= left && map.size() < glyph_count; ++k) {
            if (first + k > 65535) return fail(Kind::InvalidFontTable, "CFF: charset CID range overflow");
            map.push_back(static_cast<std::uint16_t>(first + k));
        }
    }
    return std::optional<CffCidInfo>(std::move(info));
}

FontResult<std::uint32_t> parse_cff_private_random_seed(std::span<const std::uint8_t> table, const TopDict& top) {
    // A missing Private DICT, or one of zero size or offset, gives seed 0 rather than the default.
    if (!top.private_dict || top.private_dict->first == 0 || top.private_dict->second == 0) return 0u;
    const auto [size, offset] = *top.private_dict;
    // Offset is checked first, then size against what remains, so neither check can overflow.
    if (offset > table.size() || size > table.size() - offset) {
        return fail(Kind::InvalidFontTable, "CFF: Private dictionary out of range");
    }
    const auto dict = table.subspan(offset, size);
    std::vector<DictNumber> stack;
    std::optional<std::int32_t> candidate;
    std::uint64_t p = 0;
    while (p < dict.size()) {
        const std::uint8_t b = dict[p];
        // Bytes below 27, byte 31 and byte 255 are taken as operators here; all other bytes are
        // read as numbers.
        if (!(b < 27 || b == 31 || b == 255)) {
            auto num = read_dict_number(dict, p);
            if (!num) return std::unexpected(num.error());
            stack.push_back(*num);
            p = num->next;
            continue;
        }
        ++p;
        if (b == 12) {
            if (p >= dict.size()) return fail(Kind::InvalidArgument, "CFF: Private escaped op overflow");
            // Escaped operator 19 is initialRandomSeed, and a later one overrides an earlier one.
            if (dict[p++] == 19) {
                if (stack.empty()) return fail(Kind::InvalidArgument, "CFF: initialRandomSeed operand missing");
                candidate = stack.back().integer;
            }
        }
        stack.clear();
    }
    // An absent or zero seed becomes a fixed default.
    if (!candidate || *candidate == 0) return 987654321u;
    const std::uint32_t u = static_cast<std::uint32_t>(*candidate);
    // A negative seed yields its magnitude: -5 gives u = 0xFFFFFFFB, and 0 - u = 5.
    return *candidate < 0 ? 0u - u : u;
}

FontResult<CffTable> parse_cff(std::span<const std::uint8_t> table) {
    if (table.size() <= 3) return fail(Kind::InvalidFontTable, "CFF: header too short");
    // Header byte 2 is the header size, so the Name INDEX starts there; each later INDEX begins at
    // the previous one's next.
    auto names = read_index(table, table[2]);
    if (!names) return std::unexpected(names.error());
    auto tops = read_index(table, names->next);
    if (!tops) return std::unexpected(tops.error());
    if (tops->entries.empty()) return fail(Kind::InvalidTrueTypeFont, "CFF: missing Top DICT");
    auto strings = read_index(table, tops->next);
    if (!strings) return std::unexpected(strings.error());
    auto gsubrs = read_index(table, strings->next);
    if (!gsubrs) return std::unexpected(gsubrs.error());
    // Only the first Top DICT is used.
    auto top = parse_top_dict(tops->entries[0]);
    if (!top) return std::unexpected(top.error());
    if (!top->charstrings_offset) {
        // The error kind depends on whether the Top DICT had any recognised content.
        return fail(top->has_content ? Kind::InvalidFontTable : Kind::InvalidArgument,
                    "CFF: missing CharStrings offset");
    }
    auto charstrings = read_index(table, *top->charstrings_offset);
    if (!charstrings) return std::unexpected(charstrings.error());
    CffTable out;
    out.font_info = top->font_info(strings->entries);
    auto cid = top->cid_info(table, strings->entries, charstrings->entries.size());
    if (!cid) return std::unexpected(cid.error());
    out.cid = std::move(*cid);
    auto seed = parse_cff_private_random_seed(table, *top);
    if (!seed) return std::unexpected(seed.error());
    out.initial_random_seed = *seed;
    // The seed sets both the recorded initial seed and the value reached through random.
    out.random->value = *seed;
    out.charstrings.reserve(charstrings->entries.size());
    // Entries are views into table, so they are copied to make the result own its data.
    for (auto e : charstrings->entries) out.charstrings.emplace_back(e.begin(), e.end());
    out.global_subrs.reserve(gsubrs->entries.size());
    for (auto e : gsubrs->entries) out.global_subrs.emplace_back(e.begin(), e.end());
    return out;
}

FontResult<Cff2Table> parse_cff2(std::span<const std::uint8_t> table) {
    if (table.size() <= 4) return fail(Kind::InvalidFontTable, "CFF2: header too short");
    // Byte 0 is the major version and must be 2; byte 2 is the header size and bytes 3-4 are the
    // Top DICT length.
    if (table[0] != 2) return fail(Kind::UnknownFileFormat, "CFF2: unsupported major version");
    const std::uint64_t header = table[2];
    if (header < 5) return fail(Kind::UnknownFileFormat, "CFF2: invalid header size");
    const std::uint64_t length = BeReader(table).u16_in(3);
    if (header + length > table.size()) return fail(Kind::UnknownFileFormat, "CFF2: Top DICT truncated");
    auto top = parse_top_dict(table.subspan(header, length), true);
    if (!top) return std::unexpected(top.error());
    if (!top->charstrings_offset) return fail(Kind::InvalidFontTable, "CFF2: missing CharStrings offset");
    // The global subroutine INDEX follows the Top DICT directly. Its errors are reclassified, but
    // those of the CharStrings INDEX are not.
    auto gsubrs = read_cff2_index(table, header + length);
    if (!gsubrs) return std::unexpected(map_cff2_global_index_error(gsubrs.error()));
    auto charstrings = read_cff2_index(table, *top->charstrings_offset);
    if (!charstrings) return std::unexpected(charstrings.error());
    Cff2Table out;
    out.charstrings.reserve(charstrings->entries.size());
    // Only the CharStrings are kept for CFF2.
    for (auto e : charstrings->entries) out.charstrings.emplace_back(e.begin(), e.end());
    return out;
}

}  // namespace lettrine::tt::cff
