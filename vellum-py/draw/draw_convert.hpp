// Python arguments of the drawing methods turned into the drawing core's
// input values. The converters never fail: what does not convert becomes the
// variant the core words the error for (Unsupported, BadSequence, ...), and
// every exception a failed attempt raised is discarded.
#pragma once

#include "vellum-py/bind/python.hpp"
#include "vellum/draw/draw.hpp"
#include "vellum/draw/normalize.hpp"

#include <string_view>

namespace vellum_py {

// Absent (null or None), str, int (64-bit), float, a sequence of 64-bit
// integers, else Unsupported.
vellum::draw::DrawColorInput draw_color_input_from_python(PyObject* obj);
// Flat (32-bit integers), Nested (sequences of them), BadSequence (another
// list or tuple), else NotSequence. A list or tuple of plain int pairs comes
// back flattened (the same points, read without a vector per pair).
vellum::draw::DrawPointsInput draw_points_input_from_python(PyObject* obj);
// Nested first, then Flat, else Invalid (a list or tuple of four plain ints
// is taken as Flat at once).
vellum::draw::DrawBoxInput draw_box_input_from_python(PyObject* obj);

// The frame's conversion of one argument, done in the order a method states:
// a failure keeps its exception and gains the note "while processing '<name>'".
template <class T>
bind::PyResult<T> convert_argument(PyObject* obj, std::string_view name);

// A width: omitted gives `omitted`, None gives 1, else an unsigned 32-bit
// integer stored bit for bit.
bind::PyResult<std::int32_t> width_argument(PyObject* obj, std::int32_t omitted);
// A fill or outline that None leaves absent; otherwise the drawing's ink.
bind::PyResult<vellum::draw::OptionalInk> optional_ink_argument(const vellum::draw::Draw& draw, PyObject* obj);
// An ink where None (or omission) is the drawing's default ink.
bind::PyResult<vellum::draw::Ink> ink_argument(const vellum::draw::Draw& draw, PyObject* obj);

}  // namespace vellum_py
