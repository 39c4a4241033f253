/*
 * Converts the ImageFont methods' Python arguments into native values. examine_features and
 * examine_start fill an ImageFontTextOptions; they record bad input as a flag on the options and
 * clear any Python error instead of raising. text_input_from_python and bytes_from_python return a
 * PyResult and leave their Python exception pending. The remaining functions are pure helpers for
 * narrowing sizes and counting characters.
 */
#include "vellum-py/font/image_font_args.hpp"

#include "vellum/font/outline_font/glyph_run.hpp"

#include <cmath>
#include <limits>

namespace vellum_py::image_font {

// The range checks come before the cast, because converting a double outside the float range with
// static_cast is undefined in C++.
float narrow_to_f32(double value) noexcept {
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    constexpr double max = std::numeric_limits<float>::max();
    if (value > max) {
        // Values that round to the largest float still do.
        return value < 0x1.ffffffp+127 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
    }
    if (value < -max) {
        // This mirrors the positive case for large negative values.
        return value > -0x1.ffffffp+127 ? std::numeric_limits<float>::lowest() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

void examine_features(PyObject* features, vellum::font::ImageFontTextOptions& options) {
    if (features == nullptr || features == Py_None) return;
    // str is excluded explicitly because a str is itself a sequence and would otherwise be read
    // one character at a time.
    if (PyUnicode_Check(features) || !PySequence_Check(features)) {
        options.features_invalid = true;
        return;
    }
    // A sequence without a usable length reports -1 with an error set; that counts as invalid, not
    // as a raise.
    const Py_ssize_t n = PySequence_Size(features);
    if (n < 0) {
        PyErr_Clear();
        options.features_invalid = true;
        return;
    }
    // The list is built locally and stored only when every item converts, so a failure never
    // leaves a partial features list on the options.
    std::vector<std::string> list;
    for (Py_ssize_t i = 0; i < n; ++i) {
        bind::Ref item = bind::Ref::steal(PySequence_GetItem(features, i));
        if (!item || !PyUnicode_Check(item.get())) {
            PyErr_Clear();
            options.features_invalid = true;
            return;
        }
        auto text = bind::FromPy<std::string>::convert(item.get());
        if (!text) {
            PyErr_Clear();
            options.features_invalid = true;
            return;
        }
        list.push_back(std::move(*text));
    }
    options.features = std::move(list);
}

void examine_start(PyObject* start, vellum::font::ImageFontTextOptions& options) {
    if (start == nullptr || start == Py_None) return;
    // Only a real tuple of exactly two items is accepted; a list or a three-item tuple sets the
    // flag.
    if (!PyTuple_Check(start) || PyTuple_Size(start) != 2) {
        options.start_invalid = true;
        return;
    }
    // PyTuple_GetItem returns a borrowed reference, so nothing is released here.
    auto x = bind::FromPy<double>::convert(PyTuple_GetItem(start, 0));
    if (!x) {
        PyErr_Clear();
        options.start_invalid = true;
        return;
    }
    auto y = bind::FromPy<double>::convert(PyTuple_GetItem(start, 1));
    if (!y) {
        PyErr_Clear();
        options.start_invalid = true;
        return;
    }
    // start is written only after both coordinates convert, so on failure it keeps its earlier
    // value.
    options.start = std::pair<double, double>(*x, *y);
}

bind::PyResult<vellum::font::ImageFontTextInput> text_input_from_python(PyObject* text) {
    // bytes objects and their subclasses are copied as raw bytes. Every other object, a str
    // included, goes through str().
    if (PyBytes_Check(text)) {
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(text, &data, &size) < 0) return bind::raised();
        std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data),
                                        reinterpret_cast<const std::uint8_t*>(data) + size);
        return vellum::font::ImageFontTextInput{std::move(bytes)};
    }
    bind::Ref str = bind::Ref::steal(PyObject_Str(text));
    if (!str) return bind::raised();
    auto utf8 = bind::FromPy<std::string>::convert(str.get());
    if (!utf8) return bind::raised();
    return vellum::font::ImageFontTextInput{std::move(*utf8)};
}

bind::PyResult<std::vector<std::uint8_t>> bytes_from_python(PyObject* obj) {
    return bind::FromPy<std::vector<std::uint8_t>>::convert(obj);
}

std::uint64_t count_characters(const std::string& text) noexcept {
    std::uint64_t count = 0;
    // Bytes of the form 10xxxxxx are UTF-8 continuation bytes, so each byte that is not one starts
    // a code point. For example, "é" is C3 A9 and counts as 1. Stray continuation bytes count as
    // nothing.
    for (char c : text) count += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
    return count;
}

bind::PyResult<void> check_text_length(const std::string& text) {
    // A text never has more code points than bytes, so the byte-length test skips the count
    // whenever the text is short enough in bytes.
    if (text.size() > vellum::font::outline_font::kMaxTextCharacters &&
        count_characters(text) > vellum::font::outline_font::kMaxTextCharacters) {
        return bind::raise(PyExc_ValueError, "too many characters in string");
    }
    return {};
}

}  // namespace vellum_py::image_font
