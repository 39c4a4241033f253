// The conversions the ImageFont methods share: the options record from the
// text methods' parameters, the text argument (str, bytes or anything
// str() can print), file objects' bytes, and sizes narrowed to single
// precision.
#pragma once

#include "vellum-py/bind/frame.hpp"
#include "vellum/font/text_options.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellum_py::image_font {

// A double as the nearest float; values beyond the float range become
// infinities (never undefined behaviour).
float narrow_to_f32(double value) noexcept;

// `features`: None is absent; a sequence (not a str) of str items is the
// list; anything else, or a sequence whose reading fails, marks the
// features as invalid. Never raises.
void examine_features(PyObject* features, vellum::font::ImageFontTextOptions& options);

// `start`: None is absent; a tuple of two numbers is the start; anything
// else marks the start as invalid. Never raises.
void examine_start(PyObject* start, vellum::font::ImageFontTextOptions& options);

// bytes become the byte form; anything else the str() of it (its exception
// is raised unchanged).
bind::PyResult<vellum::font::ImageFontTextInput> text_input_from_python(PyObject* text);

// The bytes returned by a file object's read(), or of a font_bytes
// argument: bytes, bytearray or a sequence of 0..255; a str is refused.
bind::PyResult<std::vector<std::uint8_t>> bytes_from_python(PyObject* obj);

// The number of characters (code points) of a UTF-8 text.
std::uint64_t count_characters(const std::string& text) noexcept;

// ValueError "too many characters in string" above 1,000,000 characters.
bind::PyResult<void> check_text_length(const std::string& text);

}  // namespace vellum_py::image_font
