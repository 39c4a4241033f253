/*
 * Remaps palette indices of grey 8-bit images through the inverse table that `remap_table` builds
 * from the op's destination map. `remap_palette_admits` is the shared gate: grey 8-bit storage of
 * no mode, "P" or "L", exactly one byte a pixel, and a map of at most 256 entries.
 * `native_remap_palette_in_place` rewrites the image's own bytes through `native_lut_apply` and
 * logs its counts. `simd_remap_palette` leaves the input untouched and builds a new image with
 * `native_table_image`. An empty image is recorded as a native copy on both paths.
 */
#include "vellum/compute/pool_simd/ops/adapters/palette_remap.hpp"

#include <span>

#include "vellum/compute/pool_simd/ops/adapters/colour.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/palette_remap.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

namespace kf = vellum::ops::kernel_frame;

std::span<const std::uint8_t> order_of(const PipelineOp& op) {
    const auto& m = op.as<PipelineOp::RemapPalette>().dest_map;
    // A missing map gives an empty order, which still passes the 256-entry limit.
    return m ? std::span<const std::uint8_t>(*m) : std::span<const std::uint8_t>();
}

bool index_bytes(const DynamicImage& image, const ModeText& mode) {
    return image.tag() == DynamicTag::ImageLuma8 && (!mode || *mode == "P" || *mode == "L") &&
           image.as_bytes().size() == std::uint64_t{image.width()} * image.height();
}

// Rewrites the index bytes through the order's table; true when it ran.
bool remap_bytes(std::span<std::uint8_t> bytes, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> order) {
    const auto table = vellum::ops::palette_remap::remap_table(order);
    const LutOutcome run = native_lut_apply(bytes, w, h, 1, table);
    // When the lookup does not run, nothing is recorded and the caller gets false.
    if (!run.ran) return false;
    record_pipeline_operation_vector_blocks(run.vector_blocks);
    record_pipeline_operation_scalar_tail(run.scalar_tail);
    record_pipeline_operation_path("vector");
    return true;
}

}  // namespace

bool remap_palette_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    return op.kind() == pipeline::OpKind::RemapPalette && index_bytes(image, mode) && order_of(op).size() <= 256;
}

bool native_remap_palette_in_place(DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    if (!remap_palette_admits(op, image, mode)) return false;
    // With zero width or height there is nothing to look up, so only the path is recorded and the
    // call counts as done.
    if (image.width() == 0 || image.height() == 0) {
        record_pipeline_operation_path("native-copy");
        return true;
    }
    auto bytes = image.as_bytes_mut();
    // An image without mutable storage gives false.
    return bytes && remap_bytes(*bytes, image.width(), image.height(), order_of(op));
}

VlmResult<DynamicImage> simd_remap_palette(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto r = kf::expect_op<PipelineOp::RemapPalette>(op);
    if (!r) return std::unexpected(std::move(r).error());
    if (!remap_palette_admits(op, image, mode))
        return std::unexpected(VlmError::not_implemented_error(
            "SIMD RemapPalette is unsupported for the validated image layout/parameters"));
    if (image.width() == 0 || image.height() == 0) {
        record_pipeline_operation_path("native-copy");
        return image.clone();
    }
    // The table is built only after admission and the empty case, so a refused or empty call never
    // builds one.
    const auto table = vellum::ops::palette_remap::remap_table(order_of(op));
    return native_table_image(image, mode, 1, table, "RemapPalette");
}

}  // namespace vellum::compute::pool_simd::ops::adapters
