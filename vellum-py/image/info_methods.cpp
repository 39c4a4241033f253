// Methods of `Image` that build the entries of the outside layer's `info`
// dictionary: the per-format compatibility entries and the transparency entry an
// image would carry after a mode conversion.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/image/transparency.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace vellum_py {
namespace {

using pictor::types::ImageFormat;
using vellum::image::Image;

// Converts nothing itself. It returns false either when `value` already holds a failed conversion
// or when the insertion fails, with the Python exception left set in both cases. Callers chain
// these calls with && so that the first failure stops the rest.
bool set_item(PyObject* dict, const char* key, bind::PyResult<bind::Ref> value) {
    return value && PyDict_SetItemString(dict, key, value->get()) == 0;
}

bind::PyResult<bind::Ref> int_pair(long long a, long long b) { return bind::ToPy<std::pair<long long, long long>>::convert({a, b}); }

// Whether the pixels of a lazy image have been decoded successfully.
bool decoded_ok(const Image& image) {
    // A null result counts as not decoded, and so does a result holding an error. An image that is
    // neither a Source nor a Pipeline counts as decoded.
    const vellum::image::PixelsResult* done = nullptr;
    if (const auto* s = image.get_if<Image::Source>()) done = s->decoded->get();
    else if (const auto* p = image.get_if<Image::Pipeline>()) done = p->result->get();
    else return true;
    return done != nullptr && done->has_value();
}

// A single pending index becomes an int entry and an alpha list becomes a bytes entry. Any other
// pending state adds nothing and succeeds. False means only that setting the entry failed.
bool add_transparency(PyObject* dict, const Image& image) {
    const auto pending = vellum::image::pending_palette_transparency(image);
    if (const auto* one = std::get_if<vellum::image::SingleIndex>(&pending))
        return set_item(dict, "transparency", bind::ToPy<std::uint32_t>::convert(one->index));
    if (const auto* list = std::get_if<vellum::image::AlphaList>(&pending))
        return set_item(dict, "transparency", bind::ToPy<bind::Bytes>::convert(bind::Bytes{list->alpha}));
    return true;
}

bind::PyResult<bind::Ref> image_compatibility_info(const PyImage& self) {
    const Image& image = self.image;
    bind::Ref dict = bind::Ref::steal(PyDict_New());
    if (!dict) return bind::raised();
    PyObject* d = dict.get();
    std::optional<ImageFormat> format = image.source_format();
    // Without a source format, the format recorded in the image's info is used.
    if (!format) {
        if (const auto info = image.image_info()) format = info->format;
    }
    bool ok = true;
    // An image with no known format takes the PNG branch, which falls to the default and adds no
    // format-specific entries.
    switch (format.value_or(ImageFormat::Png)) {
        case ImageFormat::Jpeg: {
            ok = set_item(d, "jfif", bind::ToPy<int>::convert(257)) && set_item(d, "jfif_version", int_pair(1, 1)) &&
                 set_item(d, "jfif_unit", bind::ToPy<int>::convert(0)) && set_item(d, "jfif_density", int_pair(1, 1));
            const auto exif = image.getexif();
            // "dpi" and "exif" are added only when the image carries EXIF bytes and the JFIF
            // entries were stored.
            if (ok && !exif.empty())
                ok = set_item(d, "dpi", int_pair(72, 72)) &&
                     set_item(d, "exif", bind::ToPy<bind::Bytes>::convert(bind::Bytes{exif}));
            break;
        }
        case ImageFormat::Gif: {
            // A null from Py_BuildValue leaves `version` empty and `ok` false, with the exception
            // already set.
            bind::Ref version = bind::Ref::steal(
                Py_BuildValue("{s:s,s:s,s:s}", "kind", "bytes", "encoding", "base64", "data", "R0lGODdh"));
            ok = version && set_item(d, "version", version) && set_item(d, "background", bind::ToPy<int>::convert(0));
            break;
        }
        case ImageFormat::Bmp: {
            // 3780 pixels per metre in dots per inch.
            const std::vector<double> dpi{96.01194815354799, 96.01194815354799};
            ok = set_item(d, "dpi", bind::ToPy<std::vector<double>>::convert(dpi)) &&
                 set_item(d, "compression", bind::ToPy<int>::convert(0));
            break;
        }
        case ImageFormat::WebP: {
            ok = set_item(d, "loop", bind::ToPy<int>::convert(1)) &&
                 set_item(d, "background", bind::ToPy<std::vector<int>>::convert({255, 255, 255, 255}));
            // "timestamp" and "duration" are left out when no decode result is present or the
            // decode failed.
            if (ok && decoded_ok(image))
                ok = set_item(d, "timestamp", bind::ToPy<int>::convert(0)) &&
                     set_item(d, "duration", bind::ToPy<int>::convert(0));
            break;
        }
        case ImageFormat::Tiff:
            ok = set_item(d, "compression", bind::ToPy<std::string>::convert("raw")) &&
                 set_item(d, "dpi", bind::ToPy<std::vector<int>>::convert({1, 1})) &&
                 set_item(d, "resolution", bind::ToPy<std::vector<int>>::convert({1, 1}));
            break;
        default: break;
    }
    // Transparency is added for every format, after the format's own entries. Any failure returns
    // with the exception set by the failing call.
    if (!ok || !add_transparency(d, image)) return bind::raised();
    return dict;
}

// Predicts the "transparency" entry an image would have after conversion to `target_mode`. Every
// target other than those handled below gets an empty dict.
bind::PyResult<bind::Ref> image_converted_compatibility_info(const PyImage& self, std::string target_mode) {
    const Image& image = self.image;
    bind::Ref dict = bind::Ref::steal(PyDict_New());
    if (!dict) return bind::raised();
    const auto pending = vellum::image::pending_palette_transparency(image);
    if (target_mode == "RGB" || target_mode == "L") {
        const auto* one = std::get_if<vellum::image::SingleIndex>(&pending);
        const auto palette = image.palette();
        // Entry i needs palette bytes 3i to 3i+2. For example, index 5 needs at least 18 bytes.
        // The size_t keeps 3i from wrapping. A missing index or palette, or a short palette, gives
        // an empty dict rather than an error.
        if (one == nullptr || !palette || std::size_t{one->index} * 3 + 2 >= palette->size()) return dict;
        const std::uint32_t r = (*palette)[3 * one->index], g = (*palette)[3 * one->index + 1],
                            b = (*palette)[3 * one->index + 2];
        bind::PyResult<bind::Ref> value =
            target_mode == "RGB"
                ? bind::ToPy<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>::convert({r, g, b})
                : bind::ToPy<std::uint32_t>::convert((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
        if (!set_item(dict.get(), "transparency", std::move(value))) return bind::raised();
        return dict;
    }
    // Only an image whose explicit mode is "PA" keeps its pending transparency when converted to
    // LA or RGBA.
    if ((target_mode == "LA" || target_mode == "RGBA") && image.explicit_mode() == std::optional<std::string>("PA")) {
        if (!add_transparency(dict.get(), image)) return bind::raised();
    }
    return dict;
}

const bind::AddMembers<PyImage> info_members{
    bind::method<&image_compatibility_info>("compatibility_info", ""),
    bind::method<&image_converted_compatibility_info>("converted_compatibility_info", "target_mode"),
};

}  // namespace
}  // namespace vellum_py
