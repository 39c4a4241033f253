// Argument converters of the drawing methods: see draw_convert.hpp.
#include "vellum-py/draw/draw_convert.hpp"

#include "vellum-py/bind/convert.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum/draw/draw.hpp"

#include <cstdint>
#include <vector>

namespace vellum_py {

using vellum::draw::DrawBoxInput;
using vellum::draw::DrawColorInput;
using vellum::draw::DrawPointsInput;

namespace {

template <class T>
std::optional<T> try_convert(PyObject* obj) {
    auto v = bind::FromPy<T>::convert(obj);
    if (!v) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::move(*v);
}

}  // namespace

DrawColorInput draw_color_input_from_python(PyObject* obj) {
    if (obj == nullptr || obj == Py_None) return {DrawColorInput::Absent{}};
    if (PyUnicode_Check(obj)) {
        if (auto s = try_convert<std::string>(obj)) return {DrawColorInput::Str{std::move(*s)}};
    }
    // An exact tuple or list (the usual colour) is no integer and no float: both
    // attempts would raise an exception only to discard it, on every call.
    if (!PyTuple_CheckExact(obj) && !PyList_CheckExact(obj)) {
        if (auto i = try_convert<std::int64_t>(obj)) return {DrawColorInput::Int{*i}};
        const double f = PyFloat_AsDouble(obj);
        if (!(f == -1.0 && PyErr_Occurred())) return {DrawColorInput::Float{f}};
        PyErr_Clear();
    }
    if (auto seq = try_convert<std::vector<std::int64_t>>(obj)) return {DrawColorInput::Sequence{std::move(*seq)}};
    return {DrawColorInput::Unsupported{}};
}

namespace {

// Whether a flat list can be ruled out at once: its first item is no integer.
// (The flat conversion would fail on that item; skipping it spares raising
// and discarding an exception on every call with a list of pairs.)
bool first_item_is_not_integer(PyObject* obj) {
    if (!PyList_Check(obj) && !PyTuple_Check(obj)) return false;
    if (PySequence_Size(obj) < 1) return false;
    bind::Ref first = bind::Ref::steal(PySequence_GetItem(obj, 0));
    if (!first) {
        PyErr_Clear();
        return false;
    }
    return !PyIndex_Check(first.get());
}

// An exact int within 32 bits, read without calling back into Python: false for
// anything else (the general conversion then decides, with its errors).
bool exact_int32(PyObject* v, std::int32_t& out) {
    if (v == nullptr || !PyLong_CheckExact(v)) {
        PyErr_Clear();
        return false;
    }
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow != 0 || x < INT32_MIN || x > INT32_MAX) return false;
    out = static_cast<std::int32_t>(x);
    return true;
}

// A list or tuple of (x, y) pairs, each an exact tuple or list of two exact
// ints within 32 bits, read straight into the flat form (the same points as
// the nested form gives, at every count) without a vector per pair. Anything
// else, and any value out of range, is left to the general conversion and
// its errors: false.
bool plain_pairs(PyObject* obj, std::vector<std::int32_t>& out) {
    const bool list = PyList_CheckExact(obj) != 0;
    if (!list && !PyTuple_CheckExact(obj)) return false;
    const Py_ssize_t n = list ? PyList_Size(obj) : PyTuple_Size(obj);
    if (n < 1) return false;
    out.clear();
    out.reserve(2 * static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = list ? PyList_GetItem(obj, i) : PyTuple_GetItem(obj, i);  // borrowed
        if (item == nullptr) {
            PyErr_Clear();
            return false;
        }
        const bool pair_list = PyList_CheckExact(item) != 0;
        if (!pair_list && !PyTuple_CheckExact(item)) return false;
        if ((pair_list ? PyList_Size(item) : PyTuple_Size(item)) != 2) return false;
        for (Py_ssize_t k = 0; k < 2; ++k) {
            std::int32_t x = 0;
            if (!exact_int32(pair_list ? PyList_GetItem(item, k) : PyTuple_GetItem(item, k), x)) return false;
            out.push_back(x);
        }
    }
    return true;
}

// A list or tuple of exactly four exact ints within 32 bits (the common box
// argument), read without first trying it as a list of pairs (which fails
// on its first item by raising an exception that is then discarded). Else
// false, and the general conversion decides.
bool plain_box(PyObject* obj, std::vector<std::int32_t>& out) {
    const bool list = PyList_CheckExact(obj) != 0;
    if (!list && !PyTuple_CheckExact(obj)) return false;
    if ((list ? PyList_Size(obj) : PyTuple_Size(obj)) != 4) return false;
    out.clear();
    for (Py_ssize_t i = 0; i < 4; ++i) {
        std::int32_t x = 0;
        if (!exact_int32(list ? PyList_GetItem(obj, i) : PyTuple_GetItem(obj, i), x)) return false;  // borrowed
        out.push_back(x);
    }
    return true;
}

}  // namespace

DrawPointsInput draw_points_input_from_python(PyObject* obj) {
    if (std::vector<std::int32_t> flat; plain_pairs(obj, flat)) return {DrawPointsInput::Flat{std::move(flat)}};
    if (!first_item_is_not_integer(obj)) {
        if (auto flat = try_convert<std::vector<std::int32_t>>(obj)) return {DrawPointsInput::Flat{std::move(*flat)}};
    }
    if (auto nested = try_convert<std::vector<std::vector<std::int32_t>>>(obj))
        return {DrawPointsInput::Nested{std::move(*nested)}};
    if (PyList_Check(obj) || PyTuple_Check(obj)) return {DrawPointsInput::BadSequence{}};
    return {DrawPointsInput::NotSequence{}};
}

DrawBoxInput draw_box_input_from_python(PyObject* obj) {
    if (std::vector<std::int32_t> flat; plain_box(obj, flat)) return {DrawBoxInput::Flat{std::move(flat)}};
    if (auto nested = try_convert<std::vector<std::vector<std::int32_t>>>(obj))
        return {DrawBoxInput::Nested{std::move(*nested)}};
    if (auto flat = try_convert<std::vector<std::int32_t>>(obj)) return {DrawBoxInput::Flat{std::move(*flat)}};
    return {DrawBoxInput::Invalid{}};
}

template <class T>
bind::PyResult<T> convert_argument(PyObject* obj, std::string_view name) {
    auto v = bind::FromPy<T>::convert(obj);
    if (!v) {
        bind::add_note_to_current("while processing '" + std::string(name) + "'");
        return bind::raised();
    }
    return v;
}
template bind::PyResult<double> convert_argument<double>(PyObject*, std::string_view);
template bind::PyResult<std::string> convert_argument<std::string>(PyObject*, std::string_view);
template bind::PyResult<std::uint32_t> convert_argument<std::uint32_t>(PyObject*, std::string_view);

bind::PyResult<std::int32_t> width_argument(PyObject* obj, std::int32_t omitted) {
    if (obj == nullptr) return omitted;
    if (obj == Py_None) return 1;
    auto w = convert_argument<std::uint32_t>(obj, "width");
    if (!w) return bind::raised();
    return static_cast<std::int32_t>(*w);
}

bind::PyResult<vellum::draw::OptionalInk> optional_ink_argument(const vellum::draw::Draw& draw, PyObject* obj) {
    // Built in place: a disengaged optional copied into the result trips
    // g++ 12's maybe-uninitialized warning.
    bind::PyResult<vellum::draw::OptionalInk> result(std::in_place);
    if (obj == nullptr || obj == Py_None) return result;
    auto ink = draw.color_with_input(draw_color_input_from_python(obj));
    if (!ink) return map_error(std::move(ink).error()).raise();
    result->emplace(*ink);
    return result;
}

bind::PyResult<vellum::draw::Ink> ink_argument(const vellum::draw::Draw& draw, PyObject* obj) {
    auto ink = draw.color_with_input(draw_color_input_from_python(obj));
    if (!ink) return map_error(std::move(ink).error()).raise();
    return *ink;
}

}  // namespace vellum_py
