// The module function fromarray: an image from any object that exposes the array
// interface. The shape and type string come from `__array_interface__`; the bytes
// from the object's buffer (the interface's data pointer and strides are not read).
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/ops/array.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellum_py {
namespace {

// Turns a core error into the matching Python exception and returns the raised marker, so a caller
// can return the result directly.
bind::PyResult<PyImage> raise_core(vellum::error::VlmError error) {
    map_error(std::move(error)).raise();
    return bind::raised();
}

// Sets an exception of the given type with `text` and returns the raised marker.
bind::PyResult<PyImage> fail(PyObject* type, const std::string& text) {
    PyErr_SetString(type, text.c_str());
    return bind::raised();
}

// A required entry of the interface dict; ValueError when it is missing.
bind::PyResult<bind::Ref> interface_entry(PyObject* dict, const char* key) {
    bind::Ref value = bind::Ref::borrow(PyDict_GetItemString(dict, key));
    // Unless an error is already pending, a missing key is reported as ValueError naming it, for
    // example "__array_interface__ has no shape".
    if (!value) {
        if (PyErr_Occurred()) return bind::raised();
        PyErr_SetString(PyExc_ValueError, (std::string("__array_interface__ has no ") + key).c_str());
        return bind::raised();
    }
    return value;
}

// The interface is checked and the layout resolved before the buffer is touched, so a bad shape,
// typestr or mode raises the core's error even for an object with no buffer.
bind::PyResult<PyImage> fromarray(PyObject* data, std::optional<std::string> mode) {
    bind::Ref iface = bind::Ref::steal(PyObject_GetAttrString(data, "__array_interface__"));
    if (!iface) return bind::raised();
    if (!PyDict_Check(iface.get())) return fail(PyExc_TypeError, "__array_interface__ must be a dict");

    auto shape_obj = interface_entry(iface.get(), "shape");
    if (!shape_obj) return bind::raised();
    // A str is itself a sequence, so it is refused here rather than passed to the vector
    // conversion.
    if (PyUnicode_Check(shape_obj->get())) return fail(PyExc_TypeError, "shape must be a sequence, not str");
    auto shape = bind::FromPy<std::vector<std::uint64_t>>::convert(shape_obj->get());
    if (!shape) return bind::raised();

    auto typestr_obj = interface_entry(iface.get(), "typestr");
    if (!typestr_obj) return bind::raised();
    if (!PyUnicode_Check(typestr_obj->get())) return fail(PyExc_TypeError, "typestr must be a str");
    auto typestr = bind::FromPy<std::string>::convert(typestr_obj->get());
    if (!typestr) return bind::raised();

    std::optional<std::string_view> given;
    if (mode) given = *mode;
    auto layout = vellum::ops::array::resolve_array_layout(*shape, *typestr, given);
    if (!layout) return raise_core(std::move(layout).error());

    // Fails with an exception when `data` does not support the buffer protocol.
    bind::Ref view = bind::Ref::steal(PyMemoryView_FromObject(data));
    if (!view) {
        // That exception is dropped and replaced by a TypeError: mode "RGBA" gets a fixed message,
        // and any other mode or none gets a message naming the object's type.
        PyErr_Clear();
        if (mode && *mode == "RGBA") return fail(PyExc_TypeError, "expected string or buffer");
        bind::Ref name = bind::Ref::steal(PyType_GetName(Py_TYPE(data)));
        const char* text = name ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
        // If the type name could not be read, the error from that step is raised instead.
        if (text == nullptr) return bind::raised();
        return fail(PyExc_TypeError, std::string("a bytes-like object is required, not '") + text + "'");
    }
    // tobytes copies the view into one contiguous bytes object, so `raw` below is a plain run of
    // bytes whatever the source's layout, and it stays valid while `bytes` is held.
    bind::Ref bytes = bind::Ref::steal(PyObject_CallMethod(view.get(), "tobytes", nullptr));
    if (!bytes) return bind::raised();
    char* buffer = nullptr;
    Py_ssize_t length = 0;
    if (PyBytes_AsStringAndSize(bytes.get(), &buffer, &length) < 0) return bind::raised();
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(buffer),
                                            static_cast<std::size_t>(length));
    // The conversion runs without the interpreter lock; `raw` still points into `bytes`, which
    // this frame keeps alive until it returns.
    auto image = bind::without_gil([&] { return vellum::ops::array::from_resolved_array_interface(*layout, raw); });
    if (!image) return raise_core(std::move(image).error());
    return PyImage(std::move(*image));
}

const bind::AddFunctions array_functions{
    bind::function<&fromarray>("fromarray", "data, mode",
                               "Creates an image from an object implementing the array interface.\n\n"
                               "The data type, shape, mode and byte-layout rules live in the core library."),
};

}  // namespace
}  // namespace vellum_py
