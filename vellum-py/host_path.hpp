// The `fp` argument of the open, save and font-loading callables: a
// file-system path (as bytes) or a file object.
#pragma once

#include "vellum-py/bind/python.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vellum_py {

// A str, or an os.PathLike whose __fspath__ gives a str, is encoded with the
// file-system encoding; a bytes object is taken as it is. Either is refused
// with ValueError "embedded null byte" when it holds a zero byte, which would
// cut the name short at the file calls. Every other object (an os.PathLike
// giving bytes included) is no path: nullopt, to be used as a file object.
bind::PyResult<std::optional<std::string>> host_path_from_python(PyObject* fp);

// ValueError "embedded null byte" when a path given as text holds a zero byte.
bind::PyResult<void> refuse_embedded_null(std::string_view path);

}  // namespace vellum_py
