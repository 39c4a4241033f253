/*
 * Checks the layout classifiers that decide, from a storage variant and an optional mode text,
 * whether the vector backend takes an image and at how many bytes a pixel. A named table of
 * classifiers lets each test run every family over the same variant and mode and compare against
 * lists of families that accept or refuse. The shape twins, keyed by a small kind number, are
 * compared mode by mode against the storage classifiers. Further tests cover mode-only channel
 * counts, the richer enhance, bilinear, fit and reduce layouts, convert layouts and the 16-bit
 * grey checks.
 */
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace ad = vellum::compute::pool_simd::ops::adapters;
using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::raster::dynamic::DynamicTag;

using Classifier = ad::Channels (*)(DynamicTag, const ModeText&);

// Pairs a family name, as spelt in the case tables, with its classifier so a test can look it up
// by text.
struct Named {
    const char* name;
    Classifier f;
};

// A function-local static built once, so every test walks the same twelve entries. The names must
// match the strings used in the cases exactly.
const std::vector<Named>& classifiers() {
    static const std::vector<Named> all = {
        {"byte", &ad::native_byte_layout},          {"filter byte", &ad::native_filter_byte_layout},
        {"copy", &ad::native_copy_layout},          {"chops", &ad::native_chops_layout},
        {"invert", &ad::native_invert_layout},      {"brightness", &ad::native_brightness_layout},
        {"point", &ad::native_point_channels},      {"autocontrast", &ad::native_autocontrast_layout},
        {"draw", &ad::native_draw_layout},          {"pad", &ad::native_pad_channels_for_image},
        {"grayscale", &ad::native_grayscale_layout}, {"rotate", &ad::native_rotate_layout},
    };
    return all;
}

// A linear search by name. An unknown name records a failure and returns none, so a misspelt name
// in a refuse list cannot pass quietly.
ad::Channels classify(const std::string& name, DynamicTag v, const ModeText& m) {
    for (const auto& c : classifiers())
        if (name == c.name) return c.f(v, m);
    ADD_FAILURE() << "no classifier " << name;
    return std::nullopt;
}

// The edge rows of the tables: (variant, mode, families that accept with the
// channel count, families that refuse).
TEST(SimdLayouts, EdgeRowsOfTheTables) {
    struct Case {
        DynamicTag v;
        ModeText mode;
        std::size_t channels;
        std::vector<std::string> accept, refuse;
    };
    // Each row holds a variant, a mode (nullopt means no mode text), the channel count every
    // accepting family must return, and the families that accept and refuse. Families in neither
    // list go unchecked for that row. In the first row only draw takes RGB storage carrying an
    // "RGBA" mode, and it answers with the storage's 3 channels.
    const std::vector<Case> cases = {
        {DynamicTag::ImageRgb8, std::string("RGBA"), 3, {"draw"},
         {"byte", "filter byte", "copy", "chops", "invert", "brightness", "point", "autocontrast", "pad",
          "grayscale", "rotate"}},
        {DynamicTag::ImageLumaA8, std::string("PA"), 2,
         {"filter byte", "copy", "chops", "invert", "draw", "pad", "rotate"},
         {"byte", "brightness", "point", "grayscale", "autocontrast"}},
        {DynamicTag::ImageRgba8, std::string("RGBX"), 4, {"byte", "copy", "chops", "grayscale", "rotate", "draw"},
         {"invert", "point", "brightness", "pad", "autocontrast"}},
        {DynamicTag::ImageRgba8, std::string("RGBa"), 4, {"byte", "copy", "chops", "rotate", "draw"},
         {"invert", "point", "grayscale", "pad"}},
        {DynamicTag::ImageRgba8, std::string("CMYK"), 4, {"filter byte", "copy", "invert", "point", "pad"},
         {"byte", "grayscale", "autocontrast"}},
        {DynamicTag::ImageLuma8, std::string("P"), 1, {"copy", "chops", "invert", "point", "draw", "rotate"},
         {"byte", "filter byte", "brightness", "grayscale", "autocontrast"}},
        {DynamicTag::ImageLuma8, std::string("1"), 1, {"filter byte", "invert", "point"}, {"byte", "brightness"}},
        {DynamicTag::ImageRgb8, std::string("HSV"), 3, {"filter byte", "copy", "brightness", "point", "pad"},
         {"byte", "invert", "rotate", "grayscale"}},
        {DynamicTag::ImageRgb8, std::nullopt, 3, {"byte", "invert", "autocontrast", "rotate", "grayscale"}, {}},
    };
    // On four-byte storage, "I" and "F" are taken by copy, draw, pad and rotate as 4 bytes a
    // pixel. The loop below checks that every other family refuses them.
    for (const std::string m : {"I", "F"})
        for (const std::string f : {"copy", "draw", "pad", "rotate"}) EXPECT_EQ(classify(f, DynamicTag::ImageRgba8, m), 4u) << m << f;
    for (const Case& c : cases) {
        // Labels failures with the mode, or with "none" when it is absent.
        SCOPED_TRACE(c.mode.value_or("none"));
        for (const auto& f : c.accept) EXPECT_EQ(classify(f, c.v, c.mode), c.channels) << f;
        for (const auto& f : c.refuse) EXPECT_FALSE(classify(f, c.v, c.mode)) << f;
    }
    for (const std::string m : {"I", "F"})
        for (const auto& c : classifiers()) {
            const std::string n = c.name;
            // Skips the four families that the loop above showed accepting these modes.
            if (n != "copy" && n != "draw" && n != "pad" && n != "rotate") {
                EXPECT_FALSE(c.f(DynamicTag::ImageRgba8, m)) << m << " " << n;
            }
        }
}

// Only the exact mode texts count: one byte off, another letter case, the empty
// text (which is not an absent mode) and unknown modes are refused by every family.
TEST(SimdLayouts, NearMissModeTextsAreRefused) {
    // Each mode differs from a table mode by letter case, by one byte or by an extra letter, or is
    // unknown for its variant. The empty string is a mode that is present, unlike nullopt.
    const std::vector<std::pair<DynamicTag, std::string>> near = {
        {DynamicTag::ImageLuma8, "l"},      {DynamicTag::ImageLuma8, ""},      {DynamicTag::ImageLuma8, "LA"},
        {DynamicTag::ImageLumaA8, "LB"},    {DynamicTag::ImageRgb8, "RGc"},    {DynamicTag::ImageRgb8, "rgb"},
        {DynamicTag::ImageRgb8, "YCbCR"},   {DynamicTag::ImageRgba8, "RGBx"},  {DynamicTag::ImageRgba8, "CMYKA"},
        {DynamicTag::ImageRgba8, "I;16"},   {DynamicTag::ImageLuma16, "I;16X"}, {DynamicTag::ImageLuma16, "L"},
    };
    // Every one of the twelve families must refuse every pair.
    for (const auto& [v, m] : near)
        for (const auto& c : classifiers()) EXPECT_FALSE(c.f(v, m)) << c.name << " '" << m << "'";
}

// 16-bit grey: rotation only, 2 bytes a pixel; other wide variants nowhere.
TEST(SimdLayouts, WideStoragesOnlyRotateAsGrey16) {
    // With no mode or any of the four "I;16" spellings, 16-bit grey rotates as 2 bytes a pixel.
    for (const ModeText& m : {ModeText(), ModeText("I;16"), ModeText("I;16L"), ModeText("I;16B"), ModeText("I;16N")})
        EXPECT_EQ(ad::native_rotate_layout(DynamicTag::ImageLuma16, m), 2u);
    // With no mode given, every family refuses every wide variant, except rotate on 16-bit grey.
    for (const auto v : {DynamicTag::ImageLuma16, DynamicTag::ImageLumaA16, DynamicTag::ImageRgb16,
                         DynamicTag::ImageRgba16, DynamicTag::ImageRgb32F, DynamicTag::ImageRgba32F})
        for (const auto& c : classifiers())
            if (std::string(c.name) != "rotate" || v != DynamicTag::ImageLuma16) {
                EXPECT_FALSE(c.f(v, std::nullopt)) << c.name << " " << static_cast<int>(v);
            }

    // A 3 x 2 image of 6 samples passes with no mode and with "I;16B", but fails with "L".
    const DynamicImage g16(*vellum::raster::dynamic::ImageLuma16::from_raw(3, 2, std::vector<std::uint16_t>(6, 9)));
    EXPECT_TRUE(ad::has_valid_luma16_copy_bytes(g16, std::nullopt));
    EXPECT_TRUE(ad::has_valid_luma16_copy_bytes(g16, std::string("I;16B")));
    EXPECT_FALSE(ad::has_valid_luma16_copy_bytes(g16, std::string("L")));
    // This 3 x 1 image wraps 6 samples, twice its pixel count, and the check refuses a sample
    // buffer of the wrong length.
    const DynamicImage longer(*vellum::raster::dynamic::ImageLuma16::from_raw(3, 1, std::vector<std::uint16_t>(6, 9)));
    EXPECT_FALSE(ad::has_valid_luma16_copy_bytes(longer, std::nullopt));
    // An 8-bit grey image of the same shape is refused, so only 16-bit grey storage passes.
    const DynamicImage g8(*vellum::raster::dynamic::ImageLuma8::from_raw(3, 2, std::vector<std::uint8_t>(6, 9)));
    EXPECT_FALSE(ad::has_valid_luma16_copy_bytes(g8, std::nullopt));
}

// Each shape twin answers like its storage classifier for kinds 0 to 3 and every
// mode of the tables; kinds 4 and 5 give none except rotation of kind 4.
TEST(SimdLayouts, ShapeTwinsAgreeWithTheStorageTables) {
    // The modes cover no mode, every table mode, "I", "F", "I;16" and the unknown "x".
    const std::vector<ModeText> modes = {std::nullopt, "1", "L", "P", "LA", "PA", "RGB", "HSV", "YCbCr",
                                         "RGBA", "RGBa", "RGBX", "CMYK", "I", "F", "I;16", "x"};
    // Kind k indexes this array, and shape_channels(k) must be k + 1 (for example kind 2 is RGB
    // storage with 3 channels).
    const DynamicTag variants[] = {DynamicTag::ImageLuma8, DynamicTag::ImageLumaA8, DynamicTag::ImageRgb8,
                                   DynamicTag::ImageRgba8};
    for (std::uint8_t kind = 0; kind < 4; ++kind) {
        const DynamicTag v = variants[kind];
        EXPECT_EQ(ad::shape_channels(kind), std::size_t{kind} + 1);
        for (const ModeText& m : modes) {
            SCOPED_TRACE(m.value_or("none"));
            EXPECT_EQ(ad::shape_native_byte_channels(kind, m), ad::native_byte_layout(v, m));
            // The filter-byte twin answers with a bool, so it is compared with whether the storage
            // classifier gave a value.
            EXPECT_EQ(ad::shape_native_filter_byte_channels(kind, m), ad::native_filter_byte_layout(v, m).has_value());
            EXPECT_EQ(ad::shape_native_copy_channels(kind, m), ad::native_copy_layout(v, m));
            EXPECT_EQ(ad::shape_native_chops_channels(kind, m), ad::native_chops_layout(v, m));
            EXPECT_EQ(ad::shape_draw_channels(kind, m), ad::native_draw_layout(v, m));
            EXPECT_EQ(ad::native_pad_channels_for_shape(kind, m), ad::native_pad_channels_for_image(v, m));
            EXPECT_EQ(ad::shape_native_rotate_channels(kind, m), ad::native_rotate_layout(v, m));
        }
    }
    // The identity copy differs from the copy only for "RGBX".
    EXPECT_EQ(ad::shape_native_copy_channels(3, std::string("RGBX")), 4u);
    EXPECT_FALSE(ad::shape_native_identity_copy_channels(3, std::string("RGBX")));
    EXPECT_EQ(ad::shape_native_identity_copy_channels(3, std::string("I")), 4u);
    // Kinds 4 and 5 have no channel count, and the copy and byte twins refuse them.
    for (const std::uint8_t kind : {std::uint8_t{4}, std::uint8_t{5}}) {
        EXPECT_FALSE(ad::shape_channels(kind));
        EXPECT_FALSE(ad::shape_native_copy_channels(kind, std::nullopt));
        EXPECT_FALSE(ad::shape_native_byte_channels(kind, std::nullopt));
    }
    // Kind 4 with "I;16" rotates at 2 bytes, matching the 16-bit grey storage rows above; kind 5
    // does not rotate.
    EXPECT_EQ(ad::shape_native_rotate_channels(4, std::string("I;16")), 2u);
    EXPECT_FALSE(ad::shape_native_rotate_channels(5, std::nullopt));
}

TEST(SimdLayouts, ModeOnlyChannels) {
    struct Case {
        const char* mode;
        ad::Channels logical, blend;
    };
    // The logical count depends on the mode alone. The blend count is none for "1", "P" and "PA"
    // even though they have logical counts. "I", "F", the empty mode and lower-case "rgb" get
    // neither.
    const std::vector<Case> cases = {
        {"1", 1, std::nullopt},  {"P", 1, std::nullopt},  {"L", 1, 1},         {"LA", 2, 2},
        {"PA", 2, std::nullopt}, {"RGB", 3, 3},           {"HSV", 3, 3},       {"YCbCr", 3, 3},
        {"RGBA", 4, 4},          {"CMYK", 4, 4},          {"RGBa", 4, 4},      {"RGBX", 4, 4},
        {"I", std::nullopt, std::nullopt}, {"F", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
        {"rgb", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ad::logical_byte_channels(c.mode), c.logical) << c.mode;
        EXPECT_EQ(ad::native_module_blend_mode_channels(c.mode), c.blend) << c.mode;
    }
}

// The classifiers with more than a channel count, on the rows where they differ.
TEST(SimdLayouts, EnhanceBilinearFitAndReduceRows) {
    using E = ad::EnhanceLayout;
    using B = ad::BilinearLayout;
    using A = ad::AlphaLayout;
    // Each row gives the expected results of four classifiers; none means the classifier refuses.
    struct Case {
        DynamicTag v;
        ModeText mode;
        std::optional<E> enhance;
        std::optional<B> bilinear;
        std::optional<A> fit, reduce;
    };
    // In every row that has an A value, its first field equals the storage's byte count, and its
    // flag is true only in the "LA" row and the no-mode RGBA row.
    const std::vector<Case> cases = {
        {DynamicTag::ImageLuma8, std::nullopt, E{1, 1}, B{1, std::nullopt}, A{1, false}, A{1, false}},
        {DynamicTag::ImageLuma8, std::string("1"), std::nullopt, std::nullopt, A{1, false}, std::nullopt},
        {DynamicTag::ImageLuma8, std::string("P"), std::nullopt, std::nullopt, A{1, false}, std::nullopt},
        {DynamicTag::ImageLumaA8, std::string("LA"), E{2, 1}, B{2, 1}, A{2, true}, A{2, true}},
        {DynamicTag::ImageLumaA8, std::string("PA"), std::nullopt, std::nullopt, A{2, false}, std::nullopt},
        {DynamicTag::ImageRgb8, std::string("RGB"), E{3, 3}, B{3, std::nullopt}, A{3, false}, A{3, false}},
        {DynamicTag::ImageRgb8, std::string("HSV"), std::nullopt, B{3, std::nullopt}, std::nullopt, A{3, false}},
        {DynamicTag::ImageRgb8, std::string("RGBA"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {DynamicTag::ImageRgba8, std::nullopt, E{4, 3}, B{4, 3}, A{4, true}, A{4, true}},
        {DynamicTag::ImageRgba8, std::string("CMYK"), E{4, 4}, B{4, std::nullopt}, A{4, false}, A{4, false}},
        // RGBX and RGBa are never premultiplied: fit sees them as four plain bytes.
        {DynamicTag::ImageRgba8, std::string("RGBX"), std::nullopt, std::nullopt, A{4, false}, std::nullopt},
        {DynamicTag::ImageRgba8, std::string("RGBa"), std::nullopt, std::nullopt, A{4, false}, std::nullopt},
        {DynamicTag::ImageRgba8, std::string("I"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {DynamicTag::ImageLuma16, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {DynamicTag::ImageRgb8, std::string("rgb"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Labels failures with the numeric tag and the mode.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.v)) + " " + c.mode.value_or("none"));
        EXPECT_EQ(ad::native_enhance_layout(c.v, c.mode), c.enhance);
        EXPECT_EQ(ad::native_affine_bilinear_layout(c.v, c.mode), c.bilinear);
        EXPECT_EQ(ad::native_fit_layout_for_image(c.v, c.mode), c.fit);
        EXPECT_EQ(ad::native_reduce_layout(c.v, c.mode), c.reduce);
    }
}

TEST(SimdLayouts, ConvertLayouts) {
    using vellum::pipeline::ConvertMode;
    // An "RGBX" source going to YCbCr reads 4 bytes and writes 3, with f_target 0.
    ad::NativeConvertLayout rgbx_to_ycc;
    rgbx_to_ycc.target_channels = 3;
    rgbx_to_ycc.source_channels = 4;
    rgbx_to_ycc.rgbx_source = true;
    rgbx_to_ycc.ycbcr_target = true;
    rgbx_to_ycc.f_target = 0;
    EXPECT_EQ(ad::native_convert_layout(DynamicTag::ImageRgba8, ConvertMode::YCbCr, std::string("RGBX")), rgbx_to_ycc);

    // Grey to F goes from 1 source byte to a 4-byte target, with f_target 1.
    ad::NativeConvertLayout l_to_f;
    l_to_f.target_channels = 4;
    l_to_f.source_channels = 1;
    l_to_f.grey_source = true;
    l_to_f.f_target = 1;
    EXPECT_EQ(ad::native_convert_layout(DynamicTag::ImageLuma8, ConvertMode::F, std::nullopt), l_to_f);

    // Only the grey-source flag, the luma-target flag and f_target are checked here; the other
    // fields are left alone.
    const auto la_to_l = ad::native_convert_layout(DynamicTag::ImageLumaA8, ConvertMode::L, std::string("LA"));
    EXPECT_TRUE(la_to_l.grey_source && la_to_l.luma_target);
    EXPECT_EQ(la_to_l.f_target, 0);
    // No vector conversion: palette and bilevel targets, and sources the byte
    // classifier refuses (here "HSV" and "P").
    EXPECT_EQ(ad::native_convert_layout(DynamicTag::ImageRgb8, ConvertMode::P, std::nullopt).f_target, 2);
    EXPECT_EQ(ad::native_convert_layout(DynamicTag::ImageRgb8, ConvertMode::One, std::nullopt).f_target, 2);
    EXPECT_EQ(ad::native_convert_layout(DynamicTag::ImageRgb8, ConvertMode::RGB, std::string("HSV")).f_target, 2);
    EXPECT_EQ(ad::native_convert_layout(DynamicTag::ImageLuma8, ConvertMode::RGB, std::string("P")).f_target, 2);

    const DynamicImage g16(*vellum::raster::dynamic::ImageLuma16::from_raw(2, 2, std::vector<std::uint16_t>(4, 1)));
    // 16-bit grey converts to L and to CMYK when it carries an explicit "I;16" form, but not to
    // YCbCr.
    EXPECT_TRUE(ad::native_convert_luma16_supported(g16, ConvertMode::L, std::string("I;16")));
    EXPECT_TRUE(ad::native_convert_luma16_supported(g16, ConvertMode::CMYK, std::string("I;16B")));
    EXPECT_FALSE(ad::native_convert_luma16_supported(g16, ConvertMode::YCbCr, std::string("I;16")));
    EXPECT_FALSE(ad::native_convert_luma16_supported(g16, ConvertMode::L, std::nullopt));  // needs an explicit mode
    // A zero-width image is refused even though its mode and target are accepted.
    const DynamicImage empty16(*vellum::raster::dynamic::ImageLuma16::from_raw(0, 2, std::vector<std::uint16_t>()));
    EXPECT_FALSE(ad::native_convert_luma16_supported(empty16, ConvertMode::L, std::string("I;16")));
}

}  // namespace
