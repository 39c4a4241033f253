// The Python class `Outline` of vellum._core: a path of integer points built
// from moves, straight lines and cubic curves (flattened into 32 points the
// moment they are added), filled by `ImageDraw.shape`.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "vellum-py/bind/class.hpp"

namespace vellum_py {

struct PyOutline {
    std::vector<std::pair<std::int32_t, std::int32_t>> points;

    // Appends the first point again when more than two points do not
    // already end where they start.
    void close();
};

}  // namespace vellum_py

template <>
struct vellum_py::bind::ClassDef<vellum_py::PyOutline> {
    static constexpr const char* name = "Outline";
    static constexpr const char* module = "vellum._core";
    static constexpr const char* native_name = "_core::PyOutline";
};
