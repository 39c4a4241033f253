// Boxes and point lists from the binding's coordinate inputs.
#include <gtest/gtest.h>

#include "vellum/draw/normalize.hpp"

namespace {

using namespace vellum::draw;
using vellum::error::VlmError;

// flat and nested build the two point shapes the normalizer accepts: one run of alternating x and
// y values, or a list of per-point coordinate lists.
DrawPointsInput flat(std::vector<std::int32_t> v) { return {DrawPointsInput::Flat{std::move(v)}}; }
DrawPointsInput nested(std::vector<std::vector<std::int32_t>> v) { return {DrawPointsInput::Nested{std::move(v)}}; }

TEST(DrawNormalize, Boxes) {
    // The flat four-value form and the nested two-pair form give the same box, so either one
    // reaches the same drawing path.
    EXPECT_EQ(*normalize_draw_box({DrawBoxInput::Flat{{0, 0, 10, 10}}}), (DrawBox{0, 0, 10, 10}));
    EXPECT_EQ(*normalize_draw_box({DrawBoxInput::Nested{{{0, 0}, {10, 10}}}}), (DrawBox{0, 0, 10, 10}));
    struct Row {
        DrawBoxInput input;
        VlmError::Kind kind;
        const char* message;
    };
    // The error kind depends on the shape: three flat values or a three-value pair is a
    // ValueError, while five flat values, a single pair or an Invalid input is a TypeError sharing
    // one message.
    const Row rows[] = {
        {{DrawBoxInput::Flat{{0, 0, 10}}}, VlmError::Kind::ValueError, "wrong number of coordinates"},
        {{DrawBoxInput::Flat{{0, 0, 10, 10, 5}}}, VlmError::Kind::TypeError,
         "coordinate list must contain exactly 2 coordinates"},
        {{DrawBoxInput::Nested{{{0, 0}}}}, VlmError::Kind::TypeError, "coordinate list must contain exactly 2 coordinates"},
        {{DrawBoxInput::Nested{{{0, 0, 1}, {2, 2}}}}, VlmError::Kind::ValueError, "incorrect coordinate type"},
        {{DrawBoxInput::Invalid{}}, VlmError::Kind::TypeError, "coordinate list must contain exactly 2 coordinates"},
    };
    for (const Row& r : rows) {
        auto box = normalize_draw_box(r.input);
        // The message is streamed so a failing row names itself, and the assert stops before
        // error() is read from a successful result.
        ASSERT_FALSE(box) << r.message;
        EXPECT_EQ(box.error().kind(), r.kind) << r.message;
        EXPECT_EQ(*box.error().text(), r.message);
    }
}

TEST(DrawNormalize, PointLists) {
    // Consecutive flat values pair up into points, so {1, 2, 3, 4} gives (1, 2) and (3, 4).
    EXPECT_EQ(*normalize_draw_points(flat({1, 2, 3, 4}), false), (DrawPoints{{1, 2}, {3, 4}}));
    EXPECT_EQ(*normalize_draw_points(nested({{1, 2}, {3, 4}, {5, 6}}), false), (DrawPoints{{1, 2}, {3, 4}, {5, 6}}));
    // Short lists: empty with allow_short (a single point too), an error without.
    for (const auto& in : {flat({1, 2}), nested({{1, 2}}), flat({}), nested({})}) {
        EXPECT_TRUE(normalize_draw_points(in, true)->empty());
        auto strict = normalize_draw_points(in, false);
        ASSERT_FALSE(strict);
        EXPECT_EQ(*strict.error().text(), "coordinate list must contain at least 2 coordinates");
    }
    // The point form takes any count.
    EXPECT_TRUE(normalize_draw_point_input(flat({}))->empty());
    EXPECT_EQ(*normalize_draw_point_input(nested({{3, 4}})), (DrawPoints{{3, 4}}));

    struct Row {
        DrawPointsInput input;
        const char* message;
    };
    const Row rows[] = {
        {flat({1, 2, 3}), "wrong number of coordinates"},
        {nested({{1, 2}, {3}}), "incorrect coordinate type"},
        {{DrawPointsInput::BadSequence{}}, "incorrect coordinate type"},
        {{DrawPointsInput::NotSequence{}}, "argument must be sequence"},
    };
    // Each malformed input fails with the same message in all three calls, whatever allow_short
    // is, so these shape errors are not affected by the short-list rule.
    for (const Row& r : rows) {
        for (auto result : {normalize_draw_points(r.input, true), normalize_draw_points(r.input, false),
                            normalize_draw_point_input(r.input)}) {
            ASSERT_FALSE(result) << r.message;
            EXPECT_EQ(*result.error().text(), r.message);
        }
    }
}

}  // namespace
