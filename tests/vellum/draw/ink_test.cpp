// The ink tables: default shape and text inks by mode, and every row of the
// conversion of colour arguments.
#include <gtest/gtest.h>

#include <string>

#include "vellum/draw/ink.hpp"

namespace {

using vellum::draw::color_with_input;
using vellum::draw::DrawColorInput;
using vellum::draw::Ink;
using vellum::draw::OptionalInk;
using vellum::error::VlmError;

// Opaque white and opaque black in the packed ink layout, with alpha in the top byte.
constexpr Ink kWhite = 0xFFFFFFFFu;
constexpr Ink kBlack = 0xFF000000u;

TEST(DrawInk, DefaultShapeAndTextInksByMode) {
    struct Row {
        const char* mode;
        OptionalInk shape;
        Ink text;
    };
    // Modes not known to the tables, such as "rgb" and "LAB", have no shape ink and take black
    // text ink; "F" uses the bits of 1.0f for both and "I" the value 1. "RGBX" and the 16-bit
    // modes pair a white shape ink with black text ink.
    const Row rows[] = {
        {"F", 0x3F800000u, 0x3F800000u}, {"I", 1u, 1u},
        {"1", std::nullopt, kBlack},     {"L", std::nullopt, kBlack},
        {"P", std::nullopt, kBlack},     {"LA", kWhite, kWhite},
        {"PA", kWhite, kWhite},          {"RGB", kWhite, kWhite},
        {"HSV", kWhite, kWhite},         {"RGBA", kWhite, kWhite},
        {"RGBX", kWhite, kBlack},        {"CMYK", kWhite, kWhite},
        {"I;16", kWhite, kBlack},        {"YCbCr", kWhite, kWhite},
        {"I;16L", kWhite, kBlack},       {"I;16B", kWhite, kBlack},
        {"I;16N", kWhite, kBlack},       {"RGBa", std::nullopt, kWhite},
        {"LAB", std::nullopt, kBlack},   {"La", std::nullopt, kBlack},
        {"rgb", std::nullopt, kBlack},   {"", std::nullopt, kBlack},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(vellum::draw::default_shape_ink(r.mode), r.shape) << r.mode;
        EXPECT_EQ(vellum::draw::default_text_ink(r.mode), r.text) << r.mode;
    }
}

// Each helper wraps a value in its alternative of DrawColorInput so that table rows stay short.
DrawColorInput int_input(std::int64_t v) { return {DrawColorInput::Int{v}}; }
DrawColorInput float_input(double v) { return {DrawColorInput::Float{v}}; }
DrawColorInput seq(std::vector<std::int64_t> v) { return {DrawColorInput::Sequence{std::move(v)}}; }

TEST(DrawInk, ConversionTable) {
    struct Row {
        const char* mode;
        DrawColorInput input;
        Ink expected;
    };
    // Ints in 16-bit modes keep their low 16 bits: 70000 is 0x11170, so 0x1170 is kept, and -1
    // gives 0xFFFF. In "F" an int becomes float bits, so 3 gives 3.0f, and 2^24+1 has no exact
    // float and rounds once to 2^24. "L" clamps 300 to 255 and -5 to 0. "RGB" and "YCbCr" take the
    // low 24 bits with alpha forced to 255, while "RGBA" keeps all 32. Sequence items are clamped,
    // so in {1, 2, 3, 400} the alpha 400 becomes 255, and {10, 20, 30} packs 10 as red and 30 as
    // blue.
    const Row rows[] = {
        {"L", {DrawColorInput::Absent{}}, kBlack},
        {"RGB", {DrawColorInput::Absent{}}, kWhite},
        {"F", {DrawColorInput::Absent{}}, 0x3F800000u},
        {"L", {DrawColorInput::Str{"red"}}, 0xFF0000FFu},
        {"I;16", int_input(70000), 0xFF001170u},
        {"I;16B", int_input(-1), 0xFF00FFFFu},
        {"F", int_input(3), 0x40400000u},
        {"F", int_input((std::int64_t{1} << 24) + 1), 0x4B800000u},  // nearest float, one rounding
        {"I", int_input(-2), 0xFFFFFFFEu},
        {"L", int_input(300), 0xFFFFFFFFu},
        {"L", int_input(-5), 0xFF000000u},
        {"P", int_input(7), 0xFF070707u},
        {"LA", int_input(128), 0x00808080u},
        {"LA", int_input(-1), 0xFFFFFFFFu},
        {"RGB", int_input(0x123456), 0xFF123456u},
        {"YCbCr", int_input(0x7F123456), 0xFF123456u},
        {"RGBA", int_input(0x12345678), 0x12345678u},
        {"CMYK", int_input(-1), 0xFFFFFFFFu},
        {"RGBX", int_input(20), 0xFF141414u},
        {"F", float_input(0.1), 0x3DCCCCCDu},
        {"F", float_input(1e300), 0x7F800000u},
        {"I;16", seq({70000}), 0xFF001170u},
        {"LA", seq({300, 7}), 0x07FFFFFFu},
        {"PA", seq({5}), 0x00050505u},
        {"PA", seq({5, 6}), 0x06050505u},
        {"L", seq({-4}), 0xFF000000u},
        {"L", seq({10, 20, 30}), 0xFF1E140Au},
        {"RGB", seq({1, 2, 3, 400}), 0xFF030201u},
    };
    for (const Row& r : rows) {
        auto ink = color_with_input(r.mode, r.input);
        // ASSERT ends the test at the first row that fails to convert, printing the mode and the
        // error text.
        ASSERT_TRUE(ink) << r.mode << " " << ink.error().to_string();
        EXPECT_EQ(*ink, r.expected) << r.mode;
    }
}

TEST(DrawInk, ColourErrors) {
    const std::string a = "color must be int or tuple";
    const std::string b = "color must be int or single-element tuple";
    const std::string c = "color must be int, or tuple of one or two elements";
    const std::string d = "color must be int, or tuple of one, three or four elements";
    struct Row {
        const char* mode;
        DrawColorInput input;
        std::string message;
    };
    // Ints outside the signed 32-bit range fail even for "I". Floats fail in every listed mode
    // other than "F", with message b for single-channel modes and a for the others. A sequence's
    // length must suit the mode: one element for "I;16", one or two for "LA" and "PA". The message
    // depends on the mode as well as the input, since "L" with two elements or none gets d.
    const Row rows[] = {
        {"L", int_input(std::int64_t{1} << 40), d},
        {"I", int_input(std::int64_t{1} << 31), d},
        {"RGB", int_input(-(std::int64_t{1} << 31) - 1), d},
        {"L", float_input(1.0), b},
        {"I;16", float_input(1.0), b},
        {"I", float_input(1.0), b},
        {"RGB", float_input(1.0), a},
        {"LA", float_input(1.0), a},
        {"I;16", seq({1, 2}), b},
        {"LA", seq({5}), c},
        {"PA", seq({1, 2, 3}), c},
        {"RGB", seq({5}), d},
        {"L", seq({1, 2}), d},
        {"L", seq({}), d},
        {"RGB", {DrawColorInput::Unsupported{}}, d},
    };
    for (const Row& r : rows) {
        auto ink = color_with_input(r.mode, r.input);
        ASSERT_FALSE(ink) << r.mode;
        EXPECT_EQ(ink.error().kind(), VlmError::Kind::TypeError) << r.mode;
        EXPECT_EQ(*ink.error().text(), r.message) << r.mode;
    }
    // A colour-string error comes back unchanged.
    auto bad = color_with_input("RGB", {DrawColorInput::Str{"no such colour"}});
    // An unknown colour name fails as a ValueError, unlike the TypeErrors of the table.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), VlmError::Kind::ValueError);
}

}  // namespace
