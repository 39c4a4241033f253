#include "vellum/compute/pool_gpu/blur_passes.hpp"

#include <cmath>
#include <string>

#include "vellum/compute/registry.hpp"
#include "vellum/compute/shaders/embedded.hpp"
#include "vellum/ops/box_blur.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;

namespace {

std::optional<std::array<std::uint32_t, 3>> axis_words(float radius) {
    const auto p = registry::separable_box_blur_params_f32(radius);
    if (!p) return std::nullopt;
    return std::array<std::uint32_t, 3>{static_cast<std::uint32_t>(std::get<0>(*p)), std::get<1>(*p),
                                        std::get<2>(*p)};
}

VlmResult<std::shared_ptr<const gpu::CachedPipeline>> internal_pipeline(const gpu::GpuInner& gpu,
                                                                          std::string_view key,
                                                                          std::string_view file) {
    const std::string_view source = shaders::shader_source_for_file(file);
    if (source.empty())
        return std::unexpected(VlmError::value_error("GPU pass '" + std::string(key) + "' has no shader source"));
    return gpu.resolve_pipeline(key, file, source);
}

}  // namespace

bool is_blur_op(const PipelineOp& op) noexcept {
    const OpKind k = op.kind();
    return k == OpKind::GaussianBlur || k == OpKind::BoxBlur || k == OpKind::BoxBlurXY;
}

std::optional<BlurWords> gpu_blur_words(const PipelineOp& op) {
    BlurWords b;
    if (const auto* g = op.get_if<PipelineOp::GaussianBlur>()) {
        if (!std::isfinite(g->radius)) return std::nullopt;
        // The CPU's extended box radius (0 for a radius of 0: three copying passes).
        const float e = g->radius == 0.0f ? 0.0f : ops::box_blur::gaussian_box_radius(static_cast<double>(g->radius));
        const auto w = axis_words(e);
        if (!w) return std::nullopt;
        b.passes = 3;
        b.x = b.y = *w;
        return b;
    }
    if (const auto* one = op.get_if<PipelineOp::BoxBlur>()) {
        if (one->radius > 64) return std::nullopt;
        const auto w = axis_words(static_cast<float>(one->radius));
        if (!w) return std::nullopt;
        b.passes = 1;
        b.x = b.y = *w;
        return b;
    }
    if (const auto* xy = op.get_if<PipelineOp::BoxBlurXY>()) {
        if (xy->passes < 1 || xy->passes > 3) return std::nullopt;
        const auto wx = axis_words(xy->x_radius), wy = axis_words(xy->y_radius);
        if (!wx || !wy) return std::nullopt;
        b.passes = xy->passes;
        b.x = *wx;
        b.y = *wy;
        return b;
    }
    return std::nullopt;
}

VlmResult<std::optional<BlurPasses>> prepare_blur_passes(const gpu::GpuInner& gpu, const PipelineOp& op,
                                                         std::uint32_t w, std::uint32_t h, std::uint32_t mode_code) {
    if (!is_blur_op(op)) return std::optional<BlurPasses>{};
    const auto words = gpu_blur_words(op);
    if (!words)
        return std::unexpected(VlmError::value_error("GPU operation '" + std::string(op.key()) +
                                                     "' has no exact separable passes"));
    auto hp = internal_pipeline(gpu, "__internal_blur_h", "box_blur_h.wgsl");
    if (!hp) return std::unexpected(std::move(hp).error());
    auto vp = internal_pipeline(gpu, "__internal_blur_v", "box_blur_v.wgsl");
    if (!vp) return std::unexpected(std::move(vp).error());
    const gpu::ParamBlock blocks[2] = {gpu::make_param_block({w, h, mode_code, 0}, words->x, w, h),
                                       gpu::make_param_block({w, h, mode_code, 0}, words->y, w, h)};
    gpu::Driver& d = gpu.driver();
    BlurPasses b{std::move(*hp), std::move(*vp), words->passes, w, h,
                 gpu::Object(&d, gpu::ObjectKind::Buffer,
                             d.create_buffer("gpu_blur_params", sizeof blocks, gpu::usage::UNIFORM | gpu::usage::COPY_DST))};
    d.write_buffer(b.params.get(), 0, blocks, sizeof blocks);
    return std::optional<BlurPasses>{std::move(b)};
}

VlmResult<std::uint64_t> encode_blur_passes(const gpu::GpuInner& gpu, void* pass, const BlurPasses& blur, void* buf_a,
                                            void* buf_b, bool& in_a) {
    std::uint64_t count = 0;
    for (int axis = 0; axis < 2; ++axis) {
        const gpu::BindingResource params = {blur.params.get(), axis * gpu::PARAM_BLOCK_BYTES,
                                             gpu::PARAM_BLOCK_BYTES};
        const gpu::CachedPipeline& p = axis == 0 ? *blur.horizontal : *blur.vertical;
        // One invocation per row (horizontal) or column (vertical), laid along x.
        const std::uint32_t lines = axis == 0 ? blur.height : blur.width;
        for (std::uint32_t k = 0; k < blur.passes; ++k) {
            auto grid = gpu.encode_dispatch(pass, p, in_a ? buf_a : buf_b, in_a ? buf_b : buf_a, params, lines, 1);
            if (!grid) return std::unexpected(std::move(grid).error());
            in_a = !in_a;
            ++count;
        }
    }
    return count;
}

}  // namespace vellum::compute::pool_gpu
