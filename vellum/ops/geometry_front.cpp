/*
 * Turns the arguments that callers have already converted for resize, transpose, reduce and
 * thumbnail into pending pipeline operations. Each public routine checks its inputs in a fixed
 * order and returns the first error it finds. On success it appends one PipelineOp through
 * push_op. When resize or reduce gets a box, the operation is appended to the image returned by
 * crop_front::crop instead of the original. parse_resample_input is shared by resize and
 * plan_thumbnail, and resamples_nearest overrides the chosen filter for palette and bilevel
 * images. Only thumbnail materializes pixels, because its target size depends on the real
 * dimensions; it hands the size arithmetic to plan_thumbnail.
 */
#include "vellum/ops/geometry_front.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "vellum/numeric.hpp"
#include "vellum/ops/crop_front.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::geometry_front {

namespace {

using pipeline::PipelineOp;

// Held as int64 so the comparisons against int64 arguments stay signed; any value that passes
// these bounds survives the later uint32 casts unchanged.
constexpr std::int64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// True only when the image is an unopened source whose info is present and reports P8; for any
// other image state it is false, and the callers then fall back to the explicit mode.
bool source_has_palette_header(const Image& image) {
    const auto* s = image.get_if<Image::Source>();
    return s && s->info && s->info->mode == pictor::types::ImageMode::P8;
}

}  // namespace

// ---- resampling filters ---------------------------------------------------------

VlmResult<ResampleFilter> parse_resample_input(const ResampleInput& input) {
    // Indexed by the integer argument, so this order is the Python numbering, not the enum's; for
    // example 1 gives Lanczos and 3 gives Bicubic.
    static constexpr ResampleFilter by_python_number[6] = {ResampleFilter::Nearest, ResampleFilter::Lanczos,
                                                           ResampleFilter::Bilinear, ResampleFilter::Bicubic,
                                                           ResampleFilter::Box, ResampleFilter::Hamming};
    struct Named {
        std::string_view upper, lower;
        ResampleFilter filter;
    };
    // Only the exact all-upper or all-lower spelling matches, so "Bicubic" falls through to the
    // error.
    static constexpr Named names[6] = {
        {"NEAREST", "nearest", ResampleFilter::Nearest}, {"BILINEAR", "bilinear", ResampleFilter::Bilinear},
        {"BICUBIC", "bicubic", ResampleFilter::Bicubic}, {"LANCZOS", "lanczos", ResampleFilter::Lanczos},
        {"BOX", "box", ResampleFilter::Box},             {"HAMMING", "hamming", ResampleFilter::Hamming},
    };
    // The text shown inside the parentheses of the error: the decimal form of a rejected integer,
    // or the rejected text as given.
    std::string shown;
    // Absent is tested first, so None yields Bicubic without any other check.
    if (input.absent()) return ResampleFilter::Bicubic;
    if (const auto* n = std::get_if<std::int64_t>(&input.value)) {
        // Negative values or values above 5 reach the error; for example 6 gives "Unknown
        // resampling filter (6). Use ...".
        if (*n >= 0 && *n <= 5) return by_python_number[*n];
        shown = std::to_string(*n);
    } else {
        const std::string& text = std::get<std::string>(input.value);
        for (const Named& f : names) {
            if (text == f.upper || text == f.lower) return f.filter;
        }
        shown = text;
    }
    return std::unexpected(VlmError::value_error("Unknown resampling filter (" + shown + "). " +
                                                 std::string(ALL_FILTERS_HINT)));
}

// Forced Nearest covers indexed storage, a palette-headed source, and the explicit modes P, PA and
// 1; an image without an explicit mode that is neither of the first two gives false.
bool resamples_nearest(const Image& image) {
    if (image.holds<Image::Indexed>() || source_has_palette_header(image)) return true;
    const auto mode = image.explicit_mode();
    return mode && (*mode == "P" || *mode == "PA" || *mode == "1");
}

// Narrower than resamples_nearest: PA and 1 are not palette images here, so reduce accepts real
// factors for them.
bool is_palette_image(const Image& image) {
    if (image.holds<Image::Indexed>() || source_has_palette_header(image)) return true;
    const auto mode = image.explicit_mode();
    return mode && *mode == "P";
}

// ---- resize -------------------------------------------------------------------------

Image resize_with_filter(const Image& image, std::uint32_t width, std::uint32_t height, ResampleFilter filter) {
    PipelineOp::Resize op;
    // The override is applied here, so both the boxed and the unboxed resize paths get Nearest for
    // palette and bilevel images; the byte stores the enum's underlying value.
    op.filter = static_cast<std::uint8_t>(resamples_nearest(image) ? ResampleFilter::Nearest : filter);
    op.width = width;
    op.height = height;
    return image.push_op(op);
}

// The order decides which error is reported: a bad filter beats a bad size, and a bad size beats a
// reversed box. For example, width 0 with filter "foo" reports the filter.
VlmResult<Image> resize(const Image& image, std::int64_t width, std::int64_t height, const ResampleInput& resample,
                        std::optional<std::array<std::int32_t, 4>> box) {
    auto filter = parse_resample_input(resample);
    if (!filter) return std::unexpected(std::move(filter).error());
    if (width < 1 || height < 1) return std::unexpected(VlmError::value_error("height and width must be > 0"));
    if (width > U32_MAX || height > U32_MAX) {
        return std::unexpected(VlmError::overflow_error("signed integer is greater than maximum"));
    }
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    if (!box) return resize_with_filter(image, w, h, *filter);
    const auto [l, u, r, b] = *box;
    // Only a reversed box is refused here; equal edges (r == l) pass on to crop.
    if (r < l || b < u) return std::unexpected(VlmError::value_error("box can't be empty"));
    auto cropped = crop_front::crop(image, box);
    if (!cropped) return cropped;
    // Resize is appended to the cropped image, so only the box region is resampled.
    return resize_with_filter(*cropped, w, h, *filter);
}

// ---- transpose ----------------------------------------------------------------------

VlmResult<std::string> normalize_transpose_input(const TransposeInput& input) {
    if (const auto* n = std::get_if<std::int64_t>(&input.value)) {
        // The index equals the TransposeMethod value, and transpose() maps the name back to the
        // same index.
        if (*n >= 0 && *n <= 6) return std::string(TRANSPOSE_NAMES[static_cast<std::size_t>(*n)]);
        return std::unexpected(VlmError::value_error("No such transpose operation"));
    }
    // Any text is passed through unchecked; transpose() is what refuses unknown names.
    if (const auto* text = std::get_if<std::string>(&input.value)) return *text;
    return std::unexpected(VlmError::type_error("'" + std::get<TypeName>(input.value).name +
                                                "' object cannot be interpreted as an integer"));
}

VlmResult<Image> transpose(const Image& image, std::string_view name) {
    // The matching position becomes the method byte, so TRANSPOSE_NAMES must stay in
    // TransposeMethod order.
    for (std::size_t i = 0; i < TRANSPOSE_NAMES.size(); ++i) {
        if (name == TRANSPOSE_NAMES[i]) {
            PipelineOp::Transpose op;
            op.method = static_cast<std::uint8_t>(i);
            return image.push_op(op);
        }
    }
    return std::unexpected(VlmError::value_error(
        "Unknown transpose method: " + std::string(name) +
        ". Use FLIP_LEFT_RIGHT, FLIP_TOP_BOTTOM, ROTATE_90, ROTATE_180, ROTATE_270, TRANSPOSE, or TRANSVERSE."));
}

// ---- reduce -------------------------------------------------------------------------

VlmResult<std::vector<std::int32_t>> narrow_reduce_box(std::span<const std::int64_t> values) {
    std::vector<std::int32_t> out;
    out.reserve(values.size());
    // Stops at the first value that does not fit, so later values are never examined.
    for (std::int64_t v : values) {
        if (v > std::numeric_limits<std::int32_t>::max()) {
            return std::unexpected(VlmError::overflow_error("signed integer is greater than maximum"));
        }
        if (v < std::numeric_limits<std::int32_t>::min()) {
            return std::unexpected(VlmError::overflow_error("signed integer is less than minimum"));
        }
        out.push_back(static_cast<std::int32_t>(v));
    }
    return out;
}

VlmResult<Image> reduce(const Image& image, const ReduceFactor& factor, const ReduceBox& box) {
    std::int64_t fx = 0;
    std::int64_t fy = 0;
    // A single integer sets both axes; a two-item sequence such as (2, 3) sets fx 2 and fy 3.
    if (const auto* n = std::get_if<std::int64_t>(&factor.value)) {
        fx = fy = *n;
    } else if (std::holds_alternative<FloatSequence>(factor.value)) {
        return std::unexpected(VlmError::type_error("'float' object cannot be interpreted as an integer"));
    } else if (const auto* t = std::get_if<TypeName>(&factor.value)) {
        return std::unexpected(VlmError::type_error("'" + t->name + "' object cannot be interpreted as an integer"));
    } else {
        const auto& seq = std::get<std::vector<std::int64_t>>(factor.value);
        if (seq.size() != 2) {
            return std::unexpected(
                VlmError::type_error("argument 1 must be sequence of length 2, not " + std::to_string(seq.size())));
        }
        fx = seq[0];
        fy = seq[1];
    }
    // Only monostate means no box; a TypeName box counts as given, so a palette image reports
    // "wrong mode" before the box's own type error.
    const bool has_box = !std::holds_alternative<std::monostate>(box.value);
    // Palette images accept only the identity reduce (1, 1) without a box. This runs before the
    // range test, so a palette image with factor 0 reports "image has wrong mode".
    if (is_palette_image(image) && (fx != 1 || fy != 1 || has_box)) {
        return std::unexpected(VlmError::value_error("image has wrong mode"));
    }
    // Zero, a negative value or anything past 32 bits is refused here, which keeps the casts below
    // lossless.
    if (fx < 1 || fx > U32_MAX || fy < 1 || fy > U32_MAX) {
        return std::unexpected(VlmError::value_error("scale must be > 0"));
    }
    PipelineOp::Reduce op;
    op.x_factor = static_cast<std::uint32_t>(fx);
    op.y_factor = static_cast<std::uint32_t>(fy);
    if (!has_box) return image.push_op(op);

    if (const auto* t = std::get_if<TypeName>(&box.value)) {
        return std::unexpected(VlmError::type_error("argument 2 must be 4-item sequence, not " + t->name));
    }
    const auto& values = std::get<std::vector<std::int64_t>>(box.value);
    if (values.size() != 4) {
        return std::unexpected(
            VlmError::type_error("argument 2 must be sequence of length 4, not " + std::to_string(values.size())));
    }
    auto narrowed = narrow_reduce_box(values);
    if (!narrowed) return std::unexpected(std::move(narrowed).error());
    const auto& v = *narrowed;
    // Tested after narrowing, with the same rule as resize: only a reversed box is refused.
    if (v[2] < v[0] || v[3] < v[1]) return std::unexpected(VlmError::value_error("box can't be empty"));
    auto cropped = crop_front::crop(image, crop_front::Box32{v[0], v[1], v[2], v[3]});
    if (!cropped) return cropped;
    return cropped->push_op(op);
}

// ---- thumbnail ----------------------------------------------------------------------

namespace {

// floor(v) unless ceil(v) has a strictly smaller key; at least 1; saturated to 32 bits.
template <typename Key>
std::uint32_t round_aspect(double v, Key key) {
    // Example: v = 2.4 gives lo 2 and hi 3, and the key picks whichever keeps the aspect closer; a
    // tie keeps the floor.
    const double lo = std::floor(v);
    const double hi = std::ceil(v);
    double n = key(hi) < key(lo) ? hi : lo;
    // Written as a negation so that a NaN also becomes 1.
    if (!(n >= 1.0)) n = 1.0;
    return numeric::saturating_cast<std::uint32_t>(n);
}

}  // namespace

VlmResult<std::optional<ThumbnailPlan>> plan_thumbnail(std::uint32_t width, std::uint32_t height, std::int64_t rw,
                                                       std::int64_t rh, const ResampleInput& resample) {
    const std::int64_t W = width;
    const std::int64_t H = height;
    // When the request already covers the image, the result is an empty plan. No error is raised
    // and the filter is not parsed, even when it is invalid.
    if (rw >= W && rh >= H) return std::optional<ThumbnailPlan>{};
    if (H == 0) return std::unexpected(VlmError::zero_division_error("division by zero"));
    // This branch always fails. For example W = 0, rh = 5, rw = -1 has mixed signs with a nonzero
    // rw, which gives "float division by zero". The filter is parsed only when rh >= 0 and no
    // earlier test fired, so a bad filter is reported ahead of the final size error.
    if (W == 0) {
        if (rh == 0) return std::unexpected(VlmError::zero_division_error("division by zero"));
        if ((rw < 0) != (rh < 0) && rw != 0) {
            return std::unexpected(VlmError::zero_division_error("float division by zero"));
        }
        if (rh < 0) return std::unexpected(VlmError::value_error("height and width must be > 0"));
        auto filter = parse_resample_input(resample);
        if (!filter) return std::unexpected(std::move(filter).error());
        return std::unexpected(VlmError::value_error("height and width must be > 0"));
    }
    if (rw == 0 || rh == 0) return std::unexpected(VlmError::zero_division_error("division by zero"));
    // A negative rh is not refused; since rh > 0 fails below, it takes the width-fixed branch.
    if (rw < 0) return std::unexpected(VlmError::value_error("scale must be > 0"));

    // Requested sides are capped at the current sides, so a thumbnail never enlarges.
    const std::int64_t x = std::min(rw, W);
    const std::int64_t y = std::min(rh, H);
    const double aspect = static_cast<double>(W) / static_cast<double>(H);
    const double xd = static_cast<double>(x);
    const double yd = static_cast<double>(y);
    ThumbnailPlan plan;
    // Example: W 400, H 300 (aspect 1.333), request 100 x 100. Then x = y = 100 and xd / yd = 1 <
    // aspect, so width is fixed at 100 and the height is round_aspect(75) = 75.
    if (rh > 0 && xd / yd >= aspect) {
        plan.width = round_aspect(yd * aspect, [&](double n) { return std::fabs(aspect - n / yd); });
        plan.height = static_cast<std::uint32_t>(y);
    } else {
        // A candidate height of 0 gets key 0, which ceil cannot strictly beat; the floor is kept
        // and then raised to 1.
        plan.height = round_aspect(xd / aspect, [&](double n) { return n == 0.0 ? 0.0 : std::fabs(aspect - xd / n); });
        plan.width = static_cast<std::uint32_t>(x);
    }
    // On the normal path the filter is parsed last, so size errors always come before filter
    // errors.
    auto filter = parse_resample_input(resample);
    if (!filter) return std::unexpected(std::move(filter).error());
    plan.filter = *filter;
    return std::optional<ThumbnailPlan>(plan);
}

VlmResult<std::optional<Image>> thumbnail(const Image& image, std::int64_t rw, std::int64_t rh,
                                          const ResampleInput& resample) {
    // Materialization can fail, and that error is passed on unchanged.
    auto pixels = image.materialized_shared();
    if (!pixels) return std::unexpected(std::move(pixels).error());
    const auto [W, H] = (*pixels)->dimensions();
    auto plan = plan_thumbnail(W, H, rw, rh, resample);
    if (!plan) return std::unexpected(std::move(plan).error());
    // An empty plan means the image already fits, so the caller gets nothing and no operation is
    // queued.
    if (!*plan) return std::optional<Image>{};
    PipelineOp::Thumbnail op;
    // The Nearest override is applied directly here rather than through resize_with_filter.
    op.filter = static_cast<std::uint8_t>(resamples_nearest(image) ? ResampleFilter::Nearest : (*plan)->filter);
    op.width = (*plan)->width;
    op.height = (*plan)->height;
    return std::optional<Image>(image.push_op(op));
}

}  // namespace vellum::ops::geometry_front
