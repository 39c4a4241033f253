/*
 * Runs the module's execution step as a chain of early returns: the first stage that fails returns
 * -1 with its exception set, and no later stage runs.
 */
#include "vellum-py/module_exec.hpp"

#include "vellum-py/bind/module.hpp"
#include "vellum-py/cpu_level_environment.hpp"
#include "vellum-py/decompression_bomb.hpp"
#include "vellum-py/gpu_library.hpp"
#include "vellum-py/log_bridge.hpp"

namespace vellum_py {

int module_exec(PyObject* module) {
    if (!PyModule_Check(module)) {
        (void)bind::raise(PyExc_TypeError, "the execution step needs a module object");
        return -1;
    }
    if (!log_bridge::install()) return -1;
    if (!apply_cpu_level_environment()) return -1;
    auto bomb = decompression_bomb_error_type();
    if (!bomb) return -1;
    if (PyModule_AddObjectRef(module, "DecompressionBombError", *bomb) < 0) return -1;
    if (!bind::add_module_content(module)) return -1;
    // Runs only once every earlier stage has succeeded, and its outcome never changes the 0
    // returned.
    locate_gpu_library();
    return 0;
}

}  // namespace vellum_py
