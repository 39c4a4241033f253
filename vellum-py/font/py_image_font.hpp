// The Python class `ImageFont`: one outline font (one face of a font file
// at one size). Objects come from the static methods truetype and
// load_default and from the font_variant methods; the class has no
// constructor. Thread-bound: the font engine's per-thread registries hold
// the face's size, so a font is used on the thread that made it.
#pragma once

#include "vellum-py/bind/class.hpp"
#include "vellum/font/outline_font.hpp"

namespace vellum_py {

struct PyFont {
    vellum::font::OutlineFont font;
};

}  // namespace vellum_py

template <>
struct vellum_py::bind::ClassDef<vellum_py::PyFont> {
    static constexpr const char* name = "ImageFont";
    static constexpr const char* module = "vellum._core";
    static constexpr const char* native_name = "_core::PyFont";
    static constexpr bool thread_bound = true;
};
