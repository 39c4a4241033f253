// The Python class `Iterator`: walks the frames of an image object of the
// outside layer by calling that object's own `seek` with increasing frame
// numbers. It never looks at pixels. Thread-bound: it holds a Python object
// and is used only on the thread that made it.
#pragma once

#include "vellum-py/bind/class.hpp"

#include <cstdint>

namespace vellum_py {

struct PyImageSequenceIterator {
    bind::Ref im;                // the object iterated, kept alive
    std::uint32_t position = 0;  // the frame number of the next seek

    int traverse(visitproc visit, void* arg) const {
        Py_VISIT(im.get());
        return 0;
    }
    void clear() { im = bind::Ref(); }
};

}  // namespace vellum_py

template <>
struct vellum_py::bind::ClassDef<vellum_py::PyImageSequenceIterator> {
    static constexpr const char* name = "Iterator";
    static constexpr const char* module = "vellum._core";
    static constexpr const char* native_name = "_core::PyImageSequenceIterator";
    static constexpr bool thread_bound = true;
};
