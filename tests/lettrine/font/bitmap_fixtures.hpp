// Builders for the bitmap font formats' test files: PCF (little- or
// big-endian tables), Windows FNT headers and PFR files, each small and
// valid unless a test breaks one field.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lettrine_test {

// Little- or big-endian byte sink.
struct Sink {
    std::vector<std::uint8_t> v;
    bool big = false;

    Sink& u8(std::uint32_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    Sink& u16(std::uint32_t x) { return big ? u8(x >> 8).u8(x) : u8(x).u8(x >> 8); }
    Sink& u32(std::uint32_t x) { return big ? u16(x >> 16).u16(x) : u16(x).u16(x >> 16); }
    Sink& text(const std::string& s) {
        for (char c : s) u8(static_cast<std::uint8_t>(c));
        return *this;
    }
    Sink& zeros(std::size_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
    void put16le(std::size_t at, std::uint32_t x) {
        v[at] = static_cast<std::uint8_t>(x);
        v[at + 1] = static_cast<std::uint8_t>(x >> 8);
    }
    void put32le(std::size_t at, std::uint32_t x) {
        put16le(at, x);
        put16le(at + 2, x >> 16);
    }
};

// ---- PCF -------------------------------------------------------------

struct PcfTable {
    std::uint32_t type;
    std::uint32_t format;
    std::vector<std::uint8_t> body;  // starts with the format word
};

using PcfValue = std::variant<std::string, std::int32_t>;

inline std::uint32_t pcf_format(bool big) { return big ? 0x0E : 0x00; }

inline PcfTable pcf_properties(const std::vector<std::pair<std::string, PcfValue>>& props, bool big = false) {
    Sink s{{}, big};
    std::string strings;
    Sink records{{}, big};
    for (const auto& [name, value] : props) {
        records.u32(static_cast<std::uint32_t>(strings.size()));
        strings += name;
        strings += '\0';
        if (const auto* text = std::get_if<std::string>(&value)) {
            records.u8(1).u32(static_cast<std::uint32_t>(strings.size()));
            strings += *text;
            strings += '\0';
        } else {
            records.u8(0).u32(static_cast<std::uint32_t>(std::get<std::int32_t>(value)));
        }
    }
    const std::uint32_t fmt = pcf_format(big);
    s.u8(fmt).u8(0).u8(0).u8(0);
    s.u32(static_cast<std::uint32_t>(props.size()));
    s.v.insert(s.v.end(), records.v.begin(), records.v.end());
    s.zeros((4 - props.size() % 4) % 4);
    s.u32(static_cast<std::uint32_t>(strings.size())).text(strings);
    return {1, fmt, s.v};
}

// First metric (lsb, rsb, width, ascent, descent); `count` records in all.
inline PcfTable pcf_metrics(std::vector<int> first, std::uint32_t count, bool compressed, bool big = false) {
    Sink s{{}, big};
    const std::uint32_t fmt = pcf_format(big) | (compressed ? 0x100 : 0);
    s.u8(fmt).u8(fmt >> 8).u8(0).u8(0);
    if (compressed) {
        s.u16(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            for (int f : first) s.u8(static_cast<std::uint32_t>(f + 0x80));
        }
    } else {
        s.u32(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            for (int f : first) s.u16(static_cast<std::uint32_t>(f));
            s.u16(0);
        }
    }
    return {4, fmt, s.v};
}

inline PcfTable pcf_accelerators(std::int32_t ascent, std::int32_t descent, bool big = false) {
    Sink s{{}, big};
    s.u8(pcf_format(big)).zeros(3).zeros(8).u32(static_cast<std::uint32_t>(ascent)).u32(static_cast<std::uint32_t>(descent));
    s.zeros(48 - s.v.size());
    return {2, pcf_format(big), s.v};
}

inline PcfTable pcf_bitmaps(std::uint32_t count, bool big = false) {
    Sink s{{}, big};
    s.u8(pcf_format(big)).zeros(3).u32(count).zeros(16);
    return {8, pcf_format(big), s.v};
}

// Glyph numbers of the cells first_col..last_col x first_row..last_row.
inline PcfTable pcf_encodings(std::uint32_t first_col, std::uint32_t last_col, std::uint32_t first_row,
                              std::uint32_t last_row, const std::vector<std::uint32_t>& cells, bool big = false) {
    Sink s{{}, big};
    s.u8(pcf_format(big)).zeros(3).u16(first_col).u16(last_col).u16(first_row).u16(last_row).u16(0);
    for (auto c : cells) s.u16(c);
    return {32, pcf_format(big), s.v};
}

// A file of the given tables, laid out in order after the directory.
inline std::vector<std::uint8_t> pcf_file(const std::vector<PcfTable>& tables) {
    Sink s;
    s.u8(1).text("fcp").u32(static_cast<std::uint32_t>(tables.size()));
    std::uint32_t offset = 8 + 16 * static_cast<std::uint32_t>(tables.size());
    for (const auto& t : tables) {
        s.u32(t.type).u32(t.format).u32(static_cast<std::uint32_t>(t.body.size())).u32(offset);
        offset += static_cast<std::uint32_t>(t.body.size());
    }
    for (const auto& t : tables) s.v.insert(s.v.end(), t.body.begin(), t.body.end());
    return s.v;
}

// Three glyphs for 'A', 'B' and 'C'; a Unicode charset; family "Tiny".
inline std::vector<PcfTable> pcf_tables(bool big = false) {
    return {pcf_properties({{"FAMILY_NAME", std::string("Tiny")},
                            {"PIXEL_SIZE", std::int32_t{10}},
                            {"CHARSET_REGISTRY", std::string("ISO10646")},
                            {"CHARSET_ENCODING", std::string("1")}},
                           big),
            pcf_accelerators(8, 2, big), pcf_metrics({0, 5, 6, 8, 2}, 3, true, big), pcf_bitmaps(3, big),
            pcf_encodings(0x41, 0x44, 0, 0, {0, 1, 2, 0xffff}, big)};
}

// ---- Windows FNT -----------------------------------------------------

// A version 2 (118-byte header) or 3 (148-byte header) font with the face
// name "Tiny" after the header and `extra` bytes of glyph data.
inline std::vector<std::uint8_t> fnt_file(int version = 2, std::size_t extra = 16) {
    const std::size_t header = version == 3 ? 148 : 118;
    Sink s;
    s.zeros(header);
    s.text("Tiny").u8(0).zeros(extra);
    s.put16le(0, version == 3 ? 0x0300 : 0x0200);
    s.put32le(2, static_cast<std::uint32_t>(s.v.size()));
    s.put16le(68, 10);       // points
    s.put16le(70, 96);       // vertical resolution
    s.put16le(72, 96);       // horizontal resolution
    s.put16le(74, 10);       // ascent
    s.put16le(78, 1);        // external leading
    s.put16le(88, 13);       // pixel height
    s.put16le(91, 7);        // average width
    s.put16le(93, 9);        // maximum width
    s.v[95] = 32;            // first char
    s.v[96] = 126;           // last char
    s.put32le(105, static_cast<std::uint32_t>(header));  // face name
    return s.v;
}

}  // namespace lettrine_test
