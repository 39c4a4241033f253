// Admission of the point, enhancement and colour keys: see admission.hpp.
#include <cmath>

#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_subject.hpp"

namespace vellum::compute::pool_simd {

using detail::Subject;
using detail::volume;
using pipeline::ConvertMode;
using pipeline::OpKind;
using pipeline::PixelMode;

namespace {

// True only when the subject has pixels and w × h × c fits the 32-bit extent. Posterize, Solarize
// and Brightness use it, so they refuse an empty image, while Invert admits an empty image that
// holds no bytes.
bool non_empty_extent(const Subject& s, std::uint32_t c) { return !s.empty() && extent_32(s.w, s.h, c); }

// A non-finite factor refuses before any layout is looked up. The element count w × h × channels
// must exist. Sharpness needs at least 3 × 3 pixels; the other enhancements need at least 8
// elements, so a 2 × 1 RGB image (6 elements) is refused. Last, the buffer must hold that layout.
bool enhance_ok(const Subject& s, double factor, bool sharpness) {
    if (!std::isfinite(factor)) return false;
    const auto layout = native_enhance_layout(s.variant, s.mode);
    if (!layout) return false;
    const auto n = volume(s.w, s.h, layout->channels);
    if (!n) return false;
    if (sharpness) {
        if (s.w < 3 || s.h < 3 || *n == 0) return false;
    } else if (*n < 8) {
        return false;
    }
    return s.buffer(layout->channels);
}

// A 16-bit grey conversion is admitted when a layout exists for the storage, target and tracked
// mode and the image has pixels; it does not make the byte-buffer check that convert_ok makes.
bool luma16_convert_ok(const Subject& s, ConvertMode t) {
    return luma16_convert_layout(s.variant, t, s.mode) && !s.empty();
}

// A conversion that carries a matrix always refuses. Otherwise the 16-bit grey route is tried
// first. Failing that, the target needs a known channel count, and the source needs a byte layout
// with at least one pixel and a buffer that holds it.
bool convert_ok(const Subject& s, ConvertMode t, bool payload) {
    if (payload) return false;
    if (luma16_convert_ok(s, t)) return true;
    if (!convert_target_channels(t)) return false;
    const auto src = s.layout(LayoutFamily::Byte);
    return src && s.pixels() != 0 && s.buffer(*src);
}

// Input channels of a 3D table's input code on this storage; none otherwise.
Channels lut_input_channels(const Subject& s, PixelMode in) {
    // Only storage variant 2 takes an RGB table input (3 channels), and only variant 3 takes RGBA
    // or CMYK (4). Every other pairing returns none, so lut_ok refuses it.
    if (in == PixelMode::RGB && s.variant == 2) return 3;
    if ((in == PixelMode::RGBA || in == PixelMode::CMYK) && s.variant == 3) return 4;
    return std::nullopt;
}

// Gives the text that lut_ok compares with the tracked mode. Any other source mode is refused
// afterwards by lut_input_channels, whatever this returns.
std::string_view lut_mode_name(PixelMode m) {
    switch (m) {
        case PixelMode::RGB: return "RGB";
        case PixelMode::RGBA: return "RGBA";
        case PixelMode::CMYK: return "CMYK";
        default: return "";
    }
}

// A tracked mode must name the table's source mode. Output channels follow the target (RGB 3, RGBA
// or CMYK 4; others refuse). Each side must lie in 2..65, and the table must have 3 or 4 channels,
// no more than the output. Its length must equal size1 × channels × size2 × size3, e.g. 17 × 3 ×
// 17 × 17 = 14739. The storage must match the input channels exactly and hold at least 8 pixels.
bool lut_ok(const Subject& s, const PipelineOp::Color3DLut& lut) {
    if (s.mode && *s.mode != lut_mode_name(lut.source_mode)) return false;
    const auto in = lut_input_channels(s, lut.source_mode);
    if (!in) return false;
    std::uint32_t out = 0;
    if (lut.target_mode == PixelMode::RGB)
        out = 3;
    else if (lut.target_mode == PixelMode::RGBA || lut.target_mode == PixelMode::CMYK)
        out = 4;
    else
        return false;
    for (std::uint32_t n : {lut.size1, lut.size2, lut.size3})
        if (n < 2 || n > 65) return false;
    if ((lut.channels != 3 && lut.channels != 4) || lut.channels > out) return false;
    const std::size_t len = lut.table ? lut.table->size() : 0;
    if (len != mul32(mul32(mul32(lut.size1, lut.channels), lut.size2), lut.size3)) return false;
    return s.exact(*in) && s.pixels() >= 8;
}

bool autocontrast_mask_ok(const Subject& s, const pipeline::ImageRef& mask) {
    return autocontrast_mask_supported(s.w, s.h, mask.get());
}

}  // namespace

// No mask admits. A mask must report mode "L" or "1" and exactly the destination's width and
// height. A failed mode or size read refuses.
bool autocontrast_mask_supported(std::uint32_t width, std::uint32_t height, const image::Image* mask) {
    if (mask == nullptr) return true;
    const auto m = mask->mode();
    if (!m || (*m != "L" && *m != "1")) return false;
    const auto size = mask->size();
    return size && *size == image::Size{width, height};
}

// The image form: a Subject built from the storage and tracked mode goes through the same convert
// rule the pipeline uses.
bool native_convert_supported_for_image(const DynamicImage& image, ConvertMode target, bool payload,
                                        const ModeText& mode) {
    return convert_ok(Subject::of(image, mode), target, payload);
}

// The channel count comes from the Grayscale family for this variant and mode, and the storage
// must pass exact_buffer at that count.
bool native_grayscale_supported_for_image(const DynamicImage& image, const ModeText& mode) noexcept {
    const auto c = layout_channels(LayoutFamily::Grayscale, variant_of(image), mode);
    return c && exact_buffer(image, *c);
}

bool color3dlut_supported_for_image(const DynamicImage& image, const PipelineOp::Color3DLut& lut,
                                    const ModeText& mode) {
    return lut_ok(Subject::of(image, mode), lut);
}

namespace detail {

// Dispatches on the operation kind. Any kind without a case refuses, so a new point operation
// stays on the CPU until a case is added here.
bool point_rule(const Subject& s, const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Invert:
        case OpKind::InvertChops: {
            const auto c = s.layout(LayoutFamily::Invert);
            if (!c) return false;
            // An empty image is admitted only when it holds no bytes. Otherwise w × h × c must fit
            // the 32-bit extent.
            return s.empty() ? s.no_bytes() : extent_32(s.w, s.h, *c);
        }
        case OpKind::Posterize:
        case OpKind::Solarize: {
            const auto c = tone_layout_channels(s.variant, s.mode);
            return c && non_empty_extent(s, *c);
        }
        case OpKind::Brightness: {
            const auto c = s.layout(LayoutFamily::Brightness);
            return c && non_empty_extent(s, *c) && std::isfinite(op.as<PipelineOp::Brightness>().factor);
        }
        case OpKind::Contrast: return enhance_ok(s, op.as<PipelineOp::Contrast>().factor, false);
        case OpKind::ColorSaturation: return enhance_ok(s, op.as<PipelineOp::ColorSaturation>().factor, false);
        case OpKind::Sharpness: return enhance_ok(s, op.as<PipelineOp::Sharpness>().factor, true);
        // The cutoff must be finite. A mask is accepted only under autocontrast_mask_supported,
        // which compares it with the subject's width and height.
        case OpKind::Autocontrast: {
            const auto& a = op.as<PipelineOp::Autocontrast>();
            const auto c = s.layout(LayoutFamily::Autocontrast);
            return std::isfinite(a.cutoff) && c && s.buffer(*c) && autocontrast_mask_ok(s, a.mask);
        }
        case OpKind::Equalize: {
            // A mask changes which pixels the histogram counts; the vector kernel
            // counts them all, so a masked equalize stays on the CPU.
            const auto c = s.layout(LayoutFamily::Autocontrast);
            return !op.as<PipelineOp::Equalize>().mask && c && s.buffer(*c);
        }
        case OpKind::Eval: {
            const auto& t = op.as<PipelineOp::Eval>().table;
            const auto c = s.layout(LayoutFamily::Point);
            // The point kernel maps nothing on a zero-width image unless its table is
            // the identity; admission never looks at the table's values, so it
            // refuses that image.
            return c && t && t->size() == 256u * *c && s.w != 0 && s.buffer(*c);
        }
        case OpKind::Grayscale: {
            const auto c = s.layout(LayoutFamily::Grayscale);
            return c && s.buffer(*c);
        }
        case OpKind::Colorize:
            // Only storage variant 0, untracked or tracked as "L", with pixels, and with an
            // element count that passes elements() for its pixel count.
            return s.variant == 0 && (!s.mode || s.is("L")) && !s.empty() && s.elements(s.pixels());
        case OpKind::Convert: {
            const auto& c = op.as<PipelineOp::Convert>();
            return convert_ok(s, c.mode, c.matrix != nullptr);
        }
        case OpKind::RemapPalette: {
            const auto& t = op.as<PipelineOp::RemapPalette>().dest_map;
            // Variant 0 tracked as "P", "L" or nothing. An absent destination map is allowed; a
            // present one may hold at most 256 entries.
            return s.variant == 0 && (!s.mode || s.is("P") || s.is("L")) && (!t || t->size() <= 256) &&
                   s.elements(s.pixels());
        }
        case OpKind::Color3DLut: return lut_ok(s, op.as<PipelineOp::Color3DLut>());
        // Noise checks only that the image has pixels and that sigma is finite; no layout is
        // required.
        case OpKind::EffectNoise: return !s.empty() && std::isfinite(op.as<PipelineOp::EffectNoise>().sigma);
        default: return false;
    }
}

}  // namespace detail

}  // namespace vellum::compute::pool_simd
