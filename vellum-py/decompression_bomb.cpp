/*
 * Creates the exception type on the first call and keeps it in a static, returned borrowed; a
 * failed creation becomes a RuntimeError and leaves the static null, so a later call tries again.
 */
#include "vellum-py/decompression_bomb.hpp"

namespace vellum_py {

bind::PyResult<PyObject*> decompression_bomb_error_type() {
    static PyObject* type = nullptr;
    if (type == nullptr) {
        type = PyErr_NewException("_core.DecompressionBombError", PyExc_Exception, nullptr);
        if (type == nullptr) {
            PyErr_Clear();
            return bind::raise(PyExc_RuntimeError, "Failed to initialize new exception type.");
        }
    }
    return type;
}

}  // namespace vellum_py
