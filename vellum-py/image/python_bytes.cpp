#include "vellum-py/image/python_bytes.hpp"

#include <cstdint>
#include <span>

#include "pictor/codecs/plane_buffer.hpp"
#include "pictor/detect.hpp"

namespace vellum_py::python_bytes {

namespace {

// The last holder of an image's bytes may be any thread, holding the interpreter lock
// or not (an image released inside a call that let the lock go): the reference is
// dropped under the lock either way. After the interpreter is gone there is nothing
// left to give the object back to.
void release(PyObject* obj) noexcept {
    if (!Py_IsInitialized()) return;
    const PyGILState_STATE state = PyGILState_Ensure();
    Py_DECREF(obj);
    PyGILState_Release(state);
}

}  // namespace

std::shared_ptr<const vellum::image::EncodedBytes> encoded_bytes(PyObject* obj) {
    if (obj == nullptr || !PyBytes_CheckExact(obj)) return nullptr;
    char* data = nullptr;
    Py_ssize_t len = 0;
    if (PyBytes_AsStringAndSize(obj, &data, &len) < 0) {
        PyErr_Clear();
        return nullptr;
    }
    if (len < kShareBytes) return nullptr;
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(len));
    // A TIFF file is its own EXIF block, which images made from it keep as a byte
    // vector: copied once into one, the file and that block are the same bytes.
    if (auto format = pictor::detect_format(view); format && *format == pictor::types::ImageFormat::Tiff) {
        std::vector<std::uint8_t> copy = pictor::codecs::plane_buffer::reserved(view.size());
        copy.insert(copy.end(), view.begin(), view.end());
        return std::make_shared<const vellum::image::EncodedBytes>(std::move(copy));
    }
    Py_INCREF(obj);
    std::shared_ptr<const void> owner(obj, [](const void* p) { release(static_cast<PyObject*>(const_cast<void*>(p))); });
    return std::make_shared<const vellum::image::EncodedBytes>(view, std::move(owner));
}

}  // namespace vellum_py::python_bytes
