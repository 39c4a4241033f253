// The ImageFont methods that make fonts and read their fixed values; the
// text methods are in image_font_text.hpp. image_font_class.cpp registers
// them all in the class's documented order.
#pragma once

#include "vellum-py/font/py_image_font.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vellum_py::image_font {

// The parameter types decide which Python values the binding accepts: Omittable for parameters
// with non-None defaults, and std::optional or PyObject* for None defaults. They must match both
// the definitions and the parameter texts registered in image_font_class.cpp.
bind::PyResult<PyFont> truetype(PyObject* fp, double size, bind::Omittable<std::uint64_t> index,
                                bind::Omittable<std::string> encoding, std::optional<std::string> layout_engine);
bind::PyResult<PyFont> load_default(std::optional<double> size);
bind::PyResult<PyFont> font_variant(const PyFont& self, std::optional<double> size);
bind::PyResult<PyFont> font_variant_with_options(const PyFont& self, std::optional<std::vector<std::uint8_t>> font_bytes, std::optional<double> size,
                                                 std::optional<std::uint64_t> index,
                                                 std::optional<std::string> encoding,
                                                 std::optional<std::string> layout_engine);

// The getters only read the const font; family and style give None for a name the font lacks.
bind::PyResult<bind::Ref> family(const PyFont& self);
bind::PyResult<bind::Ref> style(const PyFont& self);
// ascent, descent and height are rounded pixel counts; a value that rounds below zero wraps to a
// large unsigned number.
std::uint32_t ascent(const PyFont& self);
std::uint32_t descent(const PyFont& self);
std::uint32_t height(const PyFont& self);
std::uint16_t x_ppem(const PyFont& self);
std::uint16_t y_ppem(const PyFont& self);
std::int64_t glyphs(const PyFont& self);
std::string font_format(const PyFont& self);
bool is_scalable(const PyFont& self);
std::tuple<std::uint32_t, std::uint32_t> getmetrics(const PyFont& self);
bind::PyResult<bind::Ref> get_name(const PyFont& self);
double get_size(const PyFont& self);

}  // namespace vellum_py::image_font
