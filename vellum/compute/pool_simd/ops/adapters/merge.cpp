/*
 * Interleaves a grey 8-bit first band with the grey 8-bit planes of the other bands into one
 * multi-band 8-bit image. `band_planes` is the single gate: `merge_admits` only asks whether it
 * yields planes, and `simd_merge` uses the planes it returns, so both refuse the same inputs.
 * `simd_merge` copies a one-band merge and builds an empty image for a zero-sized one. Otherwise
 * it fills an output buffer row by row through the `chops_rows` merge kernel and wraps it as an
 * image. Telemetry is recorded only once a result exists, so a failing call records nothing.
 */
#include "vellum/compute/pool_simd/ops/adapters/merge.hpp"

#include <array>
#include <memory>
#include <vector>

#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/kernels/chops_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/ops/chops_kernels.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace kf = vellum::ops::kernel_frame;

namespace {

using Planes = std::vector<std::shared_ptr<const DynamicImage>>;

// The grey planes of bands 1 onwards, when every one is taken.
std::optional<Planes> band_planes(const DynamicImage& image, const PipelineOp::Merge& m, const ModeText& mode) {
    const auto contract = native_merge_contract_for_image(image, m, mode);
    // The contract fixes the band count, and the first band is the input image itself, so it must
    // be grey 8-bit with exactly one byte per pixel.
    if (!contract || image.tag() != DynamicTag::ImageLuma8 || !exact_buffer(image, 1)) return std::nullopt;
    if (!m.bands || m.bands->size() != contract->bands) return std::nullopt;
    Planes planes;
    // Band 0 is skipped because it is `image`. Each later band must be present and materialise to
    // a grey 8-bit plane of the image's size, or the whole merge is refused. For a one-band merge
    // the loop does not run and the list is empty.
    for (std::size_t k = 1; k < m.bands->size(); ++k) {
        if (!(*m.bands)[k]) return std::nullopt;
        auto px = vellum::ops::chops_kernels::materialize_operand(*(*m.bands)[k]);
        if (!px || (*px)->tag() != DynamicTag::ImageLuma8 || (*px)->width() != image.width() ||
            (*px)->height() != image.height() || !exact_buffer(**px, 1))
            return std::nullopt;
        planes.push_back(std::move(*px));
    }
    return planes;
}

}  // namespace

bool merge_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    if (op.kind() != pipeline::OpKind::Merge) return false;
    return band_planes(image, op.as<PipelineOp::Merge>(), mode).has_value();
}

VlmResult<DynamicImage> simd_merge(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = kf::expect_op<PipelineOp::Merge>(op);
    if (!p) return std::unexpected(p.error());
    const auto planes = band_planes(image, **p, mode);
    if (!planes)
        return std::unexpected(
            VlmError::not_implemented_error("SIMD Merge is unsupported for the validated image layout/parameters"));
    const std::size_t bands = planes->size() + 1;
    const std::uint32_t w = image.width(), h = image.height();
    // Interleaving only moves bytes: "native-copy", with the pixels counted as one
    // run over the image in blocks of the 16, 8, 4 or 4 pixels whose bands fill
    // one 16-byte shuffle, the rest one by one (counted in bytes).
    const std::uint64_t pixels = std::uint64_t{w} * h;
    // Example: three bands over a 10 x 11 image give 110 pixels, so 27 blocks of 4 and a tail of 3
    // x 2 = 6 bytes.
    const std::uint64_t per_block = bands == 1 ? 16 : bands == 2 ? 8 : 4;
    auto record = [&] {
        record_pipeline_operation_path("native-copy");
        record_pipeline_operation_vector_blocks(pixels / per_block);
        record_pipeline_operation_scalar_tail(bands * (pixels % per_block));
    };
    if (bands == 1) {
        record();
        return image.clone();
    }
    if (w == 0 || h == 0) {
        auto img = image_utils::raw_bytes_to_image_with_empty(w, h, kf::Bytes{}, bands, true);
        if (!img) return std::unexpected(std::move(img).error());
        record();
        return std::move(*img);
    }
    auto out = kf::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(bands));
    if (!out) return std::unexpected(std::move(out).error());
    // Slot 0 holds the first band's bytes and the later slots hold the planes in band order. Every
    // plane has exactly w bytes a row, so row y of band k starts at y * w.
    std::array<const std::uint8_t*, 4> base{image.as_bytes().data()};
    for (std::size_t k = 1; k < bands; ++k) base[k] = (*planes)[k - 1]->as_bytes().data();
    const auto& rows = kernels::chops_rows();
    // Each output row is w * bands bytes. The last flag is set only when the output reaches
    // POOL_FROM_BYTES.
    kf::for_each_row(std::span<std::uint8_t>(out->data(), out->size()), std::size_t{w} * bands, h,
                     out->size() >= POOL_FROM_BYTES, [&](std::uint32_t y, std::span<std::uint8_t> r) {
                         std::array<const std::uint8_t*, 4> row{};
                         for (std::size_t k = 0; k < bands; ++k) row[k] = base[k] + std::size_t{y} * w;
                         rows.merge(row.data(), r.data(), w, bands);
                     });
    auto img = image_utils::raw_bytes_to_image_with_empty(w, h, std::move(*out), bands, true);
    if (!img) return std::unexpected(std::move(img).error());
    record();
    return std::move(*img);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
