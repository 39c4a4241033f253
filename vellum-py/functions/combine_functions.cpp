// The image combining module functions: image_merge, image_composite, image_blend
// and image_alpha_composite. All four keep the interpreter lock; composite, blend
// and alpha_composite hold shared borrows of their images for the whole call.
// Each appends one operation and returns the new image at once.
#include <string>
#include <utility>
#include <vector>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/ops/module_fns.hpp"

namespace vellum_py {
namespace {

namespace mf = vellum::ops::module_fns;
using vellum::error::VlmResult;
using vellum::image::Image;
using Held = bind::Borrowed<PyImage>;

bind::PyResult<PyImage> result_image(VlmResult<Image> image) {
    if (!image) return map_error(std::move(image).error()).raise();
    return PyImage(std::move(*image));
}

// No merge mode takes more bands than this; reading one more item tells a wrong
// count without following an endless iterator.
constexpr std::size_t MAX_MERGE_ITEMS = 5;

// The items of `bands` (at most MAX_MERGE_ITEMS of them): the native image an outside
// image object carries, or the type name of an item that carries none.
bind::PyResult<std::vector<mf::MergeBand>> merge_bands(PyObject* bands) {
    bind::Ref it = bind::Ref::steal(PyObject_GetIter(bands));
    if (!it) return bind::raised();
    std::vector<mf::MergeBand> out;
    while (out.size() < MAX_MERGE_ITEMS) {
        bind::Ref item = bind::Ref::steal(PyIter_Next(it.get()));
        if (!item) {
            if (PyErr_Occurred()) return bind::raised();
            break;
        }
        auto native = image_from_python(item.get());
        if (!native) return bind::raised();
        mf::MergeBand band;
        if (*native) {
            band.image = std::move(**native);
        } else {
            band.type_name = bind::type_name(item.get());
        }
        out.push_back(std::move(band));
    }
    return out;
}

bind::PyResult<PyImage> image_merge(std::string mode, PyObject* bands) {
    auto items = merge_bands(bands);
    if (!items) return bind::raised();
    return result_image(mf::merge(mode, *items));
}

bind::PyResult<PyImage> image_composite(Held image1, Held image2, Held mask) {
    return result_image(mf::composite(image1->image, image2->image, mask->image));
}

bind::PyResult<PyImage> image_blend(Held image1, Held image2, double alpha) {
    return result_image(mf::blend(image1->image, image2->image, alpha));
}

bind::PyResult<PyImage> image_alpha_composite(Held image1, Held image2) {
    return result_image(mf::alpha_composite(image1->image, image2->image));
}

const bind::AddFunctions combine_functions{
    bind::function<&image_merge>("image_merge", "mode, bands"),
    bind::function<&image_composite>("image_composite", "image1, image2, mask"),
    bind::function<&image_blend>("image_blend", "image1, image2, alpha"),
    bind::function<&image_alpha_composite>("image_alpha_composite", "image1, image2"),
};

}  // namespace
}  // namespace vellum_py
