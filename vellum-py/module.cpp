// The entry of the extension module vellum._core: a multi-phase definition
// whose only slot is the execution step. Everything else starts lazily.
#include "vellum-py/module_exec.hpp"

namespace {

int exec_slot(PyObject* module) { return vellum_py::module_exec(module); }

PyModuleDef_Slot core_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_slot)},
    {0, nullptr},
};

PyModuleDef core_module = {
    PyModuleDef_HEAD_INIT,
    "_core",
    "",
    0,
    nullptr,
    core_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__core() { return PyModuleDef_Init(&core_module); }
