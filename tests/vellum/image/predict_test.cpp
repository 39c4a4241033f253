#include "vellum/image/predict.hpp"

#include "vellum/image.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace vellum::image::predict;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;

constexpr std::optional<Size> UNKNOWN = std::nullopt;

TEST(PredictFloatToSize, RoundsHalfToEvenAndRejectsBadValues) {
    EXPECT_EQ(float_to_size(2.5), 2u);
    EXPECT_EQ(float_to_size(3.5), 4u);
    EXPECT_EQ(float_to_size(2.4999), 2u);
    EXPECT_EQ(float_to_size(-0.0), 0u);
    EXPECT_EQ(float_to_size(4294967295.0), 4294967295u);
    EXPECT_EQ(float_to_size(4294967294.5), 4294967294u);  // tie to even
    EXPECT_EQ(float_to_size(4294967295.4), std::nullopt);  // above the limit before rounding
        EXPECT_EQ(float_to_size(4294967296.0), std::nullopt);
    EXPECT_EQ(float_to_size(-0.25), std::nullopt);
    EXPECT_EQ(float_to_size(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(float_to_size(std::nan("")), std::nullopt);
}

TEST(PredictSizeAfter, GeometryKinds) {
    const Size in{10, 10};
    EXPECT_EQ(size_after(PipelineOp::Resize{.width = 10, .height = 20}, in), (Size{10, 20}));
    EXPECT_EQ(size_after(PipelineOp::Transform{.width = 3, .height = 4}, in), (Size{3, 4}));
    EXPECT_EQ(size_after(PipelineOp::Pad{.width = 30, .height = 4}, in), (Size{30, 4}));
    EXPECT_EQ(size_after(PipelineOp::Crop{.x0 = 2, .y0 = 3, .x1 = 7, .y1 = 10}, in), (Size{5, 7}));
    EXPECT_EQ(size_after(PipelineOp::Crop{.x0 = 7, .y0 = 0, .x1 = 2, .y1 = 5}, in), UNKNOWN);
    for (std::uint8_t m = 0; m <= 6; ++m) {
        const bool swaps = m == 2 || m == 4 || m == 5 || m == 6;
        EXPECT_EQ(size_after(PipelineOp::Transpose{.method = m}, Size{3, 8}), (swaps ? Size{8, 3} : Size{3, 8}));
    }
    // Factors below 1 count as 1; division rounds up.
    EXPECT_EQ(size_after(PipelineOp::Reduce{.x_factor = 0, .y_factor = 3}, in), (Size{10, 4}));
    EXPECT_EQ(size_after(PipelineOp::Reduce{.x_factor = 4, .y_factor = 10}, Size{9, 10}), (Size{3, 1}));
}

TEST(PredictSizeAfter, BordersAndScale) {
    const Size in{10, 6};
    EXPECT_EQ(size_after(PipelineOp::Expand{.border = 3}, in), (Size{16, 12}));
    EXPECT_EQ(size_after(PipelineOp::Expand{.border = -1}, in), UNKNOWN);
    EXPECT_EQ(size_after(PipelineOp::Expand{.border = 2}, Size{0xFFFFFFFCu, 1}), UNKNOWN);  // overflows 32 bits
    // Beyond the pixel limit the size is unknown: asking for it runs the kernel, whose
    // DimensionError is then reported.
    EXPECT_EQ(size_after(PipelineOp::Expand{.border = 1}, Size{0xFFFFFFFDu, 1}), UNKNOWN);
    EXPECT_EQ(size_after(PipelineOp::Expand{.border = 0x7FFFFFFF}, Size{1, 1}), UNKNOWN);
    EXPECT_EQ(size_after(PipelineOp::CropBorder{.border = 3}, in), (Size{4, 0}));
    EXPECT_EQ(size_after(PipelineOp::CropBorder{.border = 4}, in), UNKNOWN);  // wider than the image
    EXPECT_EQ(size_after(PipelineOp::CropBorder{.border = -2}, in), UNKNOWN);
    EXPECT_EQ(size_after(PipelineOp::Scale{.factor = 0.25}, in), (Size{2, 2}));  // 2.5 -> 2, 1.5 -> 2
    EXPECT_EQ(size_after(PipelineOp::Scale{.factor = 0.01}, in), (Size{1, 1}));  // raised to 1
    // The kernel raises every side to 1 (the binding refuses such factors first).
    EXPECT_EQ(size_after(PipelineOp::Scale{.factor = -1.0}, in), (Size{1, 1}));
    EXPECT_EQ(size_after(PipelineOp::Scale{.factor = 1e6}, in), UNKNOWN);  // beyond the pixel limit
}

TEST(PredictSizeAfter, ContainAndCover) {
    // 200 x 100 into 50 x 50: wider than the box.
    EXPECT_EQ(size_after(PipelineOp::Contain{.width = 50, .height = 50}, Size{200, 100}), (Size{50, 25}));
    EXPECT_EQ(size_after(PipelineOp::Cover{.width = 50, .height = 50}, Size{200, 100}), (Size{100, 50}));
    // 100 x 200: narrower.
    EXPECT_EQ(size_after(PipelineOp::Contain{.width = 50, .height = 50}, Size{100, 200}), (Size{25, 50}));
    EXPECT_EQ(size_after(PipelineOp::Cover{.width = 50, .height = 50}, Size{100, 200}), (Size{50, 100}));
    // Same ratio: the box itself.
    EXPECT_EQ(size_after(PipelineOp::Contain{.width = 30, .height = 15}, Size{200, 100}), (Size{30, 15}));
    EXPECT_EQ(size_after(PipelineOp::Cover{.width = 1, .height = 100}, Size{100, 1}), (Size{10000, 100}));
    EXPECT_EQ(size_after(PipelineOp::Cover{.width = 100, .height = 1}, Size{1, 100}), (Size{100, 10000}));
    // A lost side is the kernel's ValueError, so the size is unknown.
    EXPECT_EQ(size_after(PipelineOp::Contain{.width = 1, .height = 1}, Size{1000, 1}), UNKNOWN);
    // Kernel rounding, in the kernel's operand order: (1 / 4) * 10 = 2.5 goes to 2.
    EXPECT_EQ(size_after(PipelineOp::Contain{.width = 10, .height = 10}, Size{4, 1}), (Size{10, 2}));
    EXPECT_EQ(size_after(PipelineOp::Cover{.width = 200, .height = 200}, Size{400, 300}), (Size{267, 200}));
    EXPECT_EQ(size_after(PipelineOp::Contain{.width = 0, .height = 5}, Size{10, 10}), UNKNOWN);
    EXPECT_EQ(size_after(PipelineOp::Cover{.width = 5, .height = 5}, Size{0, 10}), UNKNOWN);
}

TEST(PredictSizeAfter, Rotate) {
    const Size in{100, 100};
    EXPECT_EQ(size_after(PipelineOp::Rotate{.expand = false, .angle = 45.0}, in), in);
    EXPECT_EQ(size_after(PipelineOp::Rotate{.expand = true, .angle = 45.0}, in), (Size{142, 142}));
    EXPECT_EQ(size_after(PipelineOp::Rotate{.expand = true, .angle = 90.0}, Size{30, 10}), (Size{10, 30}));
    EXPECT_EQ(size_after(PipelineOp::Rotate{.expand = true, .angle = -90.0}, Size{30, 10}), (Size{10, 30}));
    EXPECT_EQ(size_after(PipelineOp::Rotate{.expand = true, .angle = 180.0}, Size{30, 10}), (Size{30, 10}));
    // With a centre the quarter-turn shortcut is not taken, but the corners agree.
    EXPECT_EQ(size_after(PipelineOp::Rotate{.expand = true, .angle = 90.0, .center = std::pair{0.0, 0.0}},
                         Size{30, 10}),
              (Size{10, 30}));
    EXPECT_EQ(size_after(PipelineOp::Rotate{.expand = true, .angle = std::nan("")}, in), UNKNOWN);
}

TEST(PredictSizeAfter, KeepingAndUnknownKinds) {
    const Size in{7, 9};
    EXPECT_EQ(size_after(PipelineOp::GaussianBlur{.radius = 2}, in), in);
    EXPECT_EQ(size_after(PipelineOp::Convert{}, in), in);
    EXPECT_EQ(size_after(PipelineOp::DrawLine{}, in), in);
    EXPECT_EQ(size_after(PipelineOp::ExtractBand{}, in), in);
    EXPECT_EQ(size_after(PipelineOp::Fit{.width = 2, .height = 2}, in), (Size{2, 2}));
    EXPECT_EQ(size_after(PipelineOp::Fit{.width = 2, .height = 0}, in), UNKNOWN);  // the kernel's error
    // Channel operations between two images of one size keep it; the other
    // two-image kinds are sized by what they read.
    for (const PipelineOp& chop : {PipelineOp(PipelineOp::Add{}), PipelineOp(PipelineOp::Subtract{}),
                                   PipelineOp(PipelineOp::Multiply{}), PipelineOp(PipelineOp::Screen{}),
                                   PipelineOp(PipelineOp::SoftLight{}), PipelineOp(PipelineOp::SubtractModulo{}),
                                   PipelineOp(PipelineOp::LogicalXor{})})
        EXPECT_EQ(size_after(chop, in), in) << chop.key();
    EXPECT_EQ(size_after(PipelineOp::CompositeModule{}, in), UNKNOWN);
    // Pixel writes never change the size, so a loop of them needs no evaluation;
    // nor do a paste or an alpha composite, which draw into the image.
    EXPECT_EQ(size_after(PipelineOp::Paste{}, in), in);
    EXPECT_EQ(size_after(PipelineOp::AlphaComposite{}, in), in);
    EXPECT_EQ(size_after(PipelineOp::PutPixel{}, in), in);
    EXPECT_EQ(size_after(PipelineOp::PutData{}, in), in);
    EXPECT_EQ(size_after(PipelineOp::PutAlpha{}, in), in);
    EXPECT_EQ(size_after(PipelineOp::PutAlphaData{}, in), in);
    EXPECT_EQ(size_after(PipelineOp::Merge{}, in), UNKNOWN);
}

TEST(PredictModeAfter, Kinds) {
    EXPECT_EQ(mode_after(PipelineOp::Invert{}, "CMYK"), "CMYK");
    EXPECT_EQ(mode_after(PipelineOp::Convert{.mode = ConvertMode::LA}, "RGB"), "LA");
    EXPECT_EQ(mode_after(PipelineOp::Convert{.mode = ConvertMode::CMYK}, "RGB"), std::nullopt);
    EXPECT_EQ(mode_after(PipelineOp::Merge{.mode = ConvertMode::RGBA}, "L"), "RGBA");
    EXPECT_EQ(mode_after(PipelineOp::Merge{.mode = ConvertMode::P}, "L"), std::nullopt);
    EXPECT_EQ(mode_after(PipelineOp::Equalize{}, "P"), "RGB");
    EXPECT_EQ(mode_after(PipelineOp::Equalize{}, "PA"), "RGB");
    EXPECT_EQ(mode_after(PipelineOp::Equalize{}, "LA"), "LA");
    EXPECT_EQ(mode_after(PipelineOp::Colorize{}, "L"), "RGB");
    EXPECT_EQ(mode_after(PipelineOp::Grayscale{}, "RGB"), "L");
    EXPECT_EQ(mode_after(PipelineOp::EffectNoise{}, "RGB"), "L");
    EXPECT_EQ(mode_after(PipelineOp::ExtractBand{}, "RGB"), "L");
    EXPECT_EQ(mode_after(PipelineOp::Constant{}, "RGB"), "L");
    struct Alpha {
        PixelMode source;
        std::optional<std::string> result;
    };
    for (const Alpha& a : {Alpha{PixelMode::L, "LA"}, Alpha{PixelMode::LA, "LA"}, Alpha{PixelMode::RGB, "RGBA"},
                           Alpha{PixelMode::RGBA, "RGBA"}, Alpha{PixelMode::P, "PA"}, Alpha{PixelMode::PA, "PA"},
                           Alpha{PixelMode::CMYK, "RGBA"}, Alpha{PixelMode::YCbCr, "RGBA"},
                           Alpha{PixelMode::HSV, "RGBA"}, Alpha{PixelMode::One, std::nullopt},
                           Alpha{PixelMode::I, std::nullopt}, Alpha{PixelMode::F, std::nullopt},
                           Alpha{PixelMode::Other, std::nullopt}}) {
        EXPECT_EQ(mode_after(PipelineOp::PutAlpha{.source_mode = a.source}, "x"), a.result);
        EXPECT_EQ(mode_after(PipelineOp::PutAlphaData{.source_mode = a.source}, "x"), a.result);
    }
    // "RGBa" and "RGBX" carry RGBA's code and keep their own mode.
    for (const char* m : {"RGBa", "RGBX"}) {
        EXPECT_EQ(mode_after(PipelineOp::PutAlpha{.source_mode = PixelMode::RGBA}, m), m);
        EXPECT_EQ(mode_after(PipelineOp::PutAlphaData{.source_mode = PixelMode::RGBA}, m), m);
    }
    EXPECT_EQ(mode_after(PipelineOp::RemapPalette{}, "P"), std::nullopt);
    EXPECT_EQ(mode_after(PipelineOp::AlphaComposite{}, "RGBA"), std::nullopt);
    EXPECT_EQ(mode_after(PipelineOp::Transform{}, "RGBA"), std::nullopt);
    EXPECT_EQ(mode_after(PipelineOp::Color3DLut{}, "RGB"), std::nullopt);
}

// Found by fuzzing pipelines: the size a pipeline reports before it runs must be
// the size its pixels get. The kernels rotate by the angle reduced to [0, 360),
// with their own order of additions, and never let a thumbnail grow an image.
TEST(PredictSizeAfter, AgreesWithKernelsOutsideFrontEndRanges) {
    struct Case {
        PipelineOp op;
        Size in;
        Size want;
    };
    const Case cases[] = {
        {PipelineOp::Thumbnail{.filter = 0, .width = 65, .height = 10}, Size{27, 1}, Size{27, 1}},
        {PipelineOp::Thumbnail{.filter = 2, .width = 2, .height = 7}, Size{8, 2}, Size{2, 2}},
        {PipelineOp::Thumbnail{.filter = 1, .width = 13, .height = 47}, Size{0, 4}, Size{0, 4}},
        {PipelineOp::Rotate{.expand = true, .angle = 1e300}, Size{39, 11},
         *size_after(PipelineOp::Rotate{.expand = true, .angle = std::fmod(1e300, 360.0)}, Size{39, 11})},
        {PipelineOp::Rotate{.expand = true, .angle = -1e18, .center = std::pair{3.0, 5.0}}, Size{38, 38},
         *size_after(PipelineOp::Rotate{.expand = true, .angle = std::fmod(-1e18, 360.0) + 360.0,
                                        .center = std::pair{3.0, 5.0}},
                     Size{38, 38})},
        {PipelineOp::Rotate{.expand = true, .angle = 405.0}, Size{100, 100}, Size{142, 142}},
        // An angle the front end stores, where summing the corner terms in another
        // order than the kernel does put a corner across a pixel edge (6 x 5).
        {PipelineOp::Rotate{.expand = true, .angle = 135.0, .center = std::pair{5.0, 1.0}}, Size{4, 2}, Size{5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op.kind()));
        EXPECT_EQ(size_after(c.op, c.in), c.want);
        auto base = vellum::image::Image::new_("L", c.in.first, c.in.second, 9);
        ASSERT_TRUE(base.has_value());
        const auto img = base->push_op(c.op);
        auto predicted = img.size();
        auto px = img.materialized_shared();
        ASSERT_TRUE(px.has_value()) << px.error().variant_name();
        ASSERT_TRUE(predicted.has_value());
        EXPECT_EQ((*px)->dimensions(), *predicted);
    }
}

}  // namespace
