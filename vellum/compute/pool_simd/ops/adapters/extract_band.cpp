/*
 * Implements ExtractBand for the vector backend: one band of an 8-bit multi-channel image becomes
 * a single-channel image. band_layout is the shared admission test, used both by
 * extract_band_admits and again inside simd_extract_band. Only the channel-operation layout with a
 * non-empty, exactly sized buffer passes. The chops row kernel then copies the chosen band row by
 * row into a freshly allocated one-byte-per-pixel buffer. The pool runs the rows once the source
 * reaches POOL_FROM_BYTES. Telemetry is derived afterwards from the pixel count alone.
 */
#include "vellum/compute/pool_simd/ops/adapters/extract_band.hpp"

#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/kernels/chops_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace kf = vellum::ops::kernel_frame;

namespace {

std::optional<std::size_t> band_layout(const DynamicImage& image, const ModeText& mode, std::uint8_t band) {
    const auto c = native_chops_layout(image.tag(), mode);
    // Rejects a band at or past the layout's channel count, non-8-bit storage, or an image whose
    // channel count differs from the layout's.
    if (!c || band >= *c || !kf::is_8bit(image.tag()) || image.channel_count() != *c) return std::nullopt;
    // Empty images, extents failing extent_32 and buffers not exactly width x height x channels
    // bytes are all refused, so the row pointers below never leave the source.
    if (image.width() == 0 || image.height() == 0 || !extent_32(image.width(), image.height(), *c) ||
        !exact_buffer(image, *c))
        return std::nullopt;
    return c;
}

}  // namespace

bool extract_band_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    if (op.kind() != pipeline::OpKind::ExtractBand) return false;
    return band_layout(image, mode, op.as<PipelineOp::ExtractBand>().band).has_value();
}

VlmResult<DynamicImage> simd_extract_band(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = kf::expect_op<PipelineOp::ExtractBand>(op);
    if (!p) return std::unexpected(p.error());
    const std::uint8_t band = (*p)->band;
    const auto c = band_layout(image, mode, band);
    if (!c)
        return std::unexpected(VlmError::not_implemented_error(
            "SIMD ExtractBand is unsupported for the validated image layout/parameters"));
    const std::uint32_t w = image.width(), h = image.height();
    auto out = kf::alloc_output_for_overwrite(w, h, 1);
    if (!out) return std::unexpected(std::move(out).error());
    const std::uint8_t* in = image.as_bytes().data();
    // Source rows are tightly packed, so row y starts at y * w * c bytes.
    const std::size_t stride = std::size_t{w} * *c;
    const auto& rows = kernels::chops_rows();
    // The row task goes to the pool once the source's total bytes reach POOL_FROM_BYTES; smaller
    // images run on the caller's thread.
    kf::for_each_row(std::span<std::uint8_t>(out->data(), out->size()), w, h,
                     std::size_t{w} * h * *c >= POOL_FROM_BYTES, [&](std::uint32_t y, std::span<std::uint8_t> r) {
                         rows.extract(in + std::size_t{y} * stride, r.data(), r.size(), *c, band);
                     });
    auto img = image_utils::raw_bytes_to_image_with_empty(w, h, std::move(*out), 1, true);
    if (!img) return std::unexpected(std::move(img).error());
    // Counted over the whole image as one run of pixels: blocks of four 32-bit
    // lanes for four channels, else of the 16 / c whole pixels one 16-byte load
    // holds (16, 8 or 5), the pixels after the last whole block as tail pixels.
    const std::uint64_t pixels = std::uint64_t{w} * h, per_block = *c == 4 ? 4 : 16 / *c;
    record_pipeline_operation_vector_blocks(pixels / per_block);
    record_pipeline_operation_scalar_tail(pixels % per_block);
    record_pipeline_operation_path("vector");
    return std::move(*img);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
