// `ImageDraw` methods whose shape is a box or a centre: rectangle,
// rounded_rectangle, ellipse, circle, arc, chord and pieslice. Each converts
// its arguments in its stated order, then queues one operation; a call that
// raises queues nothing.
#include <cmath>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/draw/draw_convert.hpp"
#include "vellum-py/draw/py_draw.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum/numeric.hpp"
#include "vellum/pipeline.hpp"

namespace vellum_py {
namespace {

using vellum::draw::DrawBox;
using vellum::draw::OptionalInk;
using vellum::pipeline::PipelineOp;
namespace num = vellum::numeric;

// The converter never raises, so every failure here is the core's normalization error, raised
// through map_error.
bind::PyResult<DrawBox> box_argument(PyObject* xy) {
    auto box = vellum::draw::normalize_draw_box(draw_box_input_from_python(xy));
    if (!box) return map_error(std::move(box).error()).raise();
    return *box;
}

// Rejects reversed corners, e.g. (10, 0, 5, 5) raises the x1 message; ellipse, arc, chord and
// pieslice skip this check.
bind::PyResult<void> check_order(const DrawBox& b) {
    if (b[2] < b[0]) return bind::raise(PyExc_ValueError, "x1 must be greater than or equal to x0");
    if (b[3] < b[1]) return bind::raise(PyExc_ValueError, "y1 must be greater than or equal to y0");
    return {};
}

// The image is moved into push_op_replacing and the result stored back, so the op is queued rather
// than drawn at once; self.draw.image must not be read between those two steps.
void push(PyDraw& self, PipelineOp op) {
    self.draw.image = std::move(self.draw.image).push_op_replacing(std::move(op));
}

// Blend is read when the op is queued and stored as 0 or 1 in it, so a later change of the setting
// leaves queued ops as they were.
std::uint8_t blend_flag(const PyDraw& self) { return self.draw.blend() ? 1 : 0; }

// Fills the fields that rectangle and chord ops share; callers pass inks already resolved by
// shape_inks.
template <class Op>
Op box_op(const PyDraw& self, const DrawBox& b, OptionalInk fill, OptionalInk outline, std::int32_t width) {
    Op op;
    op.fill = fill;
    op.outline = outline;
    op.blend = blend_flag(self);
    op.x0 = b[0];
    op.y0 = b[1];
    op.x1 = b[2];
    op.y1 = b[3];
    op.width = width;
    return op;
}

// Width, fill and outline, converted in that order.
struct Inks {
    std::int32_t width;
    OptionalInk fill, outline;
};
// This order decides which error a call with several bad arguments raises: width before fill, fill
// before outline.
bind::PyResult<Inks> width_and_inks(const PyDraw& self, PyObject* width, PyObject* fill, PyObject* outline) {
    auto w = width_argument(width, 1);
    if (!w) return bind::raised();
    auto f = optional_ink_argument(self.draw, fill);
    if (!f) return bind::raised();
    auto o = optional_ink_argument(self.draw, outline);
    if (!o) return bind::raised();
    return Inks{*w, *f, *o};
}

// Shared by rectangle and by the zero-radius case of rounded_rectangle.
bind::PyResult<void> push_rectangle(PyDraw& self, const DrawBox& b, const Inks& in) {
    const auto [f, o] = self.draw.shape_inks(in.fill, in.outline);
    push(self, PipelineOp(box_op<PipelineOp::DrawRectangle>(self, b, f, o, in.width)));
    return {};
}

bind::PyResult<void> draw_rectangle(PyDraw& self, PyObject* xy, PyObject* fill, PyObject* outline, PyObject* width) {
    // Width and inks are converted before xy, so a bad fill raises before a bad box.
    auto in = width_and_inks(self, width, fill, outline);
    if (!in) return bind::raised();
    auto b = box_argument(xy);
    if (!b) return bind::raised();
    if (!check_order(*b)) return bind::raised();
    return push_rectangle(self, *b, *in);
}

bind::PyResult<void> draw_ellipse(PyDraw& self, PyObject* xy, PyObject* fill, PyObject* outline, PyObject* width) {
    auto in = width_and_inks(self, width, fill, outline);
    if (!in) return bind::raised();
    auto b = box_argument(xy);
    if (!b) return bind::raised();
    // The ellipse goes through the core's own call, whose error is mapped; the box order is not
    // checked.
    auto ok = self.draw.ellipse((*b)[0], (*b)[1], (*b)[2], (*b)[3], in->fill, in->outline, in->width);
    if (!ok) return map_error(std::move(ok).error()).raise();
    return {};
}

// A flat box of two values, e.g. (10, 20), is refused by rounded_rectangle with an unpacking
// message before normalization runs.
bool is_flat_pair(const vellum::draw::DrawBoxInput& input) {
    const auto* flat = std::get_if<vellum::draw::DrawBoxInput::Flat>(&input.value);
    return flat != nullptr && flat->values.size() == 2;
}

bind::PyResult<void> draw_rounded_rectangle(PyDraw& self, PyObject* xy, PyObject* radius, PyObject* fill,
                                            PyObject* outline, PyObject* width) {
    // An omitted radius stays 0.0, which ends in a plain rectangle below.
    double rad = 0.0;
    if (radius != nullptr) {
        auto r = convert_argument<double>(radius, "radius");
        if (!r) return bind::raised();
        rad = *r;
    }
    auto in = width_and_inks(self, width, fill, outline);
    if (!in) return bind::raised();
    const auto input = draw_box_input_from_python(xy);
    if (is_flat_pair(input)) return bind::raise(PyExc_ValueError, "not enough values to unpack (expected 4, got 2)");
    auto box = vellum::draw::normalize_draw_box(input);
    if (!box) return map_error(std::move(box).error()).raise();
    const DrawBox& b = *box;
    if (!check_order(b)) return bind::raised();
    const auto [f, o] = self.draw.shape_inks(in->fill, in->outline);
    // The corner rule in 64 bits: a doubled radius past the 32-bit range
    // still counts as covering the whole box.
    const std::int64_t r = num::saturating_round<std::int32_t>(rad);
    std::int64_t d = 2 * r;
    const std::int64_t w = std::int64_t{b[2]} - b[0], h = std::int64_t{b[3]} - b[1];
    // Worked case: box (0, 0, 10, 20), radius 6: r = 6, d = 12, w = 10, h = 20; 12 >= 9 so d
    // becomes 10; 10 >= 19 is false, so a rounded rectangle is queued, not an ellipse.
    const bool full_width = d >= w - 1;
    if (full_width) d = w;
    const bool full_height = d >= h - 1;
    if (full_height) d = h;
    // Corners covering both sides make the shape an ellipse, e.g. box (0, 0, 10, 10) with radius
    // 5: d = 10 >= 9, then 10 >= 9.
    if (full_width && full_height) {
        auto ok = self.draw.ellipse(b[0], b[1], b[2], b[3], in->fill, in->outline, in->width);
        if (!ok) return map_error(std::move(ok).error()).raise();
        return {};
    }
    // d below 1, as for a radius that rounds to 0 or less, or a zero-width box that is not also
    // zero-height, queues a plain rectangle.
    if (d < 1) return push_rectangle(self, b, *in);
    PipelineOp::DrawRoundedRect op;
    op.fill = f;
    op.outline = o;
    op.blend = blend_flag(self);
    op.x0 = b[0];
    op.y0 = b[1];
    op.x1 = b[2];
    op.y1 = b[3];
    op.width = in->width;
    // The op keeps the unrounded radius; only the choice of shape above used the rounded one.
    op.radius = rad;
    push(self, PipelineOp(std::move(op)));
    return {};
}

// The centre of `circle`, read the way a two-item subscript of it would
// fail or succeed.
bind::PyResult<std::pair<double, double>> circle_centre(PyObject* xy) {
    // An int gives the TypeError its subscript would; bool is excluded here and ends in the final
    // TypeError.
    if (PyLong_Check(xy) && !PyBool_Check(xy)) return bind::raise(PyExc_TypeError, "'int' object is not subscriptable");
    // A dict gives KeyError(0), as looking up key 0 in it would.
    if (PyDict_Check(xy)) {
        bind::Ref zero = bind::Ref::steal(PyLong_FromLong(0));
        if (!zero) return bind::raised();
        PyErr_SetObject(PyExc_KeyError, zero.get());
        return bind::raised();
    }
    if (PyUnicode_Check(xy)) return bind::raise(PyExc_TypeError, "unsupported operand type(s) for -: 'str' and 'int'");
    // Every item must read as a float; fewer than two items raise IndexError, and items past the
    // second are read but unused.
    if (PySequence_Check(xy)) {
        const Py_ssize_t n = PySequence_Size(xy);
        bool all_numbers = n >= 0;
        double first = 0.0, second = 0.0;
        for (Py_ssize_t i = 0; all_numbers && i < n; ++i) {
            bind::Ref item = bind::Ref::steal(PySequence_GetItem(xy, i));
            if (!item) {
                all_numbers = false;
                break;
            }
            const double v = PyFloat_AsDouble(item.get());
            if (v == -1.0 && PyErr_Occurred()) {
                all_numbers = false;
                break;
            }
            if (i == 0) first = v;
            if (i == 1) second = v;
        }
        if (all_numbers) {
            if (n < 2) return bind::raise(PyExc_IndexError, "tuple index out of range");
            return std::pair{first, second};
        }
        // A non-number item or a failed length or item read clears its exception and falls to the
        // TypeError below.
        PyErr_Clear();
    }
    // Every other input, None included, raises this message.
    return bind::raise(PyExc_TypeError, "'NoneType' object is not subscriptable");
}

bind::PyResult<void> draw_circle(PyDraw& self, PyObject* xy, PyObject* radius, PyObject* fill, PyObject* outline,
                                 PyObject* width) {
    // Radius first, then width and inks, then xy: each can raise before anything is queued.
    auto rad = convert_argument<double>(radius, "radius");
    if (!rad) return bind::raised();
    auto in = width_and_inks(self, width, fill, outline);
    if (!in) return bind::raised();
    auto centre = circle_centre(xy);
    if (!centre) return bind::raised();
    const auto [f, o] = self.draw.shape_inks(in->fill, in->outline);
    PipelineOp::DrawCircle op;
    op.fill = f;
    op.outline = o;
    op.blend = blend_flag(self);
    // Centre and radius saturate into 32 bits, e.g. a radius of 1e12 becomes 2147483647.
    op.center_x = num::saturating_cast<std::int32_t>(centre->first);
    op.center_y = num::saturating_cast<std::int32_t>(centre->second);
    op.radius = num::saturating_cast<std::int32_t>(*rad);
    op.width = in->width;
    push(self, PipelineOp(std::move(op)));
    return {};
}

struct Angles {
    double start, end;
};
// Start is converted before end; each failure carries a note naming its argument.
bind::PyResult<Angles> angles(PyObject* start, PyObject* end) {
    auto s = convert_argument<double>(start, "start");
    if (!s) return bind::raised();
    auto e = convert_argument<double>(end, "end");
    if (!e) return bind::raised();
    return Angles{*s, *e};
}

bind::PyResult<void> draw_arc(PyDraw& self, PyObject* xy, PyObject* start, PyObject* end, PyObject* fill,
                              PyObject* width) {
    auto a = angles(start, end);
    if (!a) return bind::raised();
    auto w = width_argument(width, 1);
    if (!w) return bind::raised();
    // Arc has one ink from ink_argument, so an omitted or None fill gives the drawing's default
    // ink rather than no ink.
    auto ink = ink_argument(self.draw, fill);
    if (!ink) return bind::raised();
    auto b = box_argument(xy);
    if (!b) return bind::raised();
    PipelineOp::DrawArc op;
    op.ink = *ink;
    op.blend = blend_flag(self);
    op.x0 = (*b)[0];
    op.y0 = (*b)[1];
    op.x1 = (*b)[2];
    op.y1 = (*b)[3];
    op.width = *w;
    op.start = a->start;
    op.end = a->end;
    push(self, PipelineOp(std::move(op)));
    return {};
}

bind::PyResult<void> draw_chord(PyDraw& self, PyObject* xy, PyObject* start, PyObject* end, PyObject* fill,
                                PyObject* outline, PyObject* width) {
    auto a = angles(start, end);
    if (!a) return bind::raised();
    auto in = width_and_inks(self, width, fill, outline);
    if (!in) return bind::raised();
    auto b = box_argument(xy);
    if (!b) return bind::raised();
    const auto [f, o] = self.draw.shape_inks(in->fill, in->outline);
    // Chord reuses the shared box fields and adds the angles; like arc, its box order is not
    // checked.
    auto op = box_op<PipelineOp::DrawChord>(self, *b, f, o, in->width);
    op.start = a->start;
    op.end = a->end;
    push(self, PipelineOp(std::move(op)));
    return {};
}

bind::PyResult<void> draw_pieslice(PyDraw& self, PyObject* xy, PyObject* start, PyObject* end, PyObject* fill,
                                   PyObject* outline, PyObject* width) {
    auto a = angles(start, end);
    if (!a) return bind::raised();
    auto in = width_and_inks(self, width, fill, outline);
    if (!in) return bind::raised();
    auto b = box_argument(xy);
    if (!b) return bind::raised();
    // Unlike chord, pieslice hands the unresolved fill and outline straight to the core's
    // pieslice.
    self.draw.pieslice((*b)[0], (*b)[1], (*b)[2], (*b)[3], a->start, a->end, in->fill, in->outline, in->width);
    return {};
}

// Each entry pairs a Python method name with its argument list and defaults.
const bind::AddMembers<PyDraw> box_members{
    bind::mutator<&draw_rectangle>("rectangle", "xy, fill, outline, width"),
    bind::mutator<&draw_ellipse>("ellipse", "xy, fill, outline, width"),
    bind::mutator<&draw_rounded_rectangle>("rounded_rectangle", "xy, radius=0.0, fill=None, outline=None, width=1"),
    bind::mutator<&draw_circle>("circle", "xy, radius, fill=None, outline=None, width=1"),
    bind::mutator<&draw_arc>("arc", "xy, start, end, fill=None, width=1"),
    bind::mutator<&draw_chord>("chord", "xy, start, end, fill=None, outline=None, width=1"),
    bind::mutator<&draw_pieslice>("pieslice", "xy, start, end, fill=None, outline=None, width=1"),
};

}  // namespace
}  // namespace vellum_py
