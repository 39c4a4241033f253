// The execution step of the module: what runs when the interpreter has made
// the module object from its definition.
#pragma once

#include "vellum-py/bind/python.hpp"

namespace vellum_py {

// In this order, stopping at the first failure: refuses anything but a
// module object (TypeError); installs the logging bridge; applies the
// VELLUM_CPU_LEVEL cap (a warning for a value that is not a level); adds
// DecompressionBombError; adds the classes and the module functions that
// the module's files registered (bind::AddClass, bind::AddFunctions).
// 0 on success, -1 with the exception set.
int module_exec(PyObject* module);

}  // namespace vellum_py
