// Convert and RemapPalette kernels: the worked conversion vectors, the alpha and
// padding rules, the refusals, and the palette renumbering.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vellum/ops/convert.hpp"
#include "vellum/ops/palette_remap.hpp"

namespace {

using namespace vellum::ops;
using vellum::error::VlmError;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::DynamicTag;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageLumaA8;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

// Builds a one-row RGB image: each triple is appended in order to a flat buffer, so width equals
// the pixel count and height is 1. The from_raw result is dereferenced without a check, so the
// buffer must hold exactly width*3 bytes.
DynamicImage rgb_row(const std::vector<std::array<std::uint8_t, 3>>& px) {
    std::vector<std::uint8_t> raw;
    for (const auto& p : px) raw.insert(raw.end(), p.begin(), p.end());
    return DynamicImage(*ImageRgb8::from_raw(static_cast<std::uint32_t>(px.size()), 1, raw));
}

// Copies the image's byte view into an owned vector so results can be compared with EXPECT_EQ
// against literal byte lists.
std::vector<std::uint8_t> bytes_of(const DynamicImage& img) {
    auto b = img.as_bytes();
    return {b.begin(), b.end()};
}

// Runs cpu_convert with a Convert op for mode m and optional mode text (none by default). A
// failure is a non-fatal test error carrying the error's text, and a default DynamicImage is
// returned so the calling test keeps going.
DynamicImage convert(const DynamicImage& src, ConvertMode m, const convert::ModeText& mode = std::nullopt) {
    auto r = convert::cpu_convert(src, PipelineOp(PipelineOp::Convert{m}), mode);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return r ? *r : DynamicImage();
}

// One conversion vector: an input RGB pixel and the three bytes expected for it after conversion.
struct Vector3 {
    std::array<std::uint8_t, 3> rgb;
    std::array<std::uint8_t, 3> out;
};

// All six vectors go into one six-pixel row, so a single call checks them all and also checks that
// YCbCr output keeps the three-byte RGB8 tag.
TEST(ConvertKernel, YcbcrVectors) {
    const std::vector<Vector3> cases = {
        {{255, 255, 255}, {255, 128, 128}}, {{255, 0, 0}, {76, 84, 255}}, {{0, 255, 0}, {149, 43, 21}},
        {{0, 0, 255}, {29, 255, 107}},      {{1, 2, 3}, {1, 128, 127}},   {{0, 0, 0}, {0, 128, 128}},
    };
    std::vector<std::array<std::uint8_t, 3>> px;
    std::vector<std::uint8_t> want;
    for (const auto& c : cases) {
        px.push_back(c.rgb);
        want.insert(want.end(), c.out.begin(), c.out.end());
    }
    const DynamicImage out = convert(rgb_row(px), ConvertMode::YCbCr);
    EXPECT_EQ(out.tag(), DynamicTag::ImageRgb8);
    EXPECT_EQ(bytes_of(out), want);
}

// The tables are indexed by table number, then input byte. Entries are rounded by adding 0.5 and
// truncating toward zero, so a negative product such as -2753.936 becomes -2753.436 and then
// -2753, not -2754.
TEST(ConvertKernel, YcbcrTablesFollowTheirFormula) {
    const auto& t = convert::ycbcr_tables();
    EXPECT_EQ(t[0][255], 4880);   // trunc(255 * 0.299 * 64 + 0.5)
    EXPECT_EQ(t[3][255], -2753);  // trunc(-2753.936 + 0.5) toward zero
    EXPECT_EQ(t[5][1], 32);
    EXPECT_EQ(t[7][0], 0);
}

// Each HSV vector is converted as its own one-pixel image, so a failure message names the exact
// input through the streamed RGB triple.
TEST(ConvertKernel, HsvVectors) {
    const std::vector<Vector3> cases = {
        {{119, 118, 114}, {34, 10, 119}}, {{255, 0, 1}, {254, 255, 255}}, {{0, 0, 255}, {170, 255, 255}},
        {{0, 255, 0}, {85, 255, 255}},    {{77, 77, 77}, {0, 0, 77}},     {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const DynamicImage out = convert(rgb_row({c.rgb}), ConvertMode::HSV);
        EXPECT_EQ(bytes_of(out), std::vector<std::uint8_t>(c.out.begin(), c.out.end()))
            << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    }
}

TEST(ConvertKernel, IAndFStoreLittleEndianScalars) {
    const DynamicImage src = rgb_row({{1, 2, 3}, {255, 255, 255}});
    const auto i = bytes_of(convert(src, ConvertMode::I));
    ASSERT_EQ(i.size(), 8u);
    std::int32_t iv[2];
    std::memcpy(iv, i.data(), 8);
    EXPECT_EQ(iv[0], 2);
    EXPECT_EQ(iv[1], 255);
    const auto f = bytes_of(convert(src, ConvertMode::F));
    float fv[2];
    std::memcpy(fv, f.data(), 8);
    EXPECT_EQ(fv[0], 1.815f);
    EXPECT_EQ(fv[1], 255.0f);
}

// From grey, CMYK sets only the fourth band, to 255 minus the grey: 0 gives 255, 200 gives 55 and
// 255 gives 0. YCbCr keeps the grey as Y with both chroma bands at 128. RGB to CMYK is 255 minus
// each band with the fourth band 0.
TEST(ConvertKernel, GreyAndCmykRules) {
    const DynamicImage l(*ImageLuma8::from_raw(3, 1, {0, 200, 255}));
    EXPECT_EQ(convert(l, ConvertMode::L), l);
    EXPECT_EQ(bytes_of(convert(l, ConvertMode::CMYK)),
              (std::vector<std::uint8_t>{0, 0, 0, 255, 0, 0, 0, 55, 0, 0, 0, 0}));
    EXPECT_EQ(bytes_of(convert(l, ConvertMode::YCbCr)),
              (std::vector<std::uint8_t>{0, 128, 128, 200, 128, 128, 255, 128, 128}));
    EXPECT_EQ(bytes_of(convert(rgb_row({{10, 20, 30}}), ConvertMode::CMYK)),
              (std::vector<std::uint8_t>{245, 235, 225, 0}));
    // Luma rounds: (19595*10 + 38470*20 + 7471*30 + 32768) >> 16 = 18.
    EXPECT_EQ(bytes_of(convert(rgb_row({{10, 20, 30}}), ConvertMode::L)), (std::vector<std::uint8_t>{18}));
}

// With mode text "RGBX" the fourth byte is padding, so it comes out as 255 and LA alpha is 255.
// With "RGBA" the image is returned equal and the real alpha values 40 and 80 survive into LA. An
// RGB source has no alpha, so LA gets 255 after grey 2.
TEST(ConvertKernel, AlphaAndPaddingRules) {
    const DynamicImage rgba(*ImageRgba8::from_raw(2, 1, {10, 20, 30, 40, 50, 60, 70, 80}));
    EXPECT_EQ(bytes_of(convert(rgba, ConvertMode::RGBA, "RGBX")),
              (std::vector<std::uint8_t>{10, 20, 30, 255, 50, 60, 70, 255}));
    EXPECT_EQ(convert(rgba, ConvertMode::RGBA, "RGBA"), rgba);
    const auto la_x = bytes_of(convert(rgba, ConvertMode::LA, "RGBX"));
    EXPECT_EQ(la_x[1], 255);
    EXPECT_EQ(la_x[3], 255);
    const auto la = bytes_of(convert(rgba, ConvertMode::LA, "RGBA"));
    EXPECT_EQ(la[1], 40);
    EXPECT_EQ(la[3], 80);
    const DynamicImage lum_a(*ImageLumaA8::from_raw(1, 1, {90, 7}));
    EXPECT_EQ(bytes_of(convert(lum_a, ConvertMode::LA)), (std::vector<std::uint8_t>{90, 7}));
    EXPECT_EQ(bytes_of(convert(rgb_row({{1, 2, 3}}), ConvertMode::LA)), (std::vector<std::uint8_t>{2, 255}));
}

// P, One and the out-of-range value 11 all get the same value error, so none of them reaches pixel
// work. Any op other than Convert is refused by kind.
TEST(ConvertKernel, RefusesDeferredTargetsAndOtherOps) {
    const DynamicImage src = rgb_row({{1, 2, 3}});
    for (ConvertMode m : {ConvertMode::P, ConvertMode::One, static_cast<ConvertMode>(11)}) {
        auto r = convert::cpu_convert(src, PipelineOp(PipelineOp::Convert{m}), std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), VlmError::value_error("deferred conversion mode must be materialized first"));
    }
    auto r = convert::cpu_convert(src, PipelineOp(PipelineOp::Flip{}), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), VlmError::value_error("expected Convert op"));
}

// remap_table sends each old index to its position in order: {2,0,1} gives t[2]=0, t[0]=1 and
// t[1]=2. Indices the order never names, such as 3 and 255, map to 0.
TEST(RemapPaletteKernel, TableAndLayouts) {
    const std::vector<std::uint8_t> order = {2, 0, 1};
    const auto t = palette_remap::remap_table(order);
    EXPECT_EQ(t[2], 0);
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(t[1], 2);
    EXPECT_EQ(t[3], 0);
    EXPECT_EQ(t[255], 0);
    // A later entry naming the same old index wins.
    EXPECT_EQ(palette_remap::remap_table(std::vector<std::uint8_t>{5, 5})[5], 1);
    // Only the first 256 entries count.
    std::vector<std::uint8_t> long_order(300);
    for (std::size_t k = 0; k < long_order.size(); ++k) long_order[k] = static_cast<std::uint8_t>(255 - k % 256);
    const auto lt = palette_remap::remap_table(long_order);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(lt[255 - k], k);

    auto op = PipelineOp(PipelineOp::RemapPalette{std::make_shared<const std::vector<std::uint8_t>>(order)});
    const DynamicImage p(*ImageLuma8::from_raw(4, 1, {0, 1, 2, 3}));
    // The "P" image sits in Luma8 storage; bytes 0,1,2,3 go through the table to 1,2,0,0, with 3
    // unnamed and so sent to 0.
    auto r = palette_remap::cpu_remap_palette(p, op, "P");
    ASSERT_TRUE(r);
    EXPECT_EQ(bytes_of(*r), (std::vector<std::uint8_t>{1, 2, 0, 0}));
    // A PA image in two-byte storage: the RGB view is remapped and the layout restored.
    const DynamicImage pa(*ImageLumaA8::from_raw(2, 1, {2, 200, 1, 100}));
    auto ra = palette_remap::cpu_remap_palette(pa, op, "PA");
    ASSERT_TRUE(ra);
    EXPECT_EQ(ra->tag(), DynamicTag::ImageLumaA8);
    EXPECT_EQ(bytes_of(*ra)[0], 0);
    EXPECT_EQ(bytes_of(*ra)[2], 2);
    // The remap kernel refuses any op that is not RemapPalette, here Mirror.
    EXPECT_FALSE(palette_remap::cpu_remap_palette(p, PipelineOp(PipelineOp::Mirror{}), "P"));
}

}  // namespace
