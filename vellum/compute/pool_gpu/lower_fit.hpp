// The lowering of a filtered `Fit` of an "F", "I" or "I;16" image for the GPU: when the
// fit's source box is the whole image, the CPU's boxed resample does the very
// arithmetic of a plain resize to the fit's size, so the fit becomes that resize
// and runs on the typed resize shaders wherever their proofs hold.
#pragma once

#include <vector>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_gpu {

// Whether the batch's first op, a Fit of `source`, gives the bytes of a Resize to
// its size with its filter on the CPU: mode "F" or "I" in 32-bit storage or a
// mode of the "I;16" family in 16-bit storage, a filter other than Nearest, the
// box (in single precision, as the resampler narrows it) the whole non-empty
// image, the same coefficient tables for the box and for the plain resize, and
// for "F" the horizontal pass first (not a tall image losing both sides) and not
// one value that the plain resize copies as it is.
bool gpu_fit_is_plain_resize(const PipelineOp& op, const DynamicImage& source, const ModeText& mode);

// Replaces a leading Fit that `gpu_fit_is_plain_resize` admits by that Resize.
std::vector<PipelineOp> lower_whole_box_fits(std::vector<PipelineOp> ops, const DynamicImage& source,
                                             const ModeText& mode);

}  // namespace vellum::compute::pool_gpu
