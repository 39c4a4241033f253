// `ImageDraw.shape`: fills an `Outline` (closed first) or a plain point list
// as a polygon with one ink.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/draw/draw_convert.hpp"
#include "vellum-py/draw/py_draw.hpp"
#include "vellum-py/draw/py_outline.hpp"
#include "vellum-py/error_map.hpp"

namespace vellum_py {
namespace {

using vellum::draw::DrawPoints;

// The points of an Outline argument, closed in place; nothing when `obj` is
// no Outline or is borrowed at the moment (then it is read as a list).
bind::PyResult<std::optional<DrawPoints>> outline_points(PyObject* obj) {
    auto is = bind::is_instance<PyOutline>(obj);
    if (!is) return bind::raised();
    if (!*is) return std::optional<DrawPoints>{};
    auto guard = bind::borrow_self<PyOutline>(obj, bind::BorrowKind::Exclusive);
    if (!guard) {
        PyErr_Clear();
        return std::optional<DrawPoints>{};
    }
    PyOutline& outline = bind::cell_of<PyOutline>(obj)->value();
    outline.close();
    return std::optional<DrawPoints>{DrawPoints(outline.points.begin(), outline.points.end())};
}

bind::PyResult<void> draw_shape(PyDraw& self, PyObject* shape, PyObject* fill, PyObject* outline) {
    auto from_outline = outline_points(shape);
    if (!from_outline) return bind::raised();
    std::optional<vellum::draw::DrawPointsInput> input;
    if (!*from_outline) input = draw_points_input_from_python(shape);
    auto f = optional_ink_argument(self.draw, fill);
    if (!f) return bind::raised();
    auto o = optional_ink_argument(self.draw, outline);
    if (!o) return bind::raised();
    DrawPoints pts;
    if (*from_outline) {
        pts = std::move(**from_outline);
    } else {
        auto n = vellum::draw::normalize_draw_point_input(*input);
        if (!n) return map_error(std::move(n).error()).raise();
        pts = std::move(*n);
    }
    // The outline colour fills when given; the fill colour is then only checked.
    const vellum::draw::OptionalInk ink = *o ? *o : *f ? *f : self.draw.default_shape_ink();
    if (!ink) return {};
    self.draw.polygon(std::move(pts), ink, std::nullopt, 1);
    return {};
}

const bind::AddMembers<PyDraw> shape_members{
    bind::mutator<&draw_shape>("shape", "shape, fill, outline"),
};

}  // namespace
}  // namespace vellum_py
