// Images generated from nothing: image_linear_gradient, image_radial_gradient and
// image_effect_mandelbrot. They keep the interpreter lock for the whole call and
// return decoded images (the pixels are computed before returning).
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/ops/generators.hpp"

namespace vellum_py {
namespace {

namespace gen = vellum::ops::generators;
using vellum::error::VlmResult;
using vellum::image::Image;

// Maps a library result for Python: an error becomes its mapped exception and is raised, a value
// is wrapped as a PyImage. All three generators return through here.
bind::PyResult<PyImage> result_image(VlmResult<Image> image) {
    if (!image) return map_error(std::move(image).error()).raise();
    return PyImage(std::move(*image));
}

// The mode is passed on unchanged; an unsupported mode comes back from the generator as an error
// and is raised through result_image.
bind::PyResult<PyImage> image_linear_gradient(std::string mode) { return result_image(gen::linear_gradient(mode)); }

bind::PyResult<PyImage> image_radial_gradient(std::string mode) { return result_image(gen::radial_gradient(mode)); }

// The extent as four floats; the two TypeErrors name the argument by position.
bind::PyResult<std::array<double, 4>> extent_from_python(PyObject* extent) {
    // The type name is read before the conversion is tried, so the message names the object as it
    // was given.
    const std::string type = bind::type_name(extent);
    auto values = bind::FromPy<std::vector<double>>::convert(extent);
    if (!values) {
        // The conversion's own error is dropped so that only the positional TypeError below
        // reaches Python.
        PyErr_Clear();
        return bind::raise(PyExc_TypeError, "argument 2 must be 4-item sequence, not " + type);
    }
    // A sequence that converts but has the wrong length gets its own message: a three-item list
    // gives "argument 2 must be sequence of length 4, not 3".
    if (values->size() != 4)
        return bind::raise(PyExc_TypeError,
                           "argument 2 must be sequence of length 4, not " + std::to_string(values->size()));
    return std::array<double, 4>{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
}

// size is (width, height). The extent is checked here, with the lock held, before any pixels are
// computed; quality is passed through unchanged.
bind::PyResult<PyImage> image_effect_mandelbrot(std::tuple<std::uint32_t, std::uint32_t> size, PyObject* extent,
                                                std::int32_t quality) {
    auto box = extent_from_python(extent);
    if (!box) return bind::raised();
    return result_image(gen::mandelbrot(std::get<0>(size), std::get<1>(size), *box, quality));
}

const bind::AddFunctions generator_functions{
    bind::function<&image_linear_gradient>("image_linear_gradient", "mode",
                                           "Generate a 256\u00D7256 linear gradient image from black to white."),
    bind::function<&image_radial_gradient>("image_radial_gradient", "mode"),
    bind::function<&image_effect_mandelbrot>("image_effect_mandelbrot", "size, extent, quality",
                                             "Generate a Mandelbrot set image."),
};

}  // namespace
}  // namespace vellum_py
