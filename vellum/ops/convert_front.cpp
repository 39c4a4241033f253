// Mode conversion front end: routing, matrices, the "I;16" family and the eager
// nonstandard conversions. The palette and bilevel targets are in convert_palette.cpp.
#include "vellum/ops/convert_front.hpp"

#include <array>
#include <cstring>

#include "vellum/color.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/transparency.hpp"
#include "vellum/numeric.hpp"

namespace vellum::ops::convert_front {
namespace {

using error::VlmError;
using raster::dynamic::ImageLuma16;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageRgb8;
using raster::dynamic::ImageRgba8;

// The position of each name is its ConvertMode code: parse_mode casts the index, so "L" is 0 and
// "1" is 10, and reordering this array renumbers every code.
constexpr std::array<std::string_view, 11> MODE_NAMES = {"L", "LA", "RGB", "RGBA", "CMYK", "YCbCr",
                                                         "HSV", "I", "F", "P", "1"};

// Plain linear comparison against each candidate; an empty set gives false.
bool one_of(std::string_view s, std::initializer_list<std::string_view> set) {
    for (auto m : set)
        if (s == m) return true;
    return false;
}

// Wraps pixels computed now as an image. The explicit mode from explicit_mode_for travels with
// them, so an "I" or "CMYK" result held in a generic layout still reports its own mode; "L", "LA",
// "RGB" and "RGBA" carry none.
Image eager(DynamicImage pixels, std::string_view target) {
    return Image::from_dynamic(std::move(pixels), explicit_mode_for(target));
}

// One matrix row: d + ((a R + b G) + c B) in f64, rounded half away from zero and
// limited to 0..255 (NaN gives 0).
inline std::uint8_t matrix_row(const double* m, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Example: m = {0.299, 0.587, 0.114, 0} on (255, 0, 0) gives 76.245, stored as 76.
    const double v = m[3] + ((m[0] * r + m[1] * g) + m[2] * b);
    return numeric::saturating_round<std::uint8_t>(v);
}

// A 4-entry matrix is allowed for "L" or "RGB", a 12-entry one only for "RGB"; any other target or
// length is refused with ValueError before the pixels are materialised.
VlmResult<Image> matrix_convert(const Image& image, std::string_view target, const std::vector<double>& m) {
    const bool to_l = target == "L" && m.size() == 4;
    const bool to_rgb = target == "RGB" && (m.size() == 4 || m.size() == 12);
    if (!to_l && !to_rgb)
        return std::unexpected(
            VlmError::value_error("Matrix must be 4 or 12 elements, got " + std::to_string(m.size())));
    auto pixels = image::materialize(image);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    // Every source, grey included, is read through its 8-bit RGB view, so the matrix always sees
    // three channels.
    const ImageRgb8 rgb = pixels->to_rgb8();
    const std::uint32_t w = rgb.width(), h = rgb.height();
    // The pixel count is widened to size_t before multiplying, so large width times height does
    // not wrap in 32 bits.
    const std::size_t n = std::size_t{w} * h;
    const std::uint8_t* s = rgb.inner_pixels().data();
    if (to_l) {
        std::vector<std::uint8_t> out(n);
        for (std::size_t i = 0; i < n; ++i, s += 3) out[i] = matrix_row(m.data(), s[0], s[1], s[2]);
        return Image::from_dynamic(DynamicImage(*ImageLuma8::from_raw(w, h, std::move(out))));
    }
    // Zero-filled because a 4-entry matrix writes only the first channel of each RGB pixel.
    // Example: {0.5, 0, 0, 10} on (100, 50, 50) gives (60, 0, 0).
    std::vector<std::uint8_t> out(n * 3, 0);
    for (std::size_t i = 0; i < n; ++i, s += 3) {
        out[3 * i] = matrix_row(m.data(), s[0], s[1], s[2]);
        if (m.size() == 12) {
            out[3 * i + 1] = matrix_row(m.data() + 4, s[0], s[1], s[2]);
            out[3 * i + 2] = matrix_row(m.data() + 8, s[0], s[1], s[2]);
        }
    }
    return Image::from_dynamic(DynamicImage(*ImageRgb8::from_raw(w, h, std::move(out))));
}

// 16-bit samples from 8-bit grey, unscaled.
DynamicImage widen(const ImageLuma8& grey) {
    // Values are copied, not scaled: grey 200 becomes 200 in 16 bits, not 51400.
    const auto src = grey.inner_pixels();
    std::vector<std::uint16_t> out(src.begin(), src.end());
    return DynamicImage(*ImageLuma16::from_raw(grey.width(), grey.height(), std::move(out)));
}

// "I" sources are clamped from their 32-bit samples, except when the target is "I;16N", which like
// every other source goes through 8-bit grey and is then widened.
VlmResult<Image> to_i16_family(const Image& image, std::string_view source, std::string_view target) {
    if (source == "I" && target != "I;16N") {
        auto pixels = image::materialize(image);
        if (!pixels) return std::unexpected(std::move(pixels).error());
        const auto bytes = pixels->as_bytes();
        const std::size_t n = std::size_t{pixels->width()} * pixels->height();
        // The storage must supply four bytes per pixel; a shorter buffer is reported as an
        // internal error instead of being read past its end.
        if (bytes.size() / 4 < n)
            return std::unexpected(VlmError::internal_error("I;16 conversion buffer shape mismatch"));
        std::vector<std::uint16_t> out(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The four bytes are assembled little-endian, whatever the host order.
            const std::uint32_t u = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                                    std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
            // Reinterpreted as signed, then clamped to 0..65535: -5 gives 0 and 70000 gives 65535.
            const auto v = static_cast<std::int32_t>(u);
            out[i] = static_cast<std::uint16_t>(v < 0 ? 0 : std::min(v, 65535));
        }
        return eager(DynamicImage(*ImageLuma16::from_raw(pixels->width(), pixels->height(), std::move(out))), target);
    }
    if (source == "P") return std::unexpected(VlmError::value_error("conversion not supported"));
    // The grey step reuses the whole front end, so any source it accepts works here.
    auto grey = convert(image, "L", std::nullopt, std::nullopt);
    if (!grey) return std::unexpected(std::move(grey).error());
    auto pixels = image::materialize(*grey);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    return eager(widen(pixels->to_luma8()), target);
}

// "I" or "F" to "F" or "I" directly; to anything else through 8-bit grey.
VlmResult<Image> from_scalar(const Image& image, std::string_view source, std::string_view target,
                             std::optional<std::vector<double>> matrix, const std::optional<std::string>& dither) {
    auto pixels = image::materialize(image);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    // The two scalar modes convert directly into each other without passing through 8 bits.
    if (source == "I" && target == "F") return eager(DynamicImage(color::i_to_f(*pixels)), target);
    if (source == "F" && target == "I") return eager(DynamicImage(color::f_to_i(*pixels)), target);
    // Any other target starts from 8-bit grey and re-enters convert with "L" as the source,
    // passing on the matrix and dither.
    ImageLuma8 grey = source == "I" ? color::i_to_l(*pixels) : color::f_to_l(*pixels);
    return convert(Image::from_dynamic(DynamicImage(std::move(grey))), target, std::move(matrix), dither);
}

VlmResult<Image> eager_nonstandard(const Image& image, std::string_view source, std::string_view target) {
    // The palette is read from the image itself, before its pixels are materialised.
    const std::optional<Bytes> palette = image.palette();
    // Only read here: the shared pixels, not a copy.
    auto shared = image::materialize_shared_checked(image);
    if (!shared) return std::unexpected(std::move(shared).error());
    const DynamicImage* pixels = shared->get();
    // x is RGB for most sources and RGBA for "PA"; each target below is derived from it or from
    // the raw storage.
    DynamicImage x = colour_intermediate(source, *pixels, palette);

    if (target == "CMYK") return eager(DynamicImage(color::rgb_to_cmyk_inverse(x.to_rgb8())), target);
    if (target == "RGB") {
        // The intermediate is already the RGB result: handed on, not copied.
        if (x.get_if<ImageRgb8>()) return eager(std::move(x), target);
        return eager(DynamicImage(x.to_rgb8()), target);
    }
    if (target == "RGBA") {
        // A P image with a non-empty palette alpha expands its indices through both tables, so
        // each entry's alpha survives; with none it falls back to the opaque RGBA of x.
        if (source == "P") {
            const std::optional<Bytes> alpha = image.palette_alpha();
            if (alpha && !alpha->empty()) {
                const Bytes pal = palette.value_or(Bytes{});
                return eager(image::expand_palette(pixels->to_luma8(), pal, *alpha).to_rgba8(), target);
            }
        }
        return eager(DynamicImage(x.to_rgba8()), target);
    }
    if (target == "L") {
        // For YCbCr, grey is the stored Y byte itself, not a grey formula applied to the RGB
        // intermediate.
        if (source == "YCbCr") return eager(DynamicImage(ycbcr_luma8(*pixels)), target);
        auto grey = color::vlm_grayscale_inner(x, true);
        if (!grey) return std::unexpected(std::move(grey).error());
        return eager(DynamicImage(std::move(*grey)), target);
    }
    // "LA"
    const std::uint32_t w = pixels->width(), h = pixels->height();
    if (source == "YCbCr") {
        const ImageLuma8 y = ycbcr_luma8(*pixels);
        // Prefilled with 255, so every alpha byte is opaque and only the even grey bytes are
        // overwritten with Y.
        std::vector<std::uint8_t> out(2 * std::size_t{w} * h, 255);
        const auto ys = y.inner_pixels();
        for (std::size_t i = 0; i < ys.size(); ++i) out[2 * i] = ys[i];
        return eager(DynamicImage(*ImageLumaA8::from_raw(w, h, std::move(out))), target);
    }
    // A "PA" source keeps its own alpha: grey comes from the expanded colours and alpha from the
    // fourth byte of the same RGBA pixel.
    if (source == "PA") {
        auto grey = color::vlm_grayscale_inner(x, true);
        if (!grey) return std::unexpected(std::move(grey).error());
        const ImageRgba8 rgba = x.to_rgba8();
        const auto g = grey->inner_pixels();
        const auto a = rgba.inner_pixels();
        std::vector<std::uint8_t> out(2 * g.size());
        for (std::size_t i = 0; i < g.size(); ++i) {
            out[2 * i] = g[i];
            out[2 * i + 1] = a[4 * i + 3];
        }
        return eager(DynamicImage(*ImageLumaA8::from_raw(w, h, std::move(out))), target);
    }
    auto la = color::vlm_grayscale_alpha(x);
    if (!la) return std::unexpected(std::move(la).error());
    // For P sources the alpha byte of each pixel is replaced from the palette-alpha table; indices
    // past the table's end stay opaque, e.g. index 20 with a 16-entry table gives 255.
    if (source == "P") {
        if (const auto table = palette_alpha_for_convert(image)) {
            const ImageLuma8 idx = pixels->to_luma8();
            const auto ix = idx.inner_pixels();
            const auto out = la->inner_pixels_mut();
            for (std::size_t i = 0; i < ix.size(); ++i) out[2 * i + 1] = ix[i] < table->size() ? (*table)[ix[i]] : 255;
        }
    }
    return eager(DynamicImage(std::move(*la)), target);
}

// Every pixel C = M = Y = 0, K = 255 - grey.
VlmResult<Image> i16_to_cmyk(const Image& image) {
    auto pixels = image::materialize(image);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    // The result uses a four-byte RGBA buffer holding C, M, Y, K in order, zero-filled so that
    // only K is written: grey 200 gives K = 55.
    const ImageLuma8 grey = pixels->to_luma8();
    const auto g = grey.inner_pixels();
    std::vector<std::uint8_t> out(4 * g.size(), 0);
    for (std::size_t i = 0; i < g.size(); ++i) out[4 * i + 3] = static_cast<std::uint8_t>(255 - g[i]);
    return eager(DynamicImage(*ImageRgba8::from_raw(grey.width(), grey.height(), std::move(out))), "CMYK");
}

// Each output pixel is four little-endian bytes in an RGBA buffer: an int32 for "I" or the bit
// pattern of a float for "F". The explicit mode attached by eager tells readers how to interpret
// them.
VlmResult<Image> cmyk_to_scalar(const Image& image, std::string_view target) {
    auto pixels = image::materialize(image);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    const ImageRgb8 rgb = color::cmyk_to_rgb(*pixels);
    const auto s = rgb.inner_pixels();
    const std::size_t n = s.size() / 3;
    std::vector<std::uint8_t> out(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t r = s[3 * i], g = s[3 * i + 1], b = s[3 * i + 2];
        std::uint32_t bits;
        if (target == "I") {
            // The weights total 65536, so white (255, 255, 255) gives (16711680 + 32768) >> 16 =
            // 255.
            bits = (19595 * r + 38470 * g + 7471 * b + 32768) >> 16;
        } else {
            // The integer weighted sum is computed first and divided once in float; white gives
            // 255000 / 1000 = 255.0.
            const float f = static_cast<float>(static_cast<std::int32_t>(299 * r + 587 * g + 114 * b)) / 1000.0f;
            std::memcpy(&bits, &f, 4);
        }
        for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    return eager(DynamicImage(*ImageRgba8::from_raw(rgb.width(), rgb.height(), std::move(out))), target);
}

// Step 12: the dither name is parsed, then the palette, bilevel and CMYK-to-scalar
// targets are computed now and every other pair is queued.
VlmResult<Image> general(const Image& image, std::string_view source, std::string_view target,
                         const std::optional<std::string>& dither) {
    // The dither text is parsed before the target is examined, so an invalid name fails with
    // TypeError even for targets that never dither.
    auto d = parse_dither(dither);
    if (!d) return std::unexpected(std::move(d).error());
    if (target == "P") return convert_to_palette(image, source, *d);
    if (target == "1") return convert_to_bilevel(image, source, *d);
    // CMYK to "I" or "F" is computed here; the kernel has no path for it.
    if (source == "CMYK" && (target == "I" || target == "F")) return cmyk_to_scalar(image, target);
    auto mode = parse_mode(target);
    if (!mode) return std::unexpected(std::move(mode).error());
    // Every remaining pair is queued as one Convert operation on a new image; nothing is computed
    // yet.
    Image out = image.push_op(pipeline::PipelineOp(pipeline::PipelineOp::Convert{*mode, 2, {}}));
    // The explicit mode is attached only when the result is a pipeline image; otherwise it is left
    // as push_op returned it.
    if (auto em = explicit_mode_for(target))
        if (auto* p = out.get_if_mut<Image::Pipeline>()) p->explicit_mode = std::move(em);
    return out;
}

}  // namespace

VlmResult<ConvertMode> parse_mode(std::string_view mode) {
    for (std::size_t i = 0; i < MODE_NAMES.size(); ++i)
        if (MODE_NAMES[i] == mode) return static_cast<ConvertMode>(i);
    return std::unexpected(VlmError::value_error("Unknown mode: " + std::string(mode)));
}

VlmResult<std::uint8_t> parse_dither(const std::optional<std::string>& dither) {
    // Matching is exact: "FloydSteinberg" or "None" in mixed case is rejected with TypeError.
    if (!dither || *dither == "FLOYDSTEINBERG" || *dither == "floydsteinberg") return std::uint8_t{1};
    if (*dither == "NONE" || *dither == "none") return std::uint8_t{0};
    return std::unexpected(VlmError::type_error("'str' object cannot be interpreted as an integer"));
}

std::optional<std::string> explicit_mode_for(std::string_view mode) {
    if (one_of(mode, {"1", "F", "I", "P", "HSV", "CMYK", "YCbCr"}) || is_i16_mode(mode)) return std::string(mode);
    return std::nullopt;
}

bool is_nonstandard_mode(std::string_view mode) { return one_of(mode, {"F", "I", "P", "PA", "HSV", "CMYK", "YCbCr"}); }

bool is_i16_mode(std::string_view mode) { return one_of(mode, {"I;16", "I;16L", "I;16B", "I;16N"}); }

// Takes the first byte of each pixel, read through the storage's 8-bit RGB view.
ImageLuma8 ycbcr_luma8(const DynamicImage& pixels) {
    const ImageRgb8 rgb = pixels.to_rgb8();
    const auto s = rgb.inner_pixels();
    std::vector<std::uint8_t> out(s.size() / 3);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = s[3 * i];
    return *ImageLuma8::from_raw(rgb.width(), rgb.height(), std::move(out));
}

// Precedence: a pending single transparent index, then a pending alpha list, then the stored
// palette alpha when non-empty.
std::optional<Bytes> palette_alpha_for_convert(const Image& image) {
    const auto pending = image::pending_palette_transparency(image);
    if (const auto* single = std::get_if<image::SingleIndex>(&pending)) {
        Bytes table(256, 255);
        table[single->index] = 0;
        return table;
    }
    if (const auto* list = std::get_if<image::AlphaList>(&pending)) return list->alpha;
    std::optional<Bytes> alpha = image.palette_alpha();
    if (alpha && !alpha->empty()) return alpha;
    return std::nullopt;
}

Bytes identity_grayscale_palette() {
    // 768 bytes: three equal bytes for each of the 256 entries.
    Bytes out(768);
    for (std::size_t i = 0; i < 256; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = static_cast<std::uint8_t>(i);
    return out;
}

DynamicImage colour_intermediate(std::string_view source_mode, const DynamicImage& pixels,
                                 const std::optional<Bytes>& palette) {
    // With no palette an empty span is passed to the palette expansion.
    const std::span<const std::uint8_t> pal = palette ? std::span<const std::uint8_t>(*palette)
                                                      : std::span<const std::uint8_t>();
    // "PA" needs its alpha as well as its colours, so it is expanded to RGBA here instead of
    // taking the RGB route below.
    if (source_mode == "PA") return image::expand_palette_alpha(pixels.to_luma_alpha8(), pal).to_rgba8();
    std::optional<std::span<const std::uint8_t>> maybe;
    if (palette) maybe = pal;
    // When convert_from_nonstandard yields nothing, the storage is read as plain RGB.
    if (auto rgb = color::convert_from_nonstandard(source_mode, pixels, maybe)) return DynamicImage(std::move(*rgb));
    return DynamicImage(pixels.to_rgb8());
}

VlmResult<Image> convert(const Image& image, std::string_view target, std::optional<std::vector<double>> matrix,
                         const std::optional<std::string>& dither) {
    // 1. The target is checked before the source is looked at.
    if (target != "PA" && !is_i16_mode(target) && !parse_mode(target))
        return std::unexpected(VlmError::value_error("image has wrong mode"));
    // 2.
    const auto mode = image.mode();
    // Failing to determine the source mode is returned unchanged.
    if (!mode) return std::unexpected(mode.error());
    const std::string source = *mode;
    // A file's colour key becomes alpha on the way to a mode with alpha: the pixels
    // that have the key turn transparent, as the file means, instead of being lost.
    if (!matrix && one_of(target, {"RGBA", "RGBa", "LA", "La", "PA"}) && image::color_key(image)) {
        auto keyed = image::with_color_key_applied(image);
        if (!keyed) return std::unexpected(std::move(keyed).error());
        if (*keyed) return convert(**keyed, target, std::nullopt, dither);
    }
    // 3. Bilevel sources go through 0/255 grey.
    if (source == "1") {
        if (target == "1") {
            if (matrix) return matrix_convert(image, target, *matrix);
            return image.copy();
        }
        auto pixels = image::materialize(image);
        if (!pixels) return std::unexpected(std::move(pixels).error());
        ImageLuma8 grey = pixels->to_luma8();
        // Any non-zero sample becomes 255, so 0/1 and 0/255 storage both end up as 0/255 grey
        // before re-entering convert with "L" as the source.
        for (auto& v : grey.inner_pixels_mut()) v = v != 0 ? 255 : 0;
        return convert(Image::from_dynamic(DynamicImage(std::move(grey))), target, std::move(matrix), dither);
    }
    // 4.
    if (matrix) return matrix_convert(image, target, *matrix);
    // 5.
    if (target == source && source != "P") return image.copy();
    // 6.
    if (is_i16_mode(target)) return to_i16_family(image, source, target);
    // 7. A palette image asked for "P" gives its colours.
    std::string_view t = target;
    // P to P then proceeds as P to RGB, so the result holds the palette's colours expanded.
    if (t == "P" && source == "P") t = "RGB";
    // 8.
    if ((source == "I" || source == "F") && t != "PA") return from_scalar(image, source, t, std::nullopt, dither);
    // 9.
    if (t == "PA") {
        auto d = parse_dither(dither);
        if (!d) return std::unexpected(std::move(d).error());
        return convert_to_palette_alpha(image, source, *d);
    }
    // 10.
    if (one_of(source, {"P", "PA", "HSV", "CMYK", "YCbCr"})) {
        // These targets need a colour image first: the pixels are expanded to their colour
        // intermediate and conversion restarts with that RGB or RGBA image as the source. CMYK to
        // "I" or "F" skips this and reaches general.
        if (one_of(t, {"F", "I", "P", "HSV", "YCbCr"})) {
            if (!(source == "CMYK" && (t == "F" || t == "I"))) {
                const std::optional<Bytes> palette = image.palette();
                auto pixels = image::materialize(image);
                if (!pixels) return std::unexpected(std::move(pixels).error());
                return convert(Image::from_dynamic(colour_intermediate(source, *pixels, palette)), t, std::nullopt,
                               dither);
            }
        } else if (one_of(t, {"L", "LA", "RGB", "RGBA", "CMYK"})) {
            // "PA" to "RGB" is not computed here; it falls through to general and is queued.
            if (!(source == "PA" && t == "RGB")) return eager_nonstandard(image, source, t);
        }
    }
    // 11.
    if (is_i16_mode(source) && t == "CMYK") return i16_to_cmyk(image);
    // 12.
    return general(image, source, t, dither);
}

}  // namespace vellum::ops::convert_front
