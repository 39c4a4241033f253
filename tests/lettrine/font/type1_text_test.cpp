// Reading values out of Type 1 dictionary text: key tails, strings,
// brackets and array elements, and the one decimal reader behind every
// real number.
#include "lettrine/font/type1_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace f = lettrine::font;
using Sv = std::string_view;
using Strings = std::vector<std::string_view>;

TEST(Type1Text, KeyTails) {
    // The first occurrence counts, also as the start of a longer name.
    EXPECT_EQ(f::type1_value_tail("/FontName /A def /Font 3", "Font"), Sv("Name /A def /Font 3"));
    EXPECT_EQ(f::type1_value_tail("x /lenIV \t\n -1 def", "lenIV"), Sv("-1 def"));
    EXPECT_EQ(f::type1_value_tail("lenIV 4", "lenIV"), std::nullopt);
    // Exact keys: only an occurrence followed by white space; one at the very end is passed over.
    EXPECT_EQ(f::type1_exact_key_tail("/Encodings 1 /Encoding  StandardEncoding", "Encoding"), Sv("StandardEncoding"));
    EXPECT_EQ(f::type1_exact_key_tail("/EncodingX 1 /Encoding", "Encoding"), std::nullopt);
    // Unicode white space (a no-break space) separates too.
    EXPECT_EQ(f::type1_exact_key_tail("/Encoding\u00a0ExpertEncoding", "Encoding"), Sv("ExpertEncoding"));
    EXPECT_EQ(f::type1_number_token("/BlueScale 0.04 def", "BlueScale"), Sv("0.04"));
    EXPECT_EQ(f::type1_number_token("/BlueScale", "BlueScale"), Sv(""));
}

TEST(Type1Text, Integers) {
    struct Case {
        const char* token;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"12", 12},          {"+7", 7},    {"-12", -12}, {"-12.5", std::nullopt}, {"2147483647", 2147483647},
        {"2147483648", std::nullopt},      {"-2147483648", INT32_MIN},            {"+", std::nullopt},
        {"-", std::nullopt}, {"1e3", std::nullopt},      {"", std::nullopt},     {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(f::type1_parse_i32(c.token), c.value) << c.token;
    EXPECT_EQ(f::type1_i16_value("/UnderlinePosition -100 def", "UnderlinePosition"), -100);
    EXPECT_EQ(f::type1_i16_value("/UnderlinePosition 40000 def", "UnderlinePosition"), std::nullopt);
    EXPECT_EQ(f::type1_i32_value("/lenIV def", "lenIV"), std::nullopt);
}

TEST(Type1Text, StringsNestAndUnescape) {
    struct Case {
        const char* text;
        std::optional<std::string> value;
    } cases[] = {
        {"/Notice (Plain text) readonly def", "Plain text"},
        // Balanced parentheses belong to the string.
        {"/Notice ((URW)++,Copyright 2014) def", "(URW)++,Copyright 2014"},
        {"/Notice (a\\) b\\(c\\\\) def", "a) b(c\\"},
        {"/Notice (line\\nbreak\\t!) def", "line\nbreak\t!"},
        // Octal escapes; bytes from 0x80 up are Latin-1.
        {"/Notice (\\251 1990 \\101\\0613) def", "\u00a9 1990 A13"},
        // A backslash before a line end joins the lines.
        {"/Notice (one\\\ntwo) def", "onetwo"},
        {"/Notice (never closed", std::nullopt},
        {"/Notice Plain def", std::nullopt},
        {"/Other (x)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(f::type1_string_value(c.text, "Notice"), c.value) << c.text;
}

TEST(Type1Text, BracketsAndElements) {
    EXPECT_EQ(f::type1_bracket_value("/StemSnapH [1 2] systemdict { [3] } if", "StemSnapH"), Sv("[1 2]"));
    // The first opener anywhere in the tail; only brackets of its own kind count.
    EXPECT_EQ(f::type1_bracket_value("/X def {a [ b} c", "X"), Sv("{a [ b}"));
    EXPECT_EQ(f::type1_bracket_value("/X [[1] [2]] def", "X"), Sv("[[1] [2]]"));
    EXPECT_EQ(f::type1_bracket_value("/X [[1] [2] def", "X"), std::nullopt);
    EXPECT_EQ(f::type1_bracket_value("/X 1 def", "X"), std::nullopt);

    struct Case {
        const char* value;
        std::optional<Strings> elements;
    } cases[] = {
        {"[/Weight /Width]", Strings{"/Weight", "/Width"}},
        {"[ [0 0]{1 0} [0 1]\t\f\r\n]", Strings{"[0 0]", "{1 0}", "[0 1]"}},
        {"{a[b]c}", Strings{"a", "[b]", "c"}},
        {"[]", Strings{}},
        {"[a }]", std::nullopt},  // a closer where an element starts
        {"[ [1 ]", std::nullopt},  // the nested group never closes
        {"[1 2}", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(f::type1_array_elements(c.value), c.elements) << c.value;
}

TEST(Type1Text, DecimalReaderIsLocaleFreeAndStrict) {
    struct Case {
        const char* token;
        std::optional<double> value;
    } cases[] = {
        {"0.039625", 0.039625}, {"+1.5", 1.5},       {"-.5", -0.5},         {"5.", 5.0},
        {"1e3", 1000.0},        {"-2.5E-1", -0.25},  {"12", 12.0},          {"1e", std::nullopt},
        {"1.5x", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e400", std::nullopt},
        {"0,5", std::nullopt},  {".", std::nullopt}, {"+-1", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(f::type1_decimal(c.token), c.value) << c.token;

    // The multiple-master reader takes the longest prefix and reads 0 for
    // what is not a finite number.
    struct MmCase {
        const char* token;
        double value;
    } mm[] = {{"0.25abc", 0.25}, {"+3e2]", 300.0}, {"1.5e", 0.0}, {"1.5e+", 0.0}, {"x1", 0.0},
              {"1e999", 0.0},    {"-7", -7.0},    {"", 0.0}};
    for (const auto& c : mm) EXPECT_EQ(f::type1_mm_fixed_as_real(c.token), c.value) << c.token;
}

TEST(Type1Text, NumberArrays) {
    using Reals = std::vector<double>;
    EXPECT_EQ(f::type1_number_array("/BlueValues [-15 0 480 495] def", "BlueValues"), (Reals{-15, 0, 480, 495}));
    // Brackets are blanked: nested arrays flatten.
    EXPECT_EQ(f::type1_number_array("/X [[1 2][3]] def", "X"), (Reals{1, 2, 3}));
    EXPECT_EQ(f::type1_number_array("/X [] def", "X"), Reals{});
    EXPECT_EQ(f::type1_number_array("/X [1 two 3] def", "X"), std::nullopt);
    EXPECT_EQ(f::type1_mm_number_array("/WeightVector [0.25 x 1e] def", "WeightVector"), (Reals{0.25, 0, 0}));
    EXPECT_EQ(f::type1_mm_number_array("/WeightVector [0.25 }] def", "WeightVector"), std::nullopt);
}

TEST(Type1Text, NestedDesignMaps) {
    using Map = std::vector<std::vector<f::MmDesignMapPoint>>;
    const auto maps = f::type1_nested_map_array(
        "/BlendDesignMap [[[200 0] [800 1]] [[-5.9 0.5] [99999999999 2e9] [7] []]] def", "BlendDesignMap");
    // Design values are the leading integer digits, saturated; normalised
    // values are 16.16, rounded half away from zero and saturated.
    EXPECT_EQ(maps, (Map{{{200, 0}, {800, 65536}}, {{-5, 32768}, {2147483647, 2147483647}, {7, 0}, {0, 0}}}));
    EXPECT_EQ(f::type1_nested_map_array("/BlendDesignMap [[[1 0] 5]] def", "BlendDesignMap"), std::nullopt);
    EXPECT_EQ(f::type1_nested_map_array("/BlendDesignMap [7] def", "BlendDesignMap"), std::nullopt);
    EXPECT_EQ(f::type1_real_to_fixed_saturating(-1e12), INT32_MIN);
    EXPECT_EQ(f::type1_real_to_fixed_saturating(-0.5 / 65536), -1);  // half away from zero
}

TEST(Type1Text, TokensSplitAtUnicodeWhiteSpace) {
    f::Type1Tokens tokens("  dup\u2003 65\n/A\u00a0put ");
    std::vector<std::string_view> got;
    while (auto t = tokens.next()) got.push_back(*t);
    EXPECT_EQ(got, (Strings{"dup", "65", "/A", "put"}));
}

}  // namespace
