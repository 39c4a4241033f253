// `ImageDraw` text methods: text and multiline_text draw at once onto the
// drawing's image; textbbox, textlength and multiline_textbbox measure.
// Each takes an ImageFont or None; None takes the embedded default font
// (at font_size, else 10 pixels; text always at 10), opened once per
// process and size and lent to the call, and a font_size with a font draws
// with a variant of it for the call.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/draw/draw_convert.hpp"
#include "vellum-py/draw/py_draw.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/font/image_font_args.hpp"
#include "vellum-py/font/py_image_font.hpp"
#include "vellum/font/default_font_cache.hpp"
#include "vellum/font/outline_font.hpp"
#include "vellum/font/outline_font/glyph_run.hpp"
#include "vellum/numeric.hpp"

#include <cmath>
#include <tuple>

namespace vellum_py {
namespace {

using vellum::font::ImageFontTextOptions;
using vellum::font::OutlineFont;
namespace of = vellum::font::outline_font;

// Lifts a core result into a Python result, raising the mapped exception on error.
template <class T>
bind::PyResult<T> core(vellum::error::VlmResult<T> result) {
    if (!result) return map_error(std::move(result.error())).raise();
    return std::move(*result);
}

// The `font` argument: an ImageFont (or subclass) object, only
// type-checked where the arguments are converted; it is borrowed later.
struct FontArgument {
    // Null when no font was given, which `prepare` reads as a request for the default font.
    PyObject* object = nullptr;
};

}  // namespace
}  // namespace vellum_py

// Rejects any object that is not an ImageFont or a subclass of it while arguments are converted,
// before a method body runs. A failure inside the instance check is passed on as raised.
template <>
struct vellum_py::bind::FromPy<vellum_py::FontArgument> {
    static PyResult<vellum_py::FontArgument> convert(PyObject* obj) {
        auto ok = is_instance<vellum_py::PyFont>(obj);
        if (!ok) return raised();
        if (!*ok) return conversion_error(obj, ClassDef<vellum_py::PyFont>::name);
        return vellum_py::FontArgument{obj};
    }
};

namespace vellum_py {
namespace {

// Null for an absent font, which leads to the default font.
PyObject* font_object(const std::optional<FontArgument>& font) { return font ? font->object : nullptr; }

// Stroke width is narrowed to single precision. Features are examined last and may set further
// fields of the options. `draw_call` is true for drawing and bounding boxes, and false for
// `textlength`.
ImageFontTextOptions text_options(std::optional<std::string> direction, PyObject* features,
                                  std::optional<std::string> language, std::optional<std::string> anchor,
                                  double stroke_width, bool embedded_color, bool draw_call) {
    ImageFontTextOptions o;
    o.direction = std::move(direction);
    o.language = std::move(language);
    o.anchor = std::move(anchor);
    o.stroke_width = image_font::narrow_to_f32(stroke_width);
    o.embedded_color = embedded_color;
    o.draw_call = draw_call;
    image_font::examine_features(features, o);
    return o;
}

// The font of one call: the given one, a size variant of it, or the
// default font. The given font stays borrowed (shared) until the end of
// the call.
class CallFont {
public:
    // Three cases. A given font without a size is used as is. A given font with a size yields an
    // owned variant, and the original stays borrowed beside it. No font leases the default font at
    // the size, else at 10.
    static bind::PyResult<CallFont> choose(std::optional<bind::Borrowed<PyFont>> given, std::optional<double> size) {
        CallFont f;
        if (given) {
            f.held_.emplace(std::move(*given));
            if (!size) return f;
            vellum::font::FontVariantOptions options;
            options.size = image_font::narrow_to_f32(*size);
            auto variant = core(of::font_variant_with_options((*f.held_)->font, std::move(options)));
            if (!variant) return bind::raised();
            f.own_.emplace(std::move(*variant));
            return f;
        }
        auto lease = core(vellum::font::default_font::lease_outline_font(size ? image_font::narrow_to_f32(*size)
                                                                                : 10.0f));
        if (!lease) return bind::raised();
        f.lease_.emplace(std::move(*lease));
        return f;
    }
    // Checks the lease first, then the variant, then the borrowed font. The reference lives only
    // as long as this CallFont.
    const OutlineFont& get() const {
        if (lease_) return lease_->font();
        return own_ ? *own_ : (*held_)->font;
    }

private:
    // Holds the given font borrowed for the whole call, even when the variant is what gets used.
    std::optional<bind::Borrowed<PyFont>> held_;
    std::optional<OutlineFont> own_;
    std::optional<vellum::font::default_font::FontLease> lease_;
};

// The steps the drawing methods share after their arguments are
// converted: the font checked and borrowed, the text converted, the font
// chosen.
struct Prepared {
    CallFont font;
    vellum::font::ImageFontTextInput text;
};

// Does the shared steps in a fixed order: thread check, then borrow, then text conversion, then
// font choice. Each failure returns before the next step.
bind::PyResult<Prepared> prepare(PyObject* font, PyObject* text, std::optional<double> font_size) {
    // The font is borrowed before the text is converted: str() of the text
    // may run any Python code.
    std::optional<bind::Borrowed<PyFont>> early;
    if (font != nullptr) {
        if (!bind::check_thread<PyFont>(font)) return bind::raised();
        auto held = bind::Borrowed<PyFont>::from(font);
        if (!held) return bind::raised();
        early.emplace(std::move(*held));
    }
    // The converted text is either bytes or a string, and the measuring methods keep the two
    // apart.
    auto input = image_font::text_input_from_python(text);
    if (!input) return bind::raised();
    auto chosen = CallFont::choose(std::move(early), font_size);
    if (!chosen) return bind::raised();
    return Prepared{std::move(*chosen), std::move(*input)};
}

// The fill goes through the drawing's own text-colour rule, so None gets whatever default that
// rule gives.
bind::PyResult<vellum::draw::Ink> text_ink(const vellum::draw::Draw& draw, PyObject* fill) {
    auto ink = draw.text_color_with_input(draw_color_input_from_python(fill));
    if (!ink) return map_error(std::move(ink).error()).raise();
    return *ink;
}

// Ink is converted before the font and text. No font size is passed, so a missing font always
// means the default at 10.
bind::PyResult<void> draw_text(PyDraw& self, std::tuple<double, double> xy, PyObject* text, PyObject* fill,
                               std::optional<FontArgument> font, std::optional<std::string> direction, PyObject* features,
                               std::optional<std::string> language, bind::Omittable<double> stroke_width,
                               std::optional<std::string> anchor, bind::Omittable<bool> embedded_color) {
    auto ink = text_ink(self.draw, fill);
    if (!ink) return bind::raised();
    const ImageFontTextOptions o = text_options(std::move(direction), features, std::move(language), std::move(anchor),
                                                stroke_width.value.value_or(0.0),
                                                embedded_color.value.value_or(false), true);
    auto p = prepare(font_object(font), text, std::nullopt);
    if (!p) return bind::raised();
    const std::string utf8 = std::move(p->text).into_text();
    // Coordinates are truncated toward zero and saturated, e.g. (3.9, -2.5) becomes (3, -2).
    const auto x = vellum::numeric::saturating_cast<std::int32_t>(std::trunc(std::get<0>(xy)));
    const auto y = vellum::numeric::saturating_cast<std::int32_t>(std::trunc(std::get<1>(xy)));
    // Draws straight onto the drawing's image rather than queuing an operation.
    auto ok = self.draw.text_with_options_inner(x, y, utf8, p->font.get(), *ink, o);
    if (!ok) return map_error(std::move(ok).error()).raise();
    return {};
}

// Unlike `text`, it takes a font_size, and it passes xy on as unrounded doubles. Spacing defaults
// to 4.
bind::PyResult<void> draw_multiline_text(PyDraw& self, std::tuple<double, double> xy, PyObject* text,
                                         PyObject* fill, std::optional<FontArgument> font, std::optional<std::int32_t> spacing,
                                         std::optional<std::string> direction, PyObject* features,
                                         std::optional<std::string> language, bind::Omittable<double> stroke_width,
                                         std::optional<std::string> anchor, bind::Omittable<bool> embedded_color,
                                         std::optional<double> font_size) {
    auto ink = text_ink(self.draw, fill);
    if (!ink) return bind::raised();
    const ImageFontTextOptions o = text_options(std::move(direction), features, std::move(language), std::move(anchor),
                                                stroke_width.value.value_or(0.0),
                                                embedded_color.value.value_or(false), true);
    auto p = prepare(font_object(font), text, font_size);
    if (!p) return bind::raised();
    const std::string utf8 = std::move(p->text).into_text();
    auto ok = self.draw.multiline_text_with_options(utf8, p->font.get(), *ink, o, std::get<0>(xy), std::get<1>(xy),
                                                    double(spacing.value_or(4)));
    if (!ok) return map_error(std::move(ok).error()).raise();
    return {};
}

// Text options are validated before the font is borrowed, so an embedded_color error raises before
// any font work.
bind::PyResult<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> draw_textbbox(
    const PyDraw& self, std::tuple<std::int32_t, std::int32_t> xy, PyObject* text, std::optional<FontArgument> font,
    std::optional<std::string> direction, PyObject* features, std::optional<std::string> language,
    bind::Omittable<double> stroke_width, std::optional<std::string> anchor, bind::Omittable<bool> embedded_color,
    std::optional<double> font_size) {
    const ImageFontTextOptions o = text_options(std::move(direction), features, std::move(language), std::move(anchor),
                                                stroke_width.value.value_or(0.0),
                                                embedded_color.value.value_or(false), true);
    if (auto ok = self.draw.validate_text_options(o.embedded_color); !ok) return map_error(std::move(ok).error()).raise();
    auto p = prepare(font_object(font), text, font_size);
    if (!p) return bind::raised();
    const OutlineFont& use = p->font.get();
    // Byte text is measured by the bytes path, and string text by the string path.
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&p->text.value);
    auto box = core(bytes ? use.getbbox_bytes_with_options(*bytes, o)
                          : use.getbbox_with_options(std::get<std::string>(p->text.value), o));
    if (!box) return bind::raised();
    using vellum::numeric::saturating_cast;
    using vellum::numeric::wrapping_add;
    const auto [x, y] = xy;
    // Each float edge is truncated toward zero, then offset by xy with wrapping addition. Example:
    // x0 = 1.7 with x = 10 gives 11.
    auto t = [](float v) { return saturating_cast<std::int32_t>(std::trunc(v)); };
    return std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>(
        wrapping_add(t(box->x0), x), wrapping_add(t(box->y0), y), wrapping_add(t(box->x1), x),
        wrapping_add(t(box->y1), y));
}

// Length takes no anchor or stroke, and marks the options as coming from a measuring call.
bind::PyResult<double> draw_textlength(const PyDraw& self, PyObject* text, std::optional<FontArgument> font,
                                       std::optional<std::string> direction, PyObject* features,
                                       std::optional<std::string> language, bind::Omittable<bool> embedded_color,
                                       std::optional<double> font_size) {
    ImageFontTextOptions o = text_options(std::move(direction), features, std::move(language), std::nullopt, 0.0,
                                          embedded_color.value.value_or(false), false);
    if (auto ok = self.draw.validate_text_options(o.embedded_color); !ok) return map_error(std::move(ok).error()).raise();
    auto p = prepare(font_object(font), text, font_size);
    if (!p) return bind::raised();
    const OutlineFont& use = p->font.get();
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&p->text.value);
    auto length = core(bytes ? use.getlength_bytes_with_options(*bytes, o)
                             : use.getlength_with_options(std::get<std::string>(p->text.value), o));
    if (!length) return bind::raised();
    return double(*length);
}

bind::PyResult<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> draw_multiline_textbbox(
    const PyDraw& self, std::tuple<std::int32_t, std::int32_t> xy, PyObject* text, std::optional<FontArgument> font,
    bind::Omittable<std::int32_t> spacing, bind::Omittable<std::string> align, std::optional<std::string> direction,
    PyObject* features, std::optional<std::string> language, bind::Omittable<double> stroke_width,
    std::optional<std::string> anchor, bind::Omittable<bool> embedded_color, std::optional<double> font_size) {
    const ImageFontTextOptions o = text_options(std::move(direction), features, std::move(language), std::move(anchor),
                                                stroke_width.value.value_or(0.0),
                                                embedded_color.value.value_or(false), true);
    if (auto ok = self.draw.validate_text_options(o.embedded_color); !ok) return map_error(std::move(ok).error()).raise();
    auto p = prepare(font_object(font), text, font_size);
    if (!p) return bind::raised();
    // Byte text is turned into a string here, so both kinds take the same multiline path.
    const std::string utf8 = std::move(p->text).into_text();
    // Spacing defaults to 4 and alignment to "left". The box comes back already in integers and
    // already placed at xy.
    auto box = core(p->font.get().multiline_textbbox(std::get<0>(xy), std::get<1>(xy), utf8, spacing.value.value_or(4),
                                                     align.value.value_or("left"), o));
    if (!box) return bind::raised();
    return std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>(box->x0, box->y0, box->x1, box->y1);
}

// `text` and `multiline_text` are registered as mutators of the drawing; the three measuring
// methods only read it.
const bind::AddMembers<PyDraw> text_members{
    bind::mutator<&draw_text>("text",
                              "xy, text, fill=None, font=None, direction=None, features=None, language=None, "
                              "stroke_width=0.0, anchor=None, embedded_color=False"),
    bind::mutator<&draw_multiline_text>(
        "multiline_text",
        "xy, text, fill=None, font=None, spacing=None, direction=None, features=None, language=None, "
        "stroke_width=0.0, anchor=None, embedded_color=False, font_size=None"),
    bind::method<&draw_textbbox>("textbbox",
                                 "xy, text, font=None, direction=None, features=None, language=None, "
                                 "stroke_width=0.0, anchor=None, embedded_color=False, font_size=None",
                                 "Compute text bounding box. Loads default Lettrine font if font is None.\n"
                                 "Returns (left, top, right, bottom)."),
    bind::method<&draw_textlength>("textlength",
                                   "text, font=None, direction=None, features=None, language=None, "
                                   "embedded_color=False, font_size=None",
                                   "Compute text length in pixels. Loads default Lettrine font if font is None."),
    bind::method<&draw_multiline_textbbox>(
        "multiline_textbbox",
        "xy, text, font=None, spacing=4, align=\"left\", direction=None, features=None, language=None, "
        "stroke_width=0.0, anchor=None, embedded_color=False, font_size=None",
        "Compute the bounding box of multiline text, line by line as it is drawn."),
};

}  // namespace
}  // namespace vellum_py
