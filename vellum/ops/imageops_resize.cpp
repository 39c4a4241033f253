// The ImageOps geometry front ends (contain, cover, fit, scale, pad, expand): see
// imageops.hpp. Sizes here use half-even rounding, as the Python operations they
// back; the kernels recompute them with their own rounding (imageops_size).
#include <cmath>
#include <limits>
#include <string>

#include "vellum/ops/imageops.hpp"
#include "vellum/ops/imageops_size.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::imageops {

using pipeline::PipelineOp;
using vlm_resize::ResampleFilter;
namespace isz = imageops_size;

namespace {

// The integer-division text, raised when a box or source height of zero would be a divisor;
// float_zero_division marks the fit bleed check instead.
VlmError zero_division() { return VlmError::zero_division_error("division by zero"); }
VlmError float_zero_division() { return VlmError::zero_division_error("float division by zero"); }
VlmError non_positive() { return VlmError::value_error("height and width must be > 0"); }

// The filter travels in the op as the underlying byte value of the enum.
std::uint8_t code(ResampleFilter f) { return static_cast<std::uint8_t>(f); }

// Palette and bilevel images are resampled by Nearest, as resize() does.
ResampleFilter for_image(const Image& image, ResampleFilter f) {
    return geometry_front::resamples_nearest(image) ? ResampleFilter::Nearest : f;
}

// Returns the source size together with the half-even fitted size; cover is true for Cover and
// false for Contain.
VlmResult<AspectDimensions> aspect_dimensions(const Image& image, std::uint32_t tw, std::uint32_t th, bool cover) {
    auto size = image.size();
    if (!size) return std::unexpected(std::move(size).error());
    const auto [sw, sh] = *size;
    // Checked before either ratio is formed, so neither the division by th nor the one by sh ever
    // sees a zero.
    if (th == 0 || sh == 0) return std::unexpected(zero_division());
    if (cover) {
        const double r_im = static_cast<double>(sw) / sh;
        const double r_box = static_cast<double>(tw) / th;
        // When the image is narrower than the box, cover derives the height as (sh / sw) * tw,
        // which divides by sw; e.g. 0x10 into 5x5 gives r_im 0 < r_box 1 with sw 0, so it is
        // refused here.
        if (!(std::fabs(r_im - r_box) < isz::RATIO_EPSILON) && r_im < r_box && sw == 0)
            return std::unexpected(zero_division());
    }
    // e.g. contain 400x200 into 100x100: r_im 2 > r_box 1, so the width is 100 and the height
    // round(200 / 400 * 100) = 50; cover instead gives 200x100.
    const auto [nw, nh] = cover ? isz::covering(sw, sh, tw, th, isz::Rounding::HalfEven)
                                : isz::contained(sw, sh, tw, th, isz::Rounding::HalfEven);
    return AspectDimensions{sw, sh, nw, nh};
}

// Size errors are reported before filter errors. The op records the requested box (tw, th), not
// the computed size.
template <typename Op>
VlmResult<Image> aspect_resize(const Image& image, std::uint32_t tw, std::uint32_t th, const ResampleInput& filter,
                               bool cover) {
    auto dims = aspect_dimensions(image, tw, th, cover);
    if (!dims) return std::unexpected(std::move(dims).error());
    auto f = parse_box_filter(filter);
    if (!f) return std::unexpected(std::move(f).error());
    const bool changed = dims->width != dims->source_width || dims->height != dims->source_height;
    // A zero fitted side is refused only when the size really changes, so an empty image whose
    // fitted size equals its own size still passes.
    if (changed && (dims->width == 0 || dims->height == 0)) return std::unexpected(non_positive());
    Op op;
    // Palette and bilevel images get Nearest whatever filter was asked for.
    op.filter = code(for_image(image, *f));
    op.width = tw;
    op.height = th;
    return image.push_op(PipelineOp(op));
}

// Rejects NaN, infinities and values outside 0..1.
bool usable_centering(double c) { return std::isfinite(c) && c >= 0.0 && c <= 1.0; }

// The centering must be a two-element sequence: a scalar or an invalid value gives a type error,
// and a wrong length gives a value error naming the count, as Python tuple unpacking words them.
// Only after that is an out-of-range coordinate quietly replaced by 0.5.
VlmResult<std::pair<double, double>> unpack_fit_centering(const CenteringInput& centering) {
    if (std::holds_alternative<double>(centering.value))
        return std::unexpected(VlmError::type_error("cannot unpack non-iterable float object"));
    if (std::holds_alternative<CenteringInput::Invalid>(centering.value))
        return std::unexpected(VlmError::type_error("cannot unpack non-iterable NoneType object"));
    const auto& v = std::get<std::vector<double>>(centering.value);
    if (v.size() < 2)
        return std::unexpected(
            VlmError::value_error("not enough values to unpack (expected 2, got " + std::to_string(v.size()) + ")"));
    if (v.size() > 2) return std::unexpected(VlmError::value_error("too many values to unpack (expected 2)"));
    return std::pair{usable_centering(v[0]) ? v[0] : 0.5, usable_centering(v[1]) ? v[1] : 0.5};
}

// Only the parameters are recorded here; the crop box is not computed in this file.
VlmResult<Image> push_fit(const Image& image, std::uint32_t tw, std::uint32_t th, ResampleFilter f, double bleed,
                          double cx, double cy) {
    PipelineOp::Fit op;
    op.filter = code(for_image(image, f));
    op.width = tw;
    op.height = th;
    op.bleed = bleed;
    op.centering_x = cx;
    op.centering_y = cy;
    return image.push_op(PipelineOp(op));
}

// colour is nullopt when no side needs padding, so no fill is stored.
Image push_pad(const Image& image, std::uint32_t tw, std::uint32_t th, ResampleFilter f,
               std::optional<std::uint32_t> colour, double cx, double cy) {
    PipelineOp::Pad op;
    op.filter = code(for_image(image, f));
    op.fill = colour;
    op.width = tw;
    op.height = th;
    op.centering_x = cx;
    op.centering_y = cy;
    return image.push_op(PipelineOp(op));
}

}  // namespace

VlmResult<AspectDimensions> contain_dimensions(const Image& image, std::uint32_t tw, std::uint32_t th) {
    return aspect_dimensions(image, tw, th, false);
}

VlmResult<AspectDimensions> cover_dimensions(const Image& image, std::uint32_t tw, std::uint32_t th) {
    return aspect_dimensions(image, tw, th, true);
}

// Uses half-even rounding, whereas pad_contained in imageops_size uses kernel rounding on the same
// inputs.
std::pair<std::uint32_t, std::uint32_t> pad_containment_dimensions(std::uint32_t sw, std::uint32_t sh,
                                                                   std::uint32_t tw, std::uint32_t th) {
    return isz::contained(sw, sh, tw, th, isz::Rounding::HalfEven);
}

// A filter given as text is always refused here, with the hint listing every filter; the other
// input forms go to the shared geometry_front parser.
VlmResult<ResampleFilter> parse_box_filter(const ResampleInput& input) {
    if (const auto* text = std::get_if<std::string>(&input.value))
        return std::unexpected(VlmError::value_error("Unknown resampling filter (" + *text + "). " +
                                                     std::string(geometry_front::ALL_FILTERS_HINT)));
    return geometry_front::parse_resample_input(input);
}

VlmResult<Image> contain(const Image& image, std::uint32_t tw, std::uint32_t th, const ResampleInput& filter) {
    return aspect_resize<PipelineOp::Contain>(image, tw, th, filter, false);
}

VlmResult<Image> cover(const Image& image, std::uint32_t tw, std::uint32_t th, const ResampleInput& filter) {
    return aspect_resize<PipelineOp::Cover>(image, tw, th, filter, true);
}

VlmResult<void> validate_fit_geometry(const Image& image, std::uint32_t th, double bleed) {
    auto size = image.size();
    if (!size) return std::unexpected(std::move(size).error());
    const double sh = size->second;
    if (size->second == 0 || 2.0 * (bleed * sh) == sh) return std::unexpected(float_zero_division());
    if (th == 0) return std::unexpected(zero_division());
    return {};
}

// A zero target width is accepted only for a zero-width image kept at its own height with no
// bleed, the case fit_plan copies. A zero-width source is also refused when the target height is
// smaller than its own.
VlmResult<void> validate_fit_resize_dimensions(const Image& image, std::uint32_t tw, std::uint32_t th,
                                               double bleed) {
    auto size = image.size();
    if (!size) return std::unexpected(std::move(size).error());
    const auto [sw, sh] = *size;
    if (tw == 0) {
        if (th == sh && bleed == 0.0 && sw == 0) return {};
        return std::unexpected(non_positive());
    }
    if (sw == 0 && th < sh) return std::unexpected(non_positive());
    return {};
}

// Unlike fit_with, the bleed is not normalised here, so a bleed of exactly 0.5 reaches
// validate_fit_geometry and is refused.
VlmResult<Image> fit(const Image& image, std::uint32_t tw, std::uint32_t th, double bleed) {
    if (auto ok = validate_fit_geometry(image, th, bleed); !ok) return std::unexpected(std::move(ok).error());
    if (auto ok = validate_fit_resize_dimensions(image, tw, th, bleed); !ok)
        return std::unexpected(std::move(ok).error());
    return push_fit(image, tw, th, ResampleFilter::Bicubic, bleed, 0.5, 0.5);
}

VlmResult<Image> fit_with(const Image& image, std::uint32_t tw, std::uint32_t th, const ResampleInput& filter,
                          double bleed, const CenteringInput& centering) {
    auto c = unpack_fit_centering(centering);
    if (!c) return std::unexpected(std::move(c).error());
    // A negative, NaN or at-least-half bleed is reset to 0 instead of being refused. Errors come
    // in this order: centering, then geometry, then filter, then size.
    if (!(bleed >= 0.0 && bleed < 0.5)) bleed = 0.0;
    if (auto ok = validate_fit_geometry(image, th, bleed); !ok) return std::unexpected(std::move(ok).error());
    auto f = parse_box_filter(filter);
    if (!f) return std::unexpected(std::move(f).error());
    if (auto ok = validate_fit_resize_dimensions(image, tw, th, bleed); !ok)
        return std::unexpected(std::move(ok).error());
    return push_fit(image, tw, th, *f, bleed, c->first, c->second);
}

// e.g. side 3 with factor 2.5 gives 7.5, which rounds to 8; side 1 gives 2.5, which rounds to 2.
VlmResult<std::uint32_t> scale_side(std::uint32_t side, double factor) {
    const double x = factor * static_cast<double>(side);
    if (std::isnan(x)) return std::unexpected(VlmError::value_error("cannot convert float NaN to integer"));
    if (std::isinf(x)) return std::unexpected(VlmError::overflow_error("cannot convert float infinity to integer"));
    // The half-even rounding clamps; a value that rounds beyond 32 bits is refused.
    if (std::round(x) > 4294967295.0)
        return std::unexpected(VlmError::overflow_error("signed integer is greater than maximum"));
    return isz::round_half_even(x);
}

// NaN is tested first because it fails every comparison. A factor of exactly 1 returns a copy
// before the size or the filter is looked at.
VlmResult<Image> scale(const Image& image, double factor, const ResampleInput& filter) {
    if (std::isnan(factor)) return std::unexpected(VlmError::value_error("cannot convert float NaN to integer"));
    if (factor == 1.0) return image.copy();
    if (!(factor > 0.0)) return std::unexpected(VlmError::value_error("the factor must be greater than 0"));
    auto size = image.size();
    if (!size) return std::unexpected(std::move(size).error());
    const auto [sw, sh] = *size;
    auto nw = scale_side(sw, factor);
    if (!nw) return std::unexpected(std::move(nw).error());
    auto nh = scale_side(sh, factor);
    if (!nh) return std::unexpected(std::move(nh).error());
    auto f = geometry_front::parse_resample_input(filter);
    if (!f) return std::unexpected(std::move(f).error());
    // e.g. factor 0.1 on a 4x4 image gives 0.4, which rounds to 0, and is refused; a 0x0 image is
    // copied instead.
    if (*nw == 0 || *nh == 0) {
        if (sw == 0 && sh == 0) return image.copy();
        return std::unexpected(non_positive());
    }
    // Only the factor is recorded, not the rounded nw and nh.
    PipelineOp::Scale op;
    op.filter = code(for_image(image, *f));
    op.factor = factor;
    return image.push_op(PipelineOp(op));
}

// Reads only the coordinate of the padded axis: x needs one element, y needs two, and the unused
// one becomes 0.5. The error texts follow Python subscripting of a float, of None, or of a short
// tuple.
VlmResult<std::pair<double, double>> resolve_pad_centering(const CenteringInput& centering, bool need_x,
                                                           bool need_y) {
    if (std::holds_alternative<double>(centering.value))
        return std::unexpected(VlmError::type_error("'float' object is not subscriptable"));
    if (std::holds_alternative<CenteringInput::Invalid>(centering.value))
        return std::unexpected(VlmError::type_error("'NoneType' object is not subscriptable"));
    const auto& v = std::get<std::vector<double>>(centering.value);
    const std::size_t needed = need_y ? 2 : 1;
    if (v.size() < needed) return std::unexpected(VlmError::index_error("tuple index out of range"));
    return std::pair{need_x ? v[0] : 0.5, need_y ? v[1] : 0.5};
}

Image pad(const Image& image, std::uint32_t tw, std::uint32_t th, std::optional<std::uint32_t> colour) {
    return push_pad(image, tw, th, ResampleFilter::Bicubic, colour, 0.5, 0.5);
}

VlmResult<Image> pad_with(const Image& image, std::uint32_t tw, std::uint32_t th, const ResampleInput& filter,
                          const ImageOpsColor& colour, const CenteringInput& centering) {
    auto f = parse_box_filter(filter);
    if (!f) return std::unexpected(std::move(f).error());
    auto size = image.size();
    if (!size) return std::unexpected(std::move(size).error());
    const auto [sw, sh] = *size;
    bool need_x = false, need_y = false;
    // need_x and need_y say which axis would get padding. A wider image has its height scaled from
    // tw; e.g. 400x200 into 100x100 gives 200 / 400 * 100 = 50 ≠ 100, so need_y is set. The ratios
    // are formed only when both divisors are non-zero, and the zero case is refused just after.
    if (th != 0 && sh != 0) {
        const double r_im = static_cast<double>(sw) / sh;
        const double r_box = static_cast<double>(tw) / th;
        if (std::fabs(r_im - r_box) < isz::RATIO_EPSILON) {
            // neither
        } else if (r_im > r_box) {
            need_y = isz::round_half_even(static_cast<double>(sh) / sw * tw) != th;
        } else {
            need_x = isz::round_half_even(static_cast<double>(sw) / sh * th) != tw;
        }
    }
    if (th == 0 || sh == 0) return std::unexpected(zero_division());
    // A zero box width is allowed only for a zero-width source kept at its own height.
    if (tw == 0 && !(sw == 0 && th == sh)) return std::unexpected(non_positive());
    const auto [nw, nh] = pad_containment_dimensions(sw, sh, tw, th);
    if ((nw != sw || nh != sh) && (nw == 0 || nh == 0)) return std::unexpected(non_positive());
    // With nothing to pad, neither the centering nor the colour is examined, so their values cause
    // no error here.
    if (!need_x && !need_y) return push_pad(image, tw, th, *f, std::nullopt, 0.5, 0.5);
    auto c = resolve_pad_centering(centering, need_x, need_y);
    if (!c) return std::unexpected(std::move(c).error());
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    // The colour is resolved against the image mode so that it fits the pixel layout.
    auto resolved = resolve_imageops_color(colour, *mode);
    if (!resolved) return std::unexpected(std::move(resolved).error());
    return push_pad(image, tw, th, *f, *resolved, c->first, c->second);
}

Image expand(const Image& image, std::uint32_t border, std::uint32_t fill) {
    PipelineOp::Expand op;
    // The op field is signed 32-bit, so larger borders are capped at its maximum.
    op.border = static_cast<std::int32_t>(std::min<std::uint32_t>(border, std::numeric_limits<std::int32_t>::max()));
    op.fill = fill;
    return image.push_op(PipelineOp(op));
}

}  // namespace vellum::ops::imageops
