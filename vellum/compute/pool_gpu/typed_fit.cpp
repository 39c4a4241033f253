/*
 * Decides whether one "F"-mode Fit on an RGBA8 image can run as GPU typed resize passes, then
 * plans them. f_fit_boxed_tables turns the fit plan's source box into binary64 coefficient tables
 * for both axes. It rejects cases it does not handle: Nearest, a plain copy, a box covering the
 * whole image, an integer crop, and a same-size axis with a partial box. The preflight checks size
 * and device limits and refuses tables that would need tiling. It then replays the resize on the
 * host and admits it as exact or ordered. plan_typed_fit_passes rebuilds the same tables from the
 * same inputs and hands them to the shared table planner under that control code.
 */
#include "vellum/compute/pool_gpu/typed_fit.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "vellum/compute/pool_gpu/proofs/f_pass_sweep.hpp"
#include "vellum/compute/pool_gpu/proofs/replays.hpp"
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
#include "vellum/compute/pool_gpu/typed_resize_passes.hpp"
#include "vellum/ops/imageops_size.hpp"

namespace vellum::compute::pool_gpu {

namespace {

constexpr std::uint32_t MODE_F = 8;

bool whole(float v) { return std::floor(v) == v; }

}  // namespace

std::optional<FitTables> f_fit_boxed_tables(const PipelineOp::Fit& fit, std::uint32_t w, std::uint32_t h) {
    const auto filter = ops::vlm_resize::resample_filter_from_code(fit.filter);
    const std::uint32_t tw = fit.width, th = fit.height;
    // Invalid filter codes, Nearest and any zero dimension all fall outside this path.
    if (!filter || *filter == ops::vlm_resize::ResampleFilter::Nearest || w == 0 || h == 0 || tw == 0 || th == 0)
        return std::nullopt;
    const auto plan = ops::imageops_size::fit_plan(w, h, tw, th, fit.bleed, fit.centering_x, fit.centering_y);
    if (!plan || plan->copy) return std::nullopt;
    // The resampler narrows the box to single precision.
    const float x0 = static_cast<float>(plan->x0), y0 = static_cast<float>(plan->y0);
    const float x1 = static_cast<float>(plan->x1), y1 = static_cast<float>(plan->y1);
    // After narrowing to float, a box coordinate that overflows to infinity rejects the fit.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return std::nullopt;
    const bool whole_x = x0 == 0.0f && x1 == static_cast<float>(w);
    const bool whole_y = y0 == 0.0f && y1 == static_cast<float>(h);
    // A box covering both full axes is an ordinary resize, not a boxed fit.
    if (whole_x && whole_y) return std::nullopt;
    // A pure crop needs integer offsets, a box exactly the target size and a box inside the image.
    // For example, w = 100, tw = 50, x0 = 10 and x1 = 60 passes on x.
    const bool crop = whole(x0) && whole(y0) && x1 - x0 == static_cast<float>(tw) && y1 - y0 == static_cast<float>(th) &&
                      x0 >= 0.0f && y0 >= 0.0f && static_cast<double>(x0) + tw <= static_cast<double>(w) &&
                      static_cast<double>(y0) + th <= static_cast<double>(h);
    // An axis that keeps its size but whose box is not the whole axis is also rejected.
    if (crop || (tw == w && !whole_x) || (th == h && !whole_y)) return std::nullopt;
    return FitTables{ops::vlm_resize::precompute_coeffs_f64_boxed(tw, w, *filter, x0, x1),
                     ops::vlm_resize::precompute_coeffs_f64_boxed(th, h, *filter, y0, y1)};
}

std::optional<Preflight> f_fit_typed_preflight(OpSpan ops, const raster::dynamic::DynamicImage& source,
                                               const ModeText& mode, const gpu::DeviceLimits& limits) {
    if (!mode || *mode != "F" || ops.size() != 1) return std::nullopt;
    const auto* fit = ops[0].get_if<PipelineOp::Fit>();
    const auto* rgba = source.get_if<raster::dynamic::ImageRgba8>();
    if (fit == nullptr || fit->filter == 0 || rgba == nullptr) return std::nullopt;
    const ProofClock clock;
    const std::uint32_t w = source.width(), h = source.height(), tw = fit->width, th = fit->height;
    // The capacity covers the source, the horizontal intermediate (tw × h) and the output, since
    // either image buffer may hold any of them. For example, 1000×10 → 20×5000 gives max(10000,
    // 200, 100000) = 100000.
    const std::uint64_t capacity = std::max({std::uint64_t{w} * h, std::uint64_t{tw} * h, std::uint64_t{tw} * th});
    const std::uint32_t groups = limits.max_compute_workgroups_per_dimension;
    if (std::uint64_t{w} * h > TYPED_REPLAY_MAX || std::uint64_t{tw} * th > TYPED_REPLAY_MAX ||
        capacity > GPU_BATCH_CAPACITY || capacity * 4 > limits.max_storage_buffer_binding_size ||
        capacity * 4 > limits.max_buffer_size || gpu::workgroups_for(tw) > groups ||
        gpu::workgroups_for(std::max(h, th)) > groups)
        return std::nullopt;
    const auto tables = f_fit_boxed_tables(*fit, w, h);
    if (!tables) return std::nullopt;
    // This path has no tiling, so a changing axis whose rows exceed one dispatch is refused here.
    if ((tw != w && gpu_f_resize_coefficients_need_tiles(tables->h)) ||
        (th != h && gpu_f_resize_coefficients_need_tiles(tables->v)))
        return std::nullopt;
    const auto& raw = rgba->as_raw();
    // A raw buffer whose length does not match w × h RGBA pixels is refused.
    if (std::uint64_t{w} * h * 4 != raw.size()) return std::nullopt;
    // The replays read words in the machine's order.
    std::vector<std::uint32_t> copy;
    std::span<const std::uint8_t> bytes(raw.data(), raw.size());
    if constexpr (std::endian::native != std::endian::little) {
        copy.resize(std::size_t{w} * h);
        // Each pixel is repacked with byte 0 in its low 8 bits, so the words the replay reads on a
        // big-endian host match those on a little-endian one.
        for (std::size_t i = 0; i < copy.size(); ++i)
            copy[i] = std::uint32_t{raw[4 * i]} | std::uint32_t{raw[4 * i + 1]} << 8 |
                      std::uint32_t{raw[4 * i + 2]} << 16 | std::uint32_t{raw[4 * i + 3]} << 24;
        bytes = {reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size() * 4};
    }
    const FResizeReplays proven = replay_f_resize_bytes(bytes, w, h, tw, th, tables->h, tables->v, true, true);
    // If neither exact nor ordered replay matches, the fit stays off the GPU. When both match,
    // exact is recorded.
    if (!proven.exact && !proven.ordered) return std::nullopt;
    Admission admitted;
    admitted.capacity = static_cast<std::uint32_t>(capacity);
    admitted.typed_resize = proven.exact ? TYPED_F_EXACT : TYPED_F_ORDERED;
    return admitted;
}

std::optional<VlmResult<std::vector<GpuPass>>> plan_typed_fit_passes(const gpu::GpuInner& gpu, const PipelineOp& op,
                                                                     std::uint32_t w, std::uint32_t h,
                                                                     std::uint32_t mode_code, std::uint32_t control,
                                                                     std::uint32_t capacity) {
    const auto* fit = op.get_if<PipelineOp::Fit>();
    // Returning nullopt means the op is not this planner's to handle. An error inside the optional
    // comes only from the shared planner.
    if (fit == nullptr || mode_code != MODE_F || (control != TYPED_F_EXACT && control != TYPED_F_ORDERED))
        return std::nullopt;
    // The tables are rebuilt by the same function the preflight used, so the passes match what the
    // replay proved.
    const auto tables = f_fit_boxed_tables(*fit, w, h);
    if (!tables) return std::nullopt;
    return plan_typed_table_passes(gpu, w, h, fit->width, fit->height, tables->h, tables->v, mode_code, control, 0,
                                   capacity);
}

}  // namespace vellum::compute::pool_gpu
