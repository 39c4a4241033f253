// The CSS colour-string parser: named colours, hexadecimal forms and the colour
// functions in both syntaxes, with the values they give and the texts refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vellum/color/css.hpp"

namespace {

using namespace vellum::color::css;

// Channels as bytes the way a caller rounds them, to compare against exact values.
std::array<int, 4> to_bytes(const Rgba01& c) {
    std::array<int, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<int>(c[i] * 255.0f + 0.5f);
    return out;
}

TEST(CssNamedColors, TableSample) {
    EXPECT_EQ(named_color_count(), 148u);
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> rgba;
    };
    const Case cases[] = {
        {"aliceblue", {0xF0, 0xF8, 0xFF, 255}}, {"black", {0, 0, 0, 255}},
        {"darkgoldenrod", {0xB8, 0x86, 0x0B, 255}}, {"grey", {0x80, 0x80, 0x80, 255}},
        {"lightgoldenrodyellow", {0xFA, 0xFA, 0xD2, 255}}, {"rebeccapurple", {0x66, 0x33, 0x99, 255}},
        {"yellowgreen", {0x9A, 0xCD, 0x32, 255}}, {"transparent", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto r = named_color(c.name);
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_EQ(*r, c.rgba) << c.name;
    }
    EXPECT_FALSE(named_color("Red").has_value());  // the table is looked up in lower case
    EXPECT_FALSE(named_color("reddish").has_value());
}

TEST(CssParse, AcceptedForms) {
    struct Case {
        const char* text;
        std::array<int, 4> rgba;
    };
    const Case cases[] = {
        {"RED", {255, 0, 0, 255}},
        {"  navy\t", {0, 0, 128, 255}},
        {"#0f8", {0, 255, 136, 255}},
        {"#0F8C", {0, 255, 136, 204}},
        {"#00ff8880", {0, 255, 136, 128}},
        {"rgb(1, 2, 3)", {1, 2, 3, 255}},
        {"rgba(1, 2, 3)", {1, 2, 3, 255}},
        {"rgb(1,2,3,0.5)", {1, 2, 3, 128}},
        {"rgb(1, 2, 3, 50%)", {1, 2, 3, 128}},
        {"rgb(100%, 50%, 0%)", {255, 128, 0, 255}},
        {"rgb(300, -5, 127.6)", {255, 0, 128, 255}},  // clamped; fractions kept
        {"rgb(1 2 3)", {1, 2, 3, 255}},
        {"RGB(1 2 3 / 0.25)", {1, 2, 3, 64}},
        {"rgb(100% 0 none)", {255, 0, 0, 255}},  // space syntax mixes and takes none
        {"rgb(1 2 3 / none)", {1, 2, 3, 0}},
        {"rgb(+1e2 0 0)", {100, 0, 0, 255}},
        {"hsl(0, 100%, 50%)", {255, 0, 0, 255}},
        {"hsl(120, 100%, 25%)", {0, 128, 0, 255}},
        {"hsl(-120, 100%, 50%)", {0, 0, 255, 255}},
        {"hsl(480, 100%, 50%)", {0, 255, 0, 255}},
        {"hsl(0.5turn 100% 50%)", {0, 255, 255, 255}},
        {"hsl(200grad 100 50)", {0, 255, 255, 255}},
        {"hsl(3.14159265358979rad 100% 50%)", {0, 255, 255, 255}},
        {"hsl(0, 0%, 50%)", {128, 128, 128, 255}},
        {"hsla(60, 100%, 50%, 0)", {255, 255, 0, 0}},
        {"hwb(120 0% 0%)", {0, 255, 0, 255}},
        {"hwb(0 20% 20%)", {204, 51, 51, 255}},
        {"hwb(0 60% 60%)", {128, 128, 128, 255}},  // whiteness + blackness >= 100%
        {"hwb(90deg 0% 0% / 50%)", {128, 255, 0, 128}},
    };
    for (const Case& c : cases) {
        const auto r = parse(c.text);
        ASSERT_TRUE(r.has_value()) << c.text;
        EXPECT_EQ(to_bytes(*r), c.rgba) << c.text;
        for (float ch : *r) EXPECT_TRUE(ch >= 0.0f && ch <= 1.0f) << c.text;
    }
}

TEST(CssParse, RefusedForms) {
    for (const char* text : {
             "", "#", "#12", "#12345", "#1234567", "#ggg", "notacolor", "red2", "rgb()", "rgb(1, 2)",
             "rgb(1, 2, 3, 4, 5)", "rgb(1, 2%, 3)",  // legacy syntax: no mixing
             "rgb(1, 2, none)",                     // legacy syntax: no none
             "rgb(1 2, 3)", "rgb(1 2 3 4)", "rgb(1 2 3 /)", "rgb(1 2 3 / 4 5)", "rgb(1, 2, 3",
             "rgb(1px 2 3)", "rgb(1e999 0 0)", "rgb(nan 0 0)", "rgb(inf, 0, 0)", "rgb(0x10 0 0)",
             "hsl(0, 100, 50)",  // legacy hsl wants percentages
             "hsl(0deg, 100%, 50%, 1px)", "hsl(10foo 100% 50%)", "hwb(0, 0%, 0%)",  // hwb has no comma syntax
             "cmyk(0 0 0 0)", "rgb((1) 2 3)", "rgb(1 2 3))", "rgb(1 2 3 / 50% )x",
         }) {
        EXPECT_FALSE(parse(text).has_value()) << text;
    }
}

}  // namespace
