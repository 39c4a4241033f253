// The lowering of `Thumbnail` for the GPU: a thumbnail whose CPU result is a plain
// resize, or a whole-factor reduction followed by one, becomes those ops, so that
// it runs on the resampling shaders; one that only the host can reproduce stays.
#pragma once

#include <cstdint>
#include <vector>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_gpu {

// Whether a thumbnail of a src_w x src_h image (`image` when it is the batch's
// source, else nothing) needs the host: a zero side, a reducing gap whose factor
// does not divide the source, "I" samples, or "F" samples that are not one
// constant. False for any other op, a Nearest filter and the modes "1" and "P".
bool gpu_thumbnail_requires_exact_host_control(const PipelineOp& step, std::uint32_t src_w, std::uint32_t src_h,
                                               const DynamicImage* image, const ModeText& mode);

// Whether an "F" image is one finite value (not -0) that a thumbnail leaves as
// it is: +0 always, any other value when neither axis is reduced.
bool gpu_f_thumbnail_constant_is_exact(const PipelineOp& step, std::uint32_t src_w, std::uint32_t src_h,
                                       const DynamicImage& image);

// Replaces each `Thumbnail` that needs no host control by a `Reduce` (when the CPU
// reduces first) and a `Resize` to its output size.
std::vector<PipelineOp> lower_thumbnails(std::vector<PipelineOp> ops, const DynamicImage& source,
                                         const ModeText& mode);

}  // namespace vellum::compute::pool_gpu
