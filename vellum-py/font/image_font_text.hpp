// The ImageFont text methods: measurement (lengths, sizes, boxes) and the
// masks handed back as Image objects.
#pragma once

#include "vellum-py/font/py_image_font.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace vellum_py::image_font {

// Takes the text already converted to a std::string and returns a 32-bit integer, while
// getlength_with_options takes the raw Python object and returns a double.
bind::PyResult<std::int32_t> getlength(const PyFont& self, std::string text);
// The result comes back as a Python object reference, not as a C++ tuple.
bind::PyResult<bind::Ref> getsize(const PyFont& self, std::string text);
// The box comes back as four doubles. The optional arguments may be None or left out, and the
// Omittable stroke_width also records whether it was passed at all, apart from its value.
bind::PyResult<std::tuple<double, double, double, double>> getbbox_with_options(
    const PyFont& self, PyObject* text, std::optional<std::string> mode, std::optional<std::string> direction,
    PyObject* features, std::optional<std::string> language, bind::Omittable<double> stroke_width,
    std::optional<std::string> anchor);
// Takes the same shaping options as getbbox_with_options except stroke_width and anchor, which a
// length does not need.
bind::PyResult<double> getlength_with_options(const PyFont& self, PyObject* text, std::optional<std::string> mode,
                                              std::optional<std::string> direction, PyObject* features,
                                              std::optional<std::string> language);

// ink is an optional 64-bit integer. start and features are taken as raw Python objects, and the
// two stroke options are Omittable so that an omitted value can be told apart from a given one.
bind::PyResult<bind::Ref> render_with_options(const PyFont& self, PyObject* text, std::optional<std::string> mode,
                                              std::optional<std::string> direction, PyObject* features,
                                              std::optional<std::string> language,
                                              bind::Omittable<double> stroke_width,
                                              bind::Omittable<bool> stroke_filled, std::optional<std::string> anchor,
                                              std::optional<std::int64_t> ink, PyObject* start);
// has_args and has_kwargs are Omittable flags passed next to the ordinary options, so the
// implementation can see how the call was made.
bind::PyResult<bind::Ref> getmask2_image_with_options(
    const PyFont& self, PyObject* text, std::optional<std::string> mode, std::optional<std::string> direction,
    PyObject* features, std::optional<std::string> language, bind::Omittable<double> stroke_width,
    std::optional<std::string> anchor, std::optional<std::int64_t> ink, PyObject* start,
    bind::Omittable<bool> stroke_filled, bind::Omittable<bool> has_args, bind::Omittable<bool> has_kwargs);
bind::PyResult<bind::Ref> getmask_alpha_with_options(const PyFont& self, PyObject* text,
                                                     std::optional<std::string> mode,
                                                     std::optional<std::string> direction, PyObject* features,
                                                     std::optional<std::string> language,
                                                     bind::Omittable<double> stroke_width,
                                                     std::optional<std::string> anchor,
                                                     std::optional<std::int64_t> ink, PyObject* start);
// orientation is the only option here and may be None.
bind::PyResult<bind::Ref> get_transposed_mask_image(const PyFont& self, PyObject* text,
                                                    std::optional<std::string> orientation);

}  // namespace vellum_py::image_font
