#include "vellum/compute/pool_simd/ops/adapters/blend.hpp"

#include <cmath>
#include <string>

#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/ops/adapters/blend_weights.hpp"
#include "vellum/compute/pool_simd/ops/adapters/blend_window.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/chops_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/ops/blend_rows_avx2.hpp"
#include "vellum/ops/chops_kernels.hpp"
#include "vellum/ops/combine_kernels.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace kf = vellum::ops::kernel_frame;

namespace {

// From this many output bytes a weight pair is worth proving (about as long as
// blending this many samples in f64 lanes; a repeated weight is proved once).
constexpr std::size_t PROVE_FROM_BYTES = 65536;
// The flagged form's proof walks every pair twice through the CPU's sample
// (under a millisecond): worth it from this many output bytes even for a weight
// used once.
constexpr std::size_t WINDOW_FROM_BYTES = std::size_t{1} << 22;

VlmError refused() {
    return VlmError::not_implemented_error("SIMD BlendModule is unsupported for the validated image layout/parameters");
}

// The band count both buffers share, when the pair is taken.
std::optional<std::size_t> blend_bands(const DynamicImage& a, const image::Image& other, const DynamicImage& b,
                                       const ModeText& mode, double alpha) {
    if (!std::isfinite(alpha) || !kf::is_8bit(a.tag()) || !kf::is_8bit(b.tag())) return std::nullopt;
    const std::size_t c = a.channel_count();
    if (mode) {
        const auto mc = native_module_blend_mode_channels(*mode);
        if (!mc || *mc != c) return std::nullopt;
    }
    const auto other_mode = other.mode();
    if (!other_mode) return std::nullopt;
    const auto oc = native_module_blend_mode_channels(*other_mode);
    if (!oc || *oc != c || b.channel_count() != c) return std::nullopt;
    if (a.width() != b.width() || a.height() != b.height()) return std::nullopt;
    if (!exact_buffer(a, c) || !exact_buffer(b, c)) return std::nullopt;
    return c;
}

}  // namespace

bool blend_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    if (op.kind() != pipeline::OpKind::BlendModule) return false;
    const auto& p = op.as<PipelineOp::BlendModule>();
    if (!p.other) return false;
    auto other = vellum::ops::chops_kernels::materialize_operand(*p.other);
    return other && blend_bands(image, *p.other, **other, mode, p.alpha).has_value();
}

VlmResult<DynamicImage> simd_blend(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = kf::expect_op<PipelineOp::BlendModule>(op);
    if (!p) return std::unexpected(p.error());
    if (!(*p)->other) return std::unexpected(refused());
    auto other = vellum::ops::chops_kernels::materialize_operand(*(*p)->other);
    if (!other) return std::unexpected(std::move(other).error());
    const DynamicImage& b = **other;
    const double alpha = (*p)->alpha;
    const auto c = blend_bands(image, *(*p)->other, b, mode, alpha);
    if (!c) return std::unexpected(refused());
    const std::uint32_t w = image.width(), h = image.height();
    if (w == 0 || h == 0) {
        // The CPU's empty result: the input's own layout, as for a full blend.
        auto img = image_utils::raw_bytes_to_image_with_empty(w, h, kf::Bytes{}, *c, true);
        if (!img) return std::unexpected(refused());
        record_pipeline_operation_path("native-copy");  // nothing to blend: a plain copy
        return std::move(*img);
    }
    const std::size_t stride = std::size_t{w} * *c;
    kf::OverwriteBytes out;
    {
        auto o = kf::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(*c));
        if (!o) return std::unexpected(std::move(o).error());
        out = std::move(*o);
        const std::uint8_t* pa = image.as_bytes().data();
        const std::uint8_t* pb = b.as_bytes().data();
        const double one_minus = 1.0 - alpha;
        const auto& rows = kernels::chops_rows();
        // Five routes to the same bytes: at the x86-64-v3 level the CPU's 256-bit
        // integer row where the weights are exact in its 20-bit fixed point (about
        // 0.75 of the time of the 16-bit form below, 4000 x 3000 "RGB", one thread);
        // else the 16-bit fixed-point form where the weights have one; else, for a
        // large image, the flagged 16-bit form where the weights have one and the
        // CPU's rows are no wider than 128 bits; else the CPU's f64 row where its
        // clones are wider; else the f64 steps in vector lanes.
        const bool wide_f64 = wide_cpu_rows_available();
        const auto cpu_fixed = vellum::ops::blend_rows_avx2::in_effect()
                                   ? vellum::ops::combine_kernels::exact_fixed_weights(one_minus, alpha)
                                   : std::nullopt;
        const auto fixed =
            !cpu_fixed && out.size() >= PROVE_FROM_BYTES ? fixed_blend_for(one_minus, alpha) : std::nullopt;
        const auto window =
            !fixed && !wide_f64 && out.size() >= WINDOW_FROM_BYTES ? blend_window_for(one_minus, alpha) : nullptr;
        const auto& window_rows = kernels::blend_rows();
        kf::for_each_row(std::span<std::uint8_t>(out.data(), out.size()), stride, h, out.size() >= POOL_FROM_BYTES,
                         [&](std::uint32_t y, std::span<std::uint8_t> r) {
                             const std::uint8_t* ra = pa + std::size_t{y} * stride;
                             const std::uint8_t* rb = pb + std::size_t{y} * stride;
                             if (cpu_fixed)
                                 vellum::ops::combine_kernels::blend_row_fixed_point(r.data(), ra, rb, r.size(),
                                                                                     *cpu_fixed);
                             else if (fixed)
                                 rows.blend_fixed(ra, rb, r.data(), r.size(), fixed->wa, fixed->wb, fixed->bias);
                             else if (window) window_rows.blend_window(ra, rb, r.data(), r.size(), window->form);
                             else if (wide_f64)
                                 vellum::ops::combine_kernels::blend_row_f64(r.data(), ra, rb, r.size(), one_minus,
                                                                             alpha);
                             else
                                 rows.blend(ra, rb, r.data(), r.size(), one_minus, alpha);
                         });
    }
    record_pipeline_operation_vector_blocks(
        pictor::numeric::checked_mul((std::uint64_t{stride} + 15) / 16, std::uint64_t{h}).value_or(UINT64_MAX));
    record_pipeline_operation_path("vector");
    return kf::wrap_output(image.tag(), w, h, std::move(out), *c);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
