// Building outlines and stroking them through the handle operations, for
// the stroker tests.
#pragma once

#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/ffi/handles/stroker.hpp"

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

namespace lettrine::fixed {
inline void PrintTo(const LongVector& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
}  // namespace lettrine::fixed

namespace lettrine_test {

using lettrine::ffi::handles::LT_Outline;
using lettrine::ffi::handles::LT_Vector;

struct TaggedPoint {
    std::int64_t x, y;
    std::uint8_t tag = 1;  // 1 on-curve, 0 conic control, 2 cubic control
};

// Appends one contour to `o`.
inline void add_contour(LT_Outline& o, std::initializer_list<TaggedPoint> points) {
    for (const TaggedPoint& p : points) {
        o.points.push_back({p.x, p.y});
        o.tags.push_back(p.tag);
    }
    o.contours.push_back(static_cast<std::uint16_t>(o.points.size() - 1));
}

inline LT_Outline outline_of(std::initializer_list<TaggedPoint> points) {
    LT_Outline o;
    add_contour(o, points);
    return o;
}

// A square far away from everything else, so that an outline gets a second
// drawn contour without touching the first one's stroke.
inline void add_far_square(LT_Outline& o) {
    add_contour(o, {{100000, 100000}, {100640, 100000}, {100640, 100640}, {100000, 100640}});
}

struct Stroked {
    std::int32_t parse = -1;
    std::int32_t counts = -1;  // code of GetCounts
    LT_Outline left, right;    // borders 0 and 1, exported one by one
    LT_Outline both;           // both borders in one outline, as stroked text uses them
};

inline Stroked stroke(const LT_Outline& outline, std::int64_t radius, std::uint32_t join = 0,
                      std::int64_t miter_limit = 0x10000) {
    using namespace lettrine::ffi::handles;
    Stroked r;
    LT_Stroker h = LT_Stroker_Create();
    LT_Stroker_Configure(h, radius, 1, join, miter_limit);
    r.parse = LT_Stroker_ParseOutline(h, outline);
    const auto counts = LT_Stroker_GetCounts(h);
    r.counts = counts ? 0 : counts.error();
    LT_Stroker_ExportBorder(h, 0, r.left);
    LT_Stroker_ExportBorder(h, 1, r.right);
    LT_Stroker_ExportBorder(h, 0, r.both);
    LT_Stroker_ExportBorder(h, 1, r.both);
    LT_Stroker_Done(h);
    return r;
}

// The first contour of an exported border.
inline LT_Outline first_contour(const LT_Outline& o) {
    LT_Outline c;
    if (o.contours.empty()) return c;
    const std::size_t n = std::size_t{o.contours[0]} + 1;
    c.points.assign(o.points.begin(), o.points.begin() + static_cast<std::ptrdiff_t>(n));
    c.tags.assign(o.tags.begin(), o.tags.begin() + static_cast<std::ptrdiff_t>(n));
    c.contours = {o.contours[0]};
    return c;
}

}  // namespace lettrine_test
