#include "vellum/compute/pool_simd.hpp"

#include <utility>

#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"

namespace vellum::compute::pool_simd {

using pipeline::OpKind;
using pipeline::PixelMode;

namespace {

std::optional<std::string_view> pixel_mode_name(PixelMode m) {
    switch (m) {
        case PixelMode::L: return "L";
        case PixelMode::LA: return "LA";
        case PixelMode::RGB: return "RGB";
        case PixelMode::RGBA: return "RGBA";
        case PixelMode::P: return "P";
        case PixelMode::PA: return "PA";
        case PixelMode::CMYK: return "CMYK";
        case PixelMode::One: return "1";
        case PixelMode::YCbCr: return "YCbCr";
        case PixelMode::HSV: return "HSV";
        case PixelMode::I: return "I";
        case PixelMode::F: return "F";
        default: return std::nullopt;
    }
}

std::optional<std::string_view> alpha_target(PixelMode m) {
    switch (m) {
        case PixelMode::L:
        case PixelMode::LA: return "LA";
        case PixelMode::RGB:
        case PixelMode::RGBA:
        case PixelMode::CMYK: return "RGBA";
        case PixelMode::P:
        case PixelMode::PA: return "PA";
        default: return std::nullopt;
    }
}

std::optional<std::string_view> eight_bit_layout_name(raster::dynamic::DynamicTag t) {
    using raster::dynamic::DynamicTag;
    switch (t) {
        case DynamicTag::ImageLuma8: return "L";
        case DynamicTag::ImageLumaA8: return "LA";
        case DynamicTag::ImageRgb8: return "RGB";
        case DynamicTag::ImageRgba8: return "RGBA";
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::string_view> operation_target_mode(const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Convert: {
            const std::string_view n = pipeline::convert_mode_name(op.as<PipelineOp::Convert>().mode);
            return n.empty() ? std::nullopt : std::optional(n);
        }
        case OpKind::Merge: {
            const std::string_view n = pipeline::convert_mode_name(op.as<PipelineOp::Merge>().mode);
            return n.empty() ? std::nullopt : std::optional(n);
        }
        case OpKind::Grayscale:
        case OpKind::Constant:
        case OpKind::EffectNoise:
        case OpKind::ExtractBand: return "L";
        case OpKind::Colorize: return "RGB";
        case OpKind::Color3DLut: return pixel_mode_name(op.as<PipelineOp::Color3DLut>().target_mode);
        case OpKind::PutAlpha: return alpha_target(op.as<PipelineOp::PutAlpha>().source_mode);
        case OpKind::PutAlphaData: return alpha_target(op.as<PipelineOp::PutAlphaData>().source_mode);
        default: return std::nullopt;
    }
}

ModeText simd_initial_mode(raster::dynamic::DynamicTag layout, OpSpan ops, const ModeText& mode) {
    if (!mode) return std::nullopt;
    if (*mode == "PA") return std::string("PA");
    if (!ops.empty() && ops.front().kind() == OpKind::Color3DLut) {
        const auto n = pixel_mode_name(ops.front().as<PipelineOp::Color3DLut>().source_mode);
        // Every recorded source mode is one of the named codes; "Other" keeps M.
        if (n) return std::string(*n);
        return mode;
    }
    for (const PipelineOp& op : ops) {
        const auto t = operation_target_mode(op);
        if (t && *t == *mode) {
            if (const auto own = eight_bit_layout_name(layout)) return std::string(*own);
            return mode;
        }
    }
    return mode;
}

ModeText simd_mode_after_op(const PipelineOp& op, const ModeText& mode) {
    if (const auto* c = op.get_if<PipelineOp::CompositeModule>()) {
        if (!c->other) return std::nullopt;
        auto m = c->other->mode();
        if (!m) return std::nullopt;
        return std::move(*m);
    }
    if (const auto t = operation_target_mode(op)) return std::string(*t);
    if (op.kind() == OpKind::Equalize && mode && (*mode == "P" || *mode == "PA")) return std::string("RGB");
    return mode;
}

VlmResult<std::optional<std::size_t>> first_unsupported_simd_op(const DynamicImage& image, OpSpan ops,
                                                                const ModeText& mode) {
    const SimdPool pool;
    ModeText tracked = simd_initial_mode(image.tag(), ops, mode);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        auto ok = pool.supports_for_image(ops[i], image, tracked);
        if (!ok) return std::unexpected(std::move(ok).error());
        if (!*ok) return std::optional<std::size_t>(i);
        tracked = simd_mode_after_op(ops[i], tracked);
    }
    return std::optional<std::size_t>();
}

// Without the vector instructions (an x86-64 processor lacking SSE4.1) the backend
// runs nothing: every batch falls back to the CPU.
VlmResult<bool> SimdPool::supports(const PipelineOp& op) const {
    if (!ops::kernels::vector_rows_supported()) return false;
    return registry::simd_supports(op);
}

VlmResult<bool> SimdPool::supports_for_image(const PipelineOp& op, const DynamicImage& image,
                                             const ModeText& mode) const {
    auto ok = supports(op);
    if (!ok || !*ok) return ok;
    switch (op.kind()) {
        case OpKind::Invert:
        case OpKind::InvertChops:
        case OpKind::Solarize:
        case OpKind::Posterize:
        case OpKind::Eval: return ops::adapters::point_admits(op, image, mode);
        default: return true;
    }
}

VlmResult<DynamicImage> SimdPool::execute_batch(OpSpan ops, const DynamicImage& image, const ModeText& mode) const {
    ResourceTelemetry resource;
    const std::uint64_t in_bytes = image.as_bytes().size();
    resource.host_buffer_count = in_bytes > 0 ? 1 : 0;
    resource.host_buffer_bytes = resource.peak_live_host_bytes = in_bytes;
    if (ops.empty()) {
        store_pipeline_resource_telemetry(resource);
        return image.clone();
    }
    ModeText tracked = simd_initial_mode(image.tag(), ops, mode);
    std::optional<DynamicImage> owned;
    for (const PipelineOp& op : ops) {
        const DynamicImage& cur = owned ? *owned : image;
        auto admitted = supports_for_image(op, cur, tracked);
        if (!admitted) return std::unexpected(std::move(admitted).error());
        if (!*admitted) {
            record_pipeline_operation_unsupported(op.key());
            return std::unexpected(VlmError::not_implemented_error(
                "SIMD does not support " + std::string(op.key()) + " for the current image layout/mode"));
        }
        begin_pipeline_operation_telemetry(op.key());
        auto out = registry::execute_simd(op, cur, tracked);
        if (!out) record_pipeline_operation_path("unsupported");
        finish_pipeline_operation_telemetry();
        if (!out) return std::unexpected(std::move(out).error());
        account_host_buffer_boundary(resource, cur.tag(), cur.as_bytes().size() / cur.bytes_per_sample(), out->tag(),
                                     out->as_bytes().size() / out->bytes_per_sample());
        owned = std::move(*out);
        tracked = simd_mode_after_op(op, tracked);
    }
    store_pipeline_resource_telemetry(resource);
    return std::move(*owned);
}

}  // namespace vellum::compute::pool_simd
