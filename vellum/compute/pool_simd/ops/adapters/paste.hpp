// The vector backend's "Paste" (Image.paste of an image, with or without a mask),
// with the CPU kernel's bytes (vellum/ops/paste_kernels.hpp): the source placed
// at (x, y), clipped to the input, to the source and to the mask as they are
// materialised; through a mask each sample becomes ((255 − m)·d + m·s + 127) / 255.
//
// Taken where admission's paste plan takes the case: a source of the input's
// layout ("1", "L", "P" and "PA" as stored indices, "LA", "RGB", "RGBA" and the
// modes they carry; "I;16" in 16-bit samples), or an "RGBA" source onto "RGB"
// without a mask (its colour bytes placed, its alpha dropped).
//
// A paste whose region misses the input changes nothing and records only the
// path. Telemetry: path "vector" through a mask (and for the RGBA colour copy),
// "native-copy" without; per pasted row, 16-bit grey counts a vector block per 8
// samples; a plain copy one per 16 bytes and a partial one, its remainder bytes
// as tail; a masked row one per 16 bytes, one for a further 8 and one for a final
// partial block, whose bytes are the tail. Regions from POOL_FROM_BYTES on go a
// row per work item to the pool.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

bool paste_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);
VlmResult<DynamicImage> simd_paste(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

// The same paste written into an intermediate the batch executor owns: offered
// where the paste plan takes the case (not the RGBA-onto-RGB copy); false (the
// image untouched) when the recheck fails.
bool paste_in_place_offered(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);
bool simd_paste_in_place(DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
