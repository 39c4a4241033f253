// Front ends of the parametric filters: see param_filters.hpp.
#include "vellum/ops/param_filters.hpp"

#include <cmath>
#include <memory>

#include "vellum/image/cells.hpp"
#include "vellum/image/pipeline_ops.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/box_blur.hpp"
#include "vellum/ops/filter.hpp"

namespace vellum::ops::param_filters {

using error::VlmError;
using pipeline::PipelineOp;
using pipeline::PixelMode;

namespace {

VlmError value_error(const char* text) { return VlmError::value_error(text); }

// This name goes to validate_filter, so a mode error reports the filter the caller asked for.
const char* rank_name(RankKind kind) {
    switch (kind) {
        case RankKind::Median: return "MedianFilter";
        case RankKind::Max: return "MaxFilter";
        case RankKind::Min: return "MinFilter";
        default: return "RankFilter";
    }
}

}  // namespace

VlmResult<Image> rank_filter(const Image& image, RankKind kind, std::uint32_t size, std::uint32_t rank) {
    if (auto ok = filter::validate_filter(image, rank_name(kind)); !ok) return std::unexpected(ok.error());
    // The size is checked only after the mode. For example, 3 passes, while 4 and 65537 give "bad
    // filter size".
    if (size % 2 == 0 || size >= 65536) return std::unexpected(value_error("bad filter size"));
    switch (kind) {
        case RankKind::Median: return image.push_op(PipelineOp(PipelineOp::MedianFilter{size}));
        case RankKind::Max: return image.push_op(PipelineOp(PipelineOp::MaxFilter{size}));
        case RankKind::Min: return image.push_op(PipelineOp(PipelineOp::MinFilter{size}));
        // RankFilter alone continues to the rank check below.
        case RankKind::Rank: break;
    }
    // The product is formed in 64 bits. A size of 3 allows ranks 0 to 8.
    if (std::uint64_t{rank} >= std::uint64_t{size} * size) return std::unexpected(value_error("bad rank value"));
    return image.push_op(PipelineOp(PipelineOp::RankFilter{size, rank}));
}

float gaussian_pass_radius(float r) {
    // A zero radius gives zero passes' worth of blur without calling gaussian_box_radius.
    if (r == 0.0f) return 0.0f;
    return box_blur::gaussian_box_radius(static_cast<double>(r));
}

VlmResult<Image> gaussian_blur(const Image& image, double x, double y) {
    if (auto ok = filter::validate_filter(image, "GaussianBlur"); !ok) return std::unexpected(ok.error());
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // The radii count as equal when they match as doubles or after narrowing to float. For
    // example, 1.0 and 1.0000000001 round to the same float and queue a single GaussianBlur.
    // Otherwise three box passes are queued with per-axis radii.
    if (x == y || fx == fy) return image.push_op(PipelineOp(PipelineOp::GaussianBlur{fx}));
    return image.push_op(PipelineOp(PipelineOp::BoxBlurXY{gaussian_pass_radius(fx), gaussian_pass_radius(fy), 3}));
}

VlmResult<Image> box_blur(const Image& image, double x, double y) {
    if (auto ok = filter::validate_filter(image, "BoxBlur"); !ok) return std::unexpected(ok.error());
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // The test runs after narrowing, so a finite double too large for float becomes infinite and
    // is refused.
    const auto bad = [](float r) { return !std::isfinite(r) || r < 0.0f; };
    if (bad(fx) || bad(fy)) return std::unexpected(value_error("radius must be >= 0"));
    // For example, (2.0, 2.0) queues BoxBlur{2}, while (2.5, 2.5) or (2.0, 3.0) queue one
    // BoxBlurXY pass with both radii.
    if (fx == fy && fx <= 4294967296.0f && std::trunc(fx) == fx)
        return image.push_op(PipelineOp(PipelineOp::BoxBlur{numeric::saturating_cast<std::uint32_t>(fx)}));
    return image.push_op(PipelineOp(PipelineOp::BoxBlurXY{fx, fy, 1}));
}

VlmResult<Image> kernel_filter(const Image& image, const std::optional<std::vector<double>>& kernel,
                               std::optional<double> scale, double offset, std::uint32_t width,
                               std::uint32_t height) {
    if (auto ok = filter::validate_filter(image, "Kernel"); !ok) return std::unexpected(ok.error());
    // Only square 3x3 or 5x5 kernels are accepted.
    if (width != height || (width != 3 && width != 5)) return std::unexpected(value_error("bad kernel size"));
    const std::size_t n = std::size_t{width} * height;
    // An absent kernel means all ones, so a default 3x3 kernel sums to a scale of 9.
    std::vector<double> k = kernel ? *kernel : std::vector<double>(n, 1.0);
    if (k.size() != n) return std::unexpected(value_error("not enough coefficients in kernel"));
    // The sum starts from -0.0, which adds exactly, so a kernel of all -0.0 coefficients keeps a
    // scale of -0.0.
    double s = -0.0;
    if (scale) {
        s = *scale;
    } else {
        for (double v : k) s += v;
    }
    if (width == 3) {
        PipelineOp::Filter3x3 op;
        // Coefficients, scale and offset are narrowed to float when the op is built.
        for (std::size_t i = 0; i < 9; ++i) op.kernel[i] = static_cast<float>(k[i]);
        op.scale = static_cast<float>(s);
        op.offset = static_cast<float>(offset);
        return image.push_op(PipelineOp(op));
    }
    PipelineOp::Filter5x5 op;
    for (std::size_t i = 0; i < 25; ++i) op.kernel[i] = static_cast<float>(k[i]);
    op.scale = static_cast<float>(s);
    op.offset = static_cast<float>(offset);
    return image.push_op(PipelineOp(op));
}

VlmResult<void> kernel_validate_coefficients(const std::optional<std::vector<double>>& kernel, std::uint32_t width,
                                             std::uint32_t height) {
    // Without a kernel nothing is checked. The width and height themselves are not tested here.
    if (!kernel) return {};
    if (kernel->size() != std::uint64_t{width} * height)
        return std::unexpected(value_error("not enough coefficients in kernel"));
    return {};
}

VlmResult<std::vector<double>> color3dlut_prepare_table(const LutTable& table, LutSize size, std::uint32_t channels) {
    // Each of the three sizes is tested before the channel count.
    for (std::uint32_t s : size)
        if (s < 2 || s > 65) return std::unexpected(value_error("Size should be in [2, 65] range."));
    if (channels != 3 && channels != 4)
        return std::unexpected(value_error("Only 3 or 4 output channels are supported"));
    std::vector<double> flat;
    // Every item's length is checked before any value is copied, then the items are concatenated
    // in order.
    if (table.items) {
        for (const auto& item : *table.items) {
            if (item.size() != channels)
                return std::unexpected(VlmError::value_error("The elements of the table should have a length of " +
                                                             std::to_string(channels) + "."));
        }
        flat.reserve(table.items->size() * channels);
        for (const auto& item : *table.items) flat.insert(flat.end(), item.begin(), item.end());
    } else {
        flat = table.flat;
    }
    // For example, size (2, 2, 2) with 3 channels expects 24 values.
    const std::uint64_t expected = std::uint64_t{size[0]} * size[1] * size[2] * channels;
    if (flat.empty() || flat.size() != expected) {
        return std::unexpected(VlmError::value_error(
            "The table should have either channels * size**3 float items or size**3 items of channels-sized tuples "
            "with floats. Table should be: " +
            std::to_string(channels) + "x" + std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x" +
            std::to_string(size[2]) + ". Actual length: " + std::to_string(flat.size())));
    }
    return flat;
}

void color3dlut_assign_callback_values(std::vector<double>& table, std::size_t start, std::size_t count,
                                       const std::vector<double>& values) {
    const std::size_t n = table.size();
    const std::size_t lo = std::min(start, n);
    // When count exceeds what is left after lo, hi becomes n, so lo + count cannot overflow. For
    // example, with n = 10, start 8 and count 5, entries 8 and 9 are erased.
    const std::size_t hi = std::min(count > n - lo ? n : lo + count, n);
    table.erase(table.begin() + static_cast<std::ptrdiff_t>(lo), table.begin() + static_cast<std::ptrdiff_t>(hi));
    // The values are inserted at lo, so the table's length changes when their count differs from
    // the erased span.
    table.insert(table.begin() + static_cast<std::ptrdiff_t>(lo), values.begin(), values.end());
}

VlmResult<Image> color3dlut(const Image& image, LutSize size, std::vector<double> prepared, std::uint32_t channels,
                            const std::optional<std::string>& target_mode) {
    if (auto ok = filter::validate_filter(image, "Color3DLUT"); !ok) return std::unexpected(ok.error());
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    // The three modes the op accepts, both as source and as target.
    const auto code = [](std::string_view m) -> std::optional<PixelMode> {
        if (m == "RGB") return PixelMode::RGB;
        if (m == "RGBA") return PixelMode::RGBA;
        if (m == "CMYK") return PixelMode::CMYK;
        return std::nullopt;
    };
    const auto source = code(*mode);
    if (!source) return std::unexpected(value_error("image has wrong mode"));
    const std::string target_name = target_mode ? *target_mode : *mode;
    const auto target = code(target_name);
    if (!target) return std::unexpected(value_error("unrecognized image mode"));
    // An RGB target has 3 bands and the others 4, so 4 channels with an RGB target is refused.
    const std::uint32_t bands = *target == PixelMode::RGB ? 3 : 4;
    if (bands < channels) return std::unexpected(value_error("image has wrong mode"));

    PipelineOp::Color3DLut op;
    op.size1 = size[0];
    op.size2 = size[1];
    op.size3 = size[2];
    op.channels = channels;
    op.source_mode = *source;
    op.target_mode = *target;
    op.table = std::make_shared<const std::vector<double>>(std::move(prepared));

    // Built by hand: a pipeline of this one operation over a copy of the image, so
    // the result's mode is the target's whatever the source's pending work.
    Image::Pipeline p;
    p.explicit_mode = target_name;
    p.base = std::make_shared<const Image>(image.clone());
    p.ops = image::PipelineOps::empty().append(PipelineOp(std::move(op)));
    // A pipeline source passes on its locked backend. Other sources leave the field at its
    // default.
    if (const auto* src = image.get_if<Image::Pipeline>()) p.locked_backend = src->locked_backend;
    return Image(std::move(p));
}

}  // namespace vellum::ops::param_filters
