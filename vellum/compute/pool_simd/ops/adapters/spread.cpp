/*
 * Moves whole pixels of a copy layout to the positions given by the CPU's spread map. Two
 * shortcuts draw no map: an empty image is cloned, and distance 0 is copied byte for byte.
 * Otherwise the map is drawn once and the pixels are cut into groups of at most 16 bytes. Ranges
 * of groups run on this thread or on the pool, and their block and tail counts are summed
 * atomically for telemetry.
 */
#include "vellum/compute/pool_simd/ops/adapters/spread.hpp"

#include <algorithm>
#include <atomic>
#include <string>

#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/admission_layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/copies.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/kernels/spread_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/ops/effects.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

// One error serves every decline, whether of layout, distance or buffer size.
VlmError refused() {
    return VlmError::not_implemented_error(
        "SIMD EffectSpread is unsupported for the validated image layout/parameters");
}

// Past this the CPU raises its own ValueError; the vector path leaves it to it.
constexpr std::uint32_t MAX_DISTANCE = 0x7FFFFFFFu;

}  // namespace

VlmResult<DynamicImage> simd_effect_spread(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* e = op.get_if<PipelineOp::EffectSpread>();
    if (!e) return std::unexpected(VlmError::value_error("expected EffectSpread op"));
    const auto c = layout_channels(LayoutFamily::Copy, variant_of(image), mode);
    if (!c || e->distance > MAX_DISTANCE) return std::unexpected(refused());
    const std::uint32_t w = image.width(), h = image.height();
    const auto bytes = image.as_bytes();
    const std::uint64_t total = std::uint64_t{w} * h;
    if (bytes.size() != total * *c) return std::unexpected(refused());
    // Both early returns come before effect_spread_mapping, so these paths draw nothing from the
    // generator.
    if (total == 0) {
        record_pipeline_operation_path("scalar-control");
        return image.clone();
    }
    if (e->distance == 0) {
        auto out = raster::samples::for_overwrite<std::uint8_t>(bytes.size());
        const auto copied = copy_native_bytes(bytes, std::span<std::uint8_t>(out.data(), out.size()));
        if (!copied) return std::unexpected(refused());
        record_pipeline_operation_vector_blocks(copied->blocks);
        record_pipeline_operation_scalar_tail(copied->tail_bytes);
        record_pipeline_operation_path("native-copy");
        auto wrapped = image_utils::raw_bytes_to_image_with_empty(w, h, std::move(out), *c, false);
        if (!wrapped) return wrapped;
        return image::preserve_mode(image.tag(), std::move(*wrapped));
    }
    // The CPU's map, drawn once: two draws per pixel in row-major order under the
    // generator's lock, the state written back.
    auto map = vellum::ops::effects::effect_spread_mapping(w, h, e->distance);
    if (!map) return std::unexpected(std::move(map).error());
    // The kernel is given one map entry per pixel, so a map of any other length is an internal
    // error rather than a refusal.
    if (map->size() != total) return std::unexpected(VlmError::internal_error("SIMD EffectSpread map size mismatch"));
    auto out = raster::samples::for_overwrite<std::uint8_t>(bytes.size());
    const auto move = kernels::spread_rows().move;
    // k is the number of whole pixels that fit in 16 bytes: 16 for 1 channel, 8 for 2, 5 for 3 (15
    // bytes) and 4 for 4.
    const std::size_t k = 16 / *c;
    // The group count rounds up. For example, 100 pixels of 3 channels give k = 5 and 20 groups,
    // and the min in the body keeps the last group's end at total.
    const std::uint64_t groups = (total + k - 1) / k;
    // Ranges may run on different threads, so their counts are summed atomically. Relaxed order
    // suffices because the counts are loaded only after body or parallel_for has returned.
    std::atomic<std::uint64_t> blocks{0}, tail{0};
    auto body = [&](std::size_t a, std::size_t b) {
        const auto r = move(bytes.data(), map->data(), *c, std::uint64_t{a} * k,
                            std::min<std::uint64_t>(std::uint64_t{b} * k, total), total, out.data());
        blocks.fetch_add(r.blocks, std::memory_order_relaxed);
        tail.fetch_add(r.tail, std::memory_order_relaxed);
    };
    // Below SEQUENTIAL_PIXELS the whole group range runs on this thread. Otherwise the pool splits
    // the groups with a grain of 4096.
    if (total < vellum::ops::kernel_frame::SEQUENTIAL_PIXELS)
        body(0, groups);
    else
        compute::parallel::parallel_for(0, groups, 4096, body);
    record_pipeline_operation_vector_blocks(blocks.load());
    record_pipeline_operation_scalar_tail(tail.load());
    record_pipeline_operation_path("vector");
    // The output is wrapped with the source's channel count, and preserve_mode gives the result
    // the source's tag.
    auto wrapped = image_utils::raw_bytes_to_image_with_empty(w, h, std::move(out), *c, false);
    if (!wrapped) return wrapped;
    return image::preserve_mode(image.tag(), std::move(*wrapped));
}

}  // namespace vellum::compute::pool_simd::ops::adapters
