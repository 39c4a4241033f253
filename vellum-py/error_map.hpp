// The map from the core's error values to Python exceptions. Every callable
// whose core work fails hands its VlmError to map_error and raises the
// result; the frame does this for std::expected<T, VlmError> results.
#pragma once

#include "vellum-py/bind/frame.hpp"
#include "vellum/error.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace vellum_py {

// A Python exception ready to be raised: its type and its arguments, still
// as native values. The exception object is made by raise(), with the
// interpreter lock held.
class PendingException {
public:
    // The type, borrowed (a built-in type, or the module's
    // DecompressionBombError when `decompression_bomb`).
    PyObject* type = nullptr;
    bool decompression_bomb = false;
    // One text argument, one integer argument, or UnicodeEncodeError's five.
    std::variant<std::string, std::int64_t, vellum::error::UnicodeEncodeErrorInfo> args;

    // Sets the exception; always returns the failure.
    std::unexpected<bind::Raised> raise() const;
};

// Cannot fail and touches no Python object.
PendingException map_error(vellum::error::VlmError error);

}  // namespace vellum_py

template <>
struct vellum_py::bind::ErrorTraits<vellum::error::VlmError> {
    static void raise(vellum::error::VlmError error) { (void)vellum_py::map_error(std::move(error)).raise(); }
};
