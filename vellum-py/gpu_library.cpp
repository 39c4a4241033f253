/*
 * Finds the installed wgpu package's directory through importlib.util.find_spec, without importing
 * the package, and hands it to the GPU library code. package_dir releases every reference it takes
 * and returns an empty string when the package or its locations are absent. locate_gpu_library
 * then clears any error the look-up raised and passes on the result, possibly empty.
 */
#include "vellum-py/gpu_library.hpp"

#include <string>

#include "vellum-py/bind/python.hpp"
#include "vellum/compute/gpu/library.hpp"

namespace vellum_py {

namespace {

// The first entry of spec.submodule_search_locations, or empty.
std::string package_dir() {
    PyObject* util = PyImport_ImportModule("importlib.util");
    if (util == nullptr) return {};
    PyObject* spec = PyObject_CallMethod(util, "find_spec", "s", "wgpu");
    Py_DECREF(util);
    // find_spec gives None when no such package is installed.
    if (spec == nullptr || spec == Py_None) {
        Py_XDECREF(spec);
        return {};
    }
    std::string dir;
    PyObject* locs = PyObject_GetAttrString(spec, "submodule_search_locations");
    Py_DECREF(spec);
    if (locs != nullptr && locs != Py_None) {
        PyObject* it = PyObject_GetIter(locs);
        PyObject* first = it != nullptr ? PyIter_Next(it) : nullptr;
        if (first != nullptr && PyUnicode_Check(first)) {
            Py_ssize_t n = 0;
            // Only a str first location is used; anything else leaves the result empty.
            if (const char* s = PyUnicode_AsUTF8AndSize(first, &n)) dir.assign(s, static_cast<std::size_t>(n));
        }
        Py_XDECREF(first);
        Py_XDECREF(it);
    }
    Py_XDECREF(locs);
    return dir;
}

}  // namespace

void locate_gpu_library() {
    std::string dir = package_dir();
    if (PyErr_Occurred()) PyErr_Clear();
    vellum::compute::gpu::set_package_dir(std::move(dir));
}

}  // namespace vellum_py
