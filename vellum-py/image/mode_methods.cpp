// The mode, band and palette methods of `Image`: convert, quantize, split,
// getchannel, putpalette and remap_palette. Arguments are converted with the
// interpreter lock held; the checks, in the order users of the emulated library
// see them, and the core work run without it.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/geometry_methods.hpp"
#include "vellum-py/image/palette_image.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/palette_ops.hpp"
#include "vellum/image/transparency.hpp"
#include "vellum/ops/convert_front.hpp"
#include "vellum/ops/quantize/quantize_front.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vellum_py {
namespace {

using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::image::Bytes;
using vellum::image::Image;
using vellum::raster::dynamic::DynamicImage;

// The name of a refused argument's type, kept for the message of a later check.
struct TypeName {
    std::string name;
};

// A str, or the type's name.
std::variant<std::monostate, std::string, TypeName> text_or_type(PyObject* obj) {
    // A str whose conversion fails is recorded by its type name, and try_convert clears the
    // exception.
    if (obj == nullptr || obj == Py_None) return std::monostate{};
    if (PyUnicode_Check(obj))
        if (auto text = try_convert<std::string>(obj)) return *text;
    return TypeName{bind::type_name(obj)};
}

VlmError cannot_interpret(const std::string& type) {
    return VlmError::type_error("'" + type + "' object cannot be interpreted as an integer");
}

// A core error is turned into its Python exception through map_error and raised.
bind::PyResult<PyImage> result_image(VlmResult<Image> image) {
    if (!image) return map_error(std::move(image).error()).raise();
    return PyImage(std::move(*image));
}

// ---- convert ------------------------------------------------------------------------

using DitherArg = std::variant<std::monostate, std::uint32_t, std::string, TypeName>;

// An int outside the range of uint32 becomes TypeName "int". A str is kept as text only so that
// the check can later refuse it with the message for "str".
DitherArg dither_from_python(PyObject* obj) {
    if (obj == nullptr || obj == Py_None) return std::monostate{};
    if (PyLong_Check(obj))
        if (auto n = try_convert<std::uint32_t>(obj)) return *n;
    if (PyUnicode_Check(obj))
        if (auto text = try_convert<std::string>(obj)) return *text;
    return TypeName{bind::type_name(obj)};
}

VlmResult<Image> convert_checked(const Image& image, const std::variant<std::monostate, std::string, TypeName>& mode,
                                 std::optional<std::vector<double>> matrix, const DitherArg& dither) {
    // A failure to learn the image's own mode is reported before any argument error.
    const auto own = image.mode();
    if (!own) return std::unexpected(own.error());
    if (const auto* t = std::get_if<TypeName>(&mode))
        return std::unexpected(VlmError::type_error("argument 1 must be str, not " + t->name));

    std::string target;
    if (const auto* m = std::get_if<std::string>(&mode)) {
        target = *m;
    } else {
        // With no mode given, a non-P image is copied unchanged. A P image takes its palette's
        // mode, or "RGB" by default, and "RGBA" when it has transparency data.
        if (*own != "P") return image.copy();
        target = std::string(vellum::image::palette_mode(image).value_or("RGB"));
        if (target == "RGB" && vellum::image::has_transparency_data(image)) target = "RGBA";
    }
    // The same mode without a matrix gives a copy before dither is looked at, so a bad dither is
    // not reported in that case.
    if (target == *own && !matrix) return image.copy();

    namespace cf = vellum::ops::convert_front;
    // The matrix path accepts only RGB or L targets and a length of 4 or 12, and never reads
    // dither.
    if (matrix) {
        if (target != "RGB" && target != "L") return std::unexpected(VlmError::value_error("illegal conversion"));
        if (matrix->size() != 4 && matrix->size() != 12)
            return std::unexpected(VlmError::type_error("argument 2 must be sequence of length 12, not " +
                                                        std::to_string(matrix->size())));
        return cf::convert(image, target, std::move(matrix), std::nullopt);
    }
    std::optional<std::string> dither_text;
    if (std::holds_alternative<std::string>(dither))
        return std::unexpected(cannot_interpret("str"));
    if (const auto* t = std::get_if<TypeName>(&dither)) return std::unexpected(cannot_interpret(t->name));
    // 0 selects "NONE" and every other integer selects "FLOYDSTEINBERG". An absent dither passes
    // nullopt to the core converter.
    if (const auto* n = std::get_if<std::uint32_t>(&dither)) dither_text = *n == 0 ? "NONE" : "FLOYDSTEINBERG";
    return cf::convert(image, target, std::nullopt, dither_text);
}

bind::PyResult<PyImage> image_convert(const PyImage& self, PyObject* mode, std::optional<std::vector<double>> matrix,
                                      PyObject* dither, PyObject* /*palette*/, std::optional<std::uint32_t> /*colors*/) {
    // The Python arguments are classified while the lock is held. Every check runs later, without
    // it, in convert_checked.
    const auto m = text_or_type(mode);
    const DitherArg d = dither_from_python(dither);
    return result_image(bind::without_gil([&] { return convert_checked(self.image, m, std::move(matrix), d); }));
}

// ---- quantize -----------------------------------------------------------------------

bind::PyResult<PyImage> image_quantize(const PyImage& self, std::optional<std::int32_t> colors,
                                       std::optional<std::int32_t> method, std::optional<std::int32_t> kmeans,
                                       std::optional<bool> dither, PyObject* palette) {
    std::optional<Image> palette_image;
    // The palette image is converted first, so a failure there is raised before any check inside
    // the unlocked section.
    if (palette != nullptr && palette != Py_None) {
        auto held = image_from_python(palette);
        if (!held) return bind::raised();
        palette_image = std::move(*held);
    }
    return result_image(bind::without_gil([&]() -> VlmResult<Image> {
        const std::int32_t n = colors.value_or(256);
        if (n < 1 || n > 256) return std::unexpected(VlmError::value_error("bad number of colors"));
        const auto mode = self.image.mode();
        if (!mode) return std::unexpected(mode.error());
        // The method defaults to 2 for RGBA and to 0 otherwise. RGBA accepts only 2 or 3. For
        // example, method=0 on RGBA is refused.
        const std::int32_t how = method.value_or(*mode == "RGBA" ? 2 : 0);
        if (*mode == "RGBA" && how != 2 && how != 3)
            return std::unexpected(VlmError::value_error(
                "Fast Octree (method == 2) and libimagequant (method == 3) are the only valid methods for "
                "quantizing RGBA images"));
        if (palette_image) {
            const auto pmode = palette_image->mode();
            if (!pmode) return std::unexpected(pmode.error());
            if (*pmode != "P") return std::unexpected(VlmError::value_error("bad mode for palette image"));
            if (*mode != "L" && *mode != "RGB")
                return std::unexpected(
                    VlmError::value_error("only RGB or L mode images can be quantized to a palette"));
            // When dither is left out it is true.
            return vellum::ops::quantize::quantize_to_palette(self.image, *palette_image, dither.value_or(true));
        }
        const std::int32_t k = kmeans.value_or(0);
        // A negative kmeans is refused before the cast to unsigned.
        if (k < 0) return std::unexpected(VlmError::value_error("kmeans must not be negative"));
        return vellum::ops::quantize::quantize(self.image, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(k),
                                               static_cast<std::uint32_t>(how));
    }));
}

// ---- split and getchannel -------------------------------------------------------------

VlmResult<std::vector<PyImage>> image_split(const PyImage& self) {
    auto images = bind::without_gil([&]() -> VlmResult<std::vector<Image>> {
        std::vector<Image> out;
        // A palette-index image gives a single band: a copy of its materialized branch.
        if (holds_palette_indices(self.image)) {
            auto branch = vellum::image::materialized_branch(self.image);
            if (!branch) return std::unexpected(std::move(branch).error());
            out.push_back(branch->copy());
            return out;
        }
        // "I" and "F" keep one 32-bit sample per pixel: one band, given back whole.
        const auto mode = self.image.mode();
        if (!mode) return std::unexpected(mode.error());
        // Pixels are materialized before the I/F test, so a decode failure is reported for those
        // modes too.
        auto pixels = self.image.materialized_shared();
        if (!pixels) return std::unexpected(std::move(pixels).error());
        if (*mode == "I" || *mode == "F") {
            out.push_back(self.image.copy());
            return out;
        }
        // One lazy ExtractBand op per channel. For example, RGBA has 4 channels and gives images
        // for bands 0 to 3.
        const std::uint8_t bands = (*pixels)->channel_count();
        for (std::uint8_t i = 0; i < bands; ++i)
            out.push_back(self.image.push_op(vellum::pipeline::PipelineOp(vellum::pipeline::PipelineOp::ExtractBand{i})));
        return out;
    });
    if (!images) return std::unexpected(std::move(images).error());
    std::vector<PyImage> out;
    out.reserve(images->size());
    // The core images are wrapped after without_gil returns.
    for (auto& im : *images) out.emplace_back(std::move(im));
    return out;
}

using ChannelArg = std::variant<std::int32_t, std::string, TypeName>;

// An int outside int32 becomes TypeName "int", and later gets the "cannot be interpreted as an
// integer" error.
ChannelArg channel_from_python(PyObject* obj) {
    if (PyLong_Check(obj))
        if (auto n = try_convert<std::int32_t>(obj)) return *n;
    if (PyUnicode_Check(obj))
        if (auto text = try_convert<std::string>(obj)) return *text;
    return TypeName{bind::type_name(obj)};
}

bind::PyResult<PyImage> image_getchannel(const PyImage& self, PyObject* channel) {
    const ChannelArg arg = channel_from_python(channel);
    return result_image(bind::without_gil([&]() -> VlmResult<Image> {
        // The type error comes first, then the name lookup, then the mode, then the range check.
        if (const auto* t = std::get_if<TypeName>(&arg)) return std::unexpected(cannot_interpret(t->name));
        std::uint32_t index = 0;
        // The first band with the name is used. For example, "G" in ("R","G","B") gives index 1.
        if (const auto* name = std::get_if<std::string>(&arg)) {
            auto bands = self.image.getbands();
            if (!bands) return std::unexpected(std::move(bands).error());
            bool found = false;
            for (std::size_t i = 0; i < bands->size() && !found; ++i)
                if ((*bands)[i] == *name) {
                    index = static_cast<std::uint32_t>(i);
                    found = true;
                }
            if (!found) return std::unexpected(VlmError::value_error("The image has no channel \"" + *name + "\""));
        } else {
            // A negative index wraps when cast: -1 becomes 4294967295, so the range check below
            // refuses it.
            index = static_cast<std::uint32_t>(std::get<std::int32_t>(arg));
        }
        const auto mode = self.image.mode();
        if (!mode) return std::unexpected(mode.error());
        if (*mode == "F" || *mode == "I") return std::unexpected(VlmError::value_error("image has wrong mode"));
        auto pixels = self.image.materialized_shared();
        if (!pixels) return std::unexpected(std::move(pixels).error());
        if (index >= (*pixels)->channel_count()) return std::unexpected(VlmError::value_error("band index out of range"));
        // A palette-index image is given back as a copy rather than as an extracted band.
        if (holds_palette_indices(self.image)) return self.image.copy();
        return self.image.push_op(
            vellum::pipeline::PipelineOp(vellum::pipeline::PipelineOp::ExtractBand{static_cast<std::uint8_t>(index)}));
    }));
}

// ---- putpalette and remap_palette ------------------------------------------------------

struct ParsedPalette {
    // RGB triples, three bytes per entry.
    Bytes colours;
    // One byte per entry for RGBA or LA raw modes. It stays empty for RGB.
    Bytes alpha;
};

VlmResult<ParsedPalette> parse_palette(const std::vector<std::uint8_t>& data, const std::string& rawmode) {
    std::size_t width;
    if (rawmode == "RGB") width = 3;
    else if (rawmode == "RGBA") width = 4;
    else if (rawmode == "LA") width = 2;
    else return std::unexpected(VlmError::value_error("unrecognized raw mode"));
    // A trailing partial entry is dropped: 10 RGB bytes give 3 entries and the last byte is
    // ignored. More than 256 entries is refused.
    const std::size_t entries = data.size() / width;
    if (entries > 256) return std::unexpected(VlmError::value_error("invalid palette size"));
    ParsedPalette out;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = &data[i * width];
        if (width == 2) {
            // An LA entry becomes a grey triple plus its alpha. For example, (80,200) gives
            // colours 80,80,80 and alpha 200.
            out.colours.insert(out.colours.end(), {e[0], e[0], e[0]});
            out.alpha.push_back(e[1]);
        } else {
            out.colours.insert(out.colours.end(), e, e + 3);
            if (width == 4) out.alpha.push_back(e[3]);
        }
    }
    return out;
}

VlmResult<Image> putpalette_image(const Image& image, const std::vector<std::uint8_t>& data,
                                  const std::string& rawmode) {
    const auto mode = image.mode();
    if (!mode) return std::unexpected(mode.error());
    // The mode is checked before the raw mode is parsed, so an illegal image mode is reported
    // first.
    if (*mode != "L" && *mode != "P" && *mode != "LA" && *mode != "PA")
        return std::unexpected(VlmError::value_error("illegal image mode"));
    auto parsed = parse_palette(data, rawmode);
    if (!parsed) return std::unexpected(std::move(parsed).error());
    // Metadata is read from the image before materializing, then carried over to the new image.
    auto info = image.image_info();
    auto exif = image.exif_metadata();
    auto format = image.source_format();
    auto pixels = vellum::image::materialize(image);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    if (*mode == "L" || *mode == "P") {
        Image::Indexed ix;
        // The pixels' 8-bit grey values become the palette indices.
        ix.indices = pixels->to_luma8();
        ix.palette = std::move(parsed->colours);
        ix.palette_alpha = std::move(parsed->alpha);
        ix.exif = std::move(exif);
        ix.info = std::move(info);
        ix.format = format;
        return Image(std::move(ix));
    }
    Image::Materialized m;
    // An LA or PA image becomes a PA image whose pixels are 8-bit grey with alpha.
    m.explicit_mode.emplace("PA");
    m.palette = std::move(parsed->colours);
    m.palette_alpha = std::move(parsed->alpha);
    m.exif = std::move(exif);
    m.info = std::move(info);
    m.format = format;
    m.pixels = std::make_shared<const DynamicImage>(pixels->to_luma_alpha8());
    m.codec_mode = vellum::image::layout_codec_mode(vellum::raster::dynamic::DynamicTag::ImageLumaA8);
    return Image(std::move(m));
}

VlmResult<std::monostate> image_putpalette(PyImage& self, std::vector<std::uint8_t> data,
                                           std::optional<std::string> rawmode) {
    // The raw mode defaults to "RGB". self.image is replaced only on success, so an error leaves
    // it unchanged.
    auto out = bind::without_gil([&] { return putpalette_image(self.image, data, rawmode.value_or("RGB")); });
    if (!out) return std::unexpected(std::move(out).error());
    self.image = std::move(*out);
    return std::monostate{};
}

bind::PyResult<PyImage> image_remap_palette(const PyImage& self, std::vector<std::uint8_t> dest_map,
                                            std::optional<std::vector<std::uint8_t>> source_palette) {
    return result_image(bind::without_gil([&] {
        std::optional<std::span<const std::uint8_t>> source;
        // The span views source_palette, which lives until the lambda returns.
        if (source_palette) source = std::span<const std::uint8_t>(*source_palette);
        return vellum::image::remap_palette_with_source(self.image, dest_map, source);
    }));
}

// putpalette is registered as a mutator because it replaces self.image instead of returning a new
// image.
const bind::AddMembers<PyImage> mode_members{
    bind::method<&image_convert>("convert", "mode=None, matrix=None, dither=None, palette=None, colors=None",
                                 "A copy in another mode, optionally through a colour matrix or with dithering."),
    bind::method<&image_quantize>("quantize", "colors=None, method=None, kmeans=None, dither=None, palette=None",
                                  "A palette image with `colors` colours, or mapped onto the palette of `palette`."),
    bind::method<&image_split>("split", "", "One single-band image per band."),
    bind::method<&image_getchannel>("getchannel", "channel", "One band, by index or name, as an \"L\" image."),
    bind::mutator<&image_putpalette>("putpalette", "data, rawmode=\"RGB\"",
                                    "Gives this grey or palette image a new palette."),
    bind::method<&image_remap_palette>("remap_palette", "dest_map, source_palette=None",
                                       "A palette image whose index i shows what index dest_map[i] showed."),
};

}  // namespace
}  // namespace vellum_py
