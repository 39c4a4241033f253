// Self-check of the writing-system style table: names, tags, flag words and
// range counts as published for the hinter; ranges ordered, inside Unicode
// and inside the blocks of Unicode's Blocks.txt; blue characters inside
// their style's ranges; the code map and the standard characters.
#include "lettrine/autohint/styles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace st = lettrine::autohint::styles;

// One row per style, compared with st::kStyles by index, so the rows must stay in the table's
// order. The flag list holds the flags of each blue string in turn, and the two counts are the
// sizes of the style's ranges and non_base lists.
struct Expected {
    const char* name;
    const char* tag;
    std::vector<std::uint32_t> flags;  // empty: the Latin list is shared
    std::size_t ranges;
    std::size_t non_base;
};

// Fifty-nine rows, and the later tests rely on their positions: "latn" sits at index 32 and "hani"
// at 58. Adding or moving a style means moving the row here, and also the hard-coded indices and
// the code map expectations further down.
const std::vector<Expected> kExpected = {
    {"Adlam default style", "adlm", {0x1, 0x20, 0x9, 0x40}, 1, 1},
    {"Arabic default style", "arab", {0x1, 0x0, 0x4}, 8, 21},
    {"Armenian default style", "armn", {0x1, 0x20, 0x1, 0x9, 0x40, 0x0}, 2, 1},
    {"Avestan default style", "avst", {0x1, 0x0}, 1, 1},
    {"Bamum default style", "bamu", {0x1, 0x0}, 2, 1},
    {"Bengali default style", "beng", {0x1, 0x1, 0xd, 0x0}, 1, 6},
    {"Buhid default style", "buhd", {0x1, 0x1, 0x9, 0x0}, 1, 1},
    {"Chakma default style", "cakm", {0x1, 0x0, 0x0}, 1, 3},
    {"Canadian Syllabics default style", "cans", {0x1, 0x0, 0x9, 0x40, 0x1, 0x0}, 3, 0},
    {"Carian default style", "cari", {0x1, 0x0}, 1, 0},
    {"Cherokee default style", "cher", {0x1, 0x0, 0x1, 0x9, 0x0, 0x0}, 2, 0},
    {"Coptic default style", "copt", {0x1, 0x20, 0x9, 0x40}, 1, 1},
    {"Cypriot default style", "cprt", {0x1, 0x0, 0x1, 0x0}, 1, 0},
    {"Cyrillic", "cyrl", {0x1, 0x20, 0x9, 0x0, 0x0}, 6, 4},
    {"Devanagari default style", "deva", {0x1, 0x1, 0xd, 0x0, 0x0}, 7, 8},
    {"Deseret default style", "dsrt", {0x1, 0x20, 0x9, 0x40}, 1, 0},
    {"Ethiopic default style", "ethi", {0x1, 0x0}, 5, 1},
    {"Georgian (Mkhedruli) default style", "geor", {0x9, 0x0, 0x1, 0x0, 0x1, 0x0}, 2, 0},
    {"Georgian (Khutsuri) default style", "geok", {0x1, 0x0, 0x9, 0x0, 0x1, 0x0}, 2, 0},
    {"Glagolitic default style", "glag", {0x1, 0x20, 0x9, 0x40}, 2, 1},
    {"Gothic default style", "goth", {0x1, 0x0}, 1, 0},
    {"Greek", "grek", {0x1, 0x20, 0x1, 0x9, 0x0, 0x0}, 2, 7},
    {"Gujarati default style", "gujr", {0x9, 0x0, 0x1, 0x0, 0x1}, 1, 6},
    {"Gurmukhi default style", "guru", {0x1, 0x1, 0xd, 0x0, 0x1}, 1, 5},
    {"Hebrew default style", "hebr", {0x11, 0x0, 0x0}, 2, 5},
    {"Kayah Li default style", "kali", {0x9, 0x0, 0x1, 0x0, 0x0}, 1, 1},
    {"Khmer default style", "khmr", {0x9, 0x2, 0x0, 0x0, 0x0}, 1, 4},
    {"Khmer Symbols default style", "khms", {0x9, 0x0}, 1, 0},
    {"Kannada default style", "knda", {0x1, 0x0}, 1, 6},
    {"Lao default style", "lao", {0x9, 0x0, 0x1, 0x1, 0x0}, 1, 3},
    {"Latin subscript", "latb", {0x1, 0x20, 0x1, 0x9, 0x0, 0x0}, 3, 0},
    {"Latin superscript", "latp", {0x1, 0x20, 0x1, 0x9, 0x0, 0x0}, 16, 0},
    {"Latin", "latn", {0x1, 0x20, 0x1, 0x9, 0x40, 0x0}, 35, 16},
    {"Lisu default style", "lisu", {0x1, 0x0}, 2, 0},
    {"Malayalam default style", "mlym", {0x1, 0x0}, 1, 4},
    {"Medefaidrin default style", "medf", {0x1, 0x20, 0x1, 0x9, 0x40, 0x0, 0x1}, 1, 0},
    {"Mongolian default style", "mong", {0x1, 0x0}, 2, 2},
    {"Myanmar default style", "mymr", {0x9, 0x0, 0x1, 0x0}, 4, 12},
    {"N'Ko default style", "nkoo", {0x1, 0x0, 0x9, 0x40}, 1, 2},
    {"Ol Chiki default style", "olck", {0x1, 0x0}, 1, 0},
    {"Old Turkic default style", "orkh", {0x1, 0x0}, 1, 0},
    {"Osage default style", "osge", {0x1, 0x20, 0x0, 0x9, 0x40, 0x1, 0x0}, 1, 0},
    {"Osmanya default style", "osma", {0x1, 0x0}, 1, 0},
    {"Hanifi Rohingya default style", "rohg", {0x1, 0x0, 0x4}, 1, 0},
    {"Saurashtra default style", "saur", {0x1, 0x0}, 1, 2},
    {"Shavian default style", "shaw", {0x1, 0x0, 0x0, 0x9, 0x40}, 1, 0},
    {"Sinhala default style", "sinh", {0x1, 0x0, 0x0}, 1, 3},
    {"Sundanese default style", "sund", {0x1, 0x0, 0x0}, 2, 2},
    {"Tamil default style", "taml", {0x1, 0x0}, 2, 3},
    {"Tai Viet default style", "tavt", {0x1, 0x0}, 1, 5},
    {"Telugu default style", "telu", {0x1, 0x0}, 1, 6},
    {"Tifinagh default style", "tfng", {0x1, 0x0}, 1, 0},
    {"Thai default style", "thai", {0x9, 0x0, 0x1, 0x1, 0x0, 0x0, 0x0}, 1, 3},
    {"Vai default style", "vaii", {0x1, 0x0}, 1, 0},
    {"Limbu", "limb", {}, 1, 3},
    {"Oriya", "orya", {}, 1, 6},
    {"Syloti Nagri", "sylo", {}, 1, 5},
    {"Tibetan", "tibt", {}, 1, 9},
    {"CJKV ideographs default style", "hani", {0x1, 0x0, 0x2, 0x6}, 39, 2},
};

// Linear scan with both bounds inclusive. An empty span gives false, and the ranges need not be
// sorted for this to work.
bool inside(const std::span<const st::CodeRange> ranges, char32_t c) {
    for (const auto& r : ranges) {
        if (c >= r.first && c <= r.last) return true;
    }
    return false;
}

// The size check comes first and is fatal, so kExpected[i] can never be read past its end.
// SCOPED_TRACE labels each failure with the style's tag.
TEST(AutohintStyleTable, NamesTagsFlagWordsAndRangeCounts) {
    ASSERT_EQ(kExpected.size(), st::kStyles.size());
    for (std::size_t i = 0; i < st::kStyles.size(); ++i) {
        const auto& s = st::kStyles[i];
        const auto& e = kExpected[i];
        SCOPED_TRACE(std::string(e.tag));
        EXPECT_EQ(s.name, e.name);
        EXPECT_EQ(s.tag, e.tag);
        EXPECT_EQ(s.ranges.size(), e.ranges);
        EXPECT_EQ(s.non_base.size(), e.non_base);
        std::vector<std::uint32_t> flags;
        for (const auto& b : s.blues) flags.push_back(b.flags);
        // A shared list is checked by the identity of its data pointer, not by its contents. A
        // style holding its own copy of the Latin flags would fail here even though the flags
        // match.
        if (e.flags.empty()) {
            EXPECT_EQ(s.blues.data(), st::kStyles[st::kLatinStyle].blues.data()) << "shares the Latin list";
        } else {
            EXPECT_EQ(flags, e.flags);
        }
    }
}

TEST(AutohintStyleTable, RangesOrderedInsideUnicodeAndBlueCharactersInside) {
    for (std::size_t i = 0; i < st::kStyles.size(); ++i) {
        const auto& s = st::kStyles[i];
        SCOPED_TRACE(std::string(s.tag));
        // Both lists get the same checks. Each range must be non-empty and end at or below
        // U+10FFFF. Its first code point must also lie strictly after the previous range's last,
        // so the list is sorted with no overlap. Two ranges may still touch, for example
        // 0x100..0x17F followed by 0x180.
        for (const auto list : {s.ranges, s.non_base}) {
            for (std::size_t k = 0; k < list.size(); ++k) {
                EXPECT_LE(list[k].first, list[k].last);
                EXPECT_LE(list[k].last, char32_t{0x10FFFF});
                if (k > 0) {
                    EXPECT_GT(list[k].first, list[k - 1].last) << "range " << k;
                }
            }
        }
        // Non-base marks of an authored style are characters of that style
        // (the Latin list also names marks that other styles reach first).
        if (s.tag == "latn") continue;
        // Only the two ends of each mark range are tested. A mark range whose ends fall in two
        // different ranges of the style passes even if the code points between them do not.
        for (const auto& r : s.non_base) {
            EXPECT_TRUE(inside(s.ranges, r.first) && inside(s.ranges, r.last)) << std::hex << static_cast<std::uint32_t>(r.first);
        }
        // Latin, CJK and the shared lists carry established strings that
        // include punctuation outside the style's ranges only as separators.
        if (s.tag == "latn" || s.tag == "hani" || s.blues.data() == st::kStyles[st::kLatinStyle].blues.data())
            continue;
        // Every blue string must be non-empty. Apart from the separator, each of its characters
        // must belong to the style's ranges and must not be one of its non-base marks.
        for (const auto& b : s.blues) {
            EXPECT_FALSE(b.chars.empty());
            for (const char32_t c : b.chars) {
                if (c == st::kBlueSeparator) continue;
                EXPECT_TRUE(inside(s.ranges, c)) << std::hex << static_cast<std::uint32_t>(c);
                EXPECT_FALSE(inside(s.non_base, c)) << "blue letter is a mark: " << std::hex
                                                    << static_cast<std::uint32_t>(c);
            }
        }
    }
}

TEST(AutohintStyleTable, LatinAndCjkAsPublished) {
    // The index is hard-coded, and the fatal tag check stops the remaining assertions if the table
    // order changes.
    const auto& latn = st::kStyles[32];
    ASSERT_EQ(latn.tag, "latn");
    EXPECT_EQ(latn.ranges.front().first, 0x20u);
    EXPECT_EQ(latn.ranges[20].first, 0x20BAu);  // U+20B9 is left to Devanagari
    EXPECT_EQ(latn.ranges.back().last, 0x1DFFFu);
    EXPECT_EQ(latn.non_base[10].last, 0x1AEBu);
    const std::vector<std::u32string> latin_blues = {U"THEZOCQS", U"HEZLOCUS", U"fijkdbh",
                                                     U"uvxzoesc", U"nrxzoesc", U"pqgjy"};
    ASSERT_EQ(latn.blues.size(), latin_blues.size());
    for (std::size_t i = 0; i < latin_blues.size(); ++i) EXPECT_EQ(latn.blues[i].chars, latin_blues[i]);

    const auto& hani = st::kStyles[58];
    ASSERT_EQ(hani.tag, "hani");
    std::uint64_t points = 0;
    // Counts the code points of every range, bounds inclusive. A range 0x4E00..0x4E09, for
    // example, adds 10, and the sum is kept in 64 bits.
    for (const auto& r : hani.ranges) points += r.last - r.first + 1;
    EXPECT_EQ(points, 116579u);
    EXPECT_EQ(hani.ranges.back().last, 0x33479u);
    // Each CJK blue string has 51 characters: 25 before the separator at index 25 and 25 after it.
    for (const auto& b : hani.blues) {
        EXPECT_EQ(b.chars.size(), 51u);
        EXPECT_EQ(b.chars[25], st::kBlueSeparator);
    }
    EXPECT_EQ(hani.blues[0].chars.substr(0, 3), U"他们你");
    EXPECT_EQ(hani.blues[3].chars.substr(48), U"都間间");
}

TEST(AutohintStyleTable, CodeMapAndStandardCharacters) {
    // Pairs of a style code and the style index it must map to. Codes 0 and 12 map to the same
    // numbers. Codes 13, 21, 30, 48, 56, 66, 86, 87 and 0x1FFF all expect index 58, the "hani"
    // row.
    const std::vector<std::pair<std::uint32_t, std::size_t>> codes = {
        {0, 0},   {12, 12}, {13, 58}, {21, 58}, {22, 13}, {29, 20}, {30, 58}, {39, 21}, {47, 29}, {48, 58},
        {56, 58}, {57, 32}, {58, 30}, {59, 31}, {60, 33}, {65, 38}, {66, 58}, {67, 39}, {83, 55}, {84, 56},
        {86, 58}, {87, 58}, {0x1FFF, 58}};
    for (const auto& [code, style] : codes) EXPECT_EQ(st::style_for_code(code), style) << code;
    // Round trip over every style: its code must map back to the same index.
    for (std::size_t s = 0; s < st::kStyleCount; ++s) EXPECT_EQ(st::style_for_code(st::code_for_style(s)), s);

    // The begin and end iterators come from two separate calls, so each call must view the same
    // stored sequence for the range to be valid.
    EXPECT_EQ(std::u32string(st::standard_characters("latn").begin(), st::standard_characters("latn").end()),
              U"oO0");
    EXPECT_EQ(std::u32string(st::standard_characters("hani").begin(), st::standard_characters("hani").end()),
              U"\u7530\u56D7");
    EXPECT_EQ(std::u32string(st::standard_characters("geor").begin(), st::standard_characters("geor").end()),
              U"\u10D8\u10D4\u10D0\u1CBF");
    EXPECT_EQ(std::u32string(st::standard_characters("cakm").begin(), st::standard_characters("cakm").end()),
              U"\U00011124\U00011109\U0001111B");
    // An unknown tag gives an empty sequence, not an error.
    EXPECT_TRUE(st::standard_characters("zzzz").empty());
    // Every tag of the table has standard characters.
    for (const auto& s : st::kStyles) EXPECT_FALSE(st::standard_characters(s.tag).empty()) << s.tag;
    // Both lookups take a tag string. "tibt" counts as a CJK writing system and "lao" does not,
    // while "deva" carries the script flag and "latn" does not.
    EXPECT_TRUE(st::uses_cjk_writing_system("tibt"));
    EXPECT_FALSE(st::uses_cjk_writing_system("lao"));
    EXPECT_TRUE(st::has_script_flag("deva"));
    EXPECT_FALSE(st::has_script_flag("latn"));
}

// Each authored range lies inside one block of Unicode's Blocks.txt.
TEST(AutohintStyleTable, AuthoredRangesLieInsideUnicodeBlocks) {
    // The data file is read from a fixed system path, and the test is skipped rather than failed
    // when the file is absent.
    std::ifstream in("/usr/share/unicode/Blocks.txt");
    if (!in) GTEST_SKIP() << "Blocks.txt (unicode-data) is not installed";
    struct Block {
        char32_t first, last;
        std::string name;
    };
    std::vector<Block> blocks;
    // Only lines shaped "XXXX..YYYY; Name" are taken, with both bounds parsed as hexadecimal by
    // stoul. Comment lines and blank lines do not match and are skipped.
    const std::regex line(R"(^([0-9A-F]+)\.\.([0-9A-F]+); (.+)$)");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line)) {
            blocks.push_back({static_cast<char32_t>(std::stoul(m[1], nullptr, 16)),
                              static_cast<char32_t>(std::stoul(m[2], nullptr, 16)), m[3]});
        }
    }
    // Requiring more than 300 blocks rejects a file that was cut short or is not the blocks list.
    ASSERT_GT(blocks.size(), 300u);
    // Returns the first block, in file order, that wholly contains the range. A range that crosses
    // a block boundary gives nullptr.
    const auto block_of = [&](const st::CodeRange& r) -> const Block* {
        for (const auto& b : blocks) {
            if (r.first >= b.first && r.last <= b.last) return &b;
        }
        return nullptr;
    };
    // The block each authored style's first range comes from.
    const std::vector<std::pair<std::string, std::string>> first_blocks = {
        {"arab", "Arabic"},        {"cyrl", "Cyrillic"}, {"grek", "Greek and Coptic"}, {"hebr", "Hebrew"},
        {"deva", "Devanagari"},    {"thai", "Thai"},     {"geor", "Georgian"},         {"geok", "Georgian"},
        {"cans", "Unified Canadian Aboriginal Syllabics"}, {"tibt", "Tibetan"},        {"latp", "Latin-1 Supplement"},
        {"mymr", "Myanmar"},       {"ethi", "Ethiopic"}};
    for (std::size_t i = 0; i < st::kStyles.size(); ++i) {
        const auto& s = st::kStyles[i];
        // Latin and CJK are left out of the block checks, and only their ranges are held to the
        // values checked above.
        if (s.tag == "latn" || s.tag == "hani") continue;
        SCOPED_TRACE(std::string(s.tag));
        // Ranges and mark ranges alike must each fit inside a single block.
        for (const auto& r : s.ranges) EXPECT_NE(block_of(r), nullptr) << std::hex << static_cast<std::uint32_t>(r.first);
        for (const auto& r : s.non_base) EXPECT_NE(block_of(r), nullptr) << std::hex << static_cast<std::uint32_t>(r.first);
        // Only the tags listed above have their first range's block name checked. The null check
        // is fatal, so b is never dereferenced when no block matched.
        for (const auto& [tag, name] : first_blocks) {
            if (tag == s.tag) {
                const Block* b = block_of(s.ranges.front());
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->name, name);
            }
        }
    }
}

}  // namespace
