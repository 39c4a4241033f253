// Coordinate normalisation: see normalize.hpp.
#include "vellum/draw/normalize.hpp"

namespace vellum::draw {

using error::VlmError;
using error::VlmResult;

namespace {

VlmError wrong_number() { return VlmError::value_error("wrong number of coordinates"); }
VlmError incorrect_type() { return VlmError::value_error("incorrect coordinate type"); }
VlmError at_least_two() { return VlmError::type_error("coordinate list must contain at least 2 coordinates"); }

// Pairs consecutive values; an odd last value would be dropped, but every caller first rejects odd
// counts.
DrawPoints pairs(const std::vector<std::int32_t>& v) {
    DrawPoints out;
    out.reserve(v.size() / 2);
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) out.emplace_back(v[i], v[i + 1]);
    return out;
}

// Every item must hold exactly two values (the whole list is checked first).
VlmResult<DrawPoints> nested_points(const std::vector<std::vector<std::int32_t>>& items) {
    // Every item is checked before any point is built, so a bad item anywhere yields the error and
    // no partial list.
    for (const auto& it : items)
        if (it.size() != 2) return std::unexpected(incorrect_type());
    DrawPoints out;
    out.reserve(items.size());
    for (const auto& it : items) out.emplace_back(it[0], it[1]);
    return out;
}

// allow_short turns too few points into an empty list, and any_count accepts any count. Flat {1,
// 2} fails for normalize_draw_points without allow_short but is one point for
// normalize_draw_point_input.
VlmResult<DrawPoints> points_impl(const DrawPointsInput& input, bool allow_short, bool any_count) {
    using I = DrawPointsInput;
    if (const auto* f = std::get_if<I::Flat>(&input.value)) {
        if (f->values.size() % 2 != 0) return std::unexpected(wrong_number());
        if (any_count || f->values.size() >= 4) return pairs(f->values);
        if (allow_short) return DrawPoints{};
        return std::unexpected(at_least_two());
    }
    if (const auto* n = std::get_if<I::Nested>(&input.value)) {
        auto pts = nested_points(n->items);
        // A malformed item's error passes through before the count is looked at.
        if (!pts || any_count || pts->size() >= 2) return pts;
        if (allow_short) return DrawPoints{};
        return std::unexpected(at_least_two());
    }
    // A sequence with items of the wrong kind is a coordinate type error; anything else is not a
    // sequence at all.
    if (std::holds_alternative<I::BadSequence>(input.value)) return std::unexpected(incorrect_type());
    return std::unexpected(VlmError::type_error("argument must be sequence"));
}

}  // namespace

VlmResult<DrawBox> normalize_draw_box(const DrawBoxInput& input) {
    if (const auto* f = std::get_if<DrawBoxInput::Flat>(&input.value)) {
        // Four values form a box and three are the wrong number; every other flat count falls
        // through to the exactly-two error below.
        if (f->values.size() == 4) return DrawBox{f->values[0], f->values[1], f->values[2], f->values[3]};
        if (f->values.size() == 3) return std::unexpected(wrong_number());
    } else if (const auto* n = std::get_if<DrawBoxInput::Nested>(&input.value); n && n->items.size() == 2) {
        const auto& a = n->items[0];
        const auto& b = n->items[1];
        if (a.size() != 2 || b.size() != 2) return std::unexpected(incorrect_type());
        return DrawBox{a[0], a[1], b[0], b[1]};
    }
    return std::unexpected(VlmError::type_error("coordinate list must contain exactly 2 coordinates"));
}

// At least two points are required, unless allow_short gives an empty list instead.
VlmResult<DrawPoints> normalize_draw_points(const DrawPointsInput& input, bool allow_short) {
    return points_impl(input, allow_short, false);
}

// Any even count of flat values, or any number of two-value items, is accepted, including zero or
// one point.
VlmResult<DrawPoints> normalize_draw_point_input(const DrawPointsInput& input) {
    return points_impl(input, true, true);
}

}  // namespace vellum::draw
