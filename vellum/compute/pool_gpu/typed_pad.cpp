/*
 * Decides whether one filtered Pad of an "F" image can run its contain resize on the typed resize
 * shaders. It derives the contain size from the shared size helper and checks the bounds and
 * device limits on every buffer the passes touch. It then hands the proof to the typed Resize
 * admission, using a Resize built to that contain size. The resulting code and constant word
 * become the batch's admission.
 */
#include "vellum/compute/pool_gpu/typed_pad.hpp"

#include <algorithm>


#include "vellum/compute/pool_gpu/proofs/replays.hpp"
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
#include "vellum/compute/pool_gpu/typed_resize_passes.hpp"
#include "vellum/ops/imageops_size.hpp"
#include "vellum/ops/resize/float_resize.hpp"

namespace vellum::compute::pool_gpu {

std::optional<Preflight> f_pad_typed_preflight(OpSpan ops, const raster::dynamic::DynamicImage& source,
                                               const ModeText& mode, const gpu::DeviceLimits& limits) {
    if (!mode || *mode != "F" || ops.size() != 1) return std::nullopt;
    const auto* pad = ops[0].get_if<PipelineOp::Pad>();
    // Only RGBA8 storage is admitted, whose four bytes per pixel carry one 32-bit sample; a Pad
    // without a filter is refused too.
    if (pad == nullptr || pad->filter == 0 || source.tag() != raster::dynamic::DynamicTag::ImageRgba8)
        return std::nullopt;
    const ProofClock clock;
    const auto f = ops::vlm_resize::resample_filter_from_code(pad->filter);
    const std::uint32_t w = source.width(), h = source.height();
    if (!f || w == 0 || h == 0 || pad->width == 0 || pad->height == 0) return std::nullopt;
    const auto contain = ops::imageops_size::pad_contained(w, h, pad->width, pad->height);
    if (!contain) return std::nullopt;
    const auto [cw, ch] = *contain;
    const std::uint64_t canvas = std::uint64_t{pad->width} * pad->height;
    // A contain size equal to the source means no resize runs, so there is nothing to prove; the
    // 64-bit products keep large sizes from wrapping before the comparison.
    if ((cw == w && ch == h) || std::uint64_t{cw} * ch > TYPED_REPLAY_MAX || canvas > TYPED_REPLAY_MAX)
        return std::nullopt;
    // The CPU resizes a tall image that loses width and height vertical pass first
    // (as the routing says of a Resize): the typed passes run the other order.
    const std::uint64_t tall = std::min<std::uint64_t>(std::uint64_t{w} * 100, 0xffffffffu);
    if (cw != w && ch < h && h > tall) return std::nullopt;
    // Capacity is the largest buffer of the plan: source, horizontal intermediate (cw x h),
    // contain output and canvas. For example, 400x300 padded to 200x200 contains as 200x150,
    // giving max(120000, 60000, 30000, 40000) = 120000.
    const std::uint64_t capacity = std::max({std::uint64_t{w} * h, std::uint64_t{cw} * h, std::uint64_t{cw} * ch, canvas});
    const std::uint32_t groups = limits.max_compute_workgroups_per_dimension;
    if (capacity > GPU_BATCH_CAPACITY || capacity * 4 > limits.max_storage_buffer_binding_size ||
        capacity * 4 > limits.max_buffer_size || gpu::workgroups_for(std::max(cw, pad->width)) > groups ||
        gpu::workgroups_for(std::max({h, ch, pad->height})) > groups)
        return std::nullopt;
    const auto fk = ops::resize::float_resize::float_filter_kernel(*f);
    // A table with a row too long for one dispatch would need tiled passes, which this path does
    // not plan. Because such tables are refused here, the typed admission below never answers with
    // the tiled code for a Pad.
    if ((cw != w && gpu_f_resize_coefficients_need_tiles(
                        *ops::vlm_resize::precompute_coeffs_f64(cw, w, fk.kernel, fk.support))) ||
        (ch != h && gpu_f_resize_coefficients_need_tiles(
                        *ops::vlm_resize::precompute_coeffs_f64(ch, h, fk.kernel, fk.support))))
        return std::nullopt;
    // The contain resize alone, as the CPU runs it before placing the result.
    PipelineOp::Resize r;
    r.width = cw, r.height = ch, r.filter = pad->filter;
    const PipelineOp resize(r);
    const TypedResizeAdmission typed = gpu_typed_resize_admitted({&resize, 1}, source, mode);
    // A zero code means no proof held for this image, and the Pad stays with the other checks.
    if (typed.code == 0) return std::nullopt;
    Admission admitted;
    admitted.capacity = static_cast<std::uint32_t>(capacity);
    admitted.typed_resize = typed.code;
    admitted.typed_constant = typed.constant;
    return admitted;
}

}  // namespace vellum::compute::pool_gpu
