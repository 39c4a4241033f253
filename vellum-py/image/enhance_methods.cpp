// The enhancement methods of `Image` (brightness, contrast, colour, sharpness) and
// `effect_spread`. Each converts its argument with the interpreter lock held, then
// checks the mode and queues one operation without it; nothing is computed here.
#include <cstdint>
#include <utility>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/ops/effects.hpp"
#include "vellum/ops/enhance.hpp"

namespace vellum_py {

namespace en = vellum::ops::enhance;
using vellum::error::VlmResult;
using vellum::image::Image;

namespace {

using Front = VlmResult<Image> (*)(const Image&, double);

// Shared by the four enhancements: the core function runs on `self` without the lock and returns a
// new image. A core error is mapped and raised instead. `self` is only read.
bind::PyResult<PyImage> enhance_with(const PyImage& self, double factor, Front front) {
    auto image = bind::without_gil([&] { return front(self.image, factor); });
    if (!image) return map_error(std::move(image).error()).raise();
    return PyImage(std::move(*image));
}

bind::PyResult<PyImage> image_enhance_brightness(const PyImage& self, double factor) {
    return enhance_with(self, factor, &en::brightness);
}
bind::PyResult<PyImage> image_enhance_contrast(const PyImage& self, double factor) {
    return enhance_with(self, factor, &en::contrast);
}
bind::PyResult<PyImage> image_enhance_color(const PyImage& self, double factor) {
    return enhance_with(self, factor, &en::color_saturation);
}
bind::PyResult<PyImage> image_enhance_sharpness(const PyImage& self, double factor) {
    return enhance_with(self, factor, &en::sharpness);
}

// The result of effect_spread goes straight into PyImage, with no error branch in this function.
PyImage image_effect_spread(const PyImage& self, std::uint32_t distance) {
    return PyImage(bind::without_gil([&] { return vellum::ops::effects::effect_spread(self.image, distance); }));
}

const bind::AddMembers<PyImage> enhance_members{
    bind::method<&image_enhance_brightness>("enhance_brightness", "factor",
                                            "A copy with every colour sample scaled by the factor."),
    bind::method<&image_enhance_contrast>("enhance_contrast", "factor",
                                          "A copy with its colour samples moved from or toward their mean grey."),
    bind::method<&image_enhance_color>("enhance_color", "factor",
                                       "A copy with each pixel's colour moved from or toward its grey."),
    bind::method<&image_enhance_sharpness>("enhance_sharpness", "factor",
                                           "A copy blended with (below 1) or away from (above 1) its smoothing."),
    bind::method<&image_effect_spread>("effect_spread", "distance",
                                       "A copy with every pixel swapped with a random one nearby."),
};

}  // namespace
}  // namespace vellum_py
