#include "vellum/compute/pool_simd/ops/adapters/color3dlut.hpp"

#include <algorithm>
#include <vector>

#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/kernels/colour_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/color3dlut.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

namespace kf = vellum::ops::kernel_frame;
using pipeline::PixelMode;
using raster::dynamic::DynamicTag;

// Position of a byte value on an axis of `size` points, in 18-bit fixed point per
// byte step (the CPU's scale).
std::uint32_t axis_scale(std::uint32_t size) {
    return static_cast<std::uint32_t>((static_cast<double>(size - 1) / 255.0) * 262144.0);
}

VlmError refused() {
    return VlmError::not_implemented_error("SIMD Color3DLut is unsupported for the validated image layout/parameters");
}

}  // namespace

VlmResult<DynamicImage> simd_color3dlut(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto l = kf::expect_op<PipelineOp::Color3DLut>(op);
    if (!l) return std::unexpected(std::move(l).error());
    const PipelineOp::Color3DLut& p = **l;
    // The admission rule checks the grid against the table, the layouts and the size.
    if (!color3dlut_supported_for_image(image, p, mode)) return std::unexpected(refused());
    const std::size_t in_ch = image.channel_count();
    const std::size_t out_ch = p.target_mode == PixelMode::RGB ? 3 : 4;
    std::vector<std::int32_t> table(p.table->size() + 1, 0);
    std::transform(p.table->begin(), p.table->end(), table.begin(),
                   [](double v) { return std::int32_t{vellum::ops::color3dlut::table_entry_to_i16(v)}; });
    kernels::Lut3dPlan plan;
    plan.table = table.data();
    plan.scale[0] = axis_scale(p.size1);
    plan.scale[1] = axis_scale(p.size2);
    plan.scale[2] = axis_scale(p.size3);
    plan.channels = p.channels;
    plan.step[0] = p.channels;
    plan.step[1] = std::size_t{p.size1} * p.channels;
    plan.step[2] = std::size_t{p.size1} * p.size2 * p.channels;
    plan.keep_alpha = p.source_mode == PixelMode::RGBA || p.source_mode == PixelMode::CMYK;
    const std::uint32_t w = image.width(), h = image.height();
    auto out = kf::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(out_ch));
    if (!out) return std::unexpected(std::move(out).error());
    const std::uint8_t* in = image.as_bytes().data();
    const auto& rows = kernels::colour_rows();
    kf::for_each_row(std::span<std::uint8_t>(out->data(), out->size()), std::size_t{w} * out_ch, h,
                     out->size() >= POOL_FROM_BYTES, [&](std::uint32_t y, std::span<std::uint8_t> r) {
                         rows.lut3d(in + std::size_t{y} * w * in_ch, in_ch, r.data(), out_ch, w, plan);
                     });
    auto wrapped = kf::wrap_output(out_ch == 3 ? DynamicTag::ImageRgb8 : DynamicTag::ImageRgba8, w, h, std::move(*out),
                                   out_ch);
    if (!wrapped) return std::unexpected(std::move(wrapped).error());
    // Pixels are counted in the blocks of eight that the lanes compute together;
    // the last width x height mod 8 pixels, done one by one, are not counted.
    record_pipeline_operation_vector_blocks(std::uint64_t{w} * h / 8);
    record_pipeline_operation_scalar_tail(0);
    record_pipeline_operation_path("vector");
    return std::move(*wrapped);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
