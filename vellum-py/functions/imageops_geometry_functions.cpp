// The `ops_` module functions that change an image's geometry: contain, cover,
// fit, pad, scale, expand and exif_transpose. Each converts its arguments with the
// interpreter lock held and copies its image under a short shared borrow; the
// checks and the queuing run without the lock. exif_transpose computes its result
// at once (the rewritten EXIF block lives in the computed image) and may replace
// the image its argument holds.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/geometry_methods.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/color.hpp"
#include "vellum/ops/exif_orientation.hpp"
#include "vellum/ops/imageops.hpp"

namespace vellum_py {
namespace {

namespace io = vellum::ops::imageops;
using vellum::error::VlmResult;
using vellum::image::Image;
using Size = std::tuple<std::uint32_t, std::uint32_t>;

bind::PyResult<PyImage> result_image(VlmResult<Image> image) {
    if (!image) return map_error(std::move(image).error()).raise();
    return PyImage(std::move(*image));
}

template <class F>
bind::PyResult<PyImage> queued(F&& work) {
    return result_image(bind::without_gil(std::forward<F>(work)));
}

// A float as Python's float() takes it, or nothing (no exception left set).
std::optional<double> as_float(PyObject* obj) {
    const double v = PyFloat_AsDouble(obj);
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return v;
}

// The centering of fit and pad: a number, a sequence (not a str) of numbers, or
// anything else.
io::CenteringInput centering_from_python(PyObject* obj) {
    if (auto v = as_float(obj)) return {*v};
    if (!PyUnicode_Check(obj) && PySequence_Check(obj)) {
        const Py_ssize_t n = PySequence_Size(obj);
        if (n >= 0) {
            std::vector<double> values;
            bind::reserve_reported_length(values, n);
            for (Py_ssize_t i = 0; i < n; ++i) {
                bind::Ref item = bind::Ref::steal(PySequence_GetItem(obj, i));
                if (!item) break;
                auto v = as_float(item.get());
                if (!v) break;
                values.push_back(*v);
            }
            if (values.size() == static_cast<std::size_t>(n)) return {std::move(values)};
        }
        PyErr_Clear();
    }
    return {io::CenteringInput::Invalid{}};
}

bind::PyResult<PyImage> ops_contain(PyImage image, Size size, PyObject* filter) {
    auto f = resample_input_from_python(filter);
    if (!f) return bind::raised();
    return queued([&] { return io::contain(image.image, std::get<0>(size), std::get<1>(size), *f); });
}

bind::PyResult<PyImage> ops_cover(PyImage image, Size size, PyObject* filter) {
    auto f = resample_input_from_python(filter);
    if (!f) return bind::raised();
    return queued([&] { return io::cover(image.image, std::get<0>(size), std::get<1>(size), *f); });
}

bind::PyResult<PyImage> ops_fit(PyImage image, Size size, PyObject* filter, std::optional<double> bleed,
                                PyObject* centering) {
    auto f = resample_input_from_python(filter);
    if (!f) return bind::raised();
    const io::CenteringInput c = centering_from_python(centering);
    return queued([&] {
        return io::fit_with(image.image, std::get<0>(size), std::get<1>(size), *f, bleed.value_or(0.0), c);
    });
}

bind::PyResult<PyImage> ops_pad(PyImage image, Size size, PyObject* filter, PyObject* color, PyObject* centering) {
    auto f = resample_input_from_python(filter);
    if (!f) return bind::raised();
    const io::CenteringInput c = centering_from_python(centering);
    const io::ImageOpsColor colour = imageops_color_from_python(color);
    return queued([&] { return io::pad_with(image.image, std::get<0>(size), std::get<1>(size), *f, colour, c); });
}

bind::PyResult<PyImage> ops_scale(PyImage image, double factor, PyObject* filter) {
    // A factor of exactly 1 copies the image; its filter is not even read.
    if (factor == 1.0) return PyImage(bind::without_gil([&] { return image.image.copy(); }));
    auto f = resample_input_from_python(filter);
    if (!f) return bind::raised();
    return queued([&] { return io::scale(image.image, factor, *f); });
}

// The border: an unsigned 32-bit integer, or the largest of a tuple of four.
bind::PyResult<std::uint32_t> expand_border_from_python(PyObject* obj) {
    if (auto b = try_convert<std::uint32_t>(obj)) return *b;
    using Four = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
    if (PyTuple_Check(obj)) {
        if (auto t = try_convert<Four>(obj))
            return std::max({std::get<0>(*t), std::get<1>(*t), std::get<2>(*t), std::get<3>(*t)});
    }
    PyErr_SetString(PyExc_ValueError, "border must be int or 4-tuple");
    return bind::raised();
}

// The fill: a byte v (v, 0, 0, 0), or a tuple of two (a, a, a, b), three (r, g, b,
// 0) or four bytes; anything else fills with zeros.
std::uint32_t expand_fill_from_python(PyObject* obj) {
    using vellum::color::pack_rgba;
    using B = std::uint8_t;
    if (auto v = try_convert<B>(obj)) return pack_rgba(*v, 0, 0, 0);
    if (PyTuple_Check(obj)) {
        if (auto t = try_convert<std::tuple<B, B>>(obj))
            return pack_rgba(std::get<0>(*t), std::get<0>(*t), std::get<0>(*t), std::get<1>(*t));
        if (auto t = try_convert<std::tuple<B, B, B>>(obj))
            return pack_rgba(std::get<0>(*t), std::get<1>(*t), std::get<2>(*t), 0);
        if (auto t = try_convert<std::tuple<B, B, B, B>>(obj))
            return pack_rgba(std::get<0>(*t), std::get<1>(*t), std::get<2>(*t), std::get<3>(*t));
    }
    return 0;
}

bind::PyResult<PyImage> ops_expand(PyImage image, PyObject* border, PyObject* fill) {
    auto b = expand_border_from_python(border);
    if (!b) return bind::raised();
    const std::uint32_t packed = expand_fill_from_python(fill);
    return PyImage(bind::without_gil([&] { return io::expand(image.image, *b, packed); }));
}

// A parameter converted by the function itself, failing as the frame's own
// conversions do (the note names the parameter).
template <class T>
bind::PyResult<T> argument(PyObject* obj, const char* name) {
    auto v = bind::FromPy<T>::convert(obj);
    if (!v) bind::add_note_to_current(std::string("while processing '") + name + "'");
    return v;
}

// `image` is read under a shared borrow held only while it is copied; with
// `in_place` the object's image is replaced at the end under an exclusive borrow,
// so a call holding any borrow of it at that moment makes this one fail.
bind::PyResult<bind::Ref> ops_exif_transpose(PyObject* image, PyObject* in_place) {
    auto copy = argument<PyImage>(image, "image");
    if (!copy) return bind::raised();
    bool replace = false;
    if (in_place != nullptr) {
        auto flag = argument<bool>(in_place, "in_place");
        if (!flag) return bind::raised();
        replace = *flag;
    }
    const Image& source = copy->image;
    auto turned = bind::without_gil([&] { return vellum::ops::exif_orientation::exif_transpose(source); });
    if (!turned) return map_error(std::move(turned).error()).raise();
    if (!*turned) {
        if (replace) return bind::Ref::none();
        return bind::ToPy<PyImage>::convert(PyImage(source.copy()));
    }
    if (!replace) return bind::ToPy<PyImage>::convert(PyImage(std::move(**turned)));
    auto guard = bind::borrow_self<PyImage>(image, bind::BorrowKind::Exclusive);
    if (!guard) return bind::raised();
    bind::cell_of<PyImage>(image)->value().image = std::move(**turned);
    return bind::Ref::none();
}

const bind::AddFunctions imageops_geometry_functions{
    bind::function<&ops_contain>("ops_contain", "image, size, filter"),
    bind::function<&ops_cover>("ops_cover", "image, size, filter"),
    bind::function<&ops_fit>("ops_fit", "image, size, filter, bleed, centering"),
    bind::function<&ops_pad>("ops_pad", "image, size, filter, color, centering"),
    bind::function<&ops_scale>("ops_scale", "image, factor, filter"),
    bind::function<&ops_expand>("ops_expand", "image, border, fill"),
    bind::function<&ops_exif_transpose>("ops_exif_transpose", "image, in_place=False"),
};

}  // namespace
}  // namespace vellum_py
