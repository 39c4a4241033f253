// Registers the ImageFont class: its methods and properties in the
// class's documented order.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/font/image_font_load.hpp"
#include "vellum-py/font/image_font_text.hpp"

namespace vellum_py {
namespace {

namespace f = image_font;

// These are namespace-scope constants that nothing else refers to. Their construction during
// static initialisation is the only way this file registers the class and its members.
const bind::AddClass<PyFont> image_font_class{5};
// Each entry pairs a function with its Python name and its parameter text, which must agree with
// the C++ parameters. Parameters shown with a None default are std::optional or PyObject*, while
// those with other defaults (index=0, encoding="", stroke_width=0.0, stroke_filled=False) are
// bind::Omittable. For example, truetype's fp, size, index, encoding and layout_engine are
// PyObject*, double, Omittable<uint64_t>, Omittable<string> and optional<string>. static_method
// entries take no font; method and property entries receive the PyFont as self, and properties are
// read-only getters.
const bind::AddMembers<PyFont> image_font_members{
    bind::static_method<PyFont, &f::truetype>("truetype", "fp, size, index=0, encoding=\"\", layout_engine=None"),
    bind::static_method<PyFont, &f::load_default>("load_default", "size=None"),
    bind::method<&f::getbbox_with_options>(
        "getbbox_with_options",
        "text, mode=None, direction=None, features=None, language=None, stroke_width=0.0, anchor=None"),
    bind::method<&f::getmask_alpha_with_options>("getmask_alpha_with_options",
                                                 "text, mode=None, direction=None, features=None, language=None, "
                                                 "stroke_width=0.0, anchor=None, ink=None, start=None"),
    bind::method<&f::get_transposed_mask_image>("get_transposed_mask_image", "text, orientation"),
    bind::method<&f::getmask2_image_with_options>(
        "getmask2_image_with_options",
        "text, mode=None, direction=None, features=None, language=None, stroke_width=0.0, anchor=None, ink=None, "
        "start=None, stroke_filled=False, has_args=False, has_kwargs=False"),
    bind::method<&f::getlength>("getlength", "text"),
    bind::method<&f::getsize>("getsize", "text"),
    bind::method<&f::render_with_options>("render_with_options",
                                          "text, mode=None, direction=None, features=None, language=None, "
                                          "stroke_width=0.0, stroke_filled=False, anchor=None, ink=None, start=None"),
    bind::property<&f::family>("family"),
    bind::property<&f::style>("style"),
    bind::property<&f::ascent>("ascent"),
    bind::property<&f::descent>("descent"),
    bind::property<&f::height>("height"),
    bind::property<&f::x_ppem>("x_ppem"),
    bind::property<&f::y_ppem>("y_ppem"),
    bind::property<&f::glyphs>("glyphs"),
    bind::property<&f::font_format>("font_format"),
    bind::property<&f::is_scalable>("is_scalable"),
    bind::method<&f::getlength_with_options>("getlength_with_options",
                                             "text, mode=None, direction=None, features=None, language=None"),
    bind::method<&f::getmetrics>("getmetrics", ""),
    bind::method<&f::font_variant>("font_variant", "size=None"),
    bind::method<&f::font_variant_with_options>(
        "font_variant_with_options", "font_bytes=None, size=None, index=None, encoding=None, layout_engine=None"),
    bind::method<&f::get_name>("get_name", ""),
    bind::method<&f::get_size>("get_size", ""),
};

}  // namespace
}  // namespace vellum_py
