/*
 * Checks how the vector pool classifies layouts. For each layout family, a storage variant and an
 * optional mode, the classifier returns a channel count or nothing. accepted packs each family's
 * answer into one character, so one string shows a full row of the table. Further groups cover the
 * two-valued layout helpers (alpha flags, changed-channel counts), the shape-kind twins that must
 * agree with the image forms, the tone and conversion maps, and the buffer-size checks that use
 * 32-bit products.
 */
#include "vellum/compute/pool_simd/admission_layouts.hpp"

#include <gtest/gtest.h>

#include "admission_fixtures.hpp"

namespace {

using adm_fix::m;
using adm_fix::storage;
namespace ps = vellum::compute::pool_simd;
using F = ps::LayoutFamily;

// The order of ALL fixes which character of accepted's string belongs to which family, as the
// header comment in ClassifierCells lists.
constexpr F ALL[] = {F::Byte, F::FilterByte, F::Copy, F::IdentityCopy, F::Chops, F::Invert,  F::Brightness,
                     F::Point, F::Autocontrast, F::Draw, F::Pad, F::Grayscale, F::Rotate};

// The families that accept (variant, mode), by position in ALL.
std::string accepted(std::uint8_t variant, const char* mode) {
    // Builds one character per family: the channel count as a digit, or '-' when the family
    // refuses.
    std::string out;
    for (std::size_t i = 0; i < std::size(ALL); ++i) {
        const auto c = ps::layout_channels(ALL[i], variant, m(mode));
        out += c ? static_cast<char>('0' + *c) : '-';
    }
    return out;
}

TEST(SimdLayouts, ClassifierCells) {
    //                          byte filt copy id chops inv bri point auto draw pad gray rot
    EXPECT_EQ(accepted(2, "RGBA"), "---------3---");  // only drawing takes RGBA bytes in RGB8
    EXPECT_EQ(accepted(1, "PA"), "-22222---22-2");
    EXPECT_EQ(accepted(3, "I"), "--44-----44-4");
    EXPECT_EQ(accepted(3, "F"), "--44-----44-4");
    EXPECT_EQ(accepted(3, "RGBX"), "444-4----4-44");
    EXPECT_EQ(accepted(0, "P"), "--1111-1-11-1");
    // A Luma8 storage with no mode is admitted by all thirteen families at one channel.
    EXPECT_EQ(accepted(0, nullptr), "1111111111111");
    // Luma16 storage is admitted only by Rotate, at two channels, whether it has no mode or an
    // "I;16" family name. Under "L" it is refused.
    EXPECT_EQ(accepted(4, nullptr), "------------2");
    EXPECT_EQ(accepted(4, "I;16N"), "------------2");
    EXPECT_EQ(accepted(4, "L"), "-------------");
    // The remaining variants, 16-bit grey with alpha through the float ones, are refused by every
    // family.
    for (std::uint8_t v = 5; v <= 9; ++v) EXPECT_EQ(accepted(v, nullptr), "-------------") << int(v);
    // One differing byte or letter case refuses.
    EXPECT_EQ(accepted(2, "rgb"), "-------------");
    EXPECT_EQ(accepted(2, "RGc"), "-------------");
    EXPECT_EQ(accepted(0, "LL"), "-------------");
    // A name that only starts or ends like a listed one, or no name at all, refuses.
    EXPECT_EQ(accepted(2, "RG"), "-------------");
    EXPECT_EQ(accepted(3, "RGBAX"), "-------------");
    EXPECT_EQ(accepted(1, "A"), "-------------");
    EXPECT_EQ(accepted(0, ""), "-------------");
}

TEST(SimdLayouts, TwoValuedLayouts) {
    // The fit layout's alpha flag is set for RGBA but not for RGBX or PA.
    const auto rgbx = ps::native_fit_layout_for_image(3, m("RGBX"));
    ASSERT_TRUE(rgbx);
    EXPECT_FALSE(rgbx->alpha);  // the CPU never premultiplies RGBX
    EXPECT_TRUE(ps::native_fit_layout_for_image(3, m("RGBA"))->alpha);
    EXPECT_FALSE(ps::native_fit_layout_for_image(1, m("PA"))->alpha);
    // Reduce has no layout for PA or RGBa, while HSV in RGB8 gives three channels.
    EXPECT_FALSE(ps::native_reduce_layout(1, m("PA")));
    EXPECT_FALSE(ps::native_reduce_layout(3, m("RGBa")));
    EXPECT_EQ(ps::native_reduce_layout(2, m("HSV"))->channels, 3u);
    // changed counts the channels an enhance alters. CMYK alters all four, while unnamed RGBA8 and
    // LA leave their alpha alone (3 and 1).
    const auto cmyk = ps::native_enhance_layout(3, m("CMYK"));
    ASSERT_TRUE(cmyk);
    EXPECT_EQ(cmyk->changed, 4u);
    EXPECT_EQ(ps::native_enhance_layout(3, std::nullopt)->changed, 3u);
    EXPECT_EQ(ps::native_enhance_layout(1, m("LA"))->changed, 1u);
    // CMYK has no alpha index. An unnamed LumaA8 puts alpha at byte 1, and PA is refused outright.
    EXPECT_FALSE(ps::native_affine_bilinear_layout(3, m("CMYK"))->alpha_index);
    EXPECT_EQ(ps::native_affine_bilinear_layout(1, std::nullopt)->alpha_index, 1u);
    EXPECT_FALSE(ps::native_affine_bilinear_layout(1, m("PA")));
}

TEST(SimdLayouts, ShapeTwinsAndModeMaps) {
    // For kinds 0 to 3 the shape form must give the same answer as the image form, for every
    // listed mode and every family.
    for (std::uint8_t k = 0; k <= 3; ++k)
        for (const char* mode : {(const char*)nullptr, "L", "P", "LA", "RGB", "RGBX", "I"})
            for (F f : ALL) EXPECT_EQ(ps::shape_layout_channels(f, k, m(mode)), ps::layout_channels(f, k, m(mode)));
    // Past kind 3 the shape form stands alone: kind 4 rotates at two channels, copy refuses, kind
    // 5 refuses drawing, and variant 9 maps to kind 5.
    EXPECT_EQ(ps::shape_layout_channels(F::Rotate, 4, std::nullopt), 2u);
    EXPECT_FALSE(ps::shape_layout_channels(F::Copy, 4, std::nullopt));
    EXPECT_FALSE(ps::shape_layout_channels(F::Draw, 5, std::nullopt));
    EXPECT_EQ(ps::shape_kind(9), 5);
    // Only byte-stored logical modes have a count, so "I" gives nothing. The blend map likewise
    // refuses "P" and gives YCbCr three.
    EXPECT_EQ(ps::logical_byte_channels("PA"), 2u);
    EXPECT_EQ(ps::logical_byte_channels("RGBX"), 4u);
    EXPECT_FALSE(ps::logical_byte_channels("I"));
    EXPECT_FALSE(ps::native_module_blend_mode_channels("P"));
    EXPECT_EQ(ps::native_module_blend_mode_channels("YCbCr"), 3u);
}

TEST(SimdLayouts, ToneAndConversionLayouts) {
    using vellum::pipeline::ConvertMode;
    // Solarize and Posterize: the byte layout's one- and three-band pairs only.
    EXPECT_EQ(ps::tone_layout_channels(0, std::nullopt), 1u);
    // Tone needs the plain one-band or three-band byte pairs. Alpha, RGBA8, P and HSV are all
    // refused.
    EXPECT_EQ(ps::tone_layout_channels(2, m("RGB")), 3u);
    EXPECT_FALSE(ps::tone_layout_channels(1, m("LA")));
    EXPECT_FALSE(ps::tone_layout_channels(3, std::nullopt));
    EXPECT_FALSE(ps::tone_layout_channels(0, m("P")));
    EXPECT_FALSE(ps::tone_layout_channels(2, m("HSV")));
    // F converts to four channels. P and One have no byte target.
    EXPECT_EQ(ps::convert_target_channels(ConvertMode::LA), 2u);
    EXPECT_EQ(ps::convert_target_channels(ConvertMode::HSV), 3u);
    EXPECT_EQ(ps::convert_target_channels(ConvertMode::F), 4u);
    EXPECT_FALSE(ps::convert_target_channels(ConvertMode::P));
    EXPECT_FALSE(ps::convert_target_channels(ConvertMode::One));
    // 16-bit grey converts only under an explicit "I;16" family mode, into L to CMYK.
    EXPECT_TRUE(ps::luma16_convert_layout(4, ConvertMode::CMYK, m("I;16L")));
    EXPECT_FALSE(ps::luma16_convert_layout(4, ConvertMode::YCbCr, m("I;16")));
    EXPECT_FALSE(ps::luma16_convert_layout(4, ConvertMode::L, std::nullopt));
    EXPECT_FALSE(ps::luma16_convert_layout(0, ConvertMode::L, m("I;16")));
    EXPECT_TRUE(ps::native_convert_luma16_supported(storage(4, 2, 1), ConvertMode::RGB, m("I;16B")));
    // An empty 2 x 0 image is refused where 2 x 1 is admitted.
    EXPECT_FALSE(ps::native_convert_luma16_supported(storage(4, 2, 0), ConvertMode::RGB, m("I;16B")));
}

TEST(SimdLayouts, BufferContracts) {
    // The 5 x 3 RGB8 buffer holds 45 bytes, which matches 3 channels but not the 60 that 4 would
    // need.
    EXPECT_TRUE(ps::exact_buffer(storage(2, 5, 3), 3));
    EXPECT_FALSE(ps::exact_buffer(storage(2, 5, 3), 4));
    // The product must stay below 2^32. 65536·65535 = 4294901760 passes, while 65536·65536 and
    // 65536·32768·2 both reach exactly 2^32 and fail.
    EXPECT_TRUE(ps::extent_32(65536, 65535, 1));
    EXPECT_FALSE(ps::extent_32(65536, 65536, 1));
    EXPECT_FALSE(ps::extent_32(65536, 32768, 2));
    // Valid 16-bit copy bytes need Luma16 storage and either no mode or a 16-bit one. "L" or Luma8
    // storage fails.
    EXPECT_TRUE(ps::has_valid_luma16_copy_bytes(storage(4, 3, 3), std::nullopt));
    EXPECT_FALSE(ps::has_valid_luma16_copy_bytes(storage(4, 3, 3), m("L")));
    EXPECT_FALSE(ps::has_valid_luma16_copy_bytes(storage(0, 3, 3), std::nullopt));
    // mul32 saturates at 0xFFFFFFFF instead of wrapping, since 2^32 would wrap to 0.
    EXPECT_EQ(ps::mul32(65536, 65536), 0xFFFFFFFFu);
    EXPECT_EQ(ps::mul32(15, 15), 225u);
}

}  // namespace
