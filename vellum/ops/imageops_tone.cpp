// The mode and argument checks of the ImageOps tone functions: see imageops.hpp.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>

#include "vellum/ops/convert_front.hpp"
#include "vellum/ops/imageops.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::imageops {

namespace {

using pipeline::PipelineOp;

// OSError "not supported for mode {mode}", used for every mode outside a function's accepted set;
// palette_soon is the NotImplementedError for "P" in the functions that do not yet accept it
// (equalize does accept "P").
VlmError not_supported(const std::string& mode) { return VlmError::os_error("not supported for mode " + mode); }
VlmError palette_soon() { return VlmError::not_implemented_error("mode P support coming soon"); }

// Linear scan comparing whole strings, so "RGB" does not match "RGBA" and an empty set matches
// nothing.
bool one_of(std::string_view mode, std::initializer_list<std::string_view> set) {
    for (std::string_view m : set)
        if (mode == m) return true;
    return false;
}

// The queued operation holds the mask as a shared read-only image; no mask gives a null pointer,
// which the operation reads as "unmasked".
pipeline::ImageRef shared(std::optional<Image> mask) {
    if (!mask) return nullptr;
    return std::make_shared<const Image>(std::move(*mask));
}

}  // namespace

// Only "L" and "RGB" pass; "P" gets the not-implemented error and every other mode the OSError, so
// a caller can tell a pending mode from a refused one. A failure to read the mode is passed on
// unchanged.
VlmResult<void> validate_autocontrast_mode(const Image& image) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    if (*mode == "L" || *mode == "RGB") return {};
    if (*mode == "P") return std::unexpected(palette_soon());
    return std::unexpected(not_supported(*mode));
}

// Checks run in a fixed order: no mask passes, an object without pixels gets an AttributeError
// naming its type, then the mask's mode is tested before any size comparison. So an "RGB" mask of
// the wrong size reports "bad transparency mask", not "images do not match".
VlmResult<void> validate_imageops_mask(const Image& image, const ImageOpsMask& mask) {
    if (std::holds_alternative<std::monostate>(mask.value)) return {};
    if (const auto* bad = std::get_if<ImageOpsMask::Invalid>(&mask.value))
        return std::unexpected(VlmError::attribute_error("'" + bad->type_name + "' object has no attribute 'load'"));
    const Image& m = std::get<Image>(mask.value);
    auto mode = m.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    auto msize = m.size();
    if (!msize) return std::unexpected(std::move(msize).error());
    if (*mode != "1" && *mode != "L") return std::unexpected(VlmError::value_error("bad transparency mask"));
    auto size = image.size();
    if (!size) return std::unexpected(std::move(size).error());
    if (*size != *msize) return std::unexpected(VlmError::value_error("images do not match"));
    return {};
}

// Accepts "L", "RGB" and "P"; the mask goes to the operation as given, without the mode and size
// checks autocontrast runs first.
VlmResult<Image> equalize(const Image& image, std::optional<Image> mask) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    if (!one_of(*mode, {"L", "RGB", "P"})) return std::unexpected(not_supported(*mode));
    PipelineOp::Equalize op;
    op.mask = shared(std::move(mask));
    return image.push_op(PipelineOp(std::move(op)));
}

// "P" is pending, the alpha modes and "CMYK" are refused, and any other readable mode is queued.
VlmResult<Image> invert(const Image& image) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    if (*mode == "P") return std::unexpected(palette_soon());
    if (one_of(*mode, {"LA", "PA", "RGBA", "CMYK"})) return std::unexpected(not_supported(*mode));
    return image.push_op(PipelineOp(PipelineOp::Invert{}));
}

VlmResult<Image> posterize(const Image& image, std::uint8_t bits) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    if (*mode == "P") return std::unexpected(palette_soon());
    if (*mode != "L" && *mode != "RGB") return std::unexpected(not_supported(*mode));
    PipelineOp::Posterize op;
    // Out-of-range bit counts are clamped, not refused: 0 becomes 1 and 12 becomes 8.
    op.bits = std::clamp<std::uint8_t>(bits, 1, 8);
    return image.push_op(PipelineOp(op));
}

VlmResult<Image> solarize(const Image& image, std::uint8_t threshold) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    if (*mode == "P") return std::unexpected(palette_soon());
    // "I", "F" and the 16-bit grey modes are refused as well: the kernel works on
    // the 8-bit RGB form and would give back bytes under a wider label.
    if (one_of(*mode, {"LA", "RGBA", "CMYK", "I", "F"}) || is_luma_mode(*mode))
        return std::unexpected(not_supported(*mode));
    PipelineOp::Solarize op;
    op.threshold = threshold;
    // Conversion errors are returned as they are; on success the queued result reports "RGBA", not
    // "PA".
    if (*mode == "PA") {
        // The operation reads colours, not indices: the palette is expanded first,
        // so that the result's label matches its storage.
        auto rgba = convert_front::convert(image, "RGBA", std::nullopt, std::nullopt);
        if (!rgba) return rgba;
        return rgba->push_op(PipelineOp(op));
    }
    return image.push_op(PipelineOp(op));
}

// The mode is read only so that an unreadable mode fails here rather than when the pipeline runs;
// every mode is accepted.
VlmResult<Image> grayscale(const Image& image) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    return image.push_op(PipelineOp(PipelineOp::Grayscale{}));
}

VlmResult<void> validate_colorize_mode(const Image& image) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    // AssertionError with an empty message, the same error the point ordering check below uses.
    if (*mode != "L") return std::unexpected(VlmError::assertion_error(""));
    return {};
}

VlmResult<Image> colorize(const Image& image, const ColorizeArgs& a) {
    if (auto ok = validate_colorize_mode(image); !ok) return std::unexpected(std::move(ok).error());
    // With a mid colour the three points must be non-decreasing; without one the midpoint is
    // ignored. For example, black 0, mid 200, white 100 fails with mid set but passes without it,
    // since 0 <= 100.
    const bool ordered = a.mid ? (a.blackpoint <= a.midpoint && a.midpoint <= a.whitepoint)
                               : a.blackpoint <= a.whitepoint;
    if (!ordered) return std::unexpected(VlmError::assertion_error(""));
    PipelineOp::Colorize op;
    op.black = a.black;
    op.white = a.white;
    op.black_point = a.blackpoint;
    op.mid_point = a.midpoint;
    op.white_point = a.whitepoint;
    op.mid = a.mid;
    return image.push_op(PipelineOp(op));
}

// Mask checks come before the mode check, so a bad mask is reported even on an unsupported image;
// cutoff is stored without a range check.
VlmResult<Image> autocontrast(const Image& image, double cutoff, std::optional<Image> mask) {
    if (mask) {
        if (auto ok = validate_imageops_mask(image, ImageOpsMask{*mask}); !ok)
            return std::unexpected(std::move(ok).error());
    }
    if (auto ok = validate_autocontrast_mode(image); !ok) return std::unexpected(std::move(ok).error());
    PipelineOp::Autocontrast op;
    op.cutoff = cutoff;
    op.mask = shared(std::move(mask));
    return image.push_op(PipelineOp(std::move(op)));
}

}  // namespace vellum::ops::imageops
