// The `Outline` class: see py_outline.hpp.
#include "vellum-py/draw/py_outline.hpp"

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum/draw/arc_shapes.hpp"
#include "vellum/numeric.hpp"

namespace vellum_py {

// Example: (0,0),(10,0),(10,10) gets (0,0) appended. Outlines with two or fewer points, or ones
// already ending at their start, stay unchanged, so repeated calls add nothing.
void PyOutline::close() {
    if (points.size() > 2 && points.back() != points.front()) points.push_back(points.front());
}

namespace {

PyOutline outline_new() { return PyOutline{}; }

// Moving drops every earlier point, so an outline holds one path that starts at its last move.
void outline_move(PyOutline& self, std::int32_t x, std::int32_t y) {
    self.points.assign(1, {x, y});
}

void outline_line(PyOutline& self, std::int32_t x, std::int32_t y) { self.points.emplace_back(x, y); }

// Single precision throughout, grouped exactly as written, so every
// platform flattens a curve to the same points.
bind::PyResult<void> outline_curve(PyOutline& self, double x1, double y1, double x2, double y2, double x3,
                                   double y3) {
    // A curve starts from the last point, so it needs a preceding move or line.
    if (self.points.empty()) return bind::raise(PyExc_ValueError, "outline has no current point");
    const float p0x = static_cast<float>(self.points.back().first), p0y = static_cast<float>(self.points.back().second);
    using vellum::draw::to_f32;
    const float p1x = to_f32(x1), p1y = to_f32(y1), p2x = to_f32(x2), p2y = to_f32(y2), p3x = to_f32(x3),
                p3y = to_f32(y3);
    self.points.reserve(self.points.size() + 32);
    // Samples t = 1/32 … 1; the start point is not repeated, and the 32nd sample is the end point.
    for (int j = 1; j <= 32; ++j) {
        const float t = static_cast<float>(j) / 32.0f, t2 = t * t, t3 = t * t2;
        const float u = 1.0f - t, u2 = u * u, u3 = u * u2;
        const auto at = [&](float p0, float p1, float p2, float p3) {
            // Cubic Bézier in Bernstein form, with 0.5 added before the conversion to int.
            const float v = p3 * t3 + (p0 * u3 + ((p1 * t) * u2 + (p2 * t2) * u) * 3.0f) + 0.5f;
            return vellum::numeric::saturating_cast<std::int32_t>(v);
        };
        self.points.emplace_back(at(p0x, p1x, p2x, p3x), at(p0y, p1y, p2y, p3y));
    }
    return {};
}

void outline_close(PyOutline& self) { self.close(); }

const bind::AddClass<PyOutline> outline_class{4};
const bind::AddMembers<PyOutline> outline_members{
    bind::constructor<&outline_new>(""),
    bind::mutator<&outline_move>("move", "x, y"),
    bind::mutator<&outline_line>("line", "x, y"),
    bind::mutator<&outline_curve>("curve", "x1, y1, x2, y2, x3, y3"),
    bind::mutator<&outline_close>("close", ""),
};

}  // namespace
}  // namespace vellum_py
