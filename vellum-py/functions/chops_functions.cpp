// The `chops_` module functions: channel operations between two images (arithmetic,
// light blends, modulo and logical operations) and on one image (constant, offset,
// duplicate, invert). Each appends one operation to a copy of the first image's
// pipeline and returns it at once; the pixels are computed when first needed.
//
// The seven arithmetic members take copies of their images under short borrows and
// check and queue without the interpreter lock; the others keep the lock and hold
// shared borrows of their images for the whole call.
#include <cstdint>
#include <optional>
#include <utility>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/ops/chops.hpp"

namespace vellum_py {
namespace {

namespace ch = vellum::ops::chops;
using vellum::error::VlmResult;
using vellum::image::Image;
using vellum::pipeline::OpKind;
using Held = bind::Borrowed<PyImage>;

bind::PyResult<PyImage> result_image(VlmResult<Image> image) {
    if (!image) return map_error(std::move(image).error()).raise();
    return PyImage(std::move(*image));
}

template <OpKind K>
bind::PyResult<PyImage> released(const PyImage& image1, const PyImage& image2) {
    return result_image(bind::without_gil([&] { return ch::binary(K, image1.image, image2.image); }));
}

template <OpKind K>
bind::PyResult<PyImage> held(const Held& image1, const Held& image2) {
    return result_image(ch::binary(K, image1->image, image2->image));
}

bind::PyResult<PyImage> chops_add(PyImage image1, PyImage image2, bind::Omittable<double> scale,
                                  bind::Omittable<double> offset) {
    return result_image(bind::without_gil([&] {
        return ch::add(image1.image, image2.image, scale.value.value_or(1.0), offset.value.value_or(0.0));
    }));
}

bind::PyResult<PyImage> chops_subtract(PyImage image1, PyImage image2, bind::Omittable<double> scale,
                                       bind::Omittable<double> offset) {
    return result_image(bind::without_gil([&] {
        return ch::subtract(image1.image, image2.image, scale.value.value_or(1.0), offset.value.value_or(0.0));
    }));
}

// One native function is registered once, so each member has its own instance.
bind::PyResult<PyImage> chops_multiply(PyImage a, PyImage b) { return released<OpKind::Multiply>(a, b); }
bind::PyResult<PyImage> chops_screen(PyImage a, PyImage b) { return released<OpKind::Screen>(a, b); }
bind::PyResult<PyImage> chops_darker(PyImage a, PyImage b) { return released<OpKind::Darker>(a, b); }
bind::PyResult<PyImage> chops_lighter(PyImage a, PyImage b) { return released<OpKind::Lighter>(a, b); }
bind::PyResult<PyImage> chops_difference(PyImage a, PyImage b) { return released<OpKind::Difference>(a, b); }
bind::PyResult<PyImage> chops_overlay(Held a, Held b) { return held<OpKind::Overlay>(a, b); }
bind::PyResult<PyImage> chops_hard_light(Held a, Held b) { return held<OpKind::HardLight>(a, b); }
bind::PyResult<PyImage> chops_soft_light(Held a, Held b) { return held<OpKind::SoftLight>(a, b); }
bind::PyResult<PyImage> chops_add_modulo(Held a, Held b) { return held<OpKind::AddModulo>(a, b); }
bind::PyResult<PyImage> chops_subtract_modulo(Held a, Held b) { return held<OpKind::SubtractModulo>(a, b); }
bind::PyResult<PyImage> chops_logical_and(Held a, Held b) { return held<OpKind::LogicalAnd>(a, b); }
bind::PyResult<PyImage> chops_logical_or(Held a, Held b) { return held<OpKind::LogicalOr>(a, b); }
bind::PyResult<PyImage> chops_logical_xor(Held a, Held b) { return held<OpKind::LogicalXor>(a, b); }

PyImage chops_constant(Held image, std::uint8_t value) { return PyImage(ch::constant(image->image, value)); }

PyImage chops_offset(Held image, std::int32_t xoffset, std::optional<std::int32_t> yoffset) {
    return PyImage(ch::offset(image->image, xoffset, yoffset));
}

PyImage chops_duplicate(Held image) { return PyImage(ch::duplicate(image->image)); }

PyImage chops_invert(Held image) { return PyImage(ch::invert(image->image)); }

const bind::AddFunctions chops_functions{
    bind::function<&chops_add>("chops_add", "image1, image2, scale=1.0, offset=0.0"),
    bind::function<&chops_subtract>("chops_subtract", "image1, image2, scale=1.0, offset=0.0"),
    bind::function<&chops_multiply>("chops_multiply", "image1, image2"),
    bind::function<&chops_screen>("chops_screen", "image1, image2"),
    bind::function<&chops_darker>("chops_darker", "image1, image2"),
    bind::function<&chops_lighter>("chops_lighter", "image1, image2"),
    bind::function<&chops_difference>("chops_difference", "image1, image2"),
    bind::function<&chops_overlay>("chops_overlay", "image1, image2"),
    bind::function<&chops_hard_light>("chops_hard_light", "image1, image2"),
    bind::function<&chops_soft_light>("chops_soft_light", "image1, image2"),
    bind::function<&chops_add_modulo>("chops_add_modulo", "image1, image2"),
    bind::function<&chops_subtract_modulo>("chops_subtract_modulo", "image1, image2"),
    bind::function<&chops_logical_and>("chops_logical_and", "image1, image2"),
    bind::function<&chops_logical_or>("chops_logical_or", "image1, image2"),
    bind::function<&chops_logical_xor>("chops_logical_xor", "image1, image2"),
    bind::function<&chops_constant>("chops_constant", "image, value"),
    bind::function<&chops_offset>("chops_offset", "image, xoffset, yoffset"),
    bind::function<&chops_duplicate>("chops_duplicate", "image"),
    bind::function<&chops_invert>("chops_invert", "image"),
};

}  // namespace
}  // namespace vellum_py
