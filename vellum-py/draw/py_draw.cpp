// The `ImageDraw` class: construction and the `image` property.
#include "vellum-py/draw/py_draw.hpp"

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/pixel_check.hpp"

namespace vellum_py {
namespace {

using vellum::image::Image;

// The drawing mode must be the image's mode, or "RGBA" on an "RGB" image
// (which blends every ink into the RGB pixels).
bind::PyResult<PyDraw> draw_new(bind::Borrowed<PyImage> image, std::optional<std::string> mode) {
    Image clone = image->image.clone();
    std::optional<std::string> image_mode;
    if (auto m = clone.mode()) image_mode = std::move(*m);
    std::optional<std::string> draw_mode = mode ? mode : image_mode;
    if (draw_mode) {
        auto current = clone.mode();
        if (!current) return map_error(std::move(current).error()).raise();
        if (!(*draw_mode == *current || (*draw_mode == "RGBA" && *current == "RGB")))
            return bind::raise(PyExc_ValueError, "mode mismatch");
    }
    return PyDraw{vellum::draw::Draw{std::move(image_mode), std::move(draw_mode), std::move(clone)}};
}

// A new image object on every read. A drawing made on an "RGB" image always
// hands out "RGB", even after stamping left RGBA pixels behind.
vellum::error::VlmResult<PyImage> draw_image(const PyDraw& self) {
    // Pixels a drawing stamped in place are handed out only when their storage
    // fits the mode the image reports.
    if (auto ok = vellum::image::check_materialized(self.draw.image); !ok)
        return std::unexpected(std::move(ok).error());
    Image clone = self.draw.image.clone();
    if (self.draw.image_mode && *self.draw.image_mode == "RGB") {
        auto m = clone.mode();
        if (!m || *m != "RGB") {
            auto px = vellum::image::materialize(clone);
            if (!px) return std::unexpected(std::move(px).error());
            return PyImage(Image::from_dynamic(vellum::raster::dynamic::DynamicImage(px->to_rgb8())));
        }
    }
    return PyImage(std::move(clone));
}

const bind::AddClass<PyDraw> draw_class{3};
const bind::AddMembers<PyDraw> draw_members{
    bind::constructor<&draw_new>("image, mode=None"),
    bind::property<&draw_image>("image"),
};

}  // namespace
}  // namespace vellum_py
