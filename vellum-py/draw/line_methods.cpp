// `ImageDraw` methods that take point lists: line, point, polygon and
// regular_polygon. Each converts its arguments in its stated order, then
// queues its operations; a call that raises queues nothing.
#include <cmath>
#include <numbers>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/draw/draw_convert.hpp"
#include "vellum-py/draw/py_draw.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum/numeric.hpp"

namespace vellum_py {
namespace {

using vellum::draw::DrawPoints;
using vellum::draw::OptionalInk;
namespace num = vellum::numeric;

// Turns a core result into a Python one: on error the mapped exception is raised and nothing comes
// back; otherwise the points are moved out.
bind::PyResult<DrawPoints> points_or_raise(vellum::error::VlmResult<DrawPoints> pts) {
    if (!pts) return map_error(std::move(pts).error()).raise();
    return std::move(*pts);
}

// A round joint at each bend of a wide polyline: a pie slice between the
// two segments' directions, and for the widest lines two short segments
// that close the gaps at its sides.
void curve_joints(vellum::draw::Draw& draw, const DrawPoints& pts, vellum::draw::Ink ink, std::int32_t width) {
    using num::wrapping_sub;
    // Conversion factors between radians and degrees, used by `heading` (radians to degrees) and
    // `gap_point` (degrees to radians).
    constexpr double kToDeg = 57.29577951308232, kToRad = 0.017453292519943295;
    // Bearing of a segment in degrees, in [0, 360). The y difference is taken upward (from minus
    // to), so 0 points straight up and angles grow clockwise. Example: (0,0)→(10,0) gives
    // atan2(10, 0) = 90; (0,0)→(0,10) gives atan2(0, -10) = 180.
    const auto heading = [&](const vellum::draw::DrawPoint& from, const vellum::draw::DrawPoint& to) {
        const double dx = wrapping_sub(to.first, from.first), dy = wrapping_sub(from.second, to.second);
        double a = std::fmod(std::atan2(dx, dy) * kToDeg, 360.0);
        // std::fmod keeps the sign, so negative bearings are moved into range. Example:
        // (10,0)→(0,0) gives atan2(-10, 0) = -90, which becomes 270.
        if (a < 0.0) a += 360.0;
        return a;
    };
    const std::uint32_t wu = static_cast<std::uint32_t>(width);
    const double w = wu;
    // Only interior points are bends, so three points give one joint and the first and last points
    // get none.
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        const auto& B = pts[i];
        const double a0 = heading(pts[i - 1], B), a1 = heading(B, pts[i + 1]);
        // A segment that continues in exactly the same direction needs no joint.
        if (a0 == a1) continue;
        // True when the turn from a0 to a1 runs counterclockwise the short way. Examples: 90→0
        // gives 0 < 90 and 180 > 90, so flipped; 0→350 gives 170 > 0, so flipped; 90→180 and
        // 350→10 are not flipped. A turn of exactly 180 is not flipped.
        const bool flipped = (a1 > a0 && a1 + -180.0 > a0) || (a1 < a0 && a1 + 180.0 > a0);
        const double half = w / 2.0, bx = B.first, by = B.second;
        // The slice's box is centred on the bend and is one pixel smaller than the line width on
        // each side. Example: width 10 at (50,50) gives half 5 and the box (46,46)-(54,54).
        const auto x0 = num::saturating_cast<std::int32_t>((bx - half) + 1.0);
        const auto y0 = num::saturating_cast<std::int32_t>((by - half) + 1.0);
        const auto x1 = num::saturating_cast<std::int32_t>((half + bx) + -1.0);
        const auto y1 = num::saturating_cast<std::int32_t>((half + by) + -1.0);
        // Not flipped, the slice runs from a0-180 to a1-180 (90→180 gives -90 to 0); flipped, it
        // runs from a1 to a0, because the +90 and -90 cancel.
        const double start = flipped ? (a1 + 90.0) + -90.0 : (a0 + -90.0) + -90.0;
        const double end = flipped ? (a0 + 90.0) + -90.0 : (a1 + -90.0) + -90.0;
        draw.pieslice(x0, y0, x1, y1, start, end, ink, std::nullopt, 1);
        // Only lines wider than 8 get the two gap segments; narrower lines stop at the slice.
        if (wu <= 8) continue;
        // Gap points sit one pixel inside the half width, e.g. 4 for width 10.
        const double dist = half - 1.0;
        const auto gap_point = [&](double g) {
            // Turns a bearing back into an image offset: g = 0 gives theta -90°, so the offset is
            // (0, -dist), which is straight up. Both offsets are truncated toward zero before B is
            // added.
            const double theta = (g + -90.0) * kToRad;
            const double ox = std::trunc(dist * std::cos(theta)), oy = std::trunc(dist * std::sin(theta));
            return vellum::draw::DrawPoint{num::saturating_cast<std::int32_t>(ox + bx),
                                           num::saturating_cast<std::int32_t>(oy + by)};
        };
        // Directions at right angles to the incoming and outgoing segments, on the side picked by
        // `flipped`: +90 when flipped, -90 otherwise.
        const double g0 = flipped ? a0 + 90.0 : a0 + -90.0, g1 = flipped ? a1 + 90.0 : a1 + -90.0;
        // A 3-pixel polyline from one side point through the bend to the other.
        draw.polyline(DrawPoints{gap_point(g0), B, gap_point(g1)}, ink, 3);
    }
}

// Arguments are converted as width, joint, fill, then points. Any failure returns before anything
// is queued, so a bad joint type raises even when there are too few points to draw.
bind::PyResult<void> draw_line(PyDraw& self, PyObject* xy, PyObject* fill, PyObject* width, PyObject* joint) {
    auto w = width_argument(width, 0);
    if (!w) return bind::raised();
    std::optional<std::string> joint_text;
    // An omitted or None joint means plain bends. Any string other than "curve" is accepted and
    // ignored.
    if (joint != nullptr && joint != Py_None) {
        auto j = convert_argument<std::string>(joint, "joint");
        if (!j) return bind::raised();
        joint_text = std::move(*j);
    }
    auto ink = ink_argument(self.draw, fill);
    if (!ink) return bind::raised();
    auto pts = points_or_raise(vellum::draw::normalize_draw_points(draw_points_input_from_python(xy), true));
    if (!pts) return bind::raised();
    // An empty or single-point list is accepted but queues nothing.
    if (pts->size() < 2) return {};
    self.draw.polyline(*pts, *ink, *w);
    // Joints are queued after the polyline, so the slices come after it in the queue. They need
    // the joint "curve", a width above 4 (compared as unsigned) and at least one interior point.
    if (joint_text && *joint_text == "curve" && static_cast<std::uint32_t>(*w) > 4 && pts->size() >= 3) curve_joints(self.draw, *pts, *ink, *w);
    return {};
}

bind::PyResult<void> draw_point(PyDraw& self, PyObject* xy, PyObject* fill) {
    auto ink = ink_argument(self.draw, fill);
    if (!ink) return bind::raised();
    auto pts = points_or_raise(vellum::draw::normalize_draw_point_input(draw_points_input_from_python(xy)));
    if (!pts) return bind::raised();
    self.draw.points(std::move(*pts), *ink);
    return {};
}

// Width defaults to 1 here, not 0 as in `line`. Fill and outline may each be absent.
bind::PyResult<void> draw_polygon(PyDraw& self, PyObject* xy, PyObject* fill, PyObject* outline, PyObject* width) {
    auto w = width_argument(width, 1);
    if (!w) return bind::raised();
    auto f = optional_ink_argument(self.draw, fill);
    if (!f) return bind::raised();
    auto o = optional_ink_argument(self.draw, outline);
    if (!o) return bind::raised();
    auto pts = points_or_raise(vellum::draw::normalize_draw_points(draw_points_input_from_python(xy), false));
    if (!pts) return bind::raised();
    self.draw.polygon(std::move(*pts), *f, *o, *w);
    return {};
}

// A number through Python's float conversion, without raising.
std::optional<double> try_float(PyObject* obj) {
    const double v = PyFloat_AsDouble(obj);
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return v;
}

// Centre and radius exactly as converted; the sign and size of the radius are not checked.
struct Circle {
    double cx, cy, r;
};

// (x, y, r) or ((x, y), r), tuples only.
std::optional<Circle> bounding_circle(PyObject* obj) {
    // Lists and any tuple whose length is not 2 or 3 are refused. In the nested form the centre
    // must be a tuple of exactly two numbers.
    if (!PyTuple_Check(obj)) return std::nullopt;
    const Py_ssize_t n = PyTuple_Size(obj);
    if (n == 3) {
        auto x = try_float(PyTuple_GetItem(obj, 0));
        if (!x) return std::nullopt;
        auto y = try_float(PyTuple_GetItem(obj, 1));
        if (!y) return std::nullopt;
        auto r = try_float(PyTuple_GetItem(obj, 2));
        if (!r) return std::nullopt;
        return Circle{*x, *y, *r};
    }
    if (n == 2) {
        PyObject* centre = PyTuple_GetItem(obj, 0);
        if (!PyTuple_Check(centre) || PyTuple_Size(centre) != 2) return std::nullopt;
        auto x = try_float(PyTuple_GetItem(centre, 0));
        if (!x) return std::nullopt;
        auto y = try_float(PyTuple_GetItem(centre, 1));
        if (!y) return std::nullopt;
        auto r = try_float(PyTuple_GetItem(obj, 1));
        if (!r) return std::nullopt;
        return Circle{*x, *y, *r};
    }
    return std::nullopt;
}

// Nearest hundredth, halves away from zero, then toward zero to 32 bits.
std::int32_t vertex_coordinate(double v) {
    // Example: 12.345 gives 1234.5, rounded to 1235, then 12.35, truncated to 12. A value such as
    // -0.996 rounds to -1.0 and stays -1, so values within half a hundredth of an integer snap to
    // it.
    const double hundredths = std::round(v * 100.0) / 100.0;
    return vellum::numeric::saturating_cast<std::int32_t>(std::trunc(hundredths));
}

// Needs 3 ≤ n ≤ kMaxSides, which the caller checks; n = 0 would divide by zero. Example: circle
// (0,0,100), n = 4, rotation 0 gives step 90 and base 225. Vertex 0 has angle 225 and theta 135°,
// so cos ≈ -0.707 and sin ≈ 0.707, giving (-70,70). Angles above 360 are reduced only once, which
// leaves cos and sin unchanged.
DrawPoints regular_polygon_vertices(const Circle& c, std::int64_t n, double rotation) {
    DrawPoints pts;
    pts.reserve(static_cast<std::size_t>(n));
    const double s = 360.0 / static_cast<double>(n);
    const double base = rotation + (s * -0.5 + 270.0);
    for (std::int64_t i = 0; i < n; ++i) {
        double a = base + s * static_cast<double>(i);
        if (a > 360.0) a = a + -360.0;
        const double theta = (360.0 - a) * 0.017453292519943295;
        pts.emplace_back(vertex_coordinate(c.cx + c.r * std::cos(theta)), vertex_coordinate(c.cy + c.r * std::sin(theta)));
    }
    return pts;
}

// A polygon may have at most this many sides: each is a queued vertex, and a
// count beyond what memory can hold is refused before anything is allocated.
constexpr std::int64_t kMaxSides = std::int64_t{1} << 28;

// Arguments are read as rotation, width, circle, n_sides, fill and outline. Circle and n_sides
// failures are held back until both inks convert. The n_sides check comes first, so a call with
// both wrong reports n_sides.
bind::PyResult<void> draw_regular_polygon(PyDraw& self, PyObject* circle, PyObject* n_sides, PyObject* rotation,
                                          PyObject* fill, PyObject* outline, PyObject* width) {
    double rot = 0.0;
    // A rotation of None means 0 degrees.
    if (rotation != Py_None) {
        auto r = convert_argument<double>(rotation, "rotation");
        if (!r) return bind::raised();
        rot = *r;
    }
    auto w = width_argument(width, 1);
    if (!w) return bind::raised();
    const std::optional<Circle> c = bounding_circle(circle);
    std::optional<std::int64_t> n;
    // A non-integer, or an integer beyond 64 bits, leaves n empty, and it is then reported below
    // as a ValueError rather than a MemoryError.
    if (auto v = bind::index_to_i64(n_sides)) n = *v;
    else PyErr_Clear();
    auto f = optional_ink_argument(self.draw, fill);
    if (!f) return bind::raised();
    auto o = optional_ink_argument(self.draw, outline);
    if (!o) return bind::raised();
    if (!n || *n < 3) return bind::raise(PyExc_ValueError, "n_sides should be an int > 2");
    if (!c)
        return bind::raise(PyExc_ValueError,
                           "bounding_circle should contain 2D coordinates and a radius (e.g. (x, y, r) or ((x, y), r) )");
    // Counts from kMaxSides + 1 up to the 64-bit limit raise MemoryError before the vertex vector
    // is reserved.
    if (*n > kMaxSides) return bind::raise(PyExc_MemoryError, "too many sides");
    self.draw.polygon(regular_polygon_vertices(*c, *n, rot), *f, *o, *w);
    return {};
}

// Adds the four point-list methods to ImageDraw. Each string is the Python-facing argument list.
const bind::AddMembers<PyDraw> line_members{
    bind::mutator<&draw_line>("line", "xy, fill=None, width=0, joint=None"),
    bind::mutator<&draw_point>("point", "xy, fill"),
    bind::mutator<&draw_polygon>("polygon", "xy, fill, outline, width"),
    bind::mutator<&draw_regular_polygon>("regular_polygon",
                                         "bounding_circle, n_sides, rotation, fill, outline, width"),
};

}  // namespace
}  // namespace vellum_py
