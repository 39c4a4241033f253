// The interpreter's stable-ABI header and the few primitives every other part
// of the binding layer uses: owned references, the "an exception is set"
// result type, raising helpers and release of the interpreter lock.
#pragma once

#ifndef Py_LIMITED_API
#error "the binding layer is built against the stable ABI: define Py_LIMITED_API"
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cassert>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vellum_py::bind {

// An owned (strong) reference. Moving transfers it; destruction releases it.
// Only touch a Ref while holding the interpreter lock.
class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref& other) noexcept : obj_(other.obj_) { Py_XINCREF(obj_); }
    Ref(Ref&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(obj_, other.obj_);
        return *this;
    }
    ~Ref() { Py_XDECREF(obj_); }

    // Takes over a new reference (which may be null).
    static Ref steal(PyObject* obj) noexcept { return Ref(obj); }
    // Adds a reference to a borrowed one.
    static Ref borrow(PyObject* obj) noexcept {
        Py_XINCREF(obj);
        return Ref(obj);
    }
    static Ref none() noexcept { return borrow(Py_None); }

    PyObject* get() const noexcept { return obj_; }
    // Gives the reference up to the caller.
    PyObject* release() noexcept { return std::exchange(obj_, nullptr); }
    explicit operator bool() const noexcept { return obj_ != nullptr; }

private:
    explicit Ref(PyObject* obj) noexcept : obj_(obj) {}
    PyObject* obj_ = nullptr;
};

// The failure of a binding routine: the interpreter's error indicator is set
// and the caller is to return its error value to the interpreter.
struct Raised {};

template <class T>
using PyResult = std::expected<T, Raised>;

inline std::unexpected<Raised> raised() noexcept { return std::unexpected<Raised>(Raised{}); }

// Sets `type` with the message `msg` and returns the failure.
std::unexpected<Raised> raise(PyObject* type, std::string_view msg);

// A new reference from an API call: null means the call raised.
inline PyResult<Ref> checked(PyObject* obj) {
    if (obj == nullptr) {
        assert(PyErr_Occurred());
        return raised();
    }
    return Ref::steal(obj);
}

// The Python type name of an object (its type's __name__), for messages.
std::string type_name(PyObject* obj);

// UTF-8 text of a Python str; the encoding error is raised (lone surrogates).
PyResult<std::string_view> utf8_view(PyObject* str);

// A new str from UTF-8 text; invalid sequences raise UnicodeDecodeError.
PyResult<Ref> make_str(std::string_view text);

// Attaches a note to the exception currently set (through its add_note
// method); the exception is otherwise unchanged. Without a set exception or
// an add_note method nothing happens.
void add_note_to_current(std::string_view note);

// Counts the calling thread's holds of the interpreter lock taken by the
// frame; released while the lock is given up.
int& gil_hold_count() noexcept;

// Runs `work` with the interpreter lock released and takes it back before
// returning. `work` must not touch any Python object.
template <class F>
decltype(auto) without_gil(F&& work) {
    struct Reacquire {
        PyThreadState* state;
        int holds;
        ~Reacquire() {
            PyEval_RestoreThread(state);
            gil_hold_count() = holds;
        }
    };
    const int holds = std::exchange(gil_hold_count(), 0);
    Reacquire guard{PyEval_SaveThread(), holds};
    return std::forward<F>(work)();
}

}  // namespace vellum_py::bind
