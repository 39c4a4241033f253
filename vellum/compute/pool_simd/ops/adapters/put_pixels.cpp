/*
 * Implements the vector backend's put-alpha and put-data operations. `put_alpha_plan` asks
 * admission's put-alpha table for the code and mode, maps the storage tag to a composite row kind
 * with its bytes per pixel, and cross-checks both against the table's shape and the buffer size.
 * `put_alpha_run` then walks every pixel as one contiguous range, on the pool for large outputs,
 * and records telemetry. It wraps the result as grey+alpha or RGBA. PutAlphaData also needs an
 * alpha plane of the input's size from `alpha_plane`, and the admit functions run the same checks
 * as the adapters. Put data clones the image and overwrites its leading bytes with the operation's
 * data.
 */
#include "vellum/compute/pool_simd/ops/adapters/put_pixels.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/kernels/composite_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace kf = vellum::ops::kernel_frame;
using kernels::PutAlphaRow;
using pipeline::PixelMode;
using raster::dynamic::DynamicTag;

namespace {

VlmError refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

// `kind` selects the composite row. `in_bytes` and `out_bytes` are bytes per pixel before and
// after, and `per_block` is the pixels one vector block covers, used only for telemetry.
struct PutAlphaPlan {
    PutAlphaRow kind;
    std::size_t in_bytes, out_bytes, per_block;
};

// The row the input's storage takes under the code, when the table takes it.
std::optional<PutAlphaPlan> put_alpha_plan(const DynamicImage& image, PixelMode code, const ModeText& mode) {
    const auto shape = put_alpha_shape(variant_of(image), code, mode);
    if (!shape) return std::nullopt;
    const std::uint64_t px = std::uint64_t{image.width()} * image.height();
    // The pixel count is formed in 64 bits, so two 32-bit dimensions cannot overflow it. Images
    // below the shape's minimum or above 2^32 − 1 pixels are refused.
    if (px < shape->min_pixels || px > 0xFFFFFFFFull) return std::nullopt;
    PutAlphaPlan plan{};
    switch (image.tag()) {
        case DynamicTag::ImageLuma8: plan = {PutAlphaRow::GreyToGreyAlpha, 1, 2, 16}; break;
        case DynamicTag::ImageLumaA8: plan = {PutAlphaRow::GreyAlpha, 2, 2, 8}; break;
        case DynamicTag::ImageRgb8: plan = {PutAlphaRow::RgbToRgba, 3, 4, 4}; break;
        case DynamicTag::ImageRgba8:
            // An RGBA storage that the shape marks as CMYK takes the CMYK row instead of keeping
            // its colour bytes.
            plan = {shape->cmyk ? PutAlphaRow::CmykToRgba : PutAlphaRow::Rgba, 4, 4, 4};
            break;
        default: return std::nullopt;
    }
    // The tag's byte counts must agree with the table's shape, so a tag the table describes
    // differently is refused rather than converted wrongly.
    if (plan.in_bytes != shape->source_bytes || plan.out_bytes != shape->result_bytes) return std::nullopt;
    if (image.as_bytes().size() != px * plan.in_bytes) return std::nullopt;
    return plan;
}

VlmResult<DynamicImage> put_alpha_run(const DynamicImage& image, const PutAlphaPlan& plan, const std::uint8_t* plane,
                                      std::uint8_t alpha) {
    const std::uint32_t w = image.width(), h = image.height();
    const auto c = static_cast<std::uint8_t>(plan.out_bytes);
    auto out = kf::alloc_output_for_overwrite(w, h, c);
    if (!out) return std::unexpected(std::move(out).error());
    // The pixels are contiguous in both buffers: one walk over all of them, in
    // ranges on the pool for large images.
    const std::size_t pixels = std::size_t{w} * h;
    const std::uint8_t* in = image.as_bytes().data();
    std::uint8_t* o = out->data();
    const auto& rows = kernels::composite_rows();
    // Each range [begin, end) offsets the input by in_bytes per pixel, the plane by one byte and
    // the output by c bytes, so ranges are independent. A null plane is passed on unchanged for
    // the constant-alpha case.
    kf::for_each_range(pixels, out->size() >= POOL_FROM_BYTES, [&](std::size_t begin, std::size_t end) {
        rows.put_alpha(plan.kind, in + begin * plan.in_bytes, plane ? plane + begin : nullptr, alpha,
                       o + begin * c, end - begin);
    });
    // For example, 100 grey pixels give 6 blocks of 16 and a tail of 4. Ten grey pixels are
    // admitted with 8 or more but give 0 blocks, so the path is "scalar-control".
    const std::uint64_t blocks = pixels / plan.per_block;
    record_pipeline_operation_vector_blocks(blocks);
    record_pipeline_operation_scalar_tail(pixels % plan.per_block);
    record_pipeline_operation_path(blocks != 0 ? "vector" : "scalar-control");
    // Only the grey rows produce two bytes per pixel; every other row writes four.
    const DynamicTag tag = c == 2 ? DynamicTag::ImageLumaA8 : DynamicTag::ImageRgba8;
    return kf::wrap_output(tag, w, h, std::move(*out), c);
}

// The alpha plane of a put-alpha-data operation, when it has the input's size.
const std::uint8_t* alpha_plane(const PipelineOp::PutAlphaData& p, const DynamicImage& image) {
    // A plane is usable only when it exists, has the input's width and height and holds one byte
    // per pixel; otherwise null, which refuses PutAlphaData.
    if (!p.alpha || p.alpha->width() != image.width() || p.alpha->height() != image.height()) return nullptr;
    const auto& raw = p.alpha->as_raw();
    if (raw.size() != std::size_t{image.width()} * image.height()) return nullptr;
    return raw.data();
}

}  // namespace

bool put_alpha_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    // PutAlphaData is admitted only when both the plane and the plan are available, matching the
    // two checks in simd_put_alpha_data; every other kind is false.
    if (const auto* p = op.get_if<PipelineOp::PutAlpha>()) return put_alpha_plan(image, p->source_mode, mode).has_value();
    if (const auto* p = op.get_if<PipelineOp::PutAlphaData>())
        return alpha_plane(*p, image) != nullptr && put_alpha_plan(image, p->source_mode, mode).has_value();
    return false;
}

VlmResult<DynamicImage> simd_put_alpha(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = kf::expect_op<PipelineOp::PutAlpha>(op);
    if (!p) return std::unexpected(p.error());
    const auto plan = put_alpha_plan(image, (*p)->source_mode, mode);
    if (!plan) return std::unexpected(refused("PutAlpha"));
    return put_alpha_run(image, *plan, nullptr, (*p)->alpha);
}

VlmResult<DynamicImage> simd_put_alpha_data(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = kf::expect_op<PipelineOp::PutAlphaData>(op);
    if (!p) return std::unexpected(p.error());
    const std::uint8_t* plane = alpha_plane(**p, image);
    const auto plan = put_alpha_plan(image, (*p)->source_mode, mode);
    if (!plan || plane == nullptr) return std::unexpected(refused("PutAlphaData"));
    // The plane supplies each pixel's alpha, so the constant argument is given as 0.
    return put_alpha_run(image, *plan, plane, 0);
}

namespace {

std::optional<NativePasteLayout> put_data_layout(const PipelineOp::PutData& p, const DynamicImage& image,
                                                 const ModeText& mode) {
    const auto layout = native_put_data_layout(variant_of(image), p.source_mode, mode);
    // The storage must already hold the layout the data describes and be 8-bit; no conversion is
    // done here.
    if (!layout || !native_paste_actual_layout(image, *layout) || !kf::is_8bit(image.tag())) return std::nullopt;
    return layout;
}

}  // namespace

bool put_data_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    const auto* p = op.get_if<PipelineOp::PutData>();
    return p != nullptr && put_data_layout(*p, image, mode).has_value();
}

VlmResult<DynamicImage> simd_put_data(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = kf::expect_op<PipelineOp::PutData>(op);
    if (!p) return std::unexpected(p.error());
    const auto layout = put_data_layout(**p, image, mode);
    if (!layout) return std::unexpected(refused("PutData"));
    DynamicImage out = image.clone();
    auto bytes = out.as_bytes_mut();
    // The clone is written in place, so a clone whose bytes cannot be borrowed mutably is refused.
    if (!bytes) return std::unexpected(refused("PutData"));
    // Short data overwrites the leading bytes only; long data is cut at the image.
    const std::size_t count = (*p)->data ? std::min((*p)->data->size(), bytes->size()) : 0;
    if (count != 0) std::memcpy(bytes->data(), (*p)->data->data(), count);
    // The copy of the image, then the data over its leading bytes.
    const std::uint64_t n = bytes->size();
    // With N = 30 and k = 10: 2 + 1 = 3 blocks and 14 + 10 = 24 tail bytes.
    record_pipeline_operation_vector_blocks((n + 15) / 16 + (std::uint64_t{count} + 15) / 16);
    record_pipeline_operation_scalar_tail(n % 16 + count % 16);
    record_pipeline_operation_path("native-copy");
    return out;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
