// ImageOps front ends: the colour resolver by mode, the mask check, the mode
// rules of the tone functions, and the autocontrast and colorize tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "front_fixtures.hpp"
#include "vellum/color.hpp"
#include "vellum/ops/imageops.hpp"
#include "vellum/ops/imageops_kernels.hpp"
#include "vellum/raster/dynamic.hpp"

namespace {

using namespace front_fixtures;
using namespace vellum::ops::imageops;
using Kind = VlmError::Kind;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageLuma8;

// An integer is clamped for L (300 becomes 255), stored as two's complement for I (-4 becomes
// 0xFFFFFFFC) and stored as float bits for F. On LA it fills three channels with alpha 0, on RGBA
// only red with alpha 0, and on RGB only red with alpha 255. Negative values clamp to 0 on RGB.
TEST(ImageOpsColor, ByMode) {
    using C = ImageOpsColor;
    // For tuples, LA and PA take a grey and an alpha, with a missing or clamped alpha giving 255.
    // Three values on RGBA give alpha 255, CMYK and RGBX drop the fourth value, and an opaque
    // colour on P resolves to zero channels with alpha 255.
    const struct {
        C color;
        const char* mode;
        std::uint32_t word;
    } cases[] = {
        {{std::int64_t{300}}, "L", rgba(255, 255, 255, 255)},
        {{std::int64_t{-4}}, "I", 0xFFFFFFFCu},
        {{std::int64_t{2}}, "F", std::bit_cast<std::uint32_t>(2.0f)},
        {{std::int64_t{7}}, "LA", rgba(7, 7, 7, 0)},
        {{std::int64_t{7}}, "RGBA", rgba(7, 0, 0, 0)},
        {{std::int64_t{7}}, "RGB", rgba(7, 0, 0, 255)},
        {{std::vector<std::int64_t>{9, 300}}, "LA", rgba(9, 9, 9, 255)},
        {{std::vector<std::int64_t>{1, 2, 3}}, "RGBA", rgba(1, 2, 3, 255)},
        {{std::vector<std::int64_t>{1, 2, 3, 4}}, "RGBA", rgba(1, 2, 3, 4)},
        {{std::vector<std::int64_t>{1, 2, 3, 4}}, "CMYK", rgba(1, 2, 3, 255)},
        {{std::vector<std::int64_t>{1, 2, 3, 255}}, "P", rgba(0, 0, 0, 255)},
        {{std::string("#ff0000")}, "RGB", rgba(255, 0, 0, 255)},
        {{std::string("#ff0000")}, "L", rgba(76, 76, 76, 255)},
        {{std::string("red")}, "P", rgba(0, 0, 0, 255)},
        {{std::int64_t{-5}}, "RGB", rgba(0, 0, 0, 255)},
        {{std::int64_t{-1}}, "I", 0xFFFFFFFFu},
        {{std::int64_t{3}}, "F", 0x40400000u},
        {{std::vector<std::int64_t>{10, 20}}, "LA", rgba(10, 10, 10, 20)},
        {{std::vector<std::int64_t>{10, 20}}, "PA", rgba(10, 10, 10, 20)},
        {{std::vector<std::int64_t>{-3}}, "I;16B", rgba(0, 0, 0, 255)},
        {{std::vector<std::int64_t>{5, 6, 7}}, "P", rgba(0, 0, 0, 255)},
        {{std::vector<std::int64_t>{1, 2, 3, 4}}, "RGBX", rgba(1, 2, 3, 255)},
    };
    // Both layers must hold a value: the outer result must be Ok and the inner optional must be
    // filled. On an error the message is printed next to the mode.
    for (const auto& c : cases) {
        auto r = resolve_imageops_color(c.color, c.mode);
        ASSERT_TRUE(r.has_value() && r->has_value()) << c.mode << (r ? "" : r.error().to_string());
        EXPECT_EQ(**r, c.word) << c.mode;
    }
    // An absent colour resolves to Ok with no word.
    EXPECT_FALSE(resolve_imageops_color({}, "RGB")->has_value());
    // The shape errors follow the mode family. Single-channel integer modes take an int or a
    // 1-tuple, F refuses any tuple, LA takes 1 or 2 values and RGB takes 1, 3 or 4.
    EXPECT_TRUE(fails_with(resolve_imageops_color({std::vector<std::int64_t>{1, 2}}, "L"), Kind::TypeError,
                           "color must be int or single-element tuple"));
    EXPECT_TRUE(fails_with(resolve_imageops_color({std::vector<std::int64_t>{1, 2, 3}}, "F"), Kind::TypeError,
                           "must be real number, not tuple"));
    EXPECT_TRUE(fails_with(resolve_imageops_color({std::vector<std::int64_t>{1, 2, 3}}, "LA"), Kind::TypeError,
                           "color must be int, or tuple of one or two elements"));
    EXPECT_TRUE(fails_with(resolve_imageops_color({std::vector<std::int64_t>{1, 2}}, "RGB"), Kind::TypeError,
                           "color must be int, or tuple of one, three or four elements"));
    // On P the alpha 4 is not opaque, so it is refused, while (1, 2, 3, 255) above resolves.
    EXPECT_TRUE(fails_with(resolve_imageops_color({std::vector<std::int64_t>{1, 2, 3, 4}}, "P"), Kind::ValueError,
                           "cannot add non-opaque RGBA color to RGB palette"));
    EXPECT_TRUE(fails_with(resolve_imageops_color({C::Invalid{}}, "RGB"), Kind::TypeError, "color must be int or tuple"));
    EXPECT_TRUE(fails_with(resolve_imageops_color({std::vector<std::int64_t>{10, 20, 30}}, "I;16B"), Kind::TypeError,
                           "color must be int or single-element tuple"));
    // An empty tuple and a 5-tuple both fall under the length message.
    EXPECT_TRUE(fails_with(resolve_imageops_color({std::vector<std::int64_t>{}}, "RGB"), Kind::TypeError,
                           "color must be int, or tuple of one, three or four elements"));
    EXPECT_TRUE(fails_with(resolve_imageops_color({std::vector<std::int64_t>{1, 2, 3, 4, 5}}, "RGBA"),
                           Kind::TypeError, "color must be int, or tuple of one, three or four elements"));
    EXPECT_TRUE(fails_with(resolve_imageops_color({std::vector<std::int64_t>{1, 2, 3, 4}}, "LA"), Kind::TypeError,
                           "color must be int, or tuple of one or two elements"));
}

// A mask is accepted when it is absent, or when it has mode 1 or L and the image's size. An RGB 3
// x 3 mask reports its mode, not its size, and a non-image object is an AttributeError naming its
// type.
TEST(ImageOpsMask, ModeBeforeSizeThenInvalidObject) {
    const Image img = pattern_image("RGB", 6, 4);
    EXPECT_TRUE(validate_imageops_mask(img, {}).has_value());
    EXPECT_TRUE(validate_imageops_mask(img, {pattern_image("1", 6, 4)}).has_value());
    EXPECT_TRUE(validate_imageops_mask(img, {pattern_image("L", 6, 4)}).has_value());
    EXPECT_TRUE(fails_with(validate_imageops_mask(img, {pattern_image("RGB", 3, 3)}), Kind::ValueError,
                           "bad transparency mask"));
    EXPECT_TRUE(fails_with(validate_imageops_mask(img, {pattern_image("L", 6, 5)}), Kind::ValueError,
                           "images do not match"));
    EXPECT_TRUE(fails_with(validate_imageops_mask(img, {ImageOpsMask::Invalid{"int"}}), Kind::AttributeError,
                           "'int' object has no attribute 'load'"));
    // Autocontrast checks the mask before the image's mode.
    EXPECT_TRUE(fails_with(autocontrast(pattern_image("LA", 6, 4), 0, pattern_image("RGB", 6, 4)), Kind::ValueError,
                           "bad transparency mask"));
}

// A kind of none means the call is accepted. P fails first with its own NotImplementedError, and
// other refused modes give an OsError that names the mode. colorize on RGB trips an assertion
// instead, while grayscale and equalize accept P.
TEST(ImageOpsModes, RulesOfEveryToneFront) {
    using Front = vellum::error::VlmResult<Image> (*)(const Image&);
    // The lambdas capture nothing, so they convert to plain function pointers of type Front.
    const Front inv = [](const Image& i) { return invert(i); };
    const Front post = [](const Image& i) { return posterize(i, 2); };
    const Front sol = [](const Image& i) { return solarize(i, 128); };
    const Front grey = [](const Image& i) { return grayscale(i); };
    const Front auto_c = [](const Image& i) { return autocontrast(i, 0); };
    const Front eq = [](const Image& i) { return equalize(i); };
    const Front col = [](const Image& i) { return colorize(i, ColorizeArgs{}); };
    const std::string PS = "mode P support coming soon";
    const struct {
        Front f;
        const char* mode;
        std::optional<Kind> kind;  // none: accepted
        std::string text;
    } cases[] = {
        {inv, "L", {}, ""},        {inv, "I", {}, ""},
        {inv, "I;16", {}, ""},     {inv, "RGBX", {}, ""},
        {inv, "P", Kind::NotImplementedError, PS},
        {inv, "PA", Kind::OsError, "not supported for mode PA"},
        {inv, "CMYK", Kind::OsError, "not supported for mode CMYK"},
        {post, "RGB", {}, ""},
        {post, "P", Kind::NotImplementedError, PS},
        {post, "RGBA", Kind::OsError, "not supported for mode RGBA"},
        {post, "I", Kind::OsError, "not supported for mode I"},
        {sol, "PA", {}, ""},       {sol, "RGBX", {}, ""},
        {sol, "P", Kind::NotImplementedError, PS},
        {sol, "LA", Kind::OsError, "not supported for mode LA"},
        {sol, "I", Kind::OsError, "not supported for mode I"},
        {sol, "F", Kind::OsError, "not supported for mode F"},
        {sol, "I;16B", Kind::OsError, "not supported for mode I;16B"},
        {grey, "CMYK", {}, ""},    {grey, "P", {}, ""},
        {auto_c, "L", {}, ""},
        {auto_c, "P", Kind::NotImplementedError, PS},
        {auto_c, "RGBA", Kind::OsError, "not supported for mode RGBA"},
        {eq, "P", {}, ""},         {eq, "RGB", {}, ""},
        {eq, "LA", Kind::OsError, "not supported for mode LA"},
        {eq, "RGBA", Kind::OsError, "not supported for mode RGBA"},
        {col, "L", {}, ""},
        {col, "RGB", Kind::AssertionError, "assertion failed: "},
    };
    for (const auto& c : cases) {
        // Each case runs on a fresh 4 x 3 pattern image of its mode.
        const Image img = pattern_image(c.mode, 4, 3);
        auto r = c.f(img);
        if (!c.kind) {
            EXPECT_TRUE(r.has_value()) << c.mode << ": " << (r ? "" : r.error().to_string());
        } else {
            EXPECT_TRUE(fails_with(r, *c.kind, c.text)) << c.mode;
        }
    }
}

TEST(ImageOpsModes, PosterizeBitsAndColorizeOrder) {
    const Image l = pattern_image("L", 4, 3);
    // The stored bits are clamped into 1 to 8, so 0 becomes 1 and 9 and 200 become 8. Each value
    // fits in uint8_t before the cast.
    for (auto [in, stored] : {std::pair{0, 1}, {1, 1}, {8, 8}, {9, 8}, {200, 8}}) {
        auto r = posterize(l, static_cast<std::uint8_t>(in));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(last_op(*r)->as<PipelineOp::Posterize>().bits, stored) << in;
    }
    ColorizeArgs a;
    // A black point of 10 above a white point of 5 trips the assertion.
    a.blackpoint = 10;
    a.whitepoint = 5;
    EXPECT_TRUE(fails_with(colorize(l, a), Kind::AssertionError, "assertion failed: "));
    a.whitepoint = 100;
    a.midpoint = 200;
    EXPECT_TRUE(colorize(l, a).has_value());  // the midpoint only counts with a mid colour
    // Once a mid colour is given, the midpoint 200, which lies outside the 10 to 100 range, trips
    // the assertion.
    a.mid = std::array<std::uint8_t, 3>{1, 2, 3};
    EXPECT_TRUE(fails_with(colorize(l, a), Kind::AssertionError, "assertion failed: "));
}

// This builds a one-row L8 image whose width is the number of levels, so the buffer length always
// matches width x 1 and every listed level is a pixel.
DynamicImage grey_levels(std::vector<std::uint8_t> levels) {
    const auto w = static_cast<std::uint32_t>(levels.size());
    return DynamicImage(*ImageLuma8::from_raw(w, 1, std::move(levels)));
}

// With only the levels 100 and 200, lo is 100 and hi is 200. The scale is 255 / 100 = 2.55 and the
// offset is -255, so 150 gives 382.5 - 255 = 127.5, truncated to 127, and values outside the range
// clamp to 0 or 255.
TEST(ImageOpsTables, AutocontrastLut) {
    using vellum::ops::imageops_kernels::autocontrast_lut;
    auto lut = autocontrast_lut(grey_levels({100, 200, 100, 200}), nullptr, 0.0);
    ASSERT_TRUE(lut.has_value());
    EXPECT_EQ((*lut)[100], 0);
    EXPECT_EQ((*lut)[150], 127);
    EXPECT_EQ((*lut)[200], 254);  // 2.55 * 200 - 255.0 is just under 255
    EXPECT_EQ((*lut)[255], 255);
    // One level, a mask of zeros, a cutoff of 100: identity, identity, lo falls to 0.
    auto single = autocontrast_lut(grey_levels({7, 7, 7}), nullptr, 0.0);
    // A mask of zeros counts no pixel, which leaves an empty histogram.
    auto zero_mask_img = std::make_shared<const Image>(Image::from_dynamic(grey_levels({0, 0, 0, 0})));
    auto masked = autocontrast_lut(grey_levels({100, 200, 100, 200}), zero_mask_img, 0.0);
    auto full_cut = autocontrast_lut(grey_levels({100, 200, 100, 200}), nullptr, 100.0);
    // All three tables must be built before they are read.
    ASSERT_TRUE(single && masked && full_cut);
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ((*single)[i], i);
        EXPECT_EQ((*masked)[i], i);
    }
    // Cutting everything: no level passes the low target (lo 0) and the first
    // populated level passes the high target of 0 (hi 100).
    EXPECT_EQ((*full_cut)[0], 0);
    // With lo 0 and hi 100 the scale is 2.55, so 50 gives 127.5, truncated to 127, and 101 gives
    // 257.55, clamped to 255.
    EXPECT_EQ((*full_cut)[50], 127);
    EXPECT_EQ((*full_cut)[100], 254);  // 2.55 * 100 truncates as well
    EXPECT_EQ((*full_cut)[101], 255);
    // A mask selecting only the 100s leaves a single counted level: identity.
    auto half_mask = std::make_shared<const Image>(Image::from_dynamic(grey_levels({1, 0, 1, 0})));
    auto only_100 = autocontrast_lut(grey_levels({100, 200, 100, 200}), half_mask, 0.0);
    ASSERT_TRUE(only_100.has_value());
    // Only level 100 is counted, so lo and hi are equal and 200 maps to itself.
    EXPECT_EQ((*only_100)[200], 200);
    // A 0 x 3 image is refused with a DimensionError whose message shows the size.
    EXPECT_TRUE(fails_with(autocontrast_lut(DynamicImage(ImageLuma8::new_(0, 3)), nullptr, 0.0), Kind::DimensionError,
                           "invalid dimensions: image dimensions cannot be zero: 0\u00D73"));
}

// The table holds red at 0 to 255, green at 256 to 511 and blue at 512 to 767. Black to white
// across the points 0 and 255 gives the identity.
TEST(ImageOpsTables, ColorizeLut) {
    using vellum::ops::imageops_kernels::colorize_lut;
    const auto ramp = colorize_lut({0, 0, 0}, {255, 255, 255}, std::nullopt, 0, 127, 255);
    for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(ramp[i], i);
    // Between the black point 0 and the white point 200, red falls from 255 to 0 and blue rises
    // from 0 to 255.
    const auto rb = colorize_lut({255, 0, 0}, {0, 0, 255}, std::nullopt, 0, 127, 200);
    EXPECT_EQ(rb[1], 253);  // 255 + floor(-255 / 200): rounded toward negative infinity
    // From the white point 200 upward, every entry takes the white colour's channels.
    for (std::size_t i = 200; i < 256; ++i) {
        EXPECT_EQ(rb[i], 0);
        EXPECT_EQ(rb[512 + i], 255);
    }
    // Equal points: black below, white from the point on.
    const auto step = colorize_lut({10, 20, 30}, {40, 50, 60}, std::nullopt, 90, 90, 90);
    EXPECT_EQ(step[89], 10);
    EXPECT_EQ(step[90], 40);
    // With a mid colour: black to mid below the midpoint, mid to white above.
    const auto three = colorize_lut({0, 0, 0}, {255, 255, 255}, std::array<std::uint8_t, 3>{200, 0, 100}, 0, 100, 200);
    EXPECT_EQ(three[50], 100);        // 0 + 50 * 200 / 100
    EXPECT_EQ(three[256 + 150], 127);  // 0 + floor(50 * 255 / 100)
    // Below the midpoint, blue runs from black's 0 to mid's 100 across levels 0 to 100, so level
    // 99 gives 99 * 100 / 100 = 99.
    EXPECT_EQ(three[512 + 99], 99);
}

}  // namespace
