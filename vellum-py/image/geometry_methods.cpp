// The geometry methods of `Image`: resize, crop, rotate, transpose, thumbnail
// and reduce. Arguments are converted with the interpreter lock held; the
// checks and the core work run without it; the result is a new Image (the
// object itself is left alone), except thumbnail, which replaces its object's
// image.
#include "vellum-py/image/geometry_methods.hpp"

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/ops/crop_front.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vellum_py {

namespace gf = vellum::ops::geometry_front;
namespace rf = vellum::ops::rotate_front;
namespace cf = vellum::ops::crop_front;
using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::image::Image;

// For example, None gives the default input, 3 gives the integer 3, and "bicubic" gives that text.
// Integers are tried before strings.
bind::PyResult<gf::ResampleInput> resample_input_from_python(PyObject* obj) {
    if (obj == nullptr || obj == Py_None) return gf::ResampleInput{};
    if (auto n = try_convert<std::int64_t>(obj)) return gf::ResampleInput{*n};
    if (PyUnicode_Check(obj)) {
        auto text = bind::utf8_view(obj);
        if (!text) return bind::raised();
        return gf::ResampleInput{std::string(*text)};
    }
    // Any other object is passed on as its str() text, leaving the core to judge it; a failing
    // str() or an encoding error raises here.
    bind::Ref shown = bind::Ref::steal(PyObject_Str(obj));
    if (!shown) return bind::raised();
    auto text = bind::utf8_view(shown.get());
    if (!text) return bind::raised();
    return gf::ResampleInput{std::string(*text)};
}

// This function never raises. A str that fails to convert, like any other object that is neither
// an integer nor a str, is passed on as its type's name for the core to judge.
gf::TransposeInput transpose_input_from_python(PyObject* obj) {
    if (auto n = try_convert<std::int64_t>(obj)) return {*n};
    if (PyUnicode_Check(obj)) {
        if (auto text = try_convert<std::string>(obj)) return {*text};
    }
    return {gf::TypeName{bind::type_name(obj)}};
}

// None gives the default. A str skips the sequence test. A non-str sequence of numbers is passed
// on as its values; anything else is passed on as its type's name together with its truth value,
// and a failing truth test raises.
bind::PyResult<rf::RotatePointInput> rotate_point_input_from_python(PyObject* obj) {
    if (obj == nullptr || obj == Py_None) return rf::RotatePointInput{};
    if (!PyUnicode_Check(obj)) {
        if (auto values = try_convert<std::vector<double>>(obj)) return rf::RotatePointInput{std::move(*values)};
    }
    const int truth = PyObject_IsTrue(obj);
    if (truth < 0) return bind::raised();
    return rf::RotatePointInput{rf::RotatePointInput::Other{bind::type_name(obj), truth == 1}};
}

// This function never raises: a str that does not convert, or an object matching none of the
// forms, becomes Invalid, and the core decides what that means.
vellum::ops::imageops::ImageOpsColor imageops_color_from_python(PyObject* obj) {
    using vellum::ops::imageops::ImageOpsColor;
    if (obj == nullptr || obj == Py_None) return {};
    if (PyUnicode_Check(obj)) {
        if (auto text = try_convert<std::string>(obj)) return {*text};
        return {ImageOpsColor::Invalid{}};
    }
    if (auto n = try_convert<std::int64_t>(obj)) return {*n};
    if (auto seq = try_convert<std::vector<std::int64_t>>(obj)) return {std::move(*seq)};
    return {ImageOpsColor::Invalid{}};
}

namespace {

using Size64 = std::tuple<std::int64_t, std::int64_t>;

bind::PyResult<PyImage> result_image(VlmResult<Image> image) {
    if (!image) return map_error(std::move(image).error()).raise();
    return PyImage(std::move(*image));
}

// None or left out is false; a bool its value; an integer true when not zero;
// anything else its truth value.
bind::PyResult<bool> expand_from_python(PyObject* obj) {
    // For example, 2 is true, while 0, False and an empty list are false.
    if (obj == nullptr || obj == Py_None) return false;
    if (PyBool_Check(obj)) return obj == Py_True;
    if (auto n = try_convert<std::int64_t>(obj)) return *n != 0;
    const int truth = PyObject_IsTrue(obj);
    if (truth < 0) return bind::raised();
    return truth == 1;
}

bind::PyResult<PyImage> image_resize(const PyImage& self, Size64 size, PyObject* resample,
                                     std::optional<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> box) {
    // resample is converted with the lock held. The box's four integers are copied into an array
    // so that the core call takes plain values.
    auto filter = resample_input_from_python(resample);
    if (!filter) return bind::raised();
    std::optional<std::array<std::int32_t, 4>> b;
    if (box) b = std::array<std::int32_t, 4>{std::get<0>(*box), std::get<1>(*box), std::get<2>(*box), std::get<3>(*box)};
    const auto [w, h] = size;
    return result_image(bind::without_gil([&] { return gf::resize(self.image, w, h, *filter, b); }));
}

bind::PyResult<PyImage> image_crop(const PyImage& self,
                                   std::optional<std::tuple<double, double, double, double>> box) {
    std::optional<cf::BoxF> b;
    // Without a box, nullopt goes to crop_float, and the core decides what a missing box means.
    if (box) b = cf::BoxF{std::get<0>(*box), std::get<1>(*box), std::get<2>(*box), std::get<3>(*box)};
    return result_image(bind::without_gil([&] { return cf::crop_float(self.image, b); }));
}

bind::PyResult<PyImage> image_transpose(const PyImage& self, PyObject* method) {
    const gf::TransposeInput input = transpose_input_from_python(method);
    // Name normalization runs inside the lambda without the lock. Its error, like one from
    // transpose, is mapped and raised by result_image.
    return result_image(bind::without_gil([&]() -> VlmResult<Image> {
        auto name = gf::normalize_transpose_input(input);
        if (!name) return std::unexpected(std::move(name).error());
        return gf::transpose(self.image, *name);
    }));
}

bind::PyResult<PyImage> image_rotate(const PyImage& self, double angle, PyObject* resample, PyObject* expand,
                                     PyObject* center, PyObject* translate, PyObject* fillcolor) {
    // Conversions run in the order center, translate, expand, resample; the first failure raises.
    // fillcolor is converted last and cannot fail.
    auto c = rotate_point_input_from_python(center);
    if (!c) return bind::raised();
    auto t = rotate_point_input_from_python(translate);
    if (!t) return bind::raised();
    auto e = expand_from_python(expand);
    if (!e) return bind::raised();
    auto r = resample_input_from_python(resample);
    if (!r) return bind::raised();
    const rf::ImageOpsColor fill = imageops_color_from_python(fillcolor);
    return result_image(bind::without_gil([&] { return rf::rotate(self.image, angle, *r, *e, *c, *t, fill); }));
}

bind::PyResult<std::monostate> image_thumbnail(PyImage& self, Size64 size, PyObject* resample) {
    auto filter = resample_input_from_python(resample);
    if (!filter) return bind::raised();
    const auto [rw, rh] = size;
    // The core returns an optional image. An empty optional leaves self.image as it was.
    auto out = bind::without_gil([&] { return gf::thumbnail(self.image, rw, rh, *filter); });
    if (!out) return map_error(std::move(out).error()).raise();
    // Assigning self.image is the only change the method makes, and it happens after without_gil
    // has returned.
    if (*out) self.image = std::move(**out);
    return std::monostate{};
}

// An integer, a sequence of integers, a sequence holding floats, or the type's name.
gf::ReduceFactor reduce_factor_from_python(PyObject* obj) {
    // For example, 2 gives 2, (2, 3) gives [2, 3], and (2.5, 2) is flagged as a float sequence
    // without its values. Anything else is passed on as its type's name.
    if (auto n = try_convert<std::int64_t>(obj)) return {*n};
    if (auto seq = try_convert<std::vector<std::int64_t>>(obj)) return {std::move(*seq)};
    if (try_convert<std::vector<double>>(obj)) return {gf::FloatSequence{}};
    return {gf::TypeName{bind::type_name(obj)}};
}

gf::ReduceBox reduce_box_from_python(PyObject* obj) {
    // None or a left-out box gives the default box; a non-integer sequence is passed on as its
    // type's name.
    if (obj == nullptr || obj == Py_None) return {};
    if (auto seq = try_convert<std::vector<std::int64_t>>(obj)) return {std::move(*seq)};
    return {gf::TypeName{bind::type_name(obj)}};
}

bind::PyResult<PyImage> image_reduce(const PyImage& self, PyObject* factor, PyObject* box) {
    const gf::ReduceFactor f = reduce_factor_from_python(factor);
    const gf::ReduceBox b = reduce_box_from_python(box);
    return result_image(bind::without_gil([&] { return gf::reduce(self.image, f, b); }));
}

// thumbnail is registered as a mutator because it changes the object it is called on; every other
// entry returns a new Image.
const bind::AddMembers<PyImage> geometry_members{
    bind::method<&image_resize>("resize", "size, resample=None, box_coords=None",
                                "A copy resized to `size`, optionally from the region `box_coords` only."),
    bind::method<&image_crop>("crop", "box_coords",
                              "The region (left, upper, right, lower); outside the image it is blank."),
    bind::method<&image_rotate>("rotate",
                                "angle, resample=None, expand=None, center=None, translate=None, fillcolor=None",
                                "A copy turned counter-clockwise by `angle` degrees."),
    bind::method<&image_transpose>("transpose", "method", "A copy flipped, turned by quarter turns or transposed."),
    bind::mutator<&image_thumbnail>("thumbnail", "size, resample=None",
                                   "Shrinks this image in place to fit `size`, keeping its aspect ratio."),
    bind::method<&image_reduce>("reduce", "factor, box_coords",
                                "A copy shrunk by whole factors, each pixel the average of its box."),
};

}  // namespace
}  // namespace vellum_py
