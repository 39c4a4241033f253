// The font helpers of the outside Python layer: the box and orientation
// arithmetic of transposed text (transposed_font_bbox, transposed_font_orientation,
// validate_transposed_font_length), the layout-engine choice
// (imagefont_normalize_layout_engine) and the tidying of a bounding box
// (imagefont_normalize_bbox). None touches a font object.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/geometry_methods.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/geometry_front.hpp"

namespace vellum_py {
namespace {

using Box = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;

// Only these two exact names turn text by a quarter; every other text (in any
// other case too) keeps width and height.
bool quarter_turn(const std::optional<std::string>& orientation) {
    return orientation && (*orientation == "ROTATE_90" || *orientation == "ROTATE_270");
}

std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

Box transposed_font_bbox(Box bbox, std::optional<std::string> orientation) {
    const auto [x0, y0, x1, y1] = bbox;
    std::int32_t w = wrapping_sub(x1, x0);
    std::int32_t h = wrapping_sub(y1, y0);
    if (quarter_turn(orientation)) std::swap(w, h);
    return {0, 0, w, h};
}

// The method name, or None for None and for anything that names no method (an
// integer outside 0..6, an object that is neither an integer nor a str).
std::optional<std::string> transposed_font_orientation(PyObject* orientation) {
    if (orientation == Py_None) return std::nullopt;
    auto name = vellum::ops::geometry_front::normalize_transpose_input(transpose_input_from_python(orientation));
    if (!name) return std::nullopt;
    return std::move(*name);
}

bind::PyResult<void> validate_transposed_font_length(std::optional<std::string> orientation) {
    if (quarter_turn(orientation))
        return bind::raise(PyExc_ValueError, "text length is undefined for text rotated by 90 or 270 degrees");
    return {};
}

// Only basic layout exists: asking for the complex one (1) warns and gets basic.
bind::PyResult<std::string> imagefont_normalize_layout_engine(PyObject* layout_engine) {
    if (layout_engine != Py_None) {
        auto value = bind::index_to_i64(layout_engine);
        if (!value) {
            PyErr_Clear();
        } else if (*value == 1) {
            // Level 3: the warning points two frames above the caller.
            if (PyErr_WarnEx(PyExc_UserWarning,
                             "Raqm layout was requested, but Raqm is not available. Falling back to basic layout.",
                             3) < 0)
                return bind::raised();
        }
    }
    return std::string("BASIC");
}

// Whole numbers become ints (saturated to 64 bits), everything else stays a float.
bind::PyResult<bind::Ref> imagefont_normalize_bbox(std::tuple<double, double, double, double> bbox) {
    const double values[4] = {std::get<0>(bbox), std::get<1>(bbox), std::get<2>(bbox), std::get<3>(bbox)};
    auto tuple = bind::checked(PyTuple_New(4));
    if (!tuple) return bind::raised();
    for (Py_ssize_t i = 0; i < 4; ++i) {
        const double v = values[i];
        // NaN and the infinities give NaN here and stay floats.
        PyObject* item = v - std::trunc(v) == 0.0
                             ? PyLong_FromLongLong(vellum::numeric::saturating_cast<std::int64_t>(v))
                             : PyFloat_FromDouble(v);
        auto ref = bind::checked(item);
        if (!ref) return bind::raised();
        PyTuple_SetItem(tuple->get(), i, ref->release());
    }
    return tuple;
}

const bind::AddFunctions font_helper_functions{
    bind::function<&transposed_font_bbox>("transposed_font_bbox", "bbox, orientation"),
    bind::function<&transposed_font_orientation>("transposed_font_orientation", "orientation"),
    bind::function<&validate_transposed_font_length>("validate_transposed_font_length", "orientation"),
    bind::function<&imagefont_normalize_layout_engine>("imagefont_normalize_layout_engine", "layout_engine"),
    bind::function<&imagefont_normalize_bbox>("imagefont_normalize_bbox", "bbox"),
};

}  // namespace
}  // namespace vellum_py
