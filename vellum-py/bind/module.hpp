// What an extension module is made of: the functions and classes that the
// files of the module add at namespace scope,
//
//     static const bind::AddFunctions functions{
//         bind::function<&align_row_to_32>("align_row_to_32", "data, width, bits_per_pixel=8", "..."),
//     };
//     static const bind::AddClass<PyImage> image_class{0};   // order among the classes
//
// and that the module's execution step puts on the module object with
// add_module_content. Each extension module built from its own sources has
// its own list.
#pragma once

#include "vellum-py/bind/class.hpp"

#include <initializer_list>
#include <vector>

namespace vellum_py::bind {

struct ClassEntry {
    int order;
    const char* name;
    PyResult<PyTypeObject*> (*type)();
};

struct ModuleContent {
    std::vector<PyMethodDef> functions;
    std::vector<ClassEntry> classes;
};

ModuleContent& module_content();

struct AddFunctions {
    AddFunctions(std::initializer_list<PyMethodDef> functions);
};

template <Registered T>
struct AddClass {
    explicit AddClass(int order) {
        module_content().classes.push_back(ClassEntry{order, ClassDef<T>::name, &type_object<T>});
    }
};

// Adds the classes (in their order, each under its Python name, building
// its type object) and then the functions to `module`.
PyResult<void> add_module_content(PyObject* module);

}  // namespace vellum_py::bind
