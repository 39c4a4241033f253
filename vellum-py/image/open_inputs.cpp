/*
 * Reads the `mode` and `formats` arguments of opening from Python objects into plain records, then
 * checks those records without touching Python. Reading raises only when a Python conversion
 * itself fails. A bad value is recorded, and the ValueError or TypeError users see comes later
 * from validate_python_open_inputs, which looks at the mode before the formats.
 */
#include "vellum-py/image/open_inputs.hpp"

namespace vellum_py {

using vellum::error::VlmError;

bind::PyResult<std::optional<OpenModeInput>> open_mode_input_from_python(PyObject* mode) {
    // A mode that was left out or is None gives an empty optional, which the check accepts.
    if (mode == nullptr || mode == Py_None) return std::optional<OpenModeInput>();
    if (PyUnicode_Check(mode)) {
        auto text = bind::utf8_view(mode);
        if (!text) return bind::raised();
        return std::optional<OpenModeInput>(OpenModeInput{std::string(*text), true});
    }
    // A non-str mode keeps its str() text with was_text false, so its message has no quotes: mode
    // 5 gives "bad mode 5", while "w" gives "bad mode 'w'".
    auto printed = bind::checked(PyObject_Str(mode));
    if (!printed) return bind::raised();
    auto text = bind::utf8_view(printed->get());
    if (!text) return bind::raised();
    return std::optional<OpenModeInput>(OpenModeInput{std::string(*text), false});
}

bind::PyResult<std::optional<OpenFormatsInput>> open_formats_input_from_python(PyObject* formats) {
    if (formats == nullptr || formats == Py_None) return std::optional<OpenFormatsInput>();
    OpenFormatsInput out;
    // The items are copied into a tuple and read in order. The first item that is not a str makes
    // the whole argument invalid: the names read so far are cleared and the type-name path below
    // runs. For example, ["PNG", 3] becomes invalid with the type name "list".
    if (PyList_Check(formats) || PyTuple_Check(formats)) {
        auto items = bind::checked(PySequence_Tuple(formats));
        if (!items) return bind::raised();
        const Py_ssize_t n = PyTuple_Size(items->get());
        bool all_text = true;
        for (Py_ssize_t i = 0; i < n && all_text; ++i) {
            PyObject* item = PyTuple_GetItem(items->get(), i);
            if (!PyUnicode_Check(item)) {
                all_text = false;
                break;
            }
            auto text = bind::utf8_view(item);
            if (!text) return bind::raised();
            out.names.emplace_back(*text);
        }
        if (all_text) return std::optional<OpenFormatsInput>(std::move(out));
        out.names.clear();
    }
    auto name = bind::checked(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(formats)), "__name__"));
    if (!name) return bind::raised();
    auto name_text = bind::checked(PyObject_Str(name->get()));
    if (!name_text) return bind::raised();
    auto text = bind::utf8_view(name_text->get());
    if (!text) return bind::raised();
    out.invalid_type_name = std::string(*text);
    out.valid = false;
    return std::optional<OpenFormatsInput>(std::move(out));
}

vellum::error::VlmResult<std::optional<std::vector<std::string>>> validate_python_open_inputs(
    const std::optional<OpenModeInput>& mode, const std::optional<OpenFormatsInput>& formats) {
    // Only the text "r" that was given as a str passes. A non-str whose str() is "r" is still
    // refused.
    if (mode && !(mode->was_text && mode->text == "r")) {
        if (mode->was_text) return std::unexpected(VlmError::value_error("bad mode '" + mode->text + "'"));
        return std::unexpected(VlmError::value_error("bad mode " + mode->text));
    }
    if (!formats) return std::optional<std::vector<std::string>>();
    if (!formats->valid) return std::unexpected(VlmError::type_error("formats must be a list or tuple"));
    return std::optional<std::vector<std::string>>(formats->names);
}

}  // namespace vellum_py
