// The Python class `Image` of vellum._core: one core image held by value.
//
// Methods are added to the class from several files, each with its own
// bind::AddMembers<PyImage> (construction and saving, state and bytes here;
// geometry, pixels and palettes elsewhere). Include this header to add more.
#pragma once

#include "vellum-py/bind/class.hpp"
#include "vellum-py/image_from_python.hpp"
#include "vellum/image.hpp"

#include <optional>
#include <utility>

namespace vellum_py {

struct PyImage {
    vellum::image::Image image;

    explicit PyImage(vellum::image::Image im) : image(std::move(im)) {}
};

}  // namespace vellum_py

template <>
struct vellum_py::bind::ClassDef<vellum_py::PyImage> {
    static constexpr const char* name = "Image";
    static constexpr const char* module = "vellum._core";
    static constexpr const char* native_name = "_core::PyImage";
};

namespace vellum_py {

// The core image carried by an image object of the outside layer (its
// `_native_image` attribute), or no image; see image_from_python.hpp.
// Parameters that must be an `Image` object themselves are declared as
// `PyImage` or `bind::Borrowed<PyImage>` instead: those refuse anything
// else with a TypeError naming "Image".
inline bind::PyResult<std::optional<vellum::image::Image>> image_from_python(PyObject* obj) {
    auto held = image_from_python<PyImage>(obj);
    if (!held) return bind::raised();
    if (!*held) return std::optional<vellum::image::Image>();
    return std::optional<vellum::image::Image>(std::move((*held)->image));
}

}  // namespace vellum_py
