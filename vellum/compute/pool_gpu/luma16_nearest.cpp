// Nearest resizes of "I;16" family images on the GPU (see luma16_nearest.hpp).
#include "vellum/compute/pool_gpu/luma16_nearest.hpp"

#include <algorithm>

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
using raster::dynamic::DynamicTag;

namespace {

bool luma16_mode(const ModeText& mode) {
    // An absent mode is accepted as part of the family.
    return !mode || *mode == "I;16" || *mode == "I;16L" || *mode == "I;16B" || *mode == "I;16N";
}

// Refusals take the Plain route and carry a log line with the preflight prefix.
Refusal refuse(std::string reason) {
    std::string line = "[GPU] dispatch preflight routed batch to CPU: " + reason;
    return Refusal{std::move(reason), RefusalRoute::Plain, std::move(line)};
}

}  // namespace

std::optional<Preflight> luma16_nearest_preflight(OpSpan ops, const DynamicImage& source, const ModeText& mode,
                                                  const gpu::DeviceLimits& limits) {
    // Nothing here means the batch is not for this path, so the usual checks decide.
    if (source.tag() != DynamicTag::ImageLuma16 || !luma16_mode(mode) || ops.empty()) return std::nullopt;
    for (const PipelineOp& op : ops) {
        const auto* r = op.get_if<PipelineOp::Resize>();
        // A non-resize op or a non-nearest resize anywhere hands the whole batch on.
        if (!r || r->filter != 0) return std::nullopt;
    }
    std::uint32_t w = source.width(), h = source.height();
    std::uint64_t capacity = std::uint64_t{w} * h;
    // From here on the batch is ours, so bad sizes refuse instead of falling through.
    if (capacity == 0 || capacity > GPU_BATCH_CAPACITY) return refuse("unsafe primary image dimensions");
    for (const PipelineOp& op : ops) {
        const auto& r = op.as<PipelineOp::Resize>();
        const std::uint64_t pixels = std::uint64_t{r.width} * r.height;
        if (pixels == 0 || pixels > GPU_BATCH_CAPACITY) return refuse("unsafe primary image dimensions");
        const std::uint32_t groups = limits.max_compute_workgroups_per_dimension;
        // Each resize's width and height must fit within the adapter's per-dimension workgroup
        // count.
        if (gpu::workgroups_for(r.width) > groups || gpu::workgroups_for(r.height) > groups)
            return refuse("adapter workgroup limit");
        // Capacity is the largest image in the chain. A 100x100 source resized to 50x50 and then
        // to 300x10 gives 10000, 2500 and 3000, so 10000.
        capacity = std::max(capacity, pixels);
        w = r.width, h = r.height;
    }
    // Four bytes per pixel must fit both the binding and the buffer limits.
    if (capacity * 4 > limits.max_storage_buffer_binding_size || capacity * 4 > limits.max_buffer_size)
        return refuse("image buffer exceeds adapter limits");
    Admission admitted;
    admitted.capacity = static_cast<std::uint32_t>(capacity);
    return admitted;
}

bool luma16_geometry_supported(OpSpan ops, const DynamicImage& source, const ModeText& mode) {
    // Only the "I;16" modes: a bare 16-bit storage keeps its copies on the CPU.
    return source.tag() == DynamicTag::ImageLuma16 && mode && luma16_mode(mode) && luma16_geometry_ops(ops);
}

bool luma16_geometry_ops(OpSpan ops) {
    // An empty batch is not a geometry batch.
    if (ops.empty()) return false;
    for (const PipelineOp& op : ops) {
        switch (op.kind()) {
            case OpKind::Transpose:
            case OpKind::Flip:
            case OpKind::Mirror:
            case OpKind::Crop:
            case OpKind::CropBorder:
            case OpKind::Offset:
            case OpKind::Duplicate: break;
            case OpKind::Resize:
                // Only a nearest resize moves whole texels.
                if (op.as<PipelineOp::Resize>().filter != 0) return false;
                break;
            default: return false;
        }
    }
    return true;
}

bool luma16_paste_batch(OpSpan ops, const DynamicImage& source) {
    // Exactly one Paste and nothing else.
    return source.tag() == DynamicTag::ImageLuma16 && ops.size() == 1 && ops[0].kind() == OpKind::Paste;
}

VlmResult<void> upload_batch_source(const gpu::GpuInner& gpu, const gpu::BufferPool& set, const DynamicImage& source) {
    // The 16-bit upload is taken only for ImageLuma16 storage; everything else uses the standard
    // texels.
    if (const auto* l16 = source.get_if<raster::dynamic::ImageLuma16>()) return gpu.upload_luma16(set, *l16);
    return gpu.upload_standard_image(set, source);
}

VlmResult<DynamicImage> readback_batch_result(const gpu::GpuInner& gpu, std::uint32_t w, std::uint32_t h,
                                              const gpu::StagingBuffer& staging, const DynamicImage& source) {
    // The readback is chosen by the same source tag as the upload, so the two layouts match.
    if (source.tag() == DynamicTag::ImageLuma16) return gpu.readback_to_luma16(w, h, staging);
    return gpu.readback_to_image(w, h, staging);
}

}  // namespace vellum::compute::pool_gpu
