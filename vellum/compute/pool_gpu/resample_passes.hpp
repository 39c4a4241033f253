// The GPU passes of the resampling ops (Resize, Reduce, Pad, Fit, and the
// Thumbnail, Contain, Cover and Scale of a "1" image; a "1" Resize ends with the
// threshold of vellum/ops/bilevel.hpp): which shaders run,
// with which parameter blocks and tables, each pass's output size, and their
// recording into a compute pass. Everything is built and validated before the
// batch touches a buffer, so a refused table dispatches nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_gpu {

struct GpuPass {
    std::shared_ptr<const gpu::CachedPipeline> pipeline;
    gpu::ParamBlock params;
    std::vector<std::uint32_t> table;  // bound at binding 3; empty for shaders without one
    std::uint32_t out_w = 0, out_h = 0;
};

// The passes of `op` on a w x h image of the given storage and logical mode, or
// nothing when the op is not a resampling op. An op that leaves the image as it
// is (same size, unit factors) has no pass. Errors: the table limits of
// resize_coeffs.hpp; ValueError "GPU Reduce factor exceeds shader limits" (a
// factor above 64), "GPU Reduce of mode {} is not proven", "GPU buffer capacity {}
// < output image size {}" for an intermediate the working buffers cannot hold;
// the CPU's own Pad size errors; pipeline errors. `typed_resize`: the control
// code proven for the batch's filtered "F"/"I" Resize (typed_resize_passes.hpp).
std::optional<VlmResult<std::vector<GpuPass>>> plan_resample_passes(const gpu::GpuInner& gpu, const PipelineOp& op,
                                                                    std::uint32_t w, std::uint32_t h,
                                                                    raster::dynamic::DynamicTag storage,
                                                                    const ModeText& mode, std::uint32_t capacity,
                                                                    std::uint32_t typed_resize = 0,
                                                                    std::uint32_t typed_constant = 0);

// Records the passes one after another, each reading the image the one before it
// wrote (`in_a`: the image is in buf_a, flipped per pass). Their parameter and
// table buffers are kept in `keep` until the submission has been polled.
VlmResult<void> encode_resample_passes(const gpu::GpuInner& gpu, void* compute_pass, std::span<const GpuPass> passes,
                                       const gpu::BufferPool& set, bool& in_a, std::vector<gpu::Object>& keep,
                                       std::uint64_t& parameter_bytes, std::uint64_t& dispatch_count);

// The reason to leave a batch to the host when a two-pass resize's intermediate
// image (output width x input height) would not fit the batch's working buffers,
// which the CPU resizes without trouble; nothing otherwise.
std::optional<std::string> resample_intermediate_refusal(OpSpan ops, std::uint32_t w, std::uint32_t h);

// Whether a table maps every output sample to the same source sample with weight
// 1.0 (an unchanged axis: its pass is left out).
bool resize_table_is_identity(const vellum::ops::vlm_resize::FilterCoeffs& c, std::uint32_t in_size);

}  // namespace vellum::compute::pool_gpu
