// Admission of the per-pixel colour, point and channel shaders: the host-side
// facts a shader needs beyond its op's own parameters (the Contrast midpoint), the
// batch-level refusals that follow from them, and the extra parameter words the
// host computes from the image. All functions are pure and allocate nothing
// beyond their results.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"

namespace vellum::compute::pool_gpu {

// The per-op parameter checks (gpu_operation_is_safe, validate_gpu_operations)
// and the Contrast midpoint (gpu_contrast_mean, gpu_contrast_mean_after_exact_prefix)
// are declared in batch.hpp.

// The reason a batch must run on the CPU because of its auxiliary inputs, or
// nothing: "unsafe or incomplete image dimensions" for a second image, pasted
// image, mask, band or alpha plane that does not have the layout and size its
// shader reads (or a Merge that is not the batch's last op), "Color3DLut mode
// change before later operations" for a table changing the mode mid-batch.
std::optional<std::string> auxiliary_input_refusal(OpSpan ops, const DynamicImage& source, const ModeText& mode);

// The reason a batch with a Contrast must run on the CPU because its midpoint
// cannot be measured on the host ("Contrast midpoint is unavailable for this
// image layout" when the Contrast is first, else "Contrast midpoint requires the
// current host image"), or nothing.
std::optional<std::string> contrast_midpoint_refusal(OpSpan ops, const DynamicImage& source, const ModeText& mode);

// The parameter words of op `index` that come from the batch's source rather than
// from the op (the Contrast midpoint), appended after the op's own words.
std::vector<std::uint32_t> host_param_words(OpSpan ops, std::size_t index, const DynamicImage& source,
                                            const ModeText& mode);

// The words of a 3-D colour table: each value quantised to a signed 16-bit sample
// by the CPU kernel's own rule, its two's-complement pattern in bits 0-15. Errors:
// ValueError "GPU Color3DLut table contains a non-finite value", ValueError "GPU
// Color3DLut table exceeds u32 dimensions".
VlmResult<std::vector<std::uint32_t>> color3dlut_table_words(std::span<const double> values);

// The words a shader binds beside its parameters (binding 3), for the ops whose
// shader reads more than the image: Color3DLut's samples, Convert's YCbCr
// coefficients, the second image's texels of the channel, blend, composite and
// paste ops (followed by Add's and Subtract's 511 results, blend's 65,536 results
// four a word, or the paste mask's weight per source pixel). Empty for the other
// ops. `mode` is the batch's logical mode (a palette image pastes indices).
VlmResult<std::vector<std::uint32_t>> shader_table_words(const PipelineOp& op, const ModeText& mode = std::nullopt);

// The output size of a CompositeModule: its second image's, or nothing when that
// image's size cannot be told.
std::optional<std::pair<std::uint32_t, std::uint32_t>> composite_output_size(const PipelineOp& op);

}  // namespace vellum::compute::pool_gpu
