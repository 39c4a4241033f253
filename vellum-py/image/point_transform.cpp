// The class ImagePointTransform: see point_transform.hpp. Its number operators
// build new transforms; a number operand is anything with a float conversion.
#include "vellum-py/image/point_transform.hpp"

#include <utility>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"

namespace vellum_py {

// A failed instance check is passed on as an error; a non-instance yields an empty optional. The
// scale and offset are copied out of the borrowed object, so the result stays valid after the
// borrow ends.
bind::PyResult<std::optional<PyPointTransform>> point_transform_of(PyObject* obj) {
    auto is = bind::is_instance<PyPointTransform>(obj);
    if (!is) return bind::raised();
    if (!*is) return std::optional<PyPointTransform>();
    auto held = bind::Borrowed<PyPointTransform>::from(obj);
    if (!held) {
        // Never borrowed exclusively in practice; treated as "not a transform".
        PyErr_Clear();
        return std::optional<PyPointTransform>();
    }
    return std::optional<PyPointTransform>(**held);
}

namespace {

// An operand of the arithmetic: another transform or a number.
struct Operand {
    // `t` is meaningful only when is_transform is true, and `n` only when it is false.
    bool is_transform = false;
    PyPointTransform t{};
    double n = 0.0;
};

// PyFloat_AsDouble returns -1.0 both on failure and for a real -1.0, so the pending error is what
// tells them apart. For a str operand, its TypeError is replaced by the message below.
bind::PyResult<Operand> operand_of(PyObject* obj) {
    auto t = point_transform_of(obj);
    if (!t) return bind::raised();
    if (*t) return Operand{true, **t, 0.0};
    const double n = PyFloat_AsDouble(obj);
    if (n == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return bind::raise(PyExc_TypeError, "point transform operands must be numeric");
    }
    return Operand{false, {}, n};
}

// Returns a new reference, or nullptr with the error from object creation left set.
PyObject* make(double scale, double offset) {
    auto obj = bind::new_object<PyPointTransform>(PyPointTransform{scale, offset});
    return obj ? obj->release() : nullptr;
}

enum class Op { Add, Sub, Mul, Div };

// t op operand (the transform on the left).
PyObject* left(const PyPointTransform& t, const Operand& o, Op op) {
    switch (op) {
        case Op::Add:
            return o.is_transform ? make(t.scale + o.t.scale, t.offset + o.t.offset) : make(t.scale, t.offset + o.n);
        case Op::Sub:
            return o.is_transform ? make(t.scale - o.t.scale, t.offset - o.t.offset) : make(t.scale, t.offset - o.n);
        case Op::Mul:
            if (o.is_transform) return (void)bind::raise(PyExc_TypeError, "cannot multiply two point transforms"), nullptr;
            return make(t.scale * o.n, t.offset * o.n);
        case Op::Div:
            if (o.is_transform) return (void)bind::raise(PyExc_TypeError, "cannot divide by a point transform"), nullptr;
            // Zero is checked explicitly, because the double division would otherwise give an
            // infinite or NaN scale instead of raising.
            if (o.n == 0.0) return (void)bind::raise(PyExc_ZeroDivisionError, "float division by zero"), nullptr;
            return make(t.scale / o.n, t.offset / o.n);
    }
    return nullptr;
}

// n op t (a number on the left; division has no reflected form).
PyObject* reflected(double n, const PyPointTransform& t, Op op) {
    switch (op) {
        case Op::Add: return make(t.scale, n + t.offset);
        case Op::Sub: return make(-t.scale, n - t.offset);
        case Op::Mul: return make(t.scale * n, t.offset * n);
        case Op::Div: break;
    }
    Py_RETURN_NOTIMPLEMENTED;
}

template <Op op>
PyObject* binary(PyObject* a, PyObject* b) {
    bind::detail::HoldCount hold;
    return bind::detail::guarded([&]() -> PyObject* {
        auto lt = point_transform_of(a);
        if (!lt) return nullptr;
        if (*lt) {
            auto o = operand_of(b);
            if (!o) return nullptr;
            return left(**lt, *o, op);
        }
        if (op != Op::Div) {
            auto rt = point_transform_of(b);
            if (!rt) return nullptr;
            if (*rt) {
                auto o = operand_of(a);
                if (!o) return nullptr;
                // Only a number can stand on the left here: a transform would have
                // been handled above.
                return reflected(o->n, **rt, op);
            }
        }
        Py_RETURN_NOTIMPLEMENTED;
    });
}

// Negates both parts: -(2x+1) gives -2x-1.
PyObject* negative(PyObject* self) {
    bind::detail::HoldCount hold;
    return bind::detail::guarded([&]() -> PyObject* {
        auto t = point_transform_of(self);
        if (!t) return nullptr;
        if (!*t) Py_RETURN_NOTIMPLEMENTED;
        return make(-(*t)->scale, -(*t)->offset);
    });
}

PyPointTransform point_transform_new(double scale, double offset) { return PyPointTransform{scale, offset}; }

const bind::AddClass<PyPointTransform> point_transform_class{1};
// Only negation, addition, subtraction, multiplication and true division are defined; any other
// operator on a transform is unsupported by this class.
const bind::AddMembers<PyPointTransform> point_transform_members{
    bind::constructor<&point_transform_new>("scale, offset"),
    bind::raw_slot(Py_nb_negative, reinterpret_cast<void*>(&negative)),
    bind::raw_slot(Py_nb_add, reinterpret_cast<void*>(&binary<Op::Add>)),
    bind::raw_slot(Py_nb_subtract, reinterpret_cast<void*>(&binary<Op::Sub>)),
    bind::raw_slot(Py_nb_multiply, reinterpret_cast<void*>(&binary<Op::Mul>)),
    bind::raw_slot(Py_nb_true_divide, reinterpret_cast<void*>(&binary<Op::Div>)),
};

}  // namespace
}  // namespace vellum_py
