/*
 * Maps a Type 1 glyph name to a character code by a fixed rule: the "uni" and "u" hexadecimal
 * forms, a single letter, or a small table of standard names. The same rule drives a linear search
 * over a list of names and the building of a (3,1) character map from a face's glyph programs.
 * Both stop at glyph 65535 and let the lowest index win for each code, so a lookup gives the same
 * answer either way.
 */
#include "lettrine/font/type1_glyph_names.hpp"

#include "lettrine/font.hpp"
#include "lettrine/font/type1_dict.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace lettrine::font {

namespace {

// Searched in order and only after the other rules fail, so a name missing from these 52 entries,
// such as "Adieresis", denotes no character.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 52> kStandardNames{{
    {"space", 32},         {"exclam", 33},      {"quotedbl", 34},      {"numbersign", 35},
    {"dollar", 36},        {"percent", 37},     {"ampersand", 38},     {"quotesingle", 39},
    {"parenleft", 40},     {"parenright", 41},  {"asterisk", 42},      {"plus", 43},
    {"comma", 44},         {"hyphen", 45},      {"period", 46},        {"slash", 47},
    {"zero", 48},          {"one", 49},         {"two", 50},           {"three", 51},
    {"four", 52},          {"five", 53},        {"six", 54},           {"seven", 55},
    {"eight", 56},         {"nine", 57},        {"colon", 58},         {"semicolon", 59},
    {"less", 60},          {"equal", 61},       {"greater", 62},       {"question", 63},
    {"at", 64},            {"bracketleft", 91}, {"backslash", 92},     {"bracketright", 93},
    {"asciicircum", 94},   {"underscore", 95},  {"grave", 96},         {"braceleft", 123},
    {"bar", 124},          {"braceright", 125}, {"asciitilde", 126},   {"nonbreakingspace", 160},
    {"macron", 175},       {"periodcentered", 183}, {"Tcommaaccent", 538}, {"tcommaaccent", 539},
    {"Delta", 916},        {"Omega", 937},      {"mu", 956},           {"fraction", 8725},
}};

// The value of `digits` when it is 4 to `most` upper-case hexadecimal digits.
std::optional<std::uint32_t> upper_hex(std::string_view digits, std::size_t most) noexcept {
    // At most six digits of four bits each fill 24 bits, so `v` cannot overflow. Lower-case digits
    // are refused: "uni00e9" denotes nothing.
    if (digits.size() < 4 || digits.size() > most) return std::nullopt;
    std::uint32_t v = 0;
    for (const char c : digits) {
        std::uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
        else return std::nullopt;
        // For "0041" the digits fold to 0x41, which is 65.
        v = v << 4 | d;
    }
    return v;
}

}  // namespace

std::optional<std::uint32_t> char_code_for_glyph_name(std::string_view name) noexcept {
    // "A.sc" becomes "A". A name with no "." is kept whole, because `find` returns npos and
    // `substr` then takes everything.
    name = name.substr(0, name.find('.'));
    // A "uni" name whose digits are not valid falls through to the "u" rule, which also fails
    // because 'n' is not hexadecimal. So only exactly four digits count, and "uni00410042" denotes
    // nothing.
    if (name.starts_with("uni") && name.size() == 7) {
        if (auto v = upper_hex(name.substr(3), 4)) return v;
    }
    // "u1F600" gives 0x1F600.
    if (name.starts_with("u")) {
        if (auto v = upper_hex(name.substr(1), 6)) return v;
    }
    // "a" gives 97.
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return static_cast<std::uint32_t>(name[0]);
    }
    for (const auto& [standard, code] : kStandardNames) {
        if (name == standard) return code;
    }
    return std::nullopt;
}

std::uint32_t glyph_index_by_name(std::span<const std::string> names, std::uint32_t code) noexcept {
    // The cap keeps every index within 16-bit glyph ids. Because 0 also means no match, a match at
    // glyph 0 looks the same as no match.
    const std::size_t count = std::min<std::size_t>(names.size(), 0x10000);
    for (std::size_t g = 0; g < count; ++g) {
        if (char_code_for_glyph_name(names[g]) == code) return static_cast<std::uint32_t>(g);
    }
    return 0;
}

tt::cmap::CmapTable type1_unicode_cmap(std::span<const Type1GlyphProgram> programs) {
    std::vector<std::pair<std::uint32_t, std::uint16_t>> pairs;
    const std::size_t count = std::min<std::size_t>(programs.size(), 0x10000);
    for (std::size_t g = 0; g < count; ++g) {
        if (auto code = char_code_for_glyph_name(programs[g].name)) {
            // The cast cannot lose bits, since `g` stays below 0x10000.
            pairs.emplace_back(*code, static_cast<std::uint16_t>(g));
        }
    }
    // A stable sort keeps the first glyph of each code in index order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // After the stable sort, `unique` keeps the first pair of each run of equal codes, which holds
    // the lowest glyph index.
    pairs.erase(std::unique(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                pairs.end());
    return single_code_cmap(pairs, 3, 1);
}

}  // namespace lettrine::font
