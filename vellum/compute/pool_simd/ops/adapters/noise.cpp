#include "vellum/compute/pool_simd/ops/adapters/noise.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/effects.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_effect_noise(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    namespace kf = vellum::ops::kernel_frame;
    auto e = kf::expect_op<PipelineOp::EffectNoise>(op);
    if (!e) return std::unexpected(std::move(e).error());
    const std::uint32_t w = image.width(), h = image.height();
    if (w == 0 || h == 0 || !std::isfinite((*e)->sigma))
        return std::unexpected(VlmError::not_implemented_error(
            std::string("SIMD EffectNoise is unsupported for the validated image layout/parameters")));
    auto values = vellum::ops::effects::effect_noise_values(w, h, (*e)->sigma);
    if (!values) return std::unexpected(std::move(values).error());
    auto img = raster::dynamic::ImageLuma8::from_raw(w, h, std::move(*values));
    if (!img) return std::unexpected(kf::buffer_error("effect_noise"));
    record_pipeline_operation_vector_blocks(0);
    record_pipeline_operation_scalar_tail(std::uint64_t{w} * h);
    record_pipeline_operation_path("scalar");
    return DynamicImage(std::move(*img));
}

}  // namespace vellum::compute::pool_simd::ops::adapters
