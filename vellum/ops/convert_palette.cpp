// Conversion to the palette modes "P" and "PA" and to bilevel "1".
#include <algorithm>

#include "vellum/color.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/convert_front.hpp"
#include "vellum/ops/quantize/quantize_front.hpp"
#include "vellum/ops/quantize/web_palette.hpp"

namespace vellum::ops::convert_front {
namespace {

using error::VlmError;
using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageRgb8;

VlmResult<quantize::QuantizedPixels> web_quantize(const ImageRgb8& rgb, std::uint8_t dither) {
    return quantize::web_palette_quantize(rgb.as_raw(), rgb.width(), rgb.height(), dither != 0);
}

VlmError palette_conversion_failed() { return VlmError::value_error("palette conversion failed"); }

}  // namespace

// Builds a "PA" image whose pixels are interleaved (index, alpha) byte pairs stored as LumaA8. How
// indices, palette and alpha are found depends on the source mode. The palette is read before
// materialising so that P, HSV, CMYK and YCbCr sources can still use it.
VlmResult<Image> convert_to_palette_alpha(const Image& image, std::string_view source, std::uint8_t dither) {
    const std::optional<Bytes> source_palette = image.palette();
    auto pixels = image::materialize(image);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    const std::uint32_t w = pixels->width(), h = pixels->height();
    const std::size_t n = std::size_t{w} * h;

    std::vector<std::uint8_t> index, alpha;
    std::optional<Bytes> palette;
    if (source == "1" || source == "L" || source == "LA" || source == "F" || source == "I") {
        ImageLuma8 grey;
        if (source == "F") grey = DynamicImage(color::f_to_rgb(*pixels)).to_luma8();
        else if (source == "I") grey = DynamicImage(color::i_to_rgb(*pixels)).to_luma8();
        else grey = pixels->to_luma8();
        index = std::move(grey).into_raw();
        palette = identity_grayscale_palette();
    } else if (source == "P") {
        index = pixels->to_luma8().into_raw();
        if (const auto table = palette_alpha_for_convert(image)) {
            alpha.resize(index.size());
            // An index past the end of the transparency table is opaque: with a 4-entry table,
            // index 9 gets 255.
            for (std::size_t i = 0; i < index.size(); ++i) alpha[i] = index[i] < table->size() ? (*table)[index[i]] : 255;
        }
        palette = source_palette;
    } else if (source == "RGBA") {
        // Colour and alpha are separated: only the RGB plane is quantized, and the alpha bytes are
        // copied through unchanged, pixel by pixel.
        const auto rgba = pixels->to_rgba8();
        const auto s = rgba.inner_pixels();
        std::vector<std::uint8_t> rgb(3 * n);
        alpha.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::copy_n(&s[4 * i], 3, &rgb[3 * i]);
            alpha[i] = s[4 * i + 3];
        }
        const Image colours = Image::from_dynamic(DynamicImage(*ImageRgb8::from_raw(w, h, std::move(rgb))));
        auto q = quantize::quantize(colours, 256, 0, 0);
        if (!q) return std::unexpected(std::move(q).error());
        auto qpx = image::materialize(*q);
        if (!qpx) return std::unexpected(std::move(qpx).error());
        index = qpx->to_luma8().into_raw();
        // The quantized image must carry a palette; without one the conversion fails rather than
        // writing indices with nothing to index.
        palette = q->palette();
        if (!palette) return std::unexpected(palette_conversion_failed());
    } else {
        // HSV, CMYK and YCbCr first pass through colour_intermediate with the source palette;
        // every other mode is read as plain RGB. Both then get the web palette.
        ImageRgb8 rgb = source == "HSV" || source == "CMYK" || source == "YCbCr"
                            ? colour_intermediate(source, *pixels, source_palette).to_rgb8()
                            : pixels->to_rgb8();
        auto q = web_quantize(rgb, dither);
        if (!q) return std::unexpected(std::move(q).error());
        index = std::move(q->indices);
        palette = std::move(q->palette);
    }
    // Guards the interleaving loop, which reads n indices.
    if (index.size() < n) return std::unexpected(palette_conversion_failed());

    std::vector<std::uint8_t> out(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        out[2 * k] = index[k];
        // Byte 2k is the index and byte 2k + 1 the alpha; when alpha is empty, 255 is written.
        out[2 * k + 1] = k < alpha.size() ? alpha[k] : 255;
    }
    Image::Materialized m;
    m.explicit_mode.emplace("PA");
    m.palette = std::move(palette);
    m.exif = image.exif_metadata();
    m.pixels = std::make_shared<const DynamicImage>(*ImageLumaA8::from_raw(w, h, std::move(out)));
    m.codec_mode = image::layout_codec_mode(DynamicTag::ImageLumaA8);
    return Image(std::move(m));
}

// RGBA goes wholly to the quantizer. Every other source becomes a "P" pipeline: a Luma8 base image
// holds the indices, the pipeline carries the palette, and no operations are queued.
VlmResult<Image> convert_to_palette(const Image& image, std::string_view source, std::uint8_t dither) {
    if (source == "RGBA") return quantize::quantize(image, 256, 0, 2);
    // The shared pixels are only read here: no copy of 8-bit RGB storage.
    auto shared = image.materialized_shared();
    if (!shared) return std::unexpected(std::move(shared).error());
    const DynamicImage& pixels = **shared;
    const std::uint32_t w = pixels.width(), h = pixels.height();
    std::vector<std::uint8_t> index;
    Bytes palette;
    if (source == "L" || source == "LA") {
        index = pixels.to_luma8().into_raw();
        palette = identity_grayscale_palette();
    } else {
        // RGB8 storage is quantized where it lies; any other storage is converted to RGB8 first.
        const ImageRgb8* own = pixels.get_if<ImageRgb8>();
        auto q = own ? web_quantize(*own, dither) : web_quantize(pixels.to_rgb8(), dither);
        if (!q) return std::unexpected(std::move(q).error());
        index = std::move(q->indices);
        palette = std::move(q->palette);
    }
    // Pads with index 0, or truncates, to exactly one index per pixel before from_raw.
    index.resize(std::size_t{w} * h, 0);

    Image::Materialized base;
    base.explicit_mode.emplace(1, 'P');
    base.pixels = std::make_shared<const DynamicImage>(*ImageLuma8::from_raw(w, h, std::move(index)));
    base.codec_mode = image::layout_codec_mode(DynamicTag::ImageLuma8);
    base.format = image.source_format();
    base.info = image.image_info();
    base.exif = image.exif_metadata();
    Image::Pipeline p;
    p.explicit_mode.emplace(1, 'P');
    p.palette = std::move(palette);
    p.format = base.format;
    p.base = std::make_shared<const Image>(std::move(base));
    p.ops = image::PipelineOps::empty();
    return Image(std::move(p));
}

// Makes a "1" image whose bytes are 0 or 255, either by a fixed threshold or by error diffusion on
// the grey values.
VlmResult<Image> convert_to_bilevel(const Image& image, std::string_view source, std::uint8_t dither) {
    const std::optional<Bytes> palette = image.palette();
    auto pixels = image::materialize(image);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    VlmResult<ImageLuma8> grey = source == "CMYK"             ? color::cmyk_to_grayscale_truncate(*pixels)
                                 : is_nonstandard_mode(source) ? color::vlm_grayscale_inner(
                                                                     colour_intermediate(source, *pixels, palette), false)
                                                               : color::vlm_grayscale_inner(*pixels, false);
    if (!grey) return std::unexpected(std::move(grey).error());
    ImageLuma8 out = std::move(*grey);
    const std::uint32_t w = out.width(), h = out.height();
    auto g = out.inner_pixels_mut();
    // P and PA are never dithered and always take the threshold path.
    if (dither != 0 && source != "P" && source != "PA") {
        // The plain RGB storage diffuses its own (299 R + 587 G + 114 B) / 1000 grey.
        const bool own_rgb = pixels->tag() == DynamicTag::ImageRgb8 && !is_nonstandard_mode(source);
        const std::uint8_t* rgb = own_rgb ? pixels->as_bytes().data() : nullptr;
        // Floyd–Steinberg with weights 7, 3, 5 and 1 over 16. errors[x + 1] holds the error
        // carried to column x of the current row. At pixel x, errors[x] is overwritten with the
        // next row's error for column x - 1, 3 e(x) + 5 e(x-1) + e(x-2); that slot was already
        // read by pixel x - 1.
        std::vector<std::int32_t> errors(std::size_t{w} + 1, 0);
        std::size_t k = 0;
        for (std::uint32_t y = 0; y < h; ++y) {
            std::int32_t l0 = 0, l1 = 0, l2 = 0;
            for (std::uint32_t x = 0; x < w; ++x, ++k) {
                const std::int32_t in =
                    rgb ? (299 * rgb[3 * k] + 587 * rgb[3 * k + 1] + 114 * rgb[3 * k + 2]) / 1000 : g[k];
                // Integer division truncates toward zero. For example, after in = 200 gives 255
                // and e = -55, the next pixel adds -385 / 16 = -24.
                const std::int32_t v = in + (l0 + errors[x + 1]) / 16;
                const std::int32_t o = v > 128 ? 255 : 0;
                g[k] = static_cast<std::uint8_t>(o);
                // The error is taken from the value clamped to 0..255, so an overshoot past the
                // byte range does not feed back.
                const std::int32_t e = numeric::clamp_byte(v) - o;
                errors[x] = 3 * e + l1;
                l1 = 5 * e + l2;
                l0 = 7 * e;
                l2 = e;
            }
            // Stores the last column's share for the next row, because no further pixel writes
            // errors[w].
            errors[w] = l1;
        }
    } else {
        // Without dithering 128 maps to 255, whereas the dithered path needs v > 128.
        for (auto& v : g) v = v >= 128 ? 255 : 0;
    }
    return Image::from_dynamic(DynamicImage(std::move(out)), std::string(1, '1'));
}

}  // namespace vellum::ops::convert_front
