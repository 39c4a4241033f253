// The contour walk shared by both rasterisers: reads the tags, checks the
// contour list and turns each contour into move / line / conic / cubic
// steps on mapped coordinates. A malformed tag sequence or contour list is
// an InvalidGlyphOutline error; nothing is read outside the point list.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/font/loaded_outline.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace lettrine::render {

struct WalkPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

enum class PointKind : std::uint8_t { On, Conic, Cubic };

// The kind of point i: its entry in the tag list when there is one, else
// the point's own byte (0 conic, 2 and 3 cubic, anything else on-curve).
inline PointKind point_kind(const font::LoadedOutline& o, std::size_t i) noexcept {
    std::uint8_t t = i < o.tags.size() ? static_cast<std::uint8_t>(o.tags[i] & 3) : o.points[i].tag;
    if (t == 0) return PointKind::Conic;
    if (t == 2 || t == 3) return PointKind::Cubic;
    return PointKind::On;
}

inline std::unexpected<error::FontError> outline_error(const char* message) {
    return std::unexpected(error::FontError(error::FontError::Kind::InvalidGlyphOutline, message));
}

// Sink needs move_to(p), line_to(p), conic_to(c, p), cubic_to(c1, c2, p),
// begin_contour(index) and end_contour(). Map turns an OutlinePoint into a
// WalkPoint. Midpoints of two conic controls truncate toward zero.
template <class Map, class Sink>
error::FontResult<void> walk_outline(const font::LoadedOutline& o, const Map& map, Sink& sink) {
    const std::size_t npoints = o.points.size();
    const std::size_t ncontours =
        std::min<std::size_t>(o.contour_count > 0 ? static_cast<std::size_t>(o.contour_count) : 0, o.contour_ends.size());
    auto mid = [](WalkPoint a, WalkPoint b) { return WalkPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    auto at = [&](std::int64_t i) { return map(o.points[static_cast<std::size_t>(i)]); };
    std::int64_t prev = -1;
    for (std::size_t c = 0; c < ncontours; ++c) {
        const std::int64_t end = o.contour_ends[c];
        if (prev >= end) return outline_error("outline: contour end before start");
        if (end >= static_cast<std::int64_t>(npoints)) return outline_error("outline: contour end out of range");
        const std::int64_t first = prev + 1;
        const std::int64_t last = end;
        prev = end;
        auto kind = [&](std::int64_t i) { return point_kind(o, static_cast<std::size_t>(i)); };

        const auto fi = static_cast<std::size_t>(first);
        const bool first_cubic = fi < o.tags.size() ? (o.tags[fi] & 3) == 2 : kind(first) == PointKind::Cubic;
        if (first_cubic) return outline_error("outline: contour starts with cubic");

        WalkPoint start;
        std::int64_t i = first;      // next point to visit
        std::int64_t limit = last;   // last point to visit
        if (kind(first) == PointKind::Conic) {
            if (kind(last) == PointKind::On) {
                start = at(last);
                limit = last - 1;
            } else {
                start = mid(at(first), at(last));
            }
        } else {
            start = at(first);
            i = first + 1;
        }
        sink.begin_contour(c);
        sink.move_to(start);
        bool closed_by_curve = false;
        while (i <= limit && !closed_by_curve) {
            const PointKind k = kind(i);
            if (k == PointKind::On) {
                sink.line_to(at(i));
                ++i;
            } else if (k == PointKind::Conic) {
                WalkPoint ctrl = at(i);
                ++i;
                for (;;) {
                    if (i > limit) {
                        sink.conic_to(ctrl, start);
                        closed_by_curve = true;
                        break;
                    }
                    const PointKind nk = kind(i);
                    const WalkPoint p = at(i);
                    if (nk == PointKind::On) {
                        sink.conic_to(ctrl, p);
                        ++i;
                        break;
                    }
                    if (nk == PointKind::Cubic) return outline_error("outline: expected conic tag");
                    sink.conic_to(ctrl, mid(ctrl, p));
                    ctrl = p;
                    ++i;
                }
            } else {
                const std::int64_t j = i + 1;
                const auto ju = static_cast<std::size_t>(j);
                if (j > limit || ju >= o.tags.size() || (o.tags[ju] & 3) != 2)
                    return outline_error("outline: bad cubic tag sequence");
                if (j + 1 <= limit) {
                    sink.cubic_to(at(i), at(j), at(j + 1));
                    i = j + 2;
                } else {
                    sink.cubic_to(at(i), at(j), start);
                    closed_by_curve = true;
                }
            }
        }
        sink.line_to(start);
        sink.end_contour();
    }
    return {};
}

}  // namespace lettrine::render
