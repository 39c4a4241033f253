// The `mode` and `formats` arguments of `Image.open` and
// `Image.validate_open_inputs`: read from Python, then checked.
#pragma once

#include "vellum-py/bind/python.hpp"
#include "vellum/error.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vellum_py {

// The `mode` argument: absent (not given or None), a text, or the `str`
// text of an object that was not a text.
struct OpenModeInput {
    std::string text;
    bool was_text = true;
};

// The `formats` argument: absent, a list of format names, or (invalid) the
// `__name__` of the argument's type.
struct OpenFormatsInput {
    std::vector<std::string> names;
    std::string invalid_type_name;
    bool valid = true;
};

// A failing `str` conversion is raised.
bind::PyResult<std::optional<OpenModeInput>> open_mode_input_from_python(PyObject* mode);
// A list or tuple (or subclass) whose items are all `str` gives the names;
// anything else is invalid. A failure reading the type name is raised.
bind::PyResult<std::optional<OpenFormatsInput>> open_formats_input_from_python(PyObject* formats);

// The mode must be absent or "r" (ValueError "bad mode '<text>'", or "bad
// mode <str>" for a non-text); the formats must be absent or valid
// (TypeError "formats must be a list or tuple"). The mode is looked at
// first. The format names to pass on.
vellum::error::VlmResult<std::optional<std::vector<std::string>>> validate_python_open_inputs(
    const std::optional<OpenModeInput>& mode, const std::optional<OpenFormatsInput>& formats);

}  // namespace vellum_py
