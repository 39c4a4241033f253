/*
 * Makes PyFont objects from a path or file object, from the default font's bytes, or from an
 * existing font, and reads fixed values off a loaded font. Each constructor converts its
 * arguments, with sizes passed through narrow_to_f32, and calls the outline-font loader. finish
 * then turns the core result into a PyFont or into a raised exception through map_error. The
 * metric getters read size_metrics as 26.6 fixed-point values and round them to whole pixels.
 */
#include "vellum-py/font/image_font_load.hpp"

#include "vellum-py/error_map.hpp"
#include "vellum-py/font/image_font_args.hpp"
#include "vellum-py/host_path.hpp"
#include "vellum-py/image/file_io.hpp"
#include "vellum/font/default_font.hpp"
#include "vellum/numeric.hpp"

namespace vellum_py::image_font {

using vellum::error::VlmError;
namespace of = vellum::font::outline_font;

namespace {

// The single place where a core load or variant result becomes either a PyFont or a pending Python
// exception.
bind::PyResult<PyFont> finish(vellum::error::VlmResult<vellum::font::OutlineFont> font) {
    if (!font) return map_error(std::move(font.error())).raise();
    return PyFont{std::move(*font)};
}

// The font file's bytes: read whole from a path, or by one call of a file
// object's read().
bind::PyResult<std::vector<std::uint8_t>> font_file_bytes(PyObject* fp) {
    // There are three outcomes: a conversion error (raised), a path (read from disk), or no path,
    // in which case fp is treated as a file-like object.
    auto path = host_path_from_python(fp);
    if (!path) return bind::raised();
    if (*path) {
        auto data = file_io::read_whole_file(**path);
        // A read failure is raised as OSError with the reader's message after a "Cannot read font
        // file: " prefix.
        if (!data) return map_error(VlmError::os_error("Cannot read font file: " + data.error().to_string())).raise();
        return std::move(*data);
    }
    bind::Ref read = bind::Ref::steal(PyObject_GetAttrString(fp, "read"));
    if (!read) {
        // Only a missing read attribute becomes the TypeError; any other error from the attribute
        // lookup propagates unchanged.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return bind::raised();
        PyErr_Clear();
        return bind::raise(PyExc_TypeError, "font must be a file path or file-like object");
    }
    // read() is called once with no arguments, and its result must be bytes-like.
    bind::Ref result = bind::Ref::steal(PyObject_CallNoArgs(read.get()));
    if (!result) return bind::raised();
    return bytes_from_python(result.get());
}

// The low 32 bits of a 26.6 value rounded to pixels, read as unsigned.
std::uint32_t pixels_u32(std::int64_t v) {
    // 26.6 values have 64 units per pixel; adding 32 before the arithmetic shift rounds to the
    // nearest pixel, with halves going up. For example, 1000 gives 1032 >> 6 = 16 (15.625 px), and
    // -300 gives -268 >> 6 = -5, read as 4294967291. wrapping_add keeps values near the int64
    // maximum from overflowing.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(vellum::numeric::wrapping_add<std::int64_t>(v, 32) >> 6));
}

bind::PyResult<bind::Ref> optional_str(const std::optional<std::string>& text) {
    // An absent name becomes None; invalid UTF-8 in a name is replaced rather than raised.
    if (!text) return bind::Ref::none();
    return bind::checked(PyUnicode_DecodeUTF8(text->data(), static_cast<Py_ssize_t>(text->size()), "replace"));
}

}  // namespace

bind::PyResult<PyFont> truetype(PyObject* fp, double size, bind::Omittable<std::uint64_t> index,
                                bind::Omittable<std::string> encoding, std::optional<std::string> layout_engine) {
    const float size32 = narrow_to_f32(size);
    // An index from 2^63 on becomes negative, which the loader refuses.
    const auto index64 = static_cast<std::int64_t>(index.value.value_or(0));
    std::optional<std::string> enc;
    // An empty encoding string is treated the same as an omitted one.
    if (encoding.value && !encoding.value->empty()) enc = std::move(*encoding.value);
    // The font bytes are read only after the other arguments are converted.
    auto data = font_file_bytes(fp);
    if (!data) return bind::raised();
    return finish(of::load_truetype_with_index(std::move(*data), index64, std::move(enc), std::move(layout_engine),
                                               size32));
}

bind::PyResult<PyFont> load_default(std::optional<double> size) {
    // The default font is face 0 with no encoding or layout engine, at size 10 unless a size is
    // given.
    return finish(of::load_truetype_with_index(vellum::font::default_font::shared_bytes(), 0, std::nullopt,
                                               std::nullopt, size ? narrow_to_f32(*size) : 10.0f));
}

bind::PyResult<PyFont> font_variant(const PyFont& self, std::optional<double> size) {
    vellum::font::FontVariantOptions options;
    // Only size is set; every other variant field keeps its FontVariantOptions default.
    if (size) options.size = narrow_to_f32(*size);
    return finish(of::font_variant_with_options(self.font, std::move(options)));
}

bind::PyResult<PyFont> font_variant_with_options(const PyFont& self, std::optional<std::vector<std::uint8_t>> font_bytes, std::optional<double> size,
                                                 std::optional<std::uint64_t> index,
                                                 std::optional<std::string> encoding,
                                                 std::optional<std::string> layout_engine) {
    vellum::font::FontVariantOptions options;
    options.font_bytes = std::move(font_bytes);
    if (size) options.size = narrow_to_f32(*size);
    // This uses the same conversion as truetype, so an index from 2^63 on becomes negative.
    if (index) options.index = static_cast<std::int64_t>(*index);
    options.encoding = std::move(encoding);
    options.layout_engine = std::move(layout_engine);
    return finish(of::font_variant_with_options(self.font, std::move(options)));
}

bind::PyResult<bind::Ref> family(const PyFont& self) { return optional_str(self.font.family); }
bind::PyResult<bind::Ref> style(const PyFont& self) { return optional_str(self.font.style); }
std::uint32_t ascent(const PyFont& self) { return pixels_u32(self.font.size_metrics.ascender); }
std::uint32_t descent(const PyFont& self) {
    // The descender is subtracted from 0 modulo 2^32. For example, -300 rounds to -5, read as
    // 4294967291, and 0 - 4294967291 gives 5.
    return static_cast<std::uint32_t>(0u - pixels_u32(self.font.size_metrics.descender));
}
std::uint32_t height(const PyFont& self) { return pixels_u32(self.font.size_metrics.height); }
std::uint16_t x_ppem(const PyFont& self) { return self.font.size_metrics.x_ppem; }
std::uint16_t y_ppem(const PyFont& self) { return self.font.size_metrics.y_ppem; }
std::int64_t glyphs(const PyFont& self) { return self.font.face.num_glyphs; }
std::string font_format(const PyFont& self) { return of::font_format(self.font); }
// Only bit 0 of face_flags decides the answer.
bool is_scalable(const PyFont& self) { return (self.font.face.face_flags & 1) != 0; }

// Returns the same values as the ascent and descent properties.
std::tuple<std::uint32_t, std::uint32_t> getmetrics(const PyFont& self) { return {ascent(self), descent(self)}; }

// Either name may be None, and a failure in either conversion is raised before the tuple is built.
bind::PyResult<bind::Ref> get_name(const PyFont& self) {
    auto f = family(self);
    if (!f) return bind::raised();
    auto s = style(self);
    if (!s) return bind::raised();
    return bind::to_python(std::tuple<bind::Ref, bind::Ref>(std::move(*f), std::move(*s)));
}

double get_size(const PyFont& self) { return static_cast<double>(self.font.size); }

}  // namespace vellum_py::image_font
