/*
 * Implements the ImageFont text methods for measuring, bounding boxes, masks and rendering. Most
 * of them build an ImageFontTextOptions through make_options, turn the text argument into text or
 * bytes with text_input_from_python, and call the core. Any core failure goes through core(),
 * which maps and raises it. Mask results become Python Image objects through mask_image, and the
 * render and getmask2 methods also return the mask's offset. getlength, getsize and
 * get_transposed_mask_image use no options and run check_text_length themselves before calling the
 * core.
 */
#include "vellum-py/font/image_font_text.hpp"

#include "vellum-py/error_map.hpp"
#include "vellum-py/font/image_font_args.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/font/outline_font/measure.hpp"
#include "vellum/font/outline_font/text_mask.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/geometry_front.hpp"

namespace vellum_py::image_font {

using vellum::font::ImageFontTextInput;
using vellum::font::ImageFontTextOptions;
namespace of = vellum::font::outline_font;

namespace {

// One helper for every core result type: it either unwraps the value or maps the error and raises
// it.
template <class T>
bind::PyResult<T> core(vellum::error::VlmResult<T> result) {
    if (!result) return map_error(std::move(result.error())).raise();
    return std::move(*result);
}

// The options of a text method: the converted parameters, then `features`
// and `start` examined (they never raise).
ImageFontTextOptions make_options(std::optional<std::string> mode, std::optional<std::string> direction,
                                  PyObject* features, std::optional<std::string> language, double stroke_width,
                                  std::optional<std::string> anchor, std::optional<std::int64_t> ink, PyObject* start,
                                  bool stroke_filled) {
    // make_options cannot fail, since features and start only set flags on o; the core sees those
    // flags later.
    ImageFontTextOptions o;
    o.mode = std::move(mode);
    o.direction = std::move(direction);
    o.language = std::move(language);
    o.stroke_width = narrow_to_f32(stroke_width);
    o.anchor = std::move(anchor);
    o.ink = ink;
    o.stroke_filled = stroke_filled;
    examine_features(features, o);
    examine_start(start, o);
    return o;
}

// A mask as an Image object: "RGBA" from its four bytes a pixel when the
// mode argument is exactly "RGBA", else an "L" image of its bytes.
bind::PyResult<bind::Ref> mask_image(of::TextMask mask, const std::optional<std::string>& mode) {
    auto width = static_cast<std::uint32_t>(mask.width);
    auto height = static_cast<std::uint32_t>(mask.height);
    // The comparison is exact, so "rgba" or an absent mode gives an "L" image.
    const bool rgba = mode && *mode == "RGBA";
    // An "RGBA" image needs pixels; an empty "L" mask is a 0 x 0 image.
    if (rgba && (width == 0 || height == 0)) {
        return map_error(vellum::checked_dims::zero_dimensions_error(width, height)).raise();
    }
    // The "RGBA" path receives the buffer as an lvalue, and only the "L" path moves it.
    auto image = rgba
                     ? vellum::image::Image::frombytes("RGBA", width, height, mask.buffer)
                     : vellum::image::Image::from_luma_mask(width, height, std::move(mask.buffer));
    if (!image) return map_error(std::move(image.error())).raise();
    return bind::new_object<PyImage>(PyImage(std::move(*image)));
}

bind::PyResult<bind::Ref> mask_and_offset(of::MaskWithOffset result, const std::optional<std::string>& mode) {
    // On success the Python value is (image, (x, y)), with the offset taken from the core result.
    auto image = mask_image(std::move(result.mask), mode);
    if (!image) return bind::raised();
    return bind::to_python(std::tuple<bind::Ref, std::tuple<std::int32_t, std::int32_t>>(
        std::move(*image), std::tuple<std::int32_t, std::int32_t>(result.x, result.y)));
}

}  // namespace

bind::PyResult<std::int32_t> getlength(const PyFont& self, std::string text) {
    if (auto ok = check_text_length(text); !ok) return bind::raised();
    // The length is the pen's x position after laying out the whole run.
    auto run = core(of::glyph_run(self.font, text, 0));
    if (!run) return bind::raised();
    return run->pen_x;
}

bind::PyResult<bind::Ref> getsize(const PyFont& self, std::string text) {
    if (auto ok = check_text_length(text); !ok) return bind::raised();
    auto box = core(of::bbox_from_run_with_flags(self.font, text, 0));
    if (!box) return bind::raised();
    using vellum::numeric::wrapping_sub;
    // The result is ((width, height), (x0, y0)), using wrapping subtraction. For example, a box
    // (2, -10, 50, 4) gives ((48, 14), (2, -10)).
    return bind::to_python(std::tuple<std::tuple<std::int32_t, std::int32_t>, std::tuple<std::int32_t, std::int32_t>>(
        {wrapping_sub(box->x1, box->x0), wrapping_sub(box->y1, box->y0)}, {box->x0, box->y0}));
}

bind::PyResult<std::tuple<double, double, double, double>> getbbox_with_options(
    const PyFont& self, PyObject* text, std::optional<std::string> mode, std::optional<std::string> direction,
    PyObject* features, std::optional<std::string> language, bind::Omittable<double> stroke_width,
    std::optional<std::string> anchor) {
    // ink and start are passed as absent, so a bounding box never depends on them.
    const ImageFontTextOptions o = make_options(std::move(mode), std::move(direction), features, std::move(language),
                                                stroke_width.value.value_or(0.0), std::move(anchor), std::nullopt,
                                                nullptr, false);
    auto input = text_input_from_python(text);
    if (!input) return bind::raised();
    // bytes input goes to the core's bytes variants, and text input to the string variants.
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&input->value);
    auto box = core(bytes ? self.font.getbbox_bytes_with_options(*bytes, o)
                          : self.font.getbbox_with_options(std::get<std::string>(input->value), o));
    if (!box) return bind::raised();
    return std::tuple<double, double, double, double>(box->x0, box->y0, box->x1, box->y1);
}

bind::PyResult<double> getlength_with_options(const PyFont& self, PyObject* text, std::optional<std::string> mode,
                                              std::optional<std::string> direction, PyObject* features,
                                              std::optional<std::string> language) {
    // Stroke width is fixed at 0 and no anchor is set for lengths.
    const ImageFontTextOptions o = make_options(std::move(mode), std::move(direction), features, std::move(language),
                                                0.0, std::nullopt, std::nullopt, nullptr, false);
    auto input = text_input_from_python(text);
    if (!input) return bind::raised();
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&input->value);
    auto length = core(bytes ? self.font.getlength_bytes_with_options(*bytes, o)
                             : self.font.getlength_with_options(std::get<std::string>(input->value), o));
    if (!length) return bind::raised();
    return double(*length);
}

bind::PyResult<bind::Ref> render_with_options(const PyFont& self, PyObject* text, std::optional<std::string> mode,
                                              std::optional<std::string> direction, PyObject* features,
                                              std::optional<std::string> language,
                                              bind::Omittable<double> stroke_width,
                                              bind::Omittable<bool> stroke_filled, std::optional<std::string> anchor,
                                              std::optional<std::int64_t> ink, PyObject* start) {
    // mode is copied rather than moved because mask_and_offset uses it afterwards to choose
    // between "RGBA" and "L".
    const ImageFontTextOptions o = make_options(mode, std::move(direction), features, std::move(language),
                                                stroke_width.value.value_or(0.0), std::move(anchor), ink, start,
                                                stroke_filled.value.value_or(false));
    auto input = text_input_from_python(text);
    if (!input) return bind::raised();
    // Both input forms end up as one UTF-8 string here, unlike getbbox and getlength, which keep
    // bytes separate.
    const std::string utf8 = std::move(*input).into_text();
    auto result = core(of::getmask2_with_options(self.font, utf8, o));
    if (!result) return bind::raised();
    return mask_and_offset(std::move(*result), mode);
}

bind::PyResult<bind::Ref> getmask2_image_with_options(
    const PyFont& self, PyObject* text, std::optional<std::string> mode, std::optional<std::string> direction,
    PyObject* features, std::optional<std::string> language, bind::Omittable<double> stroke_width,
    std::optional<std::string> anchor, std::optional<std::int64_t> ink, PyObject* start,
    bind::Omittable<bool> stroke_filled, bind::Omittable<bool> /*has_args*/, bind::Omittable<bool> /*has_kwargs*/) {
    // mode is copied for the same reason as in render_with_options; has_args and has_kwargs are
    // accepted but never read.
    ImageFontTextOptions o = make_options(mode, std::move(direction), features, std::move(language),
                                          stroke_width.value.value_or(0.0), std::move(anchor), ink, start,
                                          stroke_filled.value.value_or(false));
    auto input = text_input_from_python(text);
    if (!input) return bind::raised();
    const std::string utf8 = std::move(*input).into_text();
    auto result = core(self.font.getmask2_with_options(utf8, o));
    if (!result) return bind::raised();
    return mask_and_offset(std::move(*result), mode);
}

bind::PyResult<bind::Ref> getmask_alpha_with_options(const PyFont& self, PyObject* text,
                                                     std::optional<std::string> mode,
                                                     std::optional<std::string> direction, PyObject* features,
                                                     std::optional<std::string> language,
                                                     bind::Omittable<double> stroke_width,
                                                     std::optional<std::string> anchor,
                                                     std::optional<std::int64_t> ink, PyObject* start) {
    // stroke_filled is always false for this method, and only the image is returned, with no
    // offset.
    const ImageFontTextOptions o = make_options(mode, std::move(direction), features, std::move(language),
                                                stroke_width.value.value_or(0.0), std::move(anchor), ink, start,
                                                false);
    auto input = text_input_from_python(text);
    if (!input) return bind::raised();
    const std::string utf8 = std::move(*input).into_text();
    auto mask = core(self.font.getmask_with_options(utf8, o));
    if (!mask) return bind::raised();
    return mask_image(std::move(*mask), mode);
}

bind::PyResult<bind::Ref> get_transposed_mask_image(const PyFont& self, PyObject* text,
                                                    std::optional<std::string> orientation) {
    auto input = text_input_from_python(text);
    if (!input) return bind::raised();
    const std::string utf8 = std::move(*input).into_text();
    // The length check runs on the converted text, after str() has been applied to non-bytes
    // input.
    if (auto ok = check_text_length(utf8); !ok) return bind::raised();
    // The mask is laid out from the origin with no options.
    auto mask = core(of::mask_from_run_with_start(self.font, utf8, 0, 0.0, 0.0));
    if (!mask) return bind::raised();
    auto image = core(vellum::image::Image::from_luma_mask(static_cast<std::uint32_t>(mask->width),
                                                           static_cast<std::uint32_t>(mask->height),
                                                           std::move(mask->buffer)));
    if (!image) return bind::raised();
    // An absent orientation leaves the mask untransposed.
    if (orientation) {
        auto turned = core(vellum::ops::geometry_front::transpose(*image, *orientation));
        if (!turned) return bind::raised();
        image = std::move(*turned);
    }
    // The result is decoded: the pending transposition is run here.
    auto size = core(image->size());
    if (!size) return bind::raised();
    auto bytes = core(image->tobytes_unpacked());
    if (!bytes) return bind::raised();
    // A fresh "L" image is rebuilt from the size and bytes read after the transposition, so the
    // returned image holds plain pixels in its new dimensions. For example, a 30 x 12 mask under a
    // turn that swaps axes comes back as 12 x 30.
    auto fresh = core(vellum::image::Image::from_luma_mask(size->first, size->second, std::move(*bytes)));
    if (!fresh) return bind::raised();
    return bind::new_object<PyImage>(PyImage(std::move(*fresh)));
}

}  // namespace vellum_py::image_font
