/*
 * Converts StatResult into a Python dictionary and reads the mask argument of the analysis methods
 * into a MaskArgument. Both mask readers map None and a missing argument to no mask and pass
 * anything else to mask_from_object. That keeps the native image of an image object, or else the
 * name of the object's type. mask_image_or_raise must follow to turn that name into the
 * AttributeError before any image is used.
 */
#include "vellum-py/image/analysis_convert.hpp"

#include "vellum-py/image_from_python.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace vellum_py {
namespace {

using vellum::image::StatValue;

bind::PyResult<bind::Ref> stat_value_to_python(const StatValue& value) {
    // std::visit picks the ToPy converter matching whichever alternative the value holds.
    return std::visit([](const auto& v) { return bind::ToPy<std::decay_t<decltype(v)>>::convert(v); }, value);
}

bind::PyResult<MaskArgument> mask_from_object(PyObject* obj) {
    // The result is an error, an image object, or empty when obj is no image object.
    auto image = image_from_python<PyImage>(obj);
    if (!image) return bind::raised();
    if (*image) return MaskArgument((*image)->image);
    // A non-image object is remembered by its type's __name__ so the error can name it later.
    bind::Ref name = bind::Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__name__"));
    if (!name) return bind::raised();
    Py_ssize_t len = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.get(), &len);
    if (text == nullptr) return bind::raised();
    return MaskArgument(std::string(text, static_cast<std::size_t>(len)));
}

}  // namespace

bind::PyResult<bind::Ref> stat_result_to_python(const vellum::image::StatResult& s) {
    bind::Ref dict = bind::Ref::steal(PyDict_New());
    if (!dict) return bind::raised();
    const std::pair<const char*, const StatValue*> fields[] = {
        {"count", &s.count}, {"sum", &s.sum}, {"sum2", &s.sum2},     {"mean", &s.mean},       {"median", &s.median},
        {"rms", &s.rms},     {"var", &s.var}, {"stddev", &s.stddev}, {"extrema", &s.extrema},
    };
    // Keys go in table order, and the first failed conversion or insertion ends the loop.
    for (const auto& [key, value] : fields) {
        auto item = stat_value_to_python(*value);
        if (!item) return bind::raised();
        if (PyDict_SetItemString(dict.get(), key, item->get()) < 0) return bind::raised();
    }
    return dict;
}

bind::PyResult<MaskArgument> image_analysis_mask_from_python(PyObject* obj) {
    if (obj == nullptr || obj == Py_None) return MaskArgument();
    // PyObject_IsTrue returns -1 on error, which is raised before any mask is read.
    const int truth = PyObject_IsTrue(obj);
    if (truth < 0) return bind::raised();
    if (truth == 0) return MaskArgument();
    return mask_from_object(obj);
}

bind::PyResult<MaskArgument> imageops_mask_from_python(PyObject* obj) {
    if (obj == nullptr || obj == Py_None) return MaskArgument();
    return mask_from_object(obj);
}

bind::PyResult<std::optional<vellum::image::Image>> mask_image_or_raise(MaskArgument mask) {
    // A type name means the object carried no image. It becomes the AttributeError an object
    // without load would give.
    if (auto* name = std::get_if<std::string>(&mask)) {
        const std::string text = "'" + *name + "' object has no attribute 'load'";
        PyErr_SetString(PyExc_AttributeError, text.c_str());
        return bind::raised();
    }
    if (auto* image = std::get_if<vellum::image::Image>(&mask)) return std::optional(std::move(*image));
    return std::optional<vellum::image::Image>();
}

}  // namespace vellum_py
