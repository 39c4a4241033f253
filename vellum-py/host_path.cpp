/*
 * Turns the fp argument into a host path string, or nullopt when it is to be used as a file
 * object. host_path_from_python first tries os.fspath and the file-system encoding. On any failure
 * along that route it clears the error and looks at the object itself as bytes. Both routes refuse
 * a zero byte.
 */
#include "vellum-py/host_path.hpp"

namespace vellum_py {

namespace {

// Copies the bytes object's contents. A failure is cleared and reported as nullopt.
std::optional<std::string> bytes_text(PyObject* bytes) {
    char* data = nullptr;
    Py_ssize_t len = 0;
    if (PyBytes_AsStringAndSize(bytes, &data, &len) < 0) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string(data, static_cast<std::size_t>(len));
}

}  // namespace

bind::PyResult<void> refuse_embedded_null(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return bind::raise(PyExc_ValueError, "embedded null byte");
    return {};
}

bind::PyResult<std::optional<std::string>> host_path_from_python(PyObject* fp) {
    // PyOS_FSPath gives a new reference or null with an error set, which the Ref takes over.
    bind::Ref fspath = bind::Ref::steal(PyOS_FSPath(fp));
    if (fspath && PyUnicode_Check(fspath.get())) {
        bind::Ref encoded = bind::Ref::steal(PyUnicode_EncodeFSDefault(fspath.get()));
        if (encoded) {
            if (auto text = bytes_text(encoded.get())) {
                if (!refuse_embedded_null(*text)) return bind::raised();
                return text;
            }
        }
    }
    // A failed fspath, a bytes result or a failed encoding: the object is
    // looked at as it is.
    PyErr_Clear();
    // A bytes object, or a str whose encoding failed, reaches here.
    if (PyBytes_Check(fp)) {
        auto text = bytes_text(fp);
        if (!text) return bind::raised();
        if (!refuse_embedded_null(*text)) return bind::raised();
        return text;
    }
    return std::optional<std::string>();
}

}  // namespace vellum_py
