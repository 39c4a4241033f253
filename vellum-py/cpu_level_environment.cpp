#include "vellum-py/cpu_level_environment.hpp"

#include <cstdlib>
#include <string>

#include "pictor/cpu_clones.hpp"
#include "vellum-py/bind/python.hpp"

namespace vellum_py {

bool apply_cpu_level_environment() {
    const char* value = std::getenv("VELLUM_CPU_LEVEL");
    if (value == nullptr || *value == '\0') return true;
    if (const auto level = pictor::cpu::level_from_name(value)) {
        pictor::cpu::cap_level(*level);
        return true;
    }
    // A mistyped level must not stop the import: the kernels give the same
    // bytes at every level, so the only cost of ignoring it is speed.
    const std::string text = std::string("VELLUM_CPU_LEVEL=\"") + value +
                             "\" is not an instruction-set level (\"baseline\", \"x86-64-v3\" or "
                             "\"x86-64-v4\"); it is ignored and the kernels use what the processor has";
    return PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) == 0;
}

}  // namespace vellum_py
