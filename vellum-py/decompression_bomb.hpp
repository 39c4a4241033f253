// The module's exception type DecompressionBombError (base Exception,
// qualified name "_core.DecompressionBombError"): one type object per
// process, made by the first start-up or the first error that needs it.
#pragma once

#include "vellum-py/bind/python.hpp"

namespace vellum_py {

// Borrowed: the type lives for the process.
bind::PyResult<PyObject*> decompression_bomb_error_type();

}  // namespace vellum_py
