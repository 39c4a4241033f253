// Signatures and argument matching. A callable's parameters are written as
// the text of its signature ("mode, size, color=None"); calls are matched
// against them as Python matches a call to a function of that signature, and
// the TypeErrors are worded as Python words its own.
#pragma once

#include "vellum-py/bind/python.hpp"

#include <span>
#include <string>
#include <vector>

namespace vellum_py::bind {

// How the callable is reached; decides the first parameter of the text
// signature ($self, $cls or none) and whether it counts in Python's messages.
enum class CallKind { Function, Method, ClassMethod, StaticMethod, Constructor };

struct Param {
    std::string name;
    bool has_default = false;
    bool keyword_only = false;
};

struct Signature {
    // The name used in messages: "resize" for a module function,
    // "Image.resize" for a method, "Iterator.__new__" for a constructor.
    std::string qualname;
    CallKind kind = CallKind::Function;
    std::vector<Param> params;
    // The text signature, e.g. "new($cls, mode, size, color=None)".
    std::string text_signature;

    std::size_t positional_count() const noexcept;
    // Counts the bound first argument (self or cls) as Python does.
    bool counts_self() const noexcept {
        return kind == CallKind::Method || kind == CallKind::ClassMethod ||
               kind == CallKind::Constructor;
    }
};

// Parses "a, b=1, *, c=None". A bare "*" makes the later parameters
// keyword-only. Defaults may hold brackets, quotes and commas. Each
// parameter's default text is only kept in the text signature.
Signature parse_signature(std::string qualname, std::string_view name, std::string_view params,
                          CallKind kind);

// Matches a vectorcall-style call (positional values, then the values of the
// keywords named in `kwnames`) to the parameters. `out` receives one borrowed
// object per parameter, null where it was left out. Raises Python's TypeError
// texts for surplus, unknown, repeated and missing arguments.
PyResult<void> match_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames, std::span<PyObject*> out);

// The same for a call given as a tuple and an optional dict (tp_new).
PyResult<void> match_arguments(const Signature& sig, PyObject* args, PyObject* kwargs,
                               std::span<PyObject*> out);

}  // namespace vellum_py::bind
