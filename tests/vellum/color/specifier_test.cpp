// Colour specifiers: the forms decided before the CSS parser, the exact error
// texts, the unclamped legacy forms and the colour of each mode.
#include <gtest/gtest.h>

#include <string>

#include "vellum/color.hpp"

namespace {

using namespace vellum::color;
using vellum::error::VlmError;

// Splits a packed colour into R, G, B and A, with red in the lowest byte and alpha in the highest;
// for example, 0x804020FF reads as {255, 32, 64, 128}.
std::array<int, 4> bytes_of(PackedColor p) {
    return {static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>((p >> 16) & 0xFF),
            static_cast<int>(p >> 24)};
}

// Falls back to a fixed marker when the error carries no text, so a comparison with an expected
// message fails visibly instead of dereferencing an absent value.
std::string error_text(const VlmError& e) { return e.text() ? *e.text() : std::string("<no text>"); }

// Each specifier must parse and unpack to the listed bytes. The cases cover the rgba form decided
// before the CSS parser, names, hex forms of 3, 4, 6 and 8 digits, and CSS functions. In those
// functions, 50% of 255 is 127.5, which rounds to 128, and alpha 0.5 or 50% becomes 128.
TEST(ParseColorStr, AcceptedForms) {
    struct Case {
        std::string text;
        std::array<int, 4> rgba;
    };
    const Case cases[] = {
        {"RGBA(255, 0, 0, 128)", {255, 0, 0, 128}},  // decided here, upper case accepted
        {"rgba( 1 ,2,3 , 4 )", {1, 2, 3, 4}},
        {"rgba(0255,0,0,0)", {255, 0, 0, 0}},  // leading zeros are still digits
        {"red", {255, 0, 0, 255}},
        {"RebeccaPurple", {0x66, 0x33, 0x99, 255}},  // capitals reach the CSS parser
        {"#f00", {255, 0, 0, 255}},
        {"#ABCDEF", {0xAB, 0xCD, 0xEF, 255}},
        {"#11223344", {0x11, 0x22, 0x33, 0x44}},
        {"#1234", {0x11, 0x22, 0x33, 0x44}},
        {"rgb(255, 0, 0)", {255, 0, 0, 255}},
        {"rgb(300, 0, 0)", {255, 0, 0, 255}},  // passes the legacy check, clamped by the parser
        {"rgb(50%, 0%, 100%)", {128, 0, 255, 255}},
        {"hsl(120, 100%, 50%)", {0, 255, 0, 255}},
        {"hsl(240deg 100% 50% / 50%)", {0, 0, 255, 128}},
        {"hwb(0 0% 0%)", {255, 0, 0, 255}},
        {"hsla(0, 100%, 50%, 0.5)", {255, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        const auto r = parse_color_str(c.text);
        // Stops at the first specifier that fails and prints the parser's error, so later cases do
        // not dereference an error value.
        ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
        EXPECT_EQ(bytes_of(*r), c.rgba) << c.text;
    }
}

TEST(ParseColorStr, MixedPercentGoesToParser) {
    // Passes the legacy check (so it is not refused before the parser) but the
    // CSS legacy syntax does not mix numbers and percentages, so the parser fails
    // it; the refusal carries the parser's path, not the pre-check's.
    EXPECT_TRUE(legacy_rgb_components_valid("rgb(50%, 0, 0)"));
    // The failure uses the generic unknown-specifier message quoting the input as given, the same
    // text a name that never parsed would get.
    const auto r = parse_color_str("rgb(50%, 0, 0)");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(error_text(r.error()), "unknown color specifier: 'rgb(50%, 0, 0)'");
}

TEST(ParseColorStr, LengthLimit) {
    // 100 bytes: not refused for its length (it then fails as an unknown name).
    const std::string hundred(100, 'a');
    const auto at_limit = parse_color_str(hundred);
    ASSERT_FALSE(at_limit.has_value());
    EXPECT_EQ(error_text(at_limit.error()), "unknown color specifier: '" + hundred + "'");

    // 100 bytes that form a colour are read.
    const std::string padded_rgba = "rgba(" + std::string(87, '0') + "1,2,3,4)";
    // 5 bytes of "rgba(", 87 zeros and 8 bytes of "1,2,3,4)" make exactly 100. The zeros leave the
    // red value at 1, so only the length is being tested.
    ASSERT_EQ(padded_rgba.size(), 100u);
    const auto ok = parse_color_str(padded_rgba);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(bytes_of(*ok), (std::array<int, 4>{1, 2, 3, 4}));

    // 101 bytes fail whatever they say.
    for (const std::string& s : {std::string(101, 'a'), "rgba(" + std::string(88, '0') + "1,2,3,4)"}) {
        // Each string is one byte past the limit: one more letter, or one more leading zero in an
        // otherwise valid rgba form. The refusal must be the length message, never the
        // unknown-specifier one.
        ASSERT_EQ(s.size(), 101u);
        const auto r = parse_color_str(s);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), VlmError::Kind::ValueError);
        EXPECT_EQ(error_text(r.error()), "color specifier is too long");
    }
}

// Every refusal is a ValueError quoting the input. Letters are lower-cased in the quote (FF0000
// becomes ff0000), while blanks and non-ASCII spaces are kept byte for byte.
TEST(ParseColorStr, RefusedFormsAndTheirMessages) {
    struct Case {
        std::string text;
        std::string quoted;  // what the message quotes
    };
    const Case cases[] = {
        {"rgba(255, 0, 0, 0.5)", "rgba(255, 0, 0, 0.5)"},  // fractional alpha
        {"RGBA(256, 0, 0, 1)", "rgba(256, 0, 0, 1)"},      // component above 255, quoted lower-cased
        {"rgba(1, 2, 3)", "rgba(1, 2, 3)"},                // three pieces: never to the CSS parser
        {"rgba(1 2 3 / 4)", "rgba(1 2 3 / 4)"},
        {"rgba(,1,2,3)", "rgba(,1,2,3)"},
        {"rgba(", "rgba("},
        {" red", " red"},    // leading blank kept in the quotes
        {"red ", "red "},    // trailing blank
        {"red\xC2\xA0", "red\xC2\xA0"},  // no-break space counts as white space
        {"\xE3\x80\x80red", "\xE3\x80\x80red"},
        {"fff", "fff"},      // hexadecimal needs "#"
        {"FF0000", "ff0000"},
        {"abcd", "abcd"},
        {"12345678", "12345678"},
        {"Transparent", "transparent"},
        {"CurrentColor", "currentcolor"},
        {"rgb(1 2 3)", "rgb(1 2 3)"},      // space syntax fails the legacy check
        {"rgb(1.5, 2, 3)", "rgb(1.5, 2, 3)"},
        {"rgb(1, 2)", "rgb(1, 2)"},
        {"rgb(%, 2, 3)", "rgb(%, 2, 3)"},
        {"Bogus", "bogus"},
        {"", ""},
        {"#12345", "#12345"},
    };
    for (const Case& c : cases) {
        const auto r = parse_color_str(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().kind(), VlmError::Kind::ValueError) << c.text;
        // The quote sits inside single quotes after a fixed prefix, so an empty input yields
        // "unknown color specifier: ''".
        EXPECT_EQ(error_text(r.error()), "unknown color specifier: '" + c.quoted + "'") << c.text;
    }
}

// In these cases the check takes "rgb(" followed by exactly three comma-separated unsigned
// integers, each with at most one "%", then ")". Mixing plain and percent components passes here
// and is left to the parser. Signs, decimals, empty components, a missing ")" and the rgba prefix
// fail.
TEST(LegacyRgbComponents, Table) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"rgb(1,2,3)", true},        {"rgb( 300 , 0 , 0 )", true}, {"rgb(50%,0%,0%)", true},
        {"rgb(50%,0,0)", true},      {"rgb(1,2)", false},          {"rgb(1,2,3,4)", false},
        {"rgb(1%%,2,3)", false},     {"rgb(%,2,3)", false},        {"rgb(,2,3)", false},
        {"rgb(1,2,3", false},        {"rgb(", false},              {"rgb()", false},
        {"rgb(-1,2,3)", false},      {"rgb(1.0,2,3)", false},      {"rgba(1,2,3)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(legacy_rgb_components_valid(c.text), c.valid) << c.text;
}

// Values are not clamped to 0..255. Percentages scale by 255 and round: 200% gives 510 and 1%
// gives 2.55, hence 3. A percentage that would overflow saturates at the largest 32-bit signed
// value. Names and hex forms give their usual bytes.
TEST(ParseColorStrUnclamped, Table) {
    struct Case {
        std::string text;
        UnclampedColor want;
    };
    const Case cases[] = {
        {"rgb(300, 0, 0)", {300, 0, 0, 255}},
        {"RGB(50%, 0%, 0%)", {128, 0, 0, 255}},
        {"rgb(100%, 200%, 1%)", {255, 510, 3, 255}},
        {"rgba(1, 2, 3, 999)", {1, 2, 3, 999}},
        {"rgb(2147483647, 0, 0)", {2147483647, 0, 0, 255}},
        // The percentage form saturates instead of overflowing.
        {"rgb(2147483647%, 0%, 0%)", {2147483647, 0, 0, 255}},
        {"red", {255, 0, 0, 255}},
        {"#00ff0080", {0, 255, 0, 128}},
    };
    for (const Case& c : cases) {
        const auto r = parse_color_str_unclamped(c.text);
        ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
        EXPECT_EQ(*r, c.want) << c.text;
    }
}

// Refused here: mixed percent forms, integers beyond 2147483647, fractional alpha, and hsla, which
// this form does not take. Each quote is lower-cased as in the clamped parser, and the same
// 100-byte limit applies.
TEST(ParseColorStrUnclamped, Refusals) {
    const std::pair<std::string, std::string> cases[] = {
        {"rgb(50%, 0, 0)", "unknown color specifier: 'rgb(50%, 0, 0)'"},  // mixed "%"
        {"rgb(2147483648, 0, 0)", "unknown color specifier: 'rgb(2147483648, 0, 0)'"},
        {"rgb(99999999999999999999999, 0, 0)", "unknown color specifier: 'rgb(99999999999999999999999, 0, 0)'"},
        {"rgb(%, 0, 0)", "unknown color specifier: 'rgb(%, 0, 0)'"},
        {"rgb(1, 2)", "unknown color specifier: 'rgb(1, 2)'"},
        {"rgb(", "unknown color specifier: 'rgb('"},
        {"RGBA(1, 2, 3, 0.5)", "unknown color specifier: 'rgba(1, 2, 3, 0.5)'"},
        {"HSLA(0, 100%, 50%, 1)", "unknown color specifier: 'hsla(0, 100%, 50%, 1)'"},
        {"nonsense", "unknown color specifier: 'nonsense'"},
        {std::string(101, 'x'), "color specifier is too long"},
    };
    for (const auto& [text, msg] : cases) {
        const auto r = parse_color_str_unclamped(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error().kind(), VlmError::Kind::ValueError);
        EXPECT_EQ(error_text(r.error()), msg);
    }
}

// Single-channel modes take the luma of the colour: 0.299 × 255 = 76.2 gives 76 for pure red.
// Two-, three- and four-channel modes keep the leading components. HSV scales hue to 0..255, so
// green is 85 and blue is 170. Magenta has hue −60°, which wraps to 300° and gives 212. The
// extreme-integer cases show the luma of equal channels stays equal to them without overflow.
TEST(GetColor, ModesAndHsv) {
    using K = ModeColor::Kind;
    struct Case {
        std::array<int, 4> rgba;
        const char* mode;
        ModeColor want;
    };
    const Case cases[] = {
        {{255, 0, 0, 255}, "L", {K::Single, {76, 0, 0, 0}}},
        {{255, 0, 0, 255}, "I;16B", {K::Single, {76, 0, 0, 0}}},
        {{255, 255, 255, 9}, "LA", {K::Pair, {255, 9, 0, 0}}},
        {{1, 2, 3, 4}, "RGBa", {K::Triple, {1, 2, 3, 0}}},
        {{1, 2, 3, 4}, "CMYK", {K::Triple, {1, 2, 3, 0}}},
        {{1, 2, 3, 4}, "RGBA", {K::Quadruple, {1, 2, 3, 4}}},
        {{1, 2, 3, 4}, "PA", {K::Quadruple, {1, 2, 3, 4}}},
        {{255, 0, 0, 255}, "HSV", {K::Hsv, {0, 255, 255, 0}}},
        {{0, 255, 0, 255}, "HSV", {K::Hsv, {85, 255, 255, 0}}},
        {{0, 0, 255, 255}, "HSV", {K::Hsv, {170, 255, 255, 0}}},
        {{255, 0, 255, 255}, "HSV", {K::Hsv, {212, 255, 255, 0}}},  // negative hue wraps
        {{77, 77, 77, 255}, "HSV", {K::Hsv, {0, 0, 77, 0}}},
        // Out-of-range channels stay finite and never overflow.
        {{2147483647, 2147483647, 2147483647, 0}, "L", {K::Single, {2147483647, 0, 0, 0}}},
        {{-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, 0}, "L", {K::Single, {-2147483647 - 1, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const auto r = getcolor(c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3], c.mode);
        ASSERT_TRUE(r.has_value()) << c.mode;
        EXPECT_EQ(*r, c.want) << c.mode << " " << c.rgba[0] << "," << c.rgba[1] << "," << c.rgba[2];
    }
    // The size is the channel count of the kind: 3 for a Triple, 4 for a Quadruple, whatever the
    // unused slots hold.
    EXPECT_EQ(getcolor(1, 2, 3, 4, "RGBa")->size(), 3u);
    EXPECT_EQ(getcolor(1, 2, 3, 4, "RGBA")->size(), 4u);
}

// An unknown mode is a KeyError whose text is exactly the mode name. Matching is case-sensitive,
// so "rgb" fails. The empty name fails too, and "I;16X" fails although "I;16B" is accepted.
TEST(GetColor, UnknownModeIsKeyErrorWithTheName) {
    for (const char* mode : {"XYZ", "rgb", "", "I;16X"}) {
        const auto r = getcolor(1, 2, 3, 4, mode);
        ASSERT_FALSE(r.has_value()) << mode;
        EXPECT_EQ(r.error().kind(), VlmError::Kind::KeyError);
        EXPECT_EQ(error_text(r.error()), mode);
    }
}

}  // namespace
