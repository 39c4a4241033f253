#include "vellum/compute/pool_simd/ops/adapters/noise.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/pool_simd/ops/kernels/noise_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/drawn_maps.hpp"
#include "vellum/ops/effects.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/noise_draw.hpp"
#include "vellum/ops/process_rng.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

namespace fx = vellum::ops::effects;
namespace kn = kernels;

// Draws under one lease, a chunk of values at a time, each chunk converted as
// soon as it is drawn (the pairs stay on the stack; a chunk is whole blocks).
constexpr std::size_t NOISE_CHUNK = 32 * kn::NOISE_BLOCK;

std::uint64_t draw_noise_bytes(std::uint8_t* out, std::uint64_t n, double s) {
    const auto& rows = kn::noise_rows();
    double p[NOISE_CHUNK], r[NOISE_CHUNK], ln_r[NOISE_CHUNK];
    std::uint64_t blocks = 0;
    vellum::ops::process_rng::Lease rng;
    for (std::uint64_t i = 0; i < n; i += NOISE_CHUNK) {
        const std::size_t len = n - i < NOISE_CHUNK ? static_cast<std::size_t>(n - i) : NOISE_CHUNK;
        for (std::size_t k = 0; k < len; ++k) {
            const fx::NoisePair v = fx::draw_noise_pair(rng);
            p[k] = v.p;
            r[k] = v.r;
            ln_r[k] = std::log(v.r);
        }
        blocks += rows.to_bytes(p, r, ln_r, len, s, out + i);
    }
    return blocks;
}

}  // namespace

VlmResult<DynamicImage> simd_effect_noise(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    namespace kf = vellum::ops::kernel_frame;
    auto e = kf::expect_op<PipelineOp::EffectNoise>(op);
    if (!e) return std::unexpected(std::move(e).error());
    const std::uint32_t w = image.width(), h = image.height();
    const double sigma = (*e)->sigma;
    if (w == 0 || h == 0 || !std::isfinite(sigma))
        return std::unexpected(VlmError::not_implemented_error(
            std::string("SIMD EffectNoise is unsupported for the validated image layout/parameters")));
    // Checked before anything is allocated or drawn, as the CPU kernel does.
    if (auto dims = checked_dims::CheckedDims::new_(w, h, 1); !dims) return std::unexpected(std::move(dims).error());
    const std::uint64_t n = std::uint64_t{w} * h;
    // Kept values count as converted: the same blocks either way.
    std::uint64_t blocks = (n + kn::NOISE_BLOCK - 1) / kn::NOISE_BLOCK;
    // Values already drawn for this request are the ones used, and values drawn
    // here are kept for a CPU run of the same batch (drawn_maps.hpp), so the
    // generator never moves on twice for one image.
    std::optional<raster::dynamic::ImageLuma8> img;
    fx::DrawnMaps* drawn = fx::reused_maps();
    if (auto kept = drawn ? drawn->take_noise(w, h, sigma) : std::nullopt) {
        img = raster::dynamic::ImageLuma8::from_raw(w, h, std::move(*kept));
    } else {
        auto bytes = raster::samples::for_overwrite<std::uint8_t>(n);  // every byte drawn below
        blocks = draw_noise_bytes(bytes.data(), n, fx::noise_sigma(sigma));
        if (fx::DrawnMaps* keep = fx::kept_maps())
            keep->keep_noise(w, h, sigma, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        img = raster::dynamic::ImageLuma8::from_raw(w, h, std::move(bytes));
    }
    if (!img) return std::unexpected(kf::buffer_error("effect_noise"));
    record_pipeline_operation_path("vector");
    record_pipeline_operation_vector_blocks(blocks);
    record_pipeline_operation_scalar_tail(0);
    return DynamicImage(std::move(*img));
}

}  // namespace vellum::compute::pool_simd::ops::adapters
