// Palette images: pending header transparency, palette mode, transparency data,
// constant alpha, palette remapping and the raw forms of a palette.
#include <gtest/gtest.h>

#include <vector>

#include "vellum/image/palette_ops.hpp"
#include "vellum/image/transparency.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using namespace vellum::image;
using vellum::error::VlmError;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;
using vellum::raster::dynamic::ImageRgb8;

// A 2 x 1 "P" image in the Indexed state with the given palette, palette alpha and
// header transparency list (none: no header).
Image indexed(std::optional<Bytes> palette, std::optional<Bytes> palette_alpha,
              std::optional<Bytes> header_alpha = std::nullopt) {
    Image::Indexed ix;
    ix.indices = *ImageLuma8::from_raw(2, 1, {0, 1});
    ix.palette = std::move(palette);
    ix.palette_alpha = std::move(palette_alpha);
    if (header_alpha) {
        ImageInfo info;
        info.width = 2;
        info.height = 1;
        info.mode = ImageMode::P8;
        info.palette = pictor::types::ImagePalette{Bytes(768, 0), *header_alpha};
        ix.info = info;
    }
    return Image(std::move(ix));
}

Image rgb_image(std::optional<std::string> explicit_mode = std::nullopt) {
    return Image::from_dynamic(DynamicImage(ImageRgb8(2, 1)), std::move(explicit_mode));
}

using vellum_test::last_op;

TEST(PendingTransparency, HeaderLists) {
    struct Case {
        Bytes list;
        PendingPaletteTransparency want;
    };
    const Case cases[] = {
        {{255, 255, 0, 255}, SingleIndex{2}},
        {{0}, SingleIndex{0}},
        {{255, 0, 0}, AlphaList{{255, 0, 0}}},       // two zeros
        {{255}, AlphaList{{255}}},                   // no zero
        {{255, 0, 128}, AlphaList{{255, 0, 128}}},   // a value other than 0 and 255
        {{}, std::monostate{}},
    };
    for (const Case& c : cases) EXPECT_EQ(pending_palette_transparency(indexed(Bytes{}, std::nullopt, c.list)), c.want);

    // A zero at position 256 or later is not a single index.
    Bytes long_list(300, 255);
    long_list[280] = 0;
    EXPECT_TRUE(std::holds_alternative<AlphaList>(pending_palette_transparency(indexed(Bytes{}, std::nullopt, long_list))));

    EXPECT_EQ(pending_palette_transparency(indexed(Bytes{}, std::nullopt)), PendingPaletteTransparency{});
    // A pipeline answers for its innermost base.
    Image chained = indexed(Bytes{}, std::nullopt, Bytes{255, 0});
    for (int i = 0; i < 3; ++i) chained = chained.push_op(PipelineOp::Flip{});
    ASSERT_TRUE(chained.holds<Image::Pipeline>());
    EXPECT_EQ(pending_palette_transparency(chained), PendingPaletteTransparency{SingleIndex{1}});
    // Not a palette image: none, even with a header list.
    EXPECT_EQ(pending_palette_transparency(rgb_image()), PendingPaletteTransparency{});
}

TEST(PaletteMode, AndTransparencyData) {
    struct Case {
        Image img;
        std::optional<std::string_view> mode;
        bool transparency;
    };
    const Case cases[] = {
        // Palette alpha and header transparency: "RGB", but transparency data.
        {indexed(Bytes{1, 2, 3}, Bytes{7}, Bytes{255, 0}), "RGB", true},
        {indexed(Bytes{1, 2, 3}, Bytes{7}), "RGBA", true},
        {indexed(Bytes{1, 2, 3}, Bytes{}), "RGB", false},
        {indexed(Bytes{1, 2, 3}, std::nullopt), "RGB", false},
        {rgb_image(), std::nullopt, false},
        {rgb_image("RGBa"), std::nullopt, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(palette_mode(c.img), c.mode);
        EXPECT_EQ(has_transparency_data(c.img), c.transparency);
    }
}

TEST(PutAlpha, TargetsErrorsAndOperation) {
    for (const char* m : {"1", "F", "I", "I;16", "I;16L", "I;16B", "I;16N"})
        EXPECT_EQ(putalpha_conversion_target(m), std::optional<std::string_view>("LA")) << m;
    EXPECT_EQ(putalpha_conversion_target("HSV"), std::optional<std::string_view>("RGBA"));
    EXPECT_EQ(putalpha_conversion_target("YCbCr"), std::optional<std::string_view>("RGBA"));
    EXPECT_EQ(putalpha_conversion_target("RGB"), std::nullopt);

    Image l16 = Image::from_dynamic(DynamicImage(vellum::raster::dynamic::ImageLuma16(1, 1)), "I;16B");
    EXPECT_EQ(putalpha(l16, 9).error(), VlmError::value_error("conversion from I;16B to LA not supported"));
    Image hsv = rgb_image("HSV");
    EXPECT_EQ(putalpha(hsv, 9).error(), VlmError::value_error("conversion from HSV to RGBA not supported"));
    Image lab = rgb_image("LAB");
    EXPECT_EQ(putalpha(lab, 9).error(), VlmError::value_error("unsupported putalpha mode: LAB"));
    EXPECT_TRUE(lab.holds<Image::Materialized>());  // unchanged on error

    Image rgb = rgb_image();
    const Image before = rgb;
    ASSERT_TRUE(putalpha(rgb, 77).has_value());
    const auto* op = last_op(rgb).get_if<PipelineOp::PutAlpha>();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->alpha, 77);
    EXPECT_EQ(op->source_mode, PixelMode::RGB);
    EXPECT_TRUE(before.holds<Image::Materialized>());
}

TEST(RemapPalette, GreyRampOwnPaletteAndSource) {
    const Image l = Image::from_dynamic(DynamicImage(ImageLuma8(2, 1)));
    const Bytes map = {255, 0};
    const auto r = remap_palette_with_source(l, map, std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->mode().value(), "P");
    EXPECT_EQ(r->palette(), (Bytes{255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(r->palette_alpha(), std::nullopt);
    const auto* op = last_op(*r).get_if<PipelineOp::RemapPalette>();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(*op->dest_map, map);
    EXPECT_TRUE(l.holds<Image::Materialized>());  // the image passed in is unchanged

    // Own palette with alpha: each colour brings its alpha (255 beyond the old
    // alpha list); map bytes beyond the palette add neither, so no alpha lies past
    // the colours.
    const Image p = indexed(Bytes{1, 2, 3, 4, 5, 6}, Bytes{10});
    const auto rp = remap_palette_with_source(p, Bytes{1, 9, 0}, std::nullopt);
    ASSERT_TRUE(rp.has_value());
    EXPECT_EQ(rp->palette(), (Bytes{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(rp->palette_alpha(), (Bytes{255, 10}));

    // A given source longer than 768 bytes has 4-byte entries; its alpha is collected.
    Bytes src(1024, 0);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i);
    const auto rs = remap_palette_with_source(p, Bytes{2, 255}, std::span<const std::uint8_t>(src));
    ASSERT_TRUE(rs.has_value());
    EXPECT_EQ(rs->palette(), (Bytes{8, 9, 10, 252, 253, 254}));
    EXPECT_EQ(rs->palette_alpha(), (Bytes{11, 255}));
    // A short source with 3-byte entries: no alpha, even though the image has some.
    const auto r3 = remap_palette_with_source(p, Bytes{1}, std::span<const std::uint8_t>(src).first(6));
    ASSERT_TRUE(r3.has_value());
    EXPECT_EQ(r3->palette(), (Bytes{3, 4, 5}));
    EXPECT_EQ(r3->palette_alpha(), std::nullopt);
}

TEST(RemapPalette, Errors) {
    const Image l = Image::from_dynamic(DynamicImage(ImageLuma8(2, 1)));
    EXPECT_EQ(remap_palette_with_source(l, Bytes(257, 0), std::nullopt).error(),
              VlmError::value_error("byte must be in range(0, 256)"));
    EXPECT_TRUE(remap_palette_with_source(l, Bytes(256, 0), std::nullopt).has_value());
    EXPECT_EQ(remap_palette_with_source(rgb_image(), Bytes{0}, std::nullopt).error(),
              VlmError::value_error("illegal image mode"));
}

TEST(GetPalette, RawModes) {
    EXPECT_EQ(getpalette_with_input(rgb_image(), std::nullopt).value(), std::nullopt);
    EXPECT_EQ(getpalette_with_input(indexed(std::nullopt, std::nullopt), std::nullopt).value(), Bytes{});

    const Image p = indexed(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, Bytes{100, 200});
    EXPECT_EQ(getpalette_with_input(p, std::nullopt).value(), (Bytes{1, 2, 3, 100, 4, 5, 6, 200, 7, 8, 9, 255}));
    EXPECT_EQ(getpalette_with_input(p, "RGB").value(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(getpalette_with_input(p, "G").value(), (Bytes{2, 5, 8}));
    EXPECT_EQ(getpalette_with_input(p, "RGBX").error(), VlmError::value_error("unrecognized raw mode"));
    EXPECT_EQ(getpalette_with_input(p, "CMYK").error(), VlmError::value_error("unrecognized raw mode"));

    // Pending header transparency: the palette alpha is not used.
    const Image pending = indexed(Bytes{1, 2, 3}, Bytes{100}, Bytes{0});
    EXPECT_EQ(getpalette_with_input(pending, std::nullopt).value(), (Bytes{1, 2, 3}));
    EXPECT_EQ(getpalette_with_input(pending, "RGBA").value(), (Bytes{1, 2, 3, 255}));
    EXPECT_EQ(getpalette_with_input(pending, "RGBX").value(), (Bytes{1, 2, 3, 255}));
}

}  // namespace
