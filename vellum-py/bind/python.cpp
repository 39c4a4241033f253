/*
 * Out-of-line helpers of the binding layer: raising with a message, reading and making UTF-8 text,
 * naming an object's type, adding a note to the pending exception, and the per-thread lock-hold
 * counter that without_gil saves and restores. Each raising helper returns the Raised failure, so
 * a caller can return it as it is.
 */
#include "vellum-py/bind/python.hpp"

namespace vellum_py::bind {

std::unexpected<Raised> raise(PyObject* type, std::string_view msg) {
    // If building the message itself fails, that failure's exception stays set instead of `type`,
    // and the result is still a failure.
    PyObject* text = PyUnicode_FromStringAndSize(msg.data(), static_cast<Py_ssize_t>(msg.size()));
    if (text != nullptr) {
        PyErr_SetObject(type, text);
        Py_DECREF(text);
    }
    return raised();
}

std::string type_name(PyObject* obj) {
    Ref name = Ref::steal(PyType_GetName(Py_TYPE(obj)));
    if (name) {
        if (auto text = utf8_view(name.get())) return std::string(*text);
    }
    // Reached when the name or its UTF-8 text failed; the error is cleared so that a helper for
    // messages leaves no exception behind.
    PyErr_Clear();
    return "object";
}

PyResult<std::string_view> utf8_view(PyObject* str) {
    Py_ssize_t len = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str, &len);
    if (data == nullptr) return raised();
    return std::string_view(data, static_cast<std::size_t>(len));
}

PyResult<Ref> make_str(std::string_view text) {
    return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

void add_note_to_current(std::string_view note) {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return;
    // Normalizing makes the fetched value a real exception instance, on which add_note can be
    // looked up.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr) {
        if (traceback != nullptr) PyException_SetTraceback(value, traceback);
        Ref text = Ref::steal(
            PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size())));
        Ref add_note = text ? Ref::steal(PyObject_GetAttrString(value, "add_note")) : Ref();
        Ref result = add_note ? Ref::steal(PyObject_CallFunctionObjArgs(add_note.get(), text.get(), nullptr)) : Ref();
        // An exception without add_note (or whose add_note fails) is raised
        // without the note: the original failure is what the caller must see.
        if (!result) PyErr_Clear();
    }
    PyErr_Restore(type, value, traceback);
}

int& gil_hold_count() noexcept {
    thread_local int count = 0;
    return count;
}

}  // namespace vellum_py::bind
