// The `ops_` module functions behind the outside layer's image-operations module:
// flip, mirror, crop_border, validate_deform_resample and the tone functions
// (invert, posterize, solarize, grayscale, colorize, autocontrast, equalize).
// Each takes a copy of its image under a short shared borrow, converts its other
// arguments with the interpreter lock held, then checks and queues one operation
// without the lock; the pixels are computed when the result is first needed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/geometry_methods.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/color.hpp"
#include "vellum/ops/geometry_front.hpp"
#include "vellum/ops/imageops.hpp"

namespace vellum_py {
namespace {

namespace io = vellum::ops::imageops;
using vellum::error::VlmResult;
using vellum::image::Image;
using Rgb = std::array<std::uint8_t, 3>;

// Maps a library result for Python: an error is raised as its mapped exception, a value becomes a
// PyImage.
bind::PyResult<PyImage> result_image(VlmResult<Image> image) {
    if (!image) return map_error(std::move(image).error()).raise();
    return PyImage(std::move(*image));
}

// Runs the work without the interpreter lock and maps its result once the lock is back. The
// lambdas capture by reference, which holds because the result is returned from the call.
template <class F>
bind::PyResult<PyImage> queued(F&& work) {
    return result_image(bind::without_gil(std::forward<F>(work)));
}

// A mask argument: None, the native image an outside image object carries, or
// the type name of an object that carries none.
bind::PyResult<io::ImageOpsMask> imageops_mask_from_python(PyObject* obj) {
    // None gives an empty mask, and mask_image turns that into no mask.
    if (obj == Py_None) return io::ImageOpsMask{};
    // A failure here has already set an exception. An empty optional means the object carries no
    // native image.
    auto held = image_from_python(obj);
    if (!held) return bind::raised();
    if (*held) return io::ImageOpsMask{std::move(**held)};
    // An object without an image is not refused here. Its type name is kept as Invalid so that
    // validate_imageops_mask reports it later, inside the lock-free work.
    return io::ImageOpsMask{io::ImageOpsMask::Invalid{bind::type_name(obj)}};
}

// Only an Image alternative becomes a mask; the empty and the Invalid alternatives both give
// nullopt.
std::optional<Image> mask_image(io::ImageOpsMask mask) {
    if (auto* img = std::get_if<Image>(&mask.value)) return std::move(*img);
    return std::nullopt;
}

// A colour of colorize: a colour name, or a tuple of three or four bytes (the
// fourth ignored).
bind::PyResult<Rgb> parse_colorize_color(PyObject* obj) {
    if (PyUnicode_Check(obj)) {
        auto text = bind::utf8_view(obj);
        if (!text) return bind::raised();
        // The packed value holds red in its lowest byte, then green, then blue: 0x00332211 gives
        // (0x11, 0x22, 0x33).
        auto packed = vellum::color::parse_color_str(*text);
        if (!packed) return map_error(std::move(packed).error()).raise();
        return Rgb{static_cast<std::uint8_t>(*packed & 0xFF), static_cast<std::uint8_t>((*packed >> 8) & 0xFF),
                   static_cast<std::uint8_t>((*packed >> 16) & 0xFF)};
    }
    if (PyTuple_Check(obj)) {
        // Three bytes are tried first, then four. A value outside 0..255, or a tuple of any other
        // length, falls through to the TypeError.
        if (auto t = try_convert<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>>(obj))
            return Rgb{std::get<0>(*t), std::get<1>(*t), std::get<2>(*t)};
        if (auto t = try_convert<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>>(obj))
            return Rgb{std::get<0>(*t), std::get<1>(*t), std::get<2>(*t)};
    }
    // An int gets Python's subscripting message; any other object, a list included, gets the
    // general one.
    PyErr_SetString(PyExc_TypeError, PyLong_Check(obj) ? "'int' object is not subscriptable"
                                                        : "color must be a color name or tuple");
    return bind::raised();
}

// The result of io::flip is wrapped directly, with no error mapping; ops_mirror does the same.
bind::PyResult<PyImage> ops_flip(PyImage image) {
    return PyImage(bind::without_gil([&] { return io::flip(image.image); }));
}

bind::PyResult<PyImage> ops_mirror(PyImage image) {
    return PyImage(bind::without_gil([&] { return io::mirror(image.image); }));
}

bind::PyResult<PyImage> ops_crop_border(PyImage image, std::uint32_t border) {
    return queued([&] { return io::crop_border(image.image, border); });
}

// Only checks the value: the parsed filter is discarded and None is returned, while an unknown
// filter raises through map_error.
bind::PyResult<bind::Ref> ops_validate_deform_resample(PyObject* value) {
    auto input = resample_input_from_python(value);
    if (!input) return bind::raised();
    auto filter = vellum::ops::geometry_front::parse_resample_input(*input);
    if (!filter) return map_error(std::move(filter).error()).raise();
    return bind::Ref::none();
}

bind::PyResult<PyImage> ops_invert(PyImage image) {
    return queued([&] { return io::invert(image.image); });
}

bind::PyResult<PyImage> ops_posterize(PyImage image, std::uint8_t bits) {
    return queued([&] { return io::posterize(image.image, bits); });
}

bind::PyResult<PyImage> ops_solarize(PyImage image, std::uint8_t threshold) {
    return queued([&] { return io::solarize(image.image, threshold); });
}

bind::PyResult<PyImage> ops_grayscale(PyImage image) {
    return queued([&] { return io::grayscale(image.image); });
}

bind::PyResult<PyImage> ops_colorize(PyImage image, PyObject* black, PyObject* white, PyObject* mid,
                                     std::uint8_t blackpoint, std::uint8_t midpoint, std::uint8_t whitepoint) {
    // A wrong mode is reported before any colour error.
    if (auto ok = io::validate_colorize_mode(image.image); !ok) return map_error(std::move(ok).error()).raise();
    io::ColorizeArgs args;
    args.blackpoint = blackpoint;
    args.midpoint = midpoint;
    args.whitepoint = whitepoint;
    // Colours are parsed in the order black, white, mid, and the first one that fails raises.
    auto b = parse_colorize_color(black);
    if (!b) return bind::raised();
    auto w = parse_colorize_color(white);
    if (!w) return bind::raised();
    args.black = *b;
    args.white = *w;
    // With mid None, args.mid keeps its default value from ColorizeArgs.
    if (mid != Py_None) {
        auto m = parse_colorize_color(mid);
        if (!m) return bind::raised();
        args.mid = *m;
    }
    return queued([&] { return io::colorize(image.image, args); });
}

bind::PyResult<PyImage> ops_autocontrast(PyImage image, std::optional<double> cutoff, PyObject* mask) {
    // The mask is converted while the lock is held; whether it fits the image is checked only
    // inside the lock-free work.
    auto m = imageops_mask_from_python(mask);
    if (!m) return bind::raised();
    return queued([&]() -> VlmResult<Image> {
        // A mask that does not fit is returned as the work's error and is mapped to an exception
        // after the lock is taken back.
        if (auto ok = io::validate_imageops_mask(image.image, *m); !ok) return std::unexpected(std::move(ok).error());
        // A cutoff of None counts as 0.0.
        return io::autocontrast(image.image, cutoff.value_or(0.0), mask_image(std::move(*m)));
    });
}

bind::PyResult<PyImage> ops_equalize(PyImage image, PyObject* mask) {
    auto m = imageops_mask_from_python(mask);
    if (!m) return bind::raised();
    return queued([&]() -> VlmResult<Image> {
        if (auto ok = io::validate_imageops_mask(image.image, *m); !ok) return std::unexpected(std::move(ok).error());
        return io::equalize(image.image, mask_image(std::move(*m)));
    });
}

const bind::AddFunctions imageops_functions{
    bind::function<&ops_flip>("ops_flip", "image"),
    bind::function<&ops_mirror>("ops_mirror", "image"),
    bind::function<&ops_crop_border>("ops_crop_border", "image, border"),
    bind::function<&ops_validate_deform_resample>("ops_validate_deform_resample", "value"),
    bind::function<&ops_invert>("ops_invert", "image"),
    bind::function<&ops_posterize>("ops_posterize", "image, bits"),
    bind::function<&ops_solarize>("ops_solarize", "image, threshold"),
    bind::function<&ops_grayscale>("ops_grayscale", "image"),
    bind::function<&ops_colorize>("ops_colorize", "image, black, white, mid, blackpoint, midpoint, whitepoint"),
    bind::function<&ops_autocontrast>("ops_autocontrast", "image, cutoff, mask"),
    bind::function<&ops_equalize>("ops_equalize", "image, mask"),
};

}  // namespace
}  // namespace vellum_py
