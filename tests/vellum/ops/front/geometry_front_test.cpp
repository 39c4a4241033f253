// Resize, transpose, reduce and thumbnail front ends: argument classification,
// messages in their order, the operations they append and the predicted sizes.
#include <gtest/gtest.h>

#include <limits>

#include "front_fixtures.hpp"
#include "vellum/ops/geometry_front.hpp"

namespace {

using namespace front_fixtures;
using namespace vellum::ops::geometry_front;
using Kind = VlmError::Kind;
using vellum::image::Size;


// ALL holds the hint that ends every unknown-filter message, so each refusal below can be compared
// as the whole text "Unknown resampling filter (X). " followed by this hint.
const std::string ALL = std::string(ALL_FILTERS_HINT);

// None selects Bicubic, and the codes 0 to 5 map in turn to Nearest, Lanczos, Bilinear, Bicubic,
// Box and Hamming. Names match only in all-lower or all-upper case, so "lanczos" and "HAMMING"
// pass while "Bilinear" is refused in the next test.
TEST(FrontParseResampleInput, PythonNumbersAndNames) {
    // Each row pairs one raw argument with the filter it must parse to.
    const struct {
        ResampleInput in;
        ResampleFilter out;
    } cases[] = {
        {none(), ResampleFilter::Bicubic},  {num(0), ResampleFilter::Nearest},    {num(1), ResampleFilter::Lanczos},
        {num(2), ResampleFilter::Bilinear}, {num(3), ResampleFilter::Bicubic},    {num(4), ResampleFilter::Box},
        {num(5), ResampleFilter::Hamming},  {text("lanczos"), ResampleFilter::Lanczos},
        {text("HAMMING"), ResampleFilter::Hamming}, {text("nearest"), ResampleFilter::Nearest},
    };
    // ASSERT_TRUE ends the test at the first input that fails to parse, so *r is never read from
    // an error.
    for (const auto& c : cases) {
        auto r = parse_resample_input(c.in);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.out);
    }
}

// Codes past either end (6 and -1) and a mixed-case name are refused, and each message repeats the
// input exactly as it was given.
TEST(FrontParseResampleInput, UnknownValuesNameThemselves) {
    EXPECT_TRUE(fails_with(parse_resample_input(num(6)), Kind::ValueError, "Unknown resampling filter (6). " + ALL));
    EXPECT_TRUE(fails_with(parse_resample_input(num(-1)), Kind::ValueError, "Unknown resampling filter (-1). " + ALL));
    EXPECT_TRUE(
        fails_with(parse_resample_input(text("Bilinear")), Kind::ValueError, "Unknown resampling filter (Bilinear). " + ALL));
}

TEST(FrontResize, PaletteAndBilevelImagesUseNearest) {
    const struct {
        const char* mode;
        bool nearest;
    } cases[] = {{"P", true}, {"1", true}, {"PA", true}, {"L", false}, {"RGBA", false}, {"I", false}};
    for (const auto& c : cases) {
        Image src = pattern_image(c.mode, 6, 4);
        // Each source is 6 x 4, halved to 3 x 2 with code 1 and no box.
        auto out = resize(src, 3, 2, num(1), std::nullopt);
        ASSERT_TRUE(out.has_value()) << c.mode;
        // The requested filter or Nearest is stored as its numeric code on the Resize op appended
        // last, so the expectation casts the enum the same way.
        const auto& op = last_op(*out)->as<PipelineOp::Resize>();
        EXPECT_EQ(op.filter, static_cast<std::uint8_t>(c.nearest ? ResampleFilter::Nearest : ResampleFilter::Lanczos))
            << c.mode;
        // The size is predicted from the pipeline without evaluating it, and it equals the
        // requested size.
        EXPECT_EQ(*out->size(), (Size{3, 2}));
        EXPECT_EQ(*out->mode(), c.mode);
    }
}

// Each call is valid up to the check it targets. Width 0 with filter 99 reports the filter, width
// -1 with a valid filter reports the size, and only then do the range and box checks speak.
TEST(FrontResize, FilterIsCheckedBeforeSizeAndSizeBeforeBox) {
    Image src = pattern_image("L", 10, 10);
    EXPECT_TRUE(fails_with(resize(src, 0, 10, num(99), std::nullopt), Kind::ValueError,
                           "Unknown resampling filter (99). " + ALL));
    EXPECT_TRUE(fails_with(resize(src, -1, 5, none(), std::nullopt), Kind::ValueError, "height and width must be > 0"));
    // 4294967296 is 2^32, above the int32 maximum of 2147483647, so it is an OverflowError rather
    // than the "> 0" ValueError.
    EXPECT_TRUE(fails_with(resize(src, 4294967296, 1, none(), std::nullopt), Kind::OverflowError,
                           "signed integer is greater than maximum"));
    // The box {6, 5, 5, 9} has its right edge 5 left of its left edge 6, so it is empty.
    EXPECT_TRUE(fails_with(resize(src, 10, 10, none(), std::array<std::int32_t, 4>{6, 5, 5, 9}), Kind::ValueError,
                           "box can't be empty"));
}

// The box {2, 3, 8, 9} selects a 6 x 6 region. It becomes a Crop op, followed by a Resize to 4 x 4
// with code 2, which is Bilinear.
TEST(FrontResize, BoxIsCroppedFirst) {
    Image src = pattern_image("RGB", 10, 10);
    auto out = resize(src, 4, 4, num(2), std::array<std::int32_t, 4>{2, 3, 8, 9});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out->size(), (Size{4, 4}));
    const auto* p = out->get_if<Image::Pipeline>();
    ASSERT_NE(p, nullptr);
    // The flattened chain must hold exactly two ops, so resize adds nothing beyond the crop and
    // the resize.
    auto ops = p->ops.flattened();
    ASSERT_EQ(ops->size(), 2u);
    EXPECT_EQ((*ops)[0].kind(), vellum::pipeline::OpKind::Crop);
    EXPECT_EQ((*ops)[1].as<PipelineOp::Resize>().filter, static_cast<std::uint8_t>(ResampleFilter::Bilinear));
    // A zero-width box passes the box check and crops to nothing.
    auto empty = resize(src, 10, 10, none(), std::array<std::int32_t, 4>{5, 5, 5, 9});
    ASSERT_TRUE(empty.has_value());
}

// Integers index the transpose names, with 0 giving FLIP_LEFT_RIGHT and 6 giving TRANSVERSE, and 7
// is past the end. Strings pass through unchanged, even in lower case, and a float is a TypeError.
TEST(FrontTranspose, NormalizeInput) {
    EXPECT_EQ(*normalize_transpose_input({std::int64_t{0}}), "FLIP_LEFT_RIGHT");
    EXPECT_EQ(*normalize_transpose_input({std::int64_t{6}}), "TRANSVERSE");
    EXPECT_EQ(*normalize_transpose_input({std::string("rotate_90")}), "rotate_90");
    EXPECT_TRUE(fails_with(normalize_transpose_input({std::int64_t{7}}), Kind::ValueError, "No such transpose operation"));
    EXPECT_TRUE(fails_with(normalize_transpose_input({TypeName{"float"}}), Kind::TypeError,
                           "'float' object cannot be interpreted as an integer"));
}

// The op records the index as its method. Indices 2, 4, 5 and 6, which are ROTATE_90, ROTATE_270,
// TRANSPOSE and TRANSVERSE in the order the message lists them, turn 5 x 3 into 3 x 5.
TEST(FrontTranspose, AppendsTheMethodAndSwapsSides) {
    Image src = pattern_image("RGB", 5, 3);
    for (std::size_t i = 0; i < TRANSPOSE_NAMES.size(); ++i) {
        auto out = transpose(src, TRANSPOSE_NAMES[i]);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(last_op(*out)->as<PipelineOp::Transpose>().method, i);
        const bool swaps = i == 2 || i == 4 || i == 5 || i == 6;
        EXPECT_EQ(*out->size(), (swaps ? Size{3, 5} : Size{5, 3})) << TRANSPOSE_NAMES[i];
    }
    // transpose wants the exact upper-case name, so "rotate_90", which the normalizer let through,
    // is refused here with the full list of methods.
    EXPECT_TRUE(fails_with(transpose(src, "rotate_90"), Kind::ValueError,
                           "Unknown transpose method: rotate_90. Use FLIP_LEFT_RIGHT, FLIP_TOP_BOTTOM, ROTATE_90, "
                           "ROTATE_180, ROTATE_270, TRANSPOSE, or TRANSVERSE."));
}

// The exact int32 bounds pass. Values are checked in order and the first one out of range picks
// the message: 2147483648 comes first in high, so it reads "greater than maximum", and -2147483649
// comes first in low.
TEST(FrontNarrowReduceBox, FirstOutOfRangeValueStops) {
    const std::int64_t ok[] = {0, -2147483648, 2147483647};
    EXPECT_EQ(*narrow_reduce_box(ok), (std::vector<std::int32_t>{0, -2147483648, 2147483647}));
    const std::int64_t high[] = {0, 2147483648, -2147483649};
    EXPECT_TRUE(fails_with(narrow_reduce_box(high), Kind::OverflowError, "signed integer is greater than maximum"));
    const std::int64_t low[] = {-2147483649, 2147483648};
    EXPECT_TRUE(fails_with(narrow_reduce_box(low), Kind::OverflowError, "signed integer is less than minimum"));
}

// Factor checks run in order: type (a float or a float sequence), then a pair of length 2, then a
// value above 0.
TEST(FrontReduce, FactorKindsAndOrderOfChecks) {
    Image l = pattern_image("L", 9, 7);
    Image p = pattern_image("P", 9, 7);
    const ReduceBox no_box{};
    EXPECT_TRUE(fails_with(reduce(l, {FloatSequence{}}, no_box), Kind::TypeError,
                           "'float' object cannot be interpreted as an integer"));
    EXPECT_TRUE(fails_with(reduce(l, {TypeName{"float"}}, no_box), Kind::TypeError,
                           "'float' object cannot be interpreted as an integer"));
    EXPECT_TRUE(fails_with(reduce(l, {std::vector<std::int64_t>{2}}, no_box), Kind::TypeError,
                           "argument 1 must be sequence of length 2, not 1"));
    EXPECT_TRUE(fails_with(reduce(l, {std::int64_t{0}}, no_box), Kind::ValueError, "scale must be > 0"));
    // A second factor of 2^32 also reports "scale must be > 0", not an overflow.
    EXPECT_TRUE(fails_with(reduce(l, {std::vector<std::int64_t>{1, 4294967296}}, no_box), Kind::ValueError,
                           "scale must be > 0"));
    // Palette images: the mode refusal comes before the factor value check.
    EXPECT_TRUE(fails_with(reduce(p, {std::int64_t{0}}, no_box), Kind::ValueError, "image has wrong mode"));
    EXPECT_TRUE(fails_with(reduce(p, {std::int64_t{2}}, no_box), Kind::ValueError, "image has wrong mode"));
    // A factor of 1, alone or as (1, 1), changes nothing and is accepted on P.
    EXPECT_TRUE(reduce(p, {std::int64_t{1}}, no_box).has_value());
    EXPECT_TRUE(reduce(p, {std::vector<std::int64_t>{1, 1}}, no_box).has_value());
    // Giving any box on P is refused, even with factor 1.
    EXPECT_TRUE(fails_with(reduce(p, {std::int64_t{1}}, {std::vector<std::int64_t>{0, 0, 1, 1}}), Kind::ValueError,
                           "image has wrong mode"));
}

// Box checks run in order: the type must be a sequence, its length must be 4, its values must fit
// int32, and the box must not be empty. Only then are the crop and the reduce appended.
TEST(FrontReduce, BoxChecksThenCropThenReduce) {
    Image l = pattern_image("L", 9, 7);
    const ReduceFactor two{std::int64_t{2}};
    EXPECT_TRUE(fails_with(reduce(l, two, {TypeName{"str"}}), Kind::TypeError,
                           "argument 2 must be 4-item sequence, not str"));
    EXPECT_TRUE(fails_with(reduce(l, two, {std::vector<std::int64_t>{0, 0, 10}}), Kind::TypeError,
                           "argument 2 must be sequence of length 4, not 3"));
    EXPECT_TRUE(fails_with(reduce(l, two, {std::vector<std::int64_t>{0, 0, 2147483648, 1}}), Kind::OverflowError,
                           "signed integer is greater than maximum"));
    // The right edge 4 lies left of the left edge 5, so the box is empty.
    EXPECT_TRUE(fails_with(reduce(l, two, {std::vector<std::int64_t>{5, 0, 4, 1}}), Kind::ValueError,
                           "box can't be empty"));
    // The box {1, 1, 8, 7} is 7 x 6. The factors 2 across and 3 down give ceil(7 / 2) = 4 and
    // ceil(6 / 3) = 2.
    auto out = reduce(l, {std::vector<std::int64_t>{2, 3}}, {std::vector<std::int64_t>{1, 1, 8, 7}});
    ASSERT_TRUE(out.has_value());
    const auto& op = last_op(*out)->as<PipelineOp::Reduce>();
    EXPECT_EQ(op.x_factor, 2u);
    EXPECT_EQ(op.y_factor, 3u);
    EXPECT_EQ(*out->size(), (Size{4, 2}));  // a 7 x 6 box, rounded up
}

// The fields are the source size, the requested size and the expected size. The aspect ratio is
// kept, and the scaled side rounds to whichever neighbour keeps the ratio closer: 100 x 33 into 50
// gives 16.5, and 17 wins (50 / 17 = 2.94 against 50 / 16 = 3.13, with the source at 3.03). The
// case 1000 x 1 keeps its short side at 1, and a requested height of -5 still yields 10 x 5.
TEST(FrontPlanThumbnail, KeepsAspectWithTheCloserRounding) {
    const struct {
        std::uint32_t w, h;
        std::int64_t rw, rh;
        std::uint32_t ow, oh;
    } cases[] = {
        {200, 100, 50, 50, 50, 25}, {100, 33, 50, 50, 50, 17},   {99, 100, 50, 50, 49, 50},
        {640, 480, 100, 100, 100, 75}, {20, 10, 10, -5, 10, 5}, {1000, 1, 10, 10, 10, 1},
    };
    for (const auto& c : cases) {
        auto plan = plan_thumbnail(c.w, c.h, c.rw, c.rh, none());
        ASSERT_TRUE(plan.has_value() && plan->has_value()) << c.w << "x" << c.h;
        EXPECT_EQ((*plan)->width, c.ow) << c.w << "x" << c.h;
        EXPECT_EQ((*plan)->height, c.oh) << c.w << "x" << c.h;
    }
    // A source that already fits (100 x 50 within 200 x 200) gives Ok with an empty plan, meaning
    // there is nothing to do.
    auto fits = plan_thumbnail(100, 50, 200, 200, none());
    ASSERT_TRUE(fits.has_value());
    EXPECT_FALSE(fits->has_value());
}

TEST(FrontPlanThumbnail, Refusals) {
    // A requested width of 0 divides by zero, a negative width reports the scale, a zero-height
    // source divides by zero, and filter 9 is checked only once the sizes are usable.
    EXPECT_TRUE(fails_with(plan_thumbnail(20, 20, 0, 10, none()), Kind::ZeroDivisionError, "division by zero"));
    EXPECT_TRUE(fails_with(plan_thumbnail(20, 20, -5, 10, none()), Kind::ValueError, "scale must be > 0"));
    EXPECT_TRUE(fails_with(plan_thumbnail(20, 0, 5, -1, none()), Kind::ZeroDivisionError, "division by zero"));
    EXPECT_TRUE(fails_with(plan_thumbnail(20, 20, 5, 5, num(9)), Kind::ValueError, "Unknown resampling filter (9). " + ALL));
    // A zero-width image: each refusal in its place, the filter before the last.
    EXPECT_TRUE(fails_with(plan_thumbnail(0, 5, -1, 0, none()), Kind::ZeroDivisionError, "division by zero"));
    EXPECT_TRUE(fails_with(plan_thumbnail(0, 5, -1, 2, none()), Kind::ZeroDivisionError, "float division by zero"));
    EXPECT_TRUE(fails_with(plan_thumbnail(0, 5, -1, -2, none()), Kind::ValueError, "height and width must be > 0"));
    // With a usable request, filter 9 is reported before the zero-width size error that the next
    // call hits.
    EXPECT_TRUE(fails_with(plan_thumbnail(0, 5, 1, 2, num(9)), Kind::ValueError, "Unknown resampling filter (9). " + ALL));
    EXPECT_TRUE(fails_with(plan_thumbnail(0, 5, 1, 2, none()), Kind::ValueError, "height and width must be > 0"));
}

// On a P image the requested Bicubic (3) becomes Nearest. The size of 50 x 17 matches the 100 x 33
// plan, and a request of 200 x 200 yields Ok with no image, because the source already fits.
TEST(FrontThumbnail, AppendsThumbnailOverTheComputedPixels) {
    Image src = pattern_image("P", 100, 33);
    auto out = thumbnail(src, 50, 50, num(3));
    ASSERT_TRUE(out.has_value() && out->has_value());
    const auto& op = last_op(**out)->as<PipelineOp::Thumbnail>();
    EXPECT_EQ(op.filter, static_cast<std::uint8_t>(ResampleFilter::Nearest));
    EXPECT_EQ(*(*out)->size(), (Size{50, 17}));
    auto same = thumbnail(src, 200, 200, none());
    ASSERT_TRUE(same.has_value());
    EXPECT_FALSE(same->has_value());
}

}  // namespace
