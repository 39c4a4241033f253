/*
 * Pins the numbering of the pipeline's operation kinds, pixel modes and convert modes, and how
 * each maps to and from its text name. Each test checks one pairing: kind to registry key, payload
 * to tag, kind to whether it keeps the pixel mode, and mode to name, both ways. The last test
 * checks that copying an operation shares its image and table pointers rather than duplicating
 * them, and that `for_each_image` visits each image reference the payload holds.
 */
#include "vellum/pipeline.hpp"

#include <gtest/gtest.h>

#include <set>

#include "vellum/image.hpp"

namespace {

using namespace vellum::pipeline;

TEST(PipelineOp, RegistryKeysCoverEveryKindOnce) {
    EXPECT_EQ(variant_key(OpKind::Resize), "Resize");
    EXPECT_EQ(variant_key(OpKind::DrawPoint), "DrawPoint");
    EXPECT_EQ(variant_key(OpKind::Color3DLut), "Color3DLut");
    EXPECT_EQ(variant_key(OpKind::BoxBlur), "BoxBlur");
    // BoxBlurXY is its own kind (tag 12 below) but reuses BoxBlur's key, which is why the set ends
    // one short of the kind count.
    EXPECT_EQ(variant_key(OpKind::BoxBlurXY), "BoxBlur");
    // Root and out-of-range values both yield an empty key, so the loop below, which requires
    // non-empty keys, must stop before Root.
    EXPECT_EQ(variant_key(OpKind::Root), "");
    EXPECT_EQ(variant_key(static_cast<OpKind>(200)), "");
    std::set<std::string_view> keys;
    for (std::size_t t = 0; t < OP_KIND_COUNT; ++t) {
        const auto k = variant_key(static_cast<OpKind>(t));
        EXPECT_FALSE(k.empty()) << t;
        keys.insert(k);
    }
    EXPECT_EQ(keys.size(), 80u);  // two blur kinds share one key
}

TEST(PipelineOp, TagFollowsPayload) {
    PipelineOp root;
    EXPECT_TRUE(root.is_root());
    // A default-built op is Root, whose tag sits one past the last real kind.
    EXPECT_EQ(root.tag(), 81);
    PipelineOp r = PipelineOp::Resize{.filter = 2, .width = 10, .height = 20};
    EXPECT_EQ(r.tag(), 0);
    EXPECT_EQ(r.key(), "Resize");
    EXPECT_EQ(r.as<PipelineOp::Resize>().height, 20u);
    // `get_if` goes by the held alternative, not by field layout: a Resize payload is not a
    // Thumbnail.
    EXPECT_EQ(r.get_if<PipelineOp::Thumbnail>(), nullptr);  // same fields, another kind
    EXPECT_EQ(PipelineOp(PipelineOp::Thumbnail{}).tag(), 4);
    EXPECT_EQ(PipelineOp(PipelineOp::LogicalXor{}).tag(), 47);
    EXPECT_EQ(PipelineOp(PipelineOp::Sharpness{}).tag(), 55);
    EXPECT_EQ(PipelineOp(PipelineOp::DrawPieslice{}).tag(), 79);
    EXPECT_EQ(PipelineOp(PipelineOp::BoxBlurXY{}).tag(), 12);
}

TEST(PipelineOp, ModePreservingKinds) {
    // Tags of the kinds that change the pixel mode; every other real kind keeps it.
    const std::set<int> changing = {6, 7, 18, 24, 25, 48, 58, 59, 60, 61, 63, 64, 65, 68, 69, 70};
    for (int t = 0; t < 81; ++t)
        EXPECT_EQ(is_mode_preserving(static_cast<OpKind>(t)), changing.count(t) == 0) << t;
    EXPECT_FALSE(is_mode_preserving(OpKind::Root));
}

TEST(PipelinePixelMode, FromNameIsExact) {
    struct Case {
        const char* name;
        PixelMode mode;
    };
    for (const Case& c : {Case{"L", PixelMode::L}, Case{"LA", PixelMode::LA}, Case{"RGB", PixelMode::RGB},
                          Case{"RGBA", PixelMode::RGBA}, Case{"RGBa", PixelMode::RGBA},
                          Case{"RGBX", PixelMode::RGBA}, Case{"P", PixelMode::P}, Case{"PA", PixelMode::PA},
                          Case{"CMYK", PixelMode::CMYK}, Case{"1", PixelMode::One},
                          Case{"YCbCr", PixelMode::YCbCr}, Case{"HSV", PixelMode::HSV}, Case{"I", PixelMode::I},
                          Case{"F", PixelMode::F}, Case{"rgba", PixelMode::Other},
                          Case{"I;16", PixelMode::Other}, Case{"", PixelMode::Other}})
        EXPECT_EQ(from_name(c.name), c.mode) << c.name;
    // Unrecognised text maps to Other, and aliases collapse onto their target's value, so RGBX
    // shares RGBA's number.
    EXPECT_EQ(static_cast<int>(from_name("rgba")), 12);
    EXPECT_EQ(static_cast<int>(from_name("RGBX")), 3);
    EXPECT_EQ(bytes_per_pixel(PixelMode::CMYK), 4u);
    EXPECT_EQ(bytes_per_pixel(PixelMode::YCbCr), 3u);
    EXPECT_EQ(bytes_per_pixel(PixelMode::Other), 0u);
}

TEST(PipelinePixelMode, NameIsTheCanonicalText) {
    // Only canonical names round-trip; aliases such as "RGBa" never come out of `pixel_mode_name`.
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(PixelMode::Other); ++i) {
        const auto m = static_cast<PixelMode>(i);
        EXPECT_EQ(from_name(pixel_mode_name(m)), m) << i;
    }
    EXPECT_EQ(pixel_mode_name(PixelMode::RGBA), "RGBA");
    EXPECT_EQ(pixel_mode_name(PixelMode::One), "1");
    EXPECT_EQ(pixel_mode_name(PixelMode::Other), "");
    EXPECT_EQ(pixel_mode_name(static_cast<PixelMode>(40)), "");
}

TEST(PipelineConvertMode, NumberingAndNames) {
    const char* names[] = {"L", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "HSV", "I", "F", "P", "1"};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(convert_mode_name(static_cast<ConvertMode>(i)), names[i]);
        EXPECT_EQ(convert_mode_from_name(names[i]), static_cast<ConvertMode>(i));
    }
    // PA is a pixel mode but has no convert mode.
    EXPECT_EQ(convert_mode_from_name("PA"), std::nullopt);
    EXPECT_EQ(convert_mode_name(static_cast<ConvertMode>(11)), "");
}

TEST(PipelineOp, CopiesShareTablesAndImages) {
    auto img = std::make_shared<const vellum::image::Image>(*vellum::image::Image::new_("L", 2, 2, 0));
    auto bands = std::make_shared<const std::vector<ImageRef>>(std::vector<ImageRef>{img, img});
    PipelineOp merge = PipelineOp::Merge{.mode = ConvertMode::LA, .bands = bands, .mode_name = "LA"};
    PipelineOp copy = merge;
    // Same pointer: copying an op shares the bands vector instead of cloning it.
    EXPECT_EQ(copy.as<PipelineOp::Merge>().bands.get(), bands.get());
    EXPECT_EQ(copy.as<PipelineOp::Merge>().mode_name, "LA");

    int seen = 0;
    // Both bands are the same image, and each occurrence is visited, so the count is 2.
    merge.for_each_image([&](const ImageRef& r) { seen += r == img; });
    EXPECT_EQ(seen, 2);
    seen = 0;
    PipelineOp paste = PipelineOp::Paste{.source = img};  // no mask
    // An absent mask is skipped, leaving only the source.
    paste.for_each_image([&](const ImageRef&) { ++seen; });
    EXPECT_EQ(seen, 1);
    seen = 0;
    PipelineOp(PipelineOp::CompositeModule{.other = img, .mask = img}).for_each_image([&](const ImageRef&) { ++seen; });
    EXPECT_EQ(seen, 2);
}

}  // namespace
