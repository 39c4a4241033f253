// The keyword options of `Image.save`, converted for the chosen format's encoder.
#include "vellum-py/image/save_options.hpp"

#include "vellum-py/bind/convert.hpp"
#include "vellum-py/error_map.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum_py {
namespace {

using pictor::types::ImageFormat;
namespace jpeg = pictor::codecs::jpeg::encode;
namespace png = pictor::codecs::png::encode;
namespace tiff = pictor::codecs::tiff::encode;

bool given(PyObject* value) { return value != nullptr && value != Py_None; }

// The note the binding frame adds to a failed argument conversion.
std::unexpected<bind::Raised> noted(std::string_view name) {
    bind::add_note_to_current("while processing '" + std::string(name) + "'");
    return bind::raised();
}

// The text of the exception being raised (empty when it has none), which is cleared.
std::string take_current_message() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    std::string text;
    if (value != nullptr) {
        bind::Ref str = bind::Ref::steal(PyObject_Str(value));
        Py_ssize_t len = 0;
        const char* utf8 = str ? PyUnicode_AsUTF8AndSize(str.get(), &len) : nullptr;
        if (utf8 != nullptr) text.assign(utf8, static_cast<std::size_t>(len));
    }
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return text;
}

// A value of the wrong type for an option that takes one plain value (an int, a bool, a
// text): TypeError "<name> must be <expected>, not '<type>'", with the note. The
// converter's own wording names no option, and a save carries many.
std::unexpected<bind::Raised> wrong_type(std::string_view name, std::string_view expected, PyObject* value) {
    (void)take_current_message();
    bind::raise(PyExc_TypeError, std::string(name) + " must be " + std::string(expected) + ", not '" +
                                     bind::type_name(value) + "'");
    return noted(name);
}

// A failed conversion of an option that takes a container (bytes-like, a list of sizes),
// where the fault may lie in an element: the converter's exception type, its message after
// "<name> must be <expected>: ", and the note.
std::unexpected<bind::Raised> bad_content(std::string_view name, std::string_view expected) {
    PyObject* type = PyErr_Occurred();
    bind::Ref kind = bind::Ref::borrow(type != nullptr ? type : PyExc_TypeError);
    const std::string message = take_current_message();
    bind::raise(kind.get(), std::string(name) + " must be " + std::string(expected) + ": " + message);
    return noted(name);
}

// What the bytes-like options take: bytes, bytearray or a sequence of ints 0 to 255.
constexpr std::string_view kBytesLike = "bytes-like";

std::unexpected<bind::Raised> value_error(std::string message) {
    return bind::raise(PyExc_ValueError, message);
}

// An integer in [low, high]: an int or an object with __index__ (the interpreter's TypeError
// for anything else); a value outside the range, however large, is a ValueError.
bind::PyResult<std::optional<long long>> int_option(PyObject* value, std::string_view name, long long low,
                                                    long long high) {
    if (!given(value)) return std::nullopt;
    bind::Ref index = bind::Ref::steal(PyNumber_Index(value));
    if (!index) return wrong_type(name, "an int", value);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (v == -1 && overflow == 0 && PyErr_Occurred()) return noted(name);
    if (overflow != 0 || v < low || v > high) {
        return value_error(std::string(name) + " must be between " + std::to_string(low) + " and " +
                           std::to_string(high));
    }
    return v;
}

// A bool (or numpy bool), as the binding converts bool parameters.
bind::PyResult<std::optional<bool>> bool_option(PyObject* value, std::string_view name) {
    if (!given(value)) return std::nullopt;
    auto v = bind::FromPy<bool>::convert(value);
    if (!v) return wrong_type(name, "a bool", value);
    return *v;
}

// One of a fixed set of texts.
template <class T, std::size_t N>
bind::PyResult<std::optional<T>> text_choice(PyObject* value, std::string_view name,
                                             const std::array<std::pair<std::string_view, T>, N>& choices) {
    if (!given(value)) return std::nullopt;
    auto text = bind::FromPy<std::string_view>::convert(value);
    if (!text) return wrong_type(name, "a str", value);
    std::string message(name);
    message += " must be ";
    for (std::size_t i = 0; i < N; ++i) {
        if (choices[i].first == *text) return choices[i].second;
        if (i != 0) message += i + 1 == N ? " or " : ", ";
        message += '\'';
        message += choices[i].first;
        message += '\'';
    }
    message += ", not '";
    message += *text;
    message += '\'';
    return value_error(std::move(message));
}

// Assigns a present option to its record field.
template <class Field, class V>
void set_if(Field& field, const std::optional<V>& value) {
    if (value) field = static_cast<Field>(*value);
}

#define VELLUM_TRY_OPTION(var, expr) \
    auto var = (expr);               \
    if (!var) return bind::raised()

// "4:4:4", "4:2:2", "4:2:0", or the integers 0, 1 and 2 that stand for them.
bind::PyResult<std::optional<jpeg::JpegSubsampling>> subsampling_option(PyObject* value) {
    if (!given(value)) return std::nullopt;
    static constexpr std::array<std::pair<std::string_view, jpeg::JpegSubsampling>, 3> kNames = {{
        {"4:4:4", jpeg::JpegSubsampling::Yuv444},
        {"4:2:2", jpeg::JpegSubsampling::Yuv422},
        {"4:2:0", jpeg::JpegSubsampling::Yuv420},
    }};
    if (PyUnicode_Check(value)) return text_choice(value, "subsampling", kNames);
    if (!PyLong_Check(value)) {
        bind::raise(PyExc_TypeError, "subsampling must be a str or an int, not '" + bind::type_name(value) + "'");
        return noted("subsampling");
    }
    VELLUM_TRY_OPTION(code, int_option(value, "subsampling", 0, 2));
    return kNames[static_cast<std::size_t>(**code)].second;
}

bind::PyResult<jpeg::JpegEncodeOptions> jpeg_options(const SaveKeywords& k) {
    jpeg::JpegEncodeOptions o;
    VELLUM_TRY_OPTION(quality, int_option(k.quality, "quality", 1, 100));
    VELLUM_TRY_OPTION(subsampling, subsampling_option(k.subsampling));
    VELLUM_TRY_OPTION(progressive, bool_option(k.progressive, "progressive"));
    VELLUM_TRY_OPTION(optimize, bool_option(k.optimize, "optimize"));
    // In MCU rows; the interval in MCUs (rows times MCUs per row) must also stay within
    // 65535, which the encoder checks against the image's width.
    VELLUM_TRY_OPTION(restart, int_option(k.restart_marker_rows, "restart_marker_rows", 0, 65535));
    set_if(o.quality, *quality);
    set_if(o.subsampling, *subsampling);
    set_if(o.progressive, *progressive);
    set_if(o.optimize, *optimize);
    set_if(o.restart_interval, *restart);
    if (given(k.exif)) {
        auto exif = bind::FromPy<std::vector<std::uint8_t>>::convert(k.exif);
        if (!exif) return bad_content("exif", kBytesLike);
        // One APP1 segment: its length field counts itself.
        if (exif->size() > 65533) return value_error("exif must be at most 65533 bytes");
        o.exif = std::move(*exif);
    }
    return o;
}

bind::PyResult<png::PngEncodeOptions> png_options(const SaveKeywords& k) {
    png::PngEncodeOptions o;
    VELLUM_TRY_OPTION(optimize, bool_option(k.optimize, "optimize"));
    VELLUM_TRY_OPTION(level, int_option(k.compress_level, "compress_level", 0, 9));
    VELLUM_TRY_OPTION(gamma, bool_option(k.write_gamma, "write_gamma"));
    VELLUM_TRY_OPTION(srgb, bool_option(k.write_srgb, "write_srgb"));
    VELLUM_TRY_OPTION(physical, bool_option(k.write_physical_size, "write_physical_size"));
    VELLUM_TRY_OPTION(comment, bool_option(k.write_comment, "write_comment"));
    VELLUM_TRY_OPTION(time, bool_option(k.write_time, "write_time"));
    set_if(o.optimize, *optimize);
    if (*level) o.compression = png::PngCompression::with_level(static_cast<std::uint8_t>(**level));
    set_if(o.write_gamma, *gamma);
    set_if(o.write_srgb, *srgb);
    set_if(o.write_physical_size, *physical);
    set_if(o.write_comment, *comment);
    set_if(o.write_time, *time);
    return o;
}

bind::PyResult<tiff::TiffEncodeOptions> tiff_options(const SaveKeywords& k) {
    // Both Deflate names write the registered Deflate code (8).
    static constexpr std::array<std::pair<std::string_view, tiff::TiffCompression>, 5> kNames = {{
        {"raw", tiff::TiffCompression::None},
        {"packbits", tiff::TiffCompression::PackBits},
        {"tiff_lzw", tiff::TiffCompression::Lzw},
        {"tiff_adobe_deflate", tiff::TiffCompression::Deflate},
        {"tiff_deflate", tiff::TiffCompression::Deflate},
    }};
    tiff::TiffEncodeOptions o;
    VELLUM_TRY_OPTION(compression, text_choice(k.compression, "compression", kNames));
    VELLUM_TRY_OPTION(predictor, bool_option(k.predictor, "predictor"));
    o.compression = *compression;
    o.predictor = *predictor;
    return o;
}

bind::PyResult<pictor::codecs::gif::encode::GifEncodeOptions> gif_options(const SaveKeywords& k) {
    pictor::codecs::gif::encode::GifEncodeOptions o;
    VELLUM_TRY_OPTION(interlace, bool_option(k.interlace, "interlace"));
    VELLUM_TRY_OPTION(loop, int_option(k.loop, "loop", 0, 65535));
    VELLUM_TRY_OPTION(disposal, int_option(k.disposal, "disposal", 0, 3));
    // True keeps the writer's rule: interlaced unless a side is below 16 pixels.
    if (*interlace) o.interlace_mode = **interlace ? 2 : 0;
    // 0 loops forever; n plays the image n more times.
    if (*loop) o.loop_mode = {static_cast<std::uint8_t>(**loop == 0 ? 0 : 1), 0, static_cast<std::uint16_t>(**loop)};
    set_if(o.disposal_mode, *disposal);
    return o;
}

bind::PyResult<pictor::codecs::ico::encode::IcoEncodeOptions> ico_options(const SaveKeywords& k,
                                                                          const vellum::image::Image& image) {
    static constexpr std::array<std::pair<std::string_view, bool>, 2> kFormats = {{{"png", false}, {"bmp", true}}};
    pictor::codecs::ico::encode::IcoEncodeOptions o;
    VELLUM_TRY_OPTION(bmp, text_choice(k.bitmap_format, "bitmap_format", kFormats));
    set_if(o.bmp_backed, *bmp);
    if (given(k.sizes)) {
        auto sizes = bind::FromPy<std::vector<std::pair<long long, long long>>>::convert(k.sizes);
        if (!sizes) return bad_content("sizes", "a list of (width, height) tuples");
        auto image_size = image.size();
        if (!image_size) return map_error(std::move(image_size).error()).raise();
        const auto size = *image_size;
        const bool own = sizes->size() == 1 && (*sizes)[0].first == size.first && (*sizes)[0].second == size.second;
        if (!sizes->empty() && !own) {
            return value_error("sizes must hold the image's own size (" + std::to_string(size.first) + ", " +
                               std::to_string(size.second) + ") alone: icons are written at their own size");
        }
        // An image too large for an icon is refused by the encoder whatever the sizes say.
        if (own && size.first <= 256 && size.second <= 256) {
            o.sizes.emplace_back(static_cast<std::uint16_t>(size.first), static_cast<std::uint16_t>(size.second));
        }
    }
    return o;
}

// A bytes-like option, any length.
bind::PyResult<std::optional<std::vector<std::uint8_t>>> bytes_option(PyObject* value, std::string_view name) {
    if (!given(value)) return std::nullopt;
    auto bytes = bind::FromPy<std::vector<std::uint8_t>>::convert(value);
    if (!bytes) return bad_content(name, kBytesLike);
    return std::move(*bytes);
}

bind::PyResult<pictor::codecs::webp::encode::WebPEncodeOptions> webp_options(const SaveKeywords& k) {
    pictor::codecs::webp::encode::WebPEncodeOptions o;
    VELLUM_TRY_OPTION(quality, int_option(k.quality, "quality", 0, 100));
    VELLUM_TRY_OPTION(exif, bytes_option(k.exif, "exif"));
    VELLUM_TRY_OPTION(method, int_option(k.method, "method", 0, 6));
    VELLUM_TRY_OPTION(lossless, bool_option(k.lossless, "lossless"));
    VELLUM_TRY_OPTION(icc, bytes_option(k.icc_profile, "icc_profile"));
    VELLUM_TRY_OPTION(xmp, bytes_option(k.xmp, "xmp"));
    set_if(o.quality, *quality);
    set_if(o.method, *method);
    set_if(o.lossless, *lossless);
    // No length cap: a WebP "EXIF" chunk is not a JPEG segment. The encoder drops a leading
    // "Exif\0\0".
    o.exif = std::move(*exif);
    o.icc_profile = std::move(*icc);
    o.xmp = std::move(*xmp);
    return o;
}

template <class Record>
bind::PyResult<pictor::EncodeOptions> wrapped(bind::PyResult<Record> record) {
    if (!record) return bind::raised();
    return pictor::EncodeOptions{std::move(*record)};
}

#undef VELLUM_TRY_OPTION

}  // namespace

bind::PyResult<pictor::EncodeOptions> save_encode_options(ImageFormat format, const SaveKeywords& given,
                                                          const vellum::image::Image& image) {
    switch (format) {
        case ImageFormat::Jpeg: return wrapped(jpeg_options(given));
        case ImageFormat::Png: return wrapped(png_options(given));
        case ImageFormat::Tiff: return wrapped(tiff_options(given));
        case ImageFormat::Gif: return wrapped(gif_options(given));
        case ImageFormat::Ico: return wrapped(ico_options(given, image));
        case ImageFormat::WebP: return wrapped(webp_options(given));
        default: break;
    }
    // BMP has no options (and AVIF never reaches an encoder).
    return pictor::EncodeOptions::default_for(format);
}

}  // namespace vellum_py
