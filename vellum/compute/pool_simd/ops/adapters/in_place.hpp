// In-place execution on an intermediate the batch executor owns: the point
// operations (Invert, InvertChops, Posterize, Solarize, Eval), Brightness,
// RemapPalette, Add, Subtract and Paste rewrite its bytes instead of asking their
// adapters for a new buffer. The executor offers an
// operation only when `in_place_offered` holds (otherwise the adapter runs);
// `simd_execute_in_place` rechecks what it needs and declines, writing nothing,
// when that does not hold. The input image of a batch is never given here.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

enum class InPlace { Done, Declined };

bool in_place_offered(const PipelineOp& op, const DynamicImage& intermediate, const ModeText& mode);

// Done (the bytes changed, or needed no change), Declined (untouched), or an
// error: ValueError "posterize bits must be at most 8".
VlmResult<InPlace> simd_execute_in_place(DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
