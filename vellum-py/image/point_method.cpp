// `Image.point`: samples mapped through a table or a callable.
//   - mode "F" on a "1", "L" or "P" image: a float table (a callable is sampled at
//     0..255), computed at once into an "F" image;
//   - a callable on "I", "F" or the "I;16" family: called once with an
//     ImagePointTransform, whose resulting affine map (or constant) is applied at once;
//   - a callable on any other mode: sampled at 0..255 into one byte table for every
//     band, queued as Eval;
//   - a sequence: a byte table of 256 entries per band, queued as Eval.
// Callables always run with the interpreter lock held.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/point_transform.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/point_front.hpp"

namespace vellum_py {

namespace pt = vellum::ops::point_front;
using vellum::error::VlmResult;
using vellum::image::Image;

namespace {

bind::PyResult<PyImage> result_image(VlmResult<Image> image) {
    if (!image) return map_error(std::move(image).error()).raise();
    return PyImage(std::move(*image));
}

bool is_scalar_mode(const std::string& m) {
    return m == "I" || m == "F" || m == "I;16" || m == "I;16L" || m == "I;16B" || m == "I;16N";
}

// The Python error now set, as "QualifiedTypeName: str(exception)"; the error is
// cleared.
std::string describe_current_error() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string text;
    if (type != nullptr && PyType_Check(type)) {
        bind::Ref name = bind::Ref::steal(PyType_GetQualName(reinterpret_cast<PyTypeObject*>(type)));
        if (name) {
            if (auto v = bind::utf8_view(name.get())) text = std::string(*v);
        }
    }
    text += ": ";
    if (value != nullptr) {
        bind::Ref str = bind::Ref::steal(PyObject_Str(value));
        if (str) {
            if (auto v = bind::utf8_view(str.get())) text += std::string(*v);
        }
    }
    PyErr_Clear();  // a failure while describing leaves the description short
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return text;
}

bind::PyResult<bind::Ref> call_with_int(PyObject* fn, int i) {
    bind::Ref arg = bind::Ref::steal(PyLong_FromLong(i));
    if (!arg) return bind::raised();
    return bind::checked(PyObject_CallFunctionObjArgs(fn, arg.get(), nullptr));
}

// Float table of a callable: entries fn(0) .. fn(255) as floats; errors propagate.
bind::PyResult<std::vector<double>> sample_float_table(PyObject* fn) {
    std::vector<double> table;
    table.reserve(256);
    for (int i = 0; i < 256; ++i) {
        auto r = call_with_int(fn, i);
        if (!r) return bind::raised();
        auto v = bind::FromPy<double>::convert(r->get());
        if (!v) return bind::raised();
        table.push_back(*v);
    }
    return table;
}

// Byte table of a callable: entry i is round(fn(i)) through its __round__, clamped
// to 0..255.
bind::PyResult<std::vector<std::uint8_t>> sample_byte_table(PyObject* fn) {
    std::vector<std::uint8_t> table(256);
    for (int i = 0; i < 256; ++i) {
        auto r = call_with_int(fn, i);
        if (!r) return bind::raise(PyExc_ValueError, "LUT function failed: " + describe_current_error());
        auto rounded = bind::checked(PyObject_CallMethod(r->get(), "__round__", nullptr));
        if (!rounded) return bind::raise(PyExc_ValueError, "LUT function failed: " + describe_current_error());
        auto v = bind::FromPy<std::int32_t>::convert(rounded->get());
        if (!v) {
            PyErr_Clear();
            return bind::raise(PyExc_ValueError, "LUT function must return an integer");
        }
        table[static_cast<std::size_t>(i)] = vellum::numeric::clamp_byte(*v);
    }
    return table;
}

bind::PyResult<PyImage> float_table_point(const PyImage& self, PyObject* input) {
    std::vector<double> table;
    if (PyCallable_Check(input)) {
        auto t = sample_float_table(input);
        if (!t) return bind::raised();
        table = std::move(*t);
    } else {
        auto t = bind::FromPy<std::vector<double>>::convert(input);
        if (!t) return bind::raised();
        table = std::move(*t);
    }
    return result_image(bind::without_gil([&] { return pt::eval_float_lut(self.image, table); }));
}

bind::PyResult<PyImage> callable_point(const PyImage& self, PyObject* input) {
    auto mode = self.image.mode();
    if (!mode) return map_error(std::move(mode).error()).raise();
    if (is_scalar_mode(*mode)) {
        auto identity = bind::new_object<PyPointTransform>(PyPointTransform{1.0, 0.0});
        if (!identity) return bind::raised();
        auto returned = bind::checked(PyObject_CallFunctionObjArgs(input, identity->get(), nullptr));
        if (!returned) return bind::raised();
        auto t = point_transform_of(returned->get());
        if (!t) return bind::raised();
        PyPointTransform map{0.0, 0.0};
        if (*t) {
            map = **t;
        } else {
            auto constant = bind::FromPy<double>::convert(returned->get());
            if (!constant) return bind::raised();
            map.offset = *constant;
        }
        return result_image(
            bind::without_gil([&] { return pt::eval_point_transform(self.image, map.scale, map.offset); }));
    }
    auto table = sample_byte_table(input);
    if (!table) return bind::raised();
    return result_image(pt::eval_replicated_for_image(self.image, *table));
}

bind::PyResult<PyImage> image_point(const PyImage& self, PyObject* input, std::optional<std::string> mode) {
    if (PyUnicode_Check(input)) return bind::raise(PyExc_TypeError, "type str doesn't define __round__ method");
    if (mode && *mode == "F") {
        auto own = self.image.mode();
        if (!own) return map_error(std::move(own).error()).raise();
        if (*own == "1" || *own == "L" || *own == "P") return float_table_point(self, input);
    }
    if (PyCallable_Check(input)) return callable_point(self, input);
    auto table = bind::FromPy<std::vector<std::uint8_t>>::convert(input);
    if (!table) return bind::raised();
    return result_image(bind::without_gil([&] { return pt::eval_checked(self.image, *table); }));
}

const bind::AddMembers<PyImage> point_members{
    bind::method<&image_point>("point", "input, mode=None",
                               "A copy with every sample mapped through a lookup table or callable, on the native "
                               "path."),
};

}  // namespace
}  // namespace vellum_py
