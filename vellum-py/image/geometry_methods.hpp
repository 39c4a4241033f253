// Argument converters of the geometry methods of `Image` (resize, crop, rotate,
// transpose, thumbnail, reduce; transform has its own file). Each takes a
// borrowed object (null when the argument was left out) and classifies it for
// the core front ends; only the failures named below are raised.
#pragma once

#include "vellum-py/bind/convert.hpp"
#include "vellum/ops/geometry_front.hpp"
#include "vellum/ops/imageops.hpp"
#include "vellum/ops/rotate_front.hpp"

#include <optional>

namespace vellum_py {

// Left out or None: absent; an integer in 64 bits: integer; a str: its text;
// anything else: its str() text (whose failure is raised).
bind::PyResult<vellum::ops::geometry_front::ResampleInput> resample_input_from_python(PyObject* obj);

// An integer in 64 bits, else a str, else the type's name. Never fails.
vellum::ops::geometry_front::TransposeInput transpose_input_from_python(PyObject* obj);

// Left out or None: none; a sequence (not a str) of numbers: its values;
// anything else: its type's name and truth value (a failing truth test is raised).
bind::PyResult<vellum::ops::rotate_front::RotatePointInput> rotate_point_input_from_python(PyObject* obj);

// A colour of the ImageOps kind (rotate's fill, pad's colour): left out or None:
// none; a str: its text; an integer in 64 bits; a sequence of such integers;
// anything else is kept as invalid and refused, with the mode's wording, by the
// colour resolver. Never fails.
vellum::ops::imageops::ImageOpsColor imageops_color_from_python(PyObject* obj);

// Helpers shared with the transform method: `T` converted from `obj`, or
// nothing (with no exception left set) when it does not convert.
template <class T>
std::optional<T> try_convert(PyObject* obj) {
    auto value = bind::FromPy<T>::convert(obj);
    if (!value) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::optional<T>(std::move(*value));
}

}  // namespace vellum_py
