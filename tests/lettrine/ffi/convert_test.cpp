// The handle layer's two translations and its message vocabulary: load-flag
// words into core flags, engine errors into codes, codes into messages.
#include "lettrine/ffi/convert.hpp"
#include "lettrine/ffi/error_codes.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using lettrine::error::FontError;
using Kind = FontError::Kind;
using lettrine::ffi::error_message;
using lettrine::ffi::convert::error_to_lt;
using lettrine::ffi::convert::load_flags_to_core;

// Converts a handle-level load-flag word and records a test failure if it is refused; on refusal
// it returns 0xDEADBEEF, which no expected value here equals, so the caller's comparison fails
// too.
std::uint32_t core(std::uint32_t word) {
    const auto r = load_flags_to_core(word);
    EXPECT_TRUE(r.has_value()) << std::hex << word;
    return r.value_or(0xDEADBEEF);
}

TEST(HandleLoadFlags, EachBitBecomesItsCoreBit) {
    // Pairs of handle word and expected core flags, one bit each, e.g. 0x4 becomes 0x1; bits 16 to
    // 19 hold the render target, so 0x40004 is target 4 (0x20) plus bit 0x4 (0x1), giving 0x21.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x1, 0x80},      {0x2, 0x4},       {0x4, 0x1},      {0x8, 0x4000},       {0x10, 0x100},
        {0x20, 0x2},      {0x80, 0x8000},   {0x400, 0x800},  {0x1000, 0x400},     {0x4000, 0x2000},
        {0x8000, 0x40},   {0x100000, 0x20000},
        // Render targets 1-4 with and without RENDER.
        {0x10000, 0x200}, {0x20000, 0x8},   {0x30000, 0x10}, {0x40000, 0x20},     {0x40004, 0x21},
        // Ignored: IGNORE_TRANSFORM (read by the glyph load itself) and the
        // unnamed bits.
        {0x800, 0},       {0x40, 0},        {0x100, 0},      {0x200, 0},          {0x2000, 0},
        {0x200000, 0},    {0x80000000, 0},
    };
    // A word expected to map to 0 must still be accepted, since core() fails on any refusal.
    for (const auto& [word, expected] : cases) EXPECT_EQ(core(word), expected) << std::hex << word;
    // Every named bit at once, with target 1 and the ignored bits.
    EXPECT_EQ(core(0x10D4BF | 0x10000 | 0x800 | 0x2340), 0x2EDC7u | 0x200);
}

// Render targets 5 to 15 add no core bit; the word is refused, with code 0x13, only when the 0x4
// bit is set as well.
TEST(HandleLoadFlags, TargetsFiveToFifteenRefuseOnlyARender) {
    for (std::uint32_t target = 5; target <= 15; ++target) {
        // Target in bits 16 to 19 plus 0x2, which alone becomes 0x4, so a result of 0x4 shows that
        // the target contributed nothing.
        const std::uint32_t word = target << 16 | 0x2;
        EXPECT_EQ(core(word), 0x4u) << target;  // like target 0
        const auto rendered = load_flags_to_core(word | 0x4);
        ASSERT_FALSE(rendered.has_value()) << target;
        EXPECT_EQ(rendered.error(), 0x13);
    }
}

// Codes per variant in enum order; variants 0 and 5 choose their code from the message, so
// "something else" makes them fall to their defaults, 3 and 0x14.
TEST(HandleErrorCodes, EveryVariantHasItsCode) {
    // Messages that no rule of variants 0 and 5 matches.
    const std::vector<std::int32_t> expected = {
        3,    0x90, 8,    0xA,  0x62, 0x14, 0x8B, 0x99, 0x83, 0x84, 0x82, 0x81, 0x85, 0x87,
        0x88, 0x80, 0x9C, 3,    3,    0xA1, 0x86, 0x13, 7,    6,    3,    2,    0x9D, 0x15,
        0x17, 0x55, 0x55, 0x55, 0xB8, 0xB9, 0xBA, 0xB7, 0xB6, 0xB1, 0xB3, 0xB2, 0xB5};
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(FontError::kVariantCount));
    for (int v = 0; v < FontError::kVariantCount; ++v) {
        const auto kind = static_cast<Kind>(v);
        // Kinds that carry a message get a text that matches no rule.
        const FontError e = FontError::carries_message(kind) ? FontError(kind, "something else") : FontError(kind);
        EXPECT_EQ(error_to_lt(e), expected[static_cast<std::size_t>(v)]) << "variant " << v;
    }
}

// For InvalidTrueTypeFont some rules match a prefix and others only the whole message: "unknown
// sfVersion 0x12345678" and "face index 3 ..." match by prefix, while "gvar table too short by 2"
// and "Windows FNT header too short!" miss their whole-text rules and fall back to 3.
TEST(HandleErrorCodes, FontFileMessagesByPrefixOrWholeText) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"data too short", 0x55},
        {"data too short for the table directory", 0x55},
        {"PCF stream operation: read past end", 0x55},
        {"PFR stream operation: seek", 0x55},
        {"TTC header too short (12 bytes)", 0x55},
        {"Windows FNT header too short", 0x55},
        {"Windows FNT header too short!", 3},
        {"Windows FNT v3 header too short", 3},
        {"gvar table too short", 0x55},
        {"gvar table too short by 2", 3},
        {"gvar offset array out of range", 0x55},
        {"unknown sfVersion 0x12345678", 2},
        {"head table too short", 2},
        {"hhea table too short (30 bytes)", 2},
        {"vhea table too short", 2},
        {"font offset out of range", 0xA},
        {"font offset out of range at 4", 3},
        {"missing 'hmtx' table", 0x93},
        {"face index 3 out of range for 1 face(s)", 6},
        {"face index ", 6},
        {"named instance 9 out of range", 6},
        // Shorter than every rule: always broken file.
        {"face index", 3},
        {"", 3},
        {"data", 3},
        {"cmap table too short", 3},
    };
    for (const auto& [message, code] : cases) {
        EXPECT_EQ(error_to_lt(FontError(Kind::InvalidTrueTypeFont, message)), code) << message;
    }
}

// InvalidGlyphOutline rules match only the whole message; any extra text, as in "bytecode: nested
// FDEF/IDEF at 12", falls to the variant's default 0x14, while the CFF argument-count messages map
// to 3.
TEST(HandleErrorCodes, OutlineMessagesMatchOnlyWhole) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"bytecode: nested FDEF/IDEF", 0x89},
        {"bytecode: unterminated FDEF", 0x83},
        {"bytecode: unterminated IDEF", 0x83},
        {"bytecode: too many function definitions", 0x8C},
        {"bytecode: too many instruction definitions", 0x8D},
        {"glyf: composite header overflow", 0x15},
        {"glyf: composite component overflow", 0x15},
        {"glyf: composite recursion too deep", 0x15},
        {"glyf: simple instructions overflow", 0x16},
        {"CFF: hmoveto argument count", 3},
        {"CFF: vmoveto argument count", 3},
        {"CFF: rmoveto argument count", 3},
        {"CFF: rlineto argument count", 3},
        {"CFF: hvcurveto/vhcurveto argument count", 3},
        {"CFF: Type2 op 10 unsupported", 3},
        {"CFF: Type2 op 10 unsupported here", 0x14},
        {"bytecode: nested FDEF/IDEF at 12", 0x14},
        {"glyf: composite recursion too deep (9)", 0x14},
        {"outline: contour end before start", 0x14},
    };
    for (const auto& [message, code] : cases) {
        EXPECT_EQ(error_to_lt(FontError(Kind::InvalidGlyphOutline, message)), code) << message;
    }
}

// The message table holds 94 entries in strictly ascending code order, so no code appears twice;
// codes absent from it, including negative ones and 0x7FFFFFFF, have no message.
TEST(HandleErrorMessages, TableIsOrderedAndSpotChecked) {
    const auto table = lettrine::ffi::error_messages();
    ASSERT_EQ(table.size(), 94u);
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].code, table[i].code);
    const std::pair<std::int32_t, const char*> known[] = {
        {1, "cannot open resource"},           {6, "invalid argument"},
        {0x24, "invalid size handle"},         {0x26, "invalid charmap handle"},
        {0x62, "raster overflow"},             {0x88, "found ENDF opcode in execution stream"},
        {0x97, "invalid ppem value"},          {0xA4, "glyph too big for hinting"},
        {0xB0, "`STARTFONT' field missing"},   {0xBA, "Font glyphs corrupted or missing fields"},
    };
    for (const auto& [code, text] : known) EXPECT_EQ(error_message(code), text) << code;
    for (std::int32_t code : {0, 13, 14, 15, 25, 31, 0x29, 0x2F, 0x9F, 0xBB, -1, -0x55, 0x7FFFFFFF}) {
        EXPECT_FALSE(error_message(code).has_value()) << code;
    }
}

TEST(HandleErrorMessages, EveryProducedCodeHasAMessage) {
    // Codes that come from the flag translation (0x13) and from face operations rather than from
    // error_to_lt.
    std::set<std::int32_t> produced = {0x13, 0x24, 0x26, 0x85, 0x97, 0x17, 7, 6};  // flags and face operations
    for (int v = 0; v < FontError::kVariantCount; ++v) {
        const auto kind = static_cast<Kind>(v);
        produced.insert(error_to_lt(FontError::carries_message(kind) ? FontError(kind, "x") : FontError(kind)));
    }
    // Messages that hit the InvalidTrueTypeFont rules, so their own codes join the set alongside
    // the defaults.
    for (const char* m : {"data too short", "unknown sfVersion", "font offset out of range", "missing 'hmtx' table",
                          "face index 1", "Windows FNT v3 header too short"}) {
        produced.insert(error_to_lt(FontError(Kind::InvalidTrueTypeFont, m)));
    }
    // Messages that hit the InvalidGlyphOutline rules, adding their codes in the same way.
    for (const char* m : {"bytecode: nested FDEF/IDEF", "bytecode: unterminated IDEF",
                          "bytecode: too many function definitions", "bytecode: too many instruction definitions",
                          "glyf: composite header overflow", "glyf: simple instructions overflow"}) {
        produced.insert(error_to_lt(FontError(Kind::InvalidGlyphOutline, m)));
    }
    for (std::int32_t code : produced) EXPECT_TRUE(error_message(code).has_value()) << std::hex << code;
    // At least 40 distinct codes are produced, so the check reaches well beyond the per-variant
    // defaults.
    EXPECT_GE(produced.size(), 40u);
}

}  // namespace
