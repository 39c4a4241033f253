/*
 * Gathers module functions from static AddFunctions objects into one process-wide ModuleContent;
 * add_module_content then adds the classes, stably sorted by order key, and then all gathered
 * functions to a module.
 */
#include "vellum-py/bind/module.hpp"

#include <algorithm>

namespace vellum_py::bind {

// A function-local static is built on first use, so AddFunctions objects in other files can append
// to it during their own static initialisation.
ModuleContent& module_content() {
    static ModuleContent content;
    return content;
}

AddFunctions::AddFunctions(std::initializer_list<PyMethodDef> functions) {
    auto& list = module_content().functions;
    list.insert(list.end(), functions.begin(), functions.end());
}

PyResult<void> add_module_content(PyObject* module) {
    std::vector<ClassEntry> classes = module_content().classes;
    std::stable_sort(classes.begin(), classes.end(),
                     [](const ClassEntry& a, const ClassEntry& b) { return a.order < b.order; });
    for (const ClassEntry& entry : classes) {
        auto type = entry.type();
        if (!type) return raised();
        if (PyModule_AddObjectRef(module, entry.name, reinterpret_cast<PyObject*>(*type)) < 0) return raised();
    }
    // The interpreter keeps pointers into the table: it lives for the process.
    static PyMethodDef* table = nullptr;
    if (table == nullptr) {
        const auto& functions = module_content().functions;
        // The extra value-initialised entry is the zeroed sentinel ending the table.
        table = new PyMethodDef[functions.size() + 1]();
        std::copy(functions.begin(), functions.end(), table);
    }
    if (PyModule_AddFunctions(module, table) < 0) return raised();
    return {};
}

}  // namespace vellum_py::bind
