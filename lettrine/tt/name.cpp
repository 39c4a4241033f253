/*
 * Parses 'name' into records that share one stored copy of the table, then derives display strings
 * from them. name_string_from_records ranks Windows, Macintosh and Unicode records for one name
 * ID. first_of_chain tries a list of IDs through it, and the family and subfamily wrappers add
 * fixed fallbacks. parse_name fills the family, subfamily and PostScript names once the records
 * exist. General names turn unrepresentable characters into '?', while PostScript names simply
 * drop the characters they do not allow.
 */
#include "lettrine/tt/name.hpp"

#include "lettrine/be_reader.hpp"

#include <algorithm>
#include <string_view>

namespace lettrine::tt::name {

using be_reader::BeReader;
using error::invalid_truetype_font;

namespace {

// PostScript names: printable ASCII without space and the ten delimiters.
bool postscript_allowed(std::uint32_t c) {
    // The range 0x21..0x7E excludes space, DEL and everything outside ASCII.
    if (c < '!' || c > '~') return false;
    return std::string_view("%()/<>[]{}").find(static_cast<char>(c)) == std::string_view::npos;
}

// Looks at ID 6 only and takes the last US English (0x409) record of Windows encoding 0 or 1, else
// the first such Windows record. Likewise it takes the last Macintosh Roman record with language
// 0, else the first Macintosh Roman one. The Windows record is tried first.
std::optional<std::string> postscript_name(const std::vector<NameRecord>& records) {
    const NameRecord* win = nullptr;
    const NameRecord* win_first = nullptr;
    const NameRecord* mac = nullptr;
    const NameRecord* mac_first = nullptr;
    for (const NameRecord& rec : records) {
        if (rec.name_id != 6) continue;
        if (rec.platform_id == 3 && (rec.encoding_id == 0 || rec.encoding_id == 1)) {
            if (win_first == nullptr) win_first = &rec;
            if (rec.language_id == 0x409) win = &rec;
        } else if (rec.platform_id == 1 && rec.encoding_id == 0) {
            if (mac_first == nullptr) mac_first = &rec;
            if (rec.language_id == 0) mac = &rec;
        }
    }
    if (win == nullptr) win = win_first;
    if (mac == nullptr) mac = mac_first;
    // A Windows string must consist of whole 16-bit units. Only units with a zero high byte and an
    // allowed low byte are kept, so 00 41 00 20 00 42 gives "AB".
    if (win != nullptr && win->bytes().size() % 2 == 0) {
        std::string s;
        for (std::size_t i = 0; i + 1 < win->bytes().size(); i += 2) {
            if (win->bytes()[i] == 0 && postscript_allowed(win->bytes()[i + 1])) s += static_cast<char>(win->bytes()[i + 1]);
        }
        // A Windows string that filters to nothing falls through to the Macintosh record rather
        // than yielding an empty name.
        if (!s.empty()) return s;
    }
    if (mac != nullptr) {
        std::string s;
        for (std::uint8_t b : mac->bytes()) {
            if (postscript_allowed(b)) s += static_cast<char>(b);
        }
        if (!s.empty()) return s;
    }
    return std::nullopt;
}

std::string decode_mac(std::span<const std::uint8_t> bytes) {
    std::string s;
    for (std::uint8_t b : bytes) {
        // Decoding stops at the first zero byte; any byte outside 0x20..0x7F, such as 0x8A,
        // becomes '?'.
        if (b == 0) break;
        s += (b < 0x20 || b > 0x7F) ? '?' : static_cast<char>(b);
    }
    return s;
}

std::optional<std::string> first_of_chain(std::span<const NameRecord> records, std::initializer_list<std::uint16_t> ids) {
    for (std::uint16_t id : ids) {
        // The first ID that has any usable record wins. With chain {21, 16, 1} and no ID 21
        // records, ID 16 is tried next.
        if (auto s = name_string_from_records(records, id)) return s;
    }
    return std::nullopt;
}

}  // namespace

NameRecord NameRecord::make(std::span<const std::uint8_t> bytes, std::uint16_t platform_id, std::uint16_t encoding_id,
                            std::uint16_t language_id, std::uint16_t name_id) {
    NameRecord rec;
    // The copy is capped at 0xFFFF bytes because length is 16-bit. start stays 0 because the
    // record owns its copy.
    const std::size_t n = std::min<std::size_t>(bytes.size(), 0xFFFF);
    rec.storage = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.begin() + n);
    rec.length = static_cast<std::uint16_t>(n);
    rec.platform_id = platform_id;
    rec.encoding_id = encoding_id;
    rec.language_id = language_id;
    rec.name_id = name_id;
    return rec;
}

std::string decode_utf16be_bytes(std::span<const std::uint8_t> bytes) {
    std::string s;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::uint16_t unit = static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]);
        if (unit == 0) break;
        s += (unit >= 0x20 && unit <= 0x7F) ? static_cast<char>(unit) : '?';
    }
    return s;
}

std::optional<std::string> name_string_from_records(std::span<const NameRecord> records, std::uint16_t name_id) {
    const NameRecord* win_english = nullptr;
    const NameRecord* win_first = nullptr;
    const NameRecord* mac_lang0 = nullptr;
    const NameRecord* mac_other = nullptr;
    const NameRecord* unicode = nullptr;
    for (const NameRecord& rec : records) {
        if (rec.name_id != name_id) continue;
        switch (rec.platform_id) {
        case 3:
            // Encoding 10 is accepted here, unlike in postscript_name. Any language whose low 10
            // bits are 9 counts as English (0x409 or 0x809), and the last such record wins.
            if (rec.encoding_id == 0 || rec.encoding_id == 1 || rec.encoding_id == 10) {
                if (win_first == nullptr) win_first = &rec;
                if ((rec.language_id & 0x3FF) == 9) win_english = &rec;
            }
            break;
        case 1:
            // With language 0, any Macintosh encoding is taken; other languages count only with
            // encoding 0. In both cases a later record replaces an earlier one.
            if (rec.language_id == 0) {
                mac_lang0 = &rec;
            } else if (rec.encoding_id == 0) {
                mac_other = &rec;
            }
            break;
        case 0:
        case 2:
            unicode = &rec;
            break;
        default:
            break;
        }
    }
    const NameRecord* mac = mac_lang0 != nullptr ? mac_lang0 : mac_other;
    if (win_english != nullptr) return decode_utf16be_bytes(win_english->bytes());
    // A non-English Windows record loses to any Macintosh record.
    if (win_first != nullptr && mac == nullptr) return decode_utf16be_bytes(win_first->bytes());
    if (mac != nullptr) return decode_mac(mac->bytes());
    if (unicode != nullptr) return decode_utf16be_bytes(unicode->bytes());
    return std::nullopt;
}

std::optional<std::string> selected_family_name_from_records(std::span<const NameRecord> records, bool wws) {
    // Without wws, the typographic IDs 21 and 22 come before 16 and 17 and the legacy IDs 1 and 2.
    return wws ? first_of_chain(records, {16, 1}) : first_of_chain(records, {21, 16, 1});
}

std::optional<std::string> selected_subfamily_name_from_records(std::span<const NameRecord> records, bool wws) {
    return wws ? first_of_chain(records, {17, 2}) : first_of_chain(records, {22, 17, 2});
}

std::string family_name(std::span<const NameRecord> records, bool wws) {
    return selected_family_name_from_records(records, wws).value_or("Unknown");
}

std::string subfamily_name(std::span<const NameRecord> records, bool wws) {
    return selected_subfamily_name_from_records(records, wws).value_or("Regular");
}

error::FontResult<NameTable> parse_name(std::span<const std::uint8_t> table) {
    const BeReader r(table);
    if (r.size() < 6) return invalid_truetype_font("name table too short (need 6 bytes)");
    NameTable t;
    t.format = r.u16_in(0);
    const std::uint64_t count = r.u16_in(2);
    const std::uint64_t storage = r.u16_in(4);
    // The header plus count 12-byte records must fit; with count at most 65,535 this sum cannot
    // overflow.
    if (r.size() < 6 + 12 * count) return invalid_truetype_font("name table: records overflow data");

    // One copy of the table backs every record and language tag, so they stay valid after the
    // input span is gone.
    const auto stored = std::make_shared<const std::vector<std::uint8_t>>(table.begin(), table.end());
    t.storage = stored;
    const std::span<const std::uint8_t> kept(*stored);
    std::uint64_t string_area = 6 + 12 * count;
    if (t.format == 1) {
        if (r.size() < 8 + 12 * count) return invalid_truetype_font("name table: language-tag count missing");
        const std::uint64_t tags = r.u16_in(6 + 12 * count);
        if (r.size() < 8 + 12 * count + 4 * tags) {
            return invalid_truetype_font("name table: language-tag records overflow data");
        }
        // In format 1, strings must lie after the 16-bit tag count and the 4-byte tag records that
        // follow the name records.
        string_area = 8 + 12 * count + 4 * tags;
        t.language_tags.reserve(tags);
        for (std::uint64_t i = 0; i < tags; ++i) {
            const std::uint64_t at = 8 + 12 * count + 4 * i;
            const std::uint64_t len = r.u16_in(at);
            const std::uint64_t start = storage + r.u16_in(at + 2);
            auto bytes = r.slice(start, len);
            // A tag that is empty, points into the header area or runs past the end is kept as an
            // empty span, so tag indexes stay aligned.
            if (len != 0 && start >= string_area && bytes) {
                t.language_tags.push_back(kept.subspan(start, len));
            } else {
                t.language_tags.emplace_back();
            }
        }
    }

    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = 6 + 12 * i;
        const std::uint64_t len = r.u16_in(at + 8);
        const std::uint64_t start = storage + r.u16_in(at + 10);
        auto bytes = r.slice(start, len);
        // Records that are empty, start inside the header area or run past the table end are
        // dropped, which keeps every kept record's length nonzero.
        if (len == 0 || start < string_area || !bytes) continue;
        const std::uint16_t language = r.u16_in(at + 4);
        // With bit 15 set, the language ID is an index into the language tags: 0x8002 needs tag 2
        // to exist and be non-empty.
        if (t.format == 1 && (language & 0x8000) != 0) {
            const std::size_t tag = language & 0x7FFF;
            if (tag >= t.language_tags.size() || t.language_tags[tag].empty()) continue;
        }
        NameRecord rec;
        rec.storage = stored;
        // start fits in 32 bits because storage and the record offset are both 16-bit.
        rec.start = static_cast<std::uint32_t>(start);
        rec.length = static_cast<std::uint16_t>(len);
        rec.platform_id = r.u16_in(at);
        rec.encoding_id = r.u16_in(at + 2);
        rec.language_id = language;
        rec.name_id = r.u16_in(at + 6);
        t.records.push_back(std::move(rec));
    }

    // The stored names use the chains without wws.
    t.family_name = family_name(t.records, false);
    t.subfamily_name = subfamily_name(t.records, false);
    t.postscript_name = postscript_name(t.records);
    return t;
}

}  // namespace lettrine::tt::name
