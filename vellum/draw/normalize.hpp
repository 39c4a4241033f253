// Coordinate arguments of the drawing calls, as the binding hands them over,
// and their normalisation into boxes and point lists. Coordinates are signed
// 32-bit pixels; boxes are inclusive and not ordered here (each shape checks
// the order it needs).
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "vellum/error.hpp"

namespace vellum::draw {

using DrawPoint = std::pair<std::int32_t, std::int32_t>;
using DrawPoints = std::vector<DrawPoint>;
using DrawBox = std::array<std::int32_t, 4>;  // x0, y0, x1, y1

struct DrawPointsInput {
    struct Flat {
        std::vector<std::int32_t> values;
    };
    struct Nested {
        std::vector<std::vector<std::int32_t>> items;
    };
    struct BadSequence {};
    struct NotSequence {};
    std::variant<Flat, Nested, BadSequence, NotSequence> value;
};

struct DrawBoxInput {
    using Flat = DrawPointsInput::Flat;
    using Nested = DrawPointsInput::Nested;
    struct Invalid {};
    std::variant<Flat, Nested, Invalid> value;
};

error::VlmResult<DrawBox> normalize_draw_box(const DrawBoxInput& input);
// A point list of at least two points; with allow_short, fewer give an empty
// list instead of an error (a single point included).
error::VlmResult<DrawPoints> normalize_draw_points(const DrawPointsInput& input, bool allow_short);
// A point list of any length, none included.
error::VlmResult<DrawPoints> normalize_draw_point_input(const DrawPointsInput& input);

}  // namespace vellum::draw
