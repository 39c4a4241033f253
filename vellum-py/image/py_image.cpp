#include "vellum-py/image/py_image.hpp"

#include "vellum-py/bind/module.hpp"

namespace vellum_py {
namespace {

// The first of the module's classes.
const bind::AddClass<PyImage> image_class{0};

}  // namespace
}  // namespace vellum_py
