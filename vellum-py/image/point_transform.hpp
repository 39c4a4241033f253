// The Python class `ImagePointTransform` (`PyPointTransform`): the affine map
// x -> x * scale + offset that `Image.point` hands to a callable on the scalar modes,
// so that an expression such as `x * 0.5 + 1` is recognised by evaluating it once
// instead of sampling a table.
#pragma once

#include <optional>

#include "vellum-py/bind/class.hpp"

namespace vellum_py {

struct PyPointTransform {
    double scale = 1.0;
    double offset = 0.0;
};

// The scale and offset of `obj` when it is an ImagePointTransform (or an instance of
// a subclass); nothing otherwise. Raises only if the class itself cannot be built.
bind::PyResult<std::optional<PyPointTransform>> point_transform_of(PyObject* obj);

}  // namespace vellum_py

template <>
struct vellum_py::bind::ClassDef<vellum_py::PyPointTransform> {
    static constexpr const char* name = "ImagePointTransform";
    static constexpr const char* module = "vellum._core";
    static constexpr const char* native_name = "_core::PyPointTransform";
    static constexpr const char* doc =
        "ImagePointTransform(scale, offset)\n--\n\n"
        "Temporary affine transform object passed to scalar Image.point callables.\n\n"
        "The outside Python layer uses it to recognise expressions such as x + 1 and x * 0.5 "
        "without enumerating a byte lookup table. It is an adapter only: the native core applies "
        "its scale and offset.";
};
