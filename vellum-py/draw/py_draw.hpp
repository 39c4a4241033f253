// The Python class `ImageDraw` of vellum._core: a drawing context (its own
// copy of an image) held by value. Shape methods queue drawing operations;
// `bitmap` stamps at once; the property `image` hands out the result.
#pragma once

#include "vellum-py/bind/class.hpp"
#include "vellum/draw/draw.hpp"

namespace vellum_py {

struct PyDraw {
    vellum::draw::Draw draw;
};

}  // namespace vellum_py

template <>
struct vellum_py::bind::ClassDef<vellum_py::PyDraw> {
    static constexpr const char* name = "ImageDraw";
    static constexpr const char* module = "vellum._core";
    static constexpr const char* native_name = "_core::PyDraw";
};
