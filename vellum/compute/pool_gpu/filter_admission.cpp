/*
 * Decides which neighbourhood filters may run on the GPU. Single ops are checked by their
 * parameters. Batches on integer images are checked by storage layout and by a floating-point
 * bound on every kernel. gpu_neighbourhood_op_is_safe sends each kind to the registry's exactness
 * test, the odd-window rule or the blur pass count. gpu_int_filter_is_supported walks the whole
 * batch and rejects any op other than the two convolutions and PutData.
 */
#include "vellum/compute/pool_gpu/filter_admission.hpp"

#include <cmath>
#include <limits>

#include "vellum/compute/pool_gpu/blur_passes.hpp"
#include "vellum/compute/registry.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;

namespace {

// Accepts 1, 3, 5, ..., 15; zero, even sizes and sizes above 15 fail.
bool odd_window(std::uint32_t size) { return size >= 1 && size <= 15 && size % 2 == 1; }

template <typename F>
bool int_filter_bound(const F& f) {
    const double o = f.offset, s = f.scale;
    // The offset must be a whole number inside the i32 range.
    if (!std::isfinite(o) || std::trunc(o) != o || o < -2147483648.0 || o > 2147483647.0) return false;
    // A zero scale is rejected because each weight is divided by it below.
    if (!std::isfinite(s) || s == 0.0) return false;
    double bound = std::fabs(o);
    double sum = 0.0;
    for (float k : f.kernel) {
        const double w = std::fabs(static_cast<double>(k) / s);
        if (!std::isfinite(w)) return false;
        sum += w;
    }
    // This is the worst case when every sample has magnitude 2^31 - 1. Example: nine weights of 1
    // with scale 9 and offset 0 give sum 1, so the bound is 2^31.
    bound += sum * 2147483647.0 + 1.0;
    return std::isfinite(bound) && bound < static_cast<double>(std::numeric_limits<float>::max());
}

}  // namespace

bool gpu_neighbourhood_op_is_safe(const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Filter3x3: {
            const auto& f = op.as<PipelineOp::Filter3x3>();
            return registry::gpu_filter_kernel_is_exact(f.kernel, f.scale, f.offset);
        }
        case OpKind::Filter5x5: {
            const auto& f = op.as<PipelineOp::Filter5x5>();
            return registry::gpu_filter_kernel_is_exact(f.kernel, f.scale, f.offset);
        }
        case OpKind::MedianFilter: return odd_window(op.as<PipelineOp::MedianFilter>().size);
        case OpKind::MaxFilter: return odd_window(op.as<PipelineOp::MaxFilter>().size);
        case OpKind::MinFilter: return odd_window(op.as<PipelineOp::MinFilter>().size);
        case OpKind::RankFilter: return odd_window(op.as<PipelineOp::RankFilter>().size);
        case OpKind::GaussianBlur:
        case OpKind::BoxBlur:
        case OpKind::BoxBlurXY: return gpu_blur_pass_count(op).has_value();
        default: return true;
    }
}

bool gpu_int_filter_is_supported(OpSpan ops, const DynamicImage& source) {
    // Only RGBA8 storage and a non-empty batch qualify.
    if (source.tag() != raster::dynamic::DynamicTag::ImageRgba8 || ops.empty()) return false;
    const std::uint64_t pixels = std::uint64_t{source.width()} * source.height();
    // The 2^62 cap keeps pixels * 4 from overflowing; the byte count must then match four bytes
    // per pixel.
    if (pixels >= (std::uint64_t{1} << 62) || source.as_bytes().size() != pixels * 4) return false;
    bool filter = false;
    for (const PipelineOp& op : ops) {
        if (const auto* p = op.get_if<PipelineOp::PutData>()) {
            if (static_cast<std::uint32_t>(p->source_mode) != 10) return false;
        } else if (const auto* f = op.get_if<PipelineOp::Filter3x3>()) {
            if (!int_filter_bound(*f)) return false;
            filter = true;
        } else if (const auto* f5 = op.get_if<PipelineOp::Filter5x5>()) {
            if (!int_filter_bound(*f5)) return false;
            filter = true;
        } else {
            return false;
        }
    }
    // A batch made only of PutData ops returns false.
    return filter;
}

}  // namespace vellum::compute::pool_gpu
