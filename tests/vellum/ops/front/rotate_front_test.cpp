// Rotate front end: the filter rule at zero and non-zero angles, the angle
// brought into [0, 360), centre and translate checks, the fill colour and the
// predicted size.
#include <gtest/gtest.h>

#include <cmath>

#include "front_fixtures.hpp"
#include "vellum/color.hpp"
#include "vellum/ops/rotate_front.hpp"

namespace {

using namespace front_fixtures;
using namespace vellum::ops::rotate_front;
using Kind = VlmError::Kind;
using vellum::image::Size;

// These helpers build the three forms of a point argument: absent, a list of numbers, or another
// type together with whether it is truthy.
RotatePointInput no_point() { return {}; }
RotatePointInput values(std::vector<double> v) { return {std::move(v)}; }
RotatePointInput other(std::string type, bool truthy) { return {RotatePointInput::Other{std::move(type), truthy}}; }

TEST(FrontNormalizeRotate, FilterRulesApplyOnlyWhenTurning) {
    // At a non-zero angle None is an unknown filter, Lanczos (1) and Hamming (5) are named as
    // unusable, and 7 or mixed-case "Bicubic" are unknown.
    EXPECT_TRUE(fails_with(normalize_python_rotate_at_angle(none(), false, 90), Kind::ValueError,
                           "Unknown resampling filter (None). " + HINT));
    EXPECT_TRUE(fails_with(normalize_python_rotate_at_angle(num(1), false, 30), Kind::ValueError,
                           "Image.Resampling.LANCZOS (1) cannot be used. " + HINT));
    EXPECT_TRUE(fails_with(normalize_python_rotate_at_angle(num(5), false, 30), Kind::ValueError,
                           "Image.Resampling.HAMMING (5) cannot be used. " + HINT));
    EXPECT_TRUE(fails_with(normalize_python_rotate_at_angle(num(7), false, 30), Kind::ValueError,
                           "Unknown resampling filter (7). " + HINT));
    EXPECT_TRUE(fails_with(normalize_python_rotate_at_angle(text("Bicubic"), false, 30), Kind::ValueError,
                           "Unknown resampling filter (Bicubic). " + HINT));
    // Angles of 720 and 0 are whole turns, so the filter is not checked.
    EXPECT_TRUE(normalize_python_rotate_at_angle(num(1), false, 720).has_value());
    EXPECT_TRUE(normalize_python_rotate_at_angle(none(), false, 0).has_value());
    EXPECT_EQ(*normalize_python_rotate_at_angle(text("BICUBIC"), true, 30), true);
}

TEST(FrontRotatePoint, Validate) {
    // An absent point or one with two values is valid. A single value is an IndexError, and a
    // non-sequence is a TypeError naming its type.
    EXPECT_TRUE(no_point().validate().has_value());
    EXPECT_TRUE(values({1, 2}).validate().has_value());
    EXPECT_TRUE(fails_with(values({1}).validate(), Kind::IndexError, "tuple index out of range"));
    EXPECT_TRUE(fails_with(other("int", true).validate(), Kind::TypeError, "'int' object is not subscriptable"));
}

// Angles are brought into [0, 360), so -90 becomes 270, 450 becomes 90 and 360 becomes 0. The
// stored filter codes map Nearest to 0, Bilinear to 1 and Bicubic to 2. A P image forces Nearest,
// and at angle 0 the stored filter is 0, with force_nearest true for None and false for code 1.
TEST(FrontRotate, AngleFilterAndNearestFlag) {
    Image l = pattern_image("L", 10, 10);
    Image p = pattern_image("P", 10, 10);
    const struct {
        const Image* image;
        double angle;
        ResampleInput resample;
        double op_angle;
        std::uint8_t filter;
        bool nearest;
    } cases[] = {
        {&l, -90, num(0), 270.0, 0, true},   {&l, 450.0, num(2), 90.0, 1, false},
        {&l, 30, text("BICUBIC"), 30.0, 2, false}, {&p, 30, num(2), 30.0, 0, true},
        {&l, 360, none(), 0.0, 0, true},     {&l, 0, num(1), 0.0, 0, false},
    };
    for (const auto& c : cases) {
        auto out = rotate(*c.image, c.angle, c.resample, false, no_point(), no_point(), {});
        ASSERT_TRUE(out.has_value()) << c.angle << ": " << out.error().to_string();
        const auto& op = last_op(*out)->as<PipelineOp::Rotate>();
        EXPECT_EQ(op.angle, c.op_angle);
        EXPECT_EQ(op.filter, c.filter) << c.angle;
        EXPECT_EQ(op.force_nearest, c.nearest) << c.angle;
        EXPECT_FALSE(op.fill.has_value());
    }
}

TEST(FrontRotate, NonFiniteAngles) {
    Image l = pattern_image("L", 10, 10);
    // With expand, an infinite angle fails when the new size is computed. Without expand, the
    // stored angle becomes NaN.
    EXPECT_TRUE(fails_with(rotate(l, INFINITY, num(0), true, no_point(), no_point(), {}), Kind::ValueError,
                           "cannot convert float NaN to integer"));
    auto out = rotate(l, INFINITY, num(0), false, no_point(), no_point(), {});
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(std::isnan(last_op(*out)->as<PipelineOp::Rotate>().angle));
    // A turn by a non-finite angle maps every pixel outside: all fill, no crash.
    for (std::int64_t filter : {0, 2, 3}) {
        // A 10 x 10 L image turned by NaN comes out as 100 zero bytes.
        auto nan_turn = rotate(l, std::nan(""), num(filter), false, no_point(), no_point(), {});
        ASSERT_TRUE(nan_turn.has_value());
        EXPECT_EQ(pixels_of(*nan_turn), std::vector<std::uint8_t>(100, 0)) << filter;
    }
}

TEST(FrontRotate, ExpandPredictsTheSize) {
    Image l = pattern_image("L", 100, 100);
    // A 100 x 100 image at 45 degrees spans 100 * (cos 45 + sin 45) = 141.4, which becomes 142
    // with expand. Without expand the size stays 100 x 100.
    auto out = rotate(l, 45, num(2), true, no_point(), no_point(), {});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out->size(), (Size{142, 142}));
    auto kept = rotate(l, 45, num(2), false, no_point(), no_point(), {});
    EXPECT_EQ(*kept->size(), (Size{100, 100}));
}

TEST(FrontRotate, CentreAndTranslate) {
    Image l = pattern_image("L", 10, 10);
    auto run = [&](RotatePointInput c, RotatePointInput t) {
        return rotate(l, 30, num(0), false, std::move(c), std::move(t), {});
    };
    // A centre or translate of the wrong shape fails just as validate does, naming the type when
    // it cannot be indexed.
    EXPECT_TRUE(fails_with(run(values({1}), no_point()), Kind::IndexError, "tuple index out of range"));
    EXPECT_TRUE(fails_with(run(other("int", true), no_point()), Kind::TypeError, "'int' object is not subscriptable"));
    EXPECT_TRUE(fails_with(run(no_point(), values({5})), Kind::IndexError, "tuple index out of range"));
    EXPECT_TRUE(fails_with(run(no_point(), other("str", true)), Kind::TypeError, "'str' object is not subscriptable"));
    // A falsy centre without a translate is ignored.
    for (auto c : {other("int", false), values({})}) {
        auto out = run(c, no_point());
        ASSERT_TRUE(out.has_value());
        EXPECT_FALSE(last_op(*out)->as<PipelineOp::Rotate>().center.has_value());
    }
    // A centre of (1, 2, 3) keeps only its first two values.
    auto out = run(values({1, 2, 3}), values({4, 5}));
    ASSERT_TRUE(out.has_value());
    const auto& op = last_op(*out)->as<PipelineOp::Rotate>();
    EXPECT_EQ(op.center, (std::pair<double, double>{1, 2}));
    EXPECT_EQ(op.translate, (std::pair<double, double>{4, 5}));
}

TEST(FrontRotate, FillColourErrorComesAfterTheFilter) {
    Image l = pattern_image("L", 10, 10);
    ImageOpsColor bad{std::vector<std::int64_t>{1, 2}};
    // The Lanczos refusal comes before the bad fill. With Nearest, the 2-tuple fill on L fails the
    // colour check.
    EXPECT_TRUE(fails_with(rotate(l, 30, num(1), false, no_point(), no_point(), bad), Kind::ValueError,
                           "Image.Resampling.LANCZOS (1) cannot be used. " + HINT));
    EXPECT_TRUE(fails_with(rotate(l, 30, num(0), false, no_point(), no_point(), bad), Kind::TypeError,
                           "color must be int or single-element tuple"));
    // An integer fill of 200 on L resolves to grey 200 with alpha 255.
    auto out = rotate(l, 30, num(0), false, no_point(), no_point(), {std::int64_t{200}});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(last_op(*out)->as<PipelineOp::Rotate>().fill, rgba(200, 200, 200, 255));
}

}  // namespace
