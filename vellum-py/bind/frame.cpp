/*
 * Maps the C++ exception currently being handled to a Python exception.
 */
#include "vellum-py/bind/frame.hpp"

#include <exception>
#include <new>

namespace vellum_py::bind::detail {

PyObject* raise_cpp_exception() noexcept {
    try {
        // Rethrows the active exception to sort it by type, so this may run only inside a catch
        // handler.
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        (void)raise(PyExc_SystemError, std::string("native error: ") + error.what());
    } catch (...) {
        (void)raise(PyExc_SystemError, "native error");
    }
    return nullptr;
}

}  // namespace vellum_py::bind::detail
