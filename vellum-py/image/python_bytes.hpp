// Encoded bytes that stay in the Python object they came in: a large `bytes` object
// read from a file object is shared by the opened image instead of copied, so opening
// an image held in memory costs no second copy of the file (the object is immutable,
// and the image keeps a reference to it for as long as it needs the bytes).
#pragma once

#include <memory>

#include "vellum-py/bind/python.hpp"
#include "vellum/image/encoded_bytes.hpp"

namespace vellum_py::python_bytes {

// Objects from this size up are shared; smaller ones are copied (sharing gains nothing
// there, and a copy never needs the interpreter lock to be let go).
inline constexpr Py_ssize_t kShareBytes = Py_ssize_t{4} << 20;

// `obj` (borrowed; the interpreter lock held) as encoded bytes: a view of an exact
// `bytes` object of kShareBytes or more that holds a reference to it, released under
// the interpreter lock by whichever thread lets the bytes go last; a TIFF file is
// copied instead (its images keep the file as their EXIF block, a byte vector). Nothing
// for any other object, which the caller converts as before.
std::shared_ptr<const vellum::image::EncodedBytes> encoded_bytes(PyObject* obj);

}  // namespace vellum_py::python_bytes
