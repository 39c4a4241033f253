// The vector backend's two-image channel operations: "Add", "Subtract",
// "AddModulo", "SubtractModulo", "Multiply", "Screen", "Lighter", "Darker",
// "Difference", "LogicalAnd", "LogicalOr", "LogicalXor", "Overlay", "SoftLight"
// and "HardLight". Every result equals the CPU kernel's bytes
// (vellum/ops/chops_kernels.hpp) for the pairs taken here; others are refused.
//
// Taken: the input in the channel-operation layout (layouts.hpp), the second
// image materialised as the CPU kernel does it (the stored indices of "P" and
// "PA"), both 8-bit, of the same size and band count, each buffer exactly
// width x height x bands bytes. Admission asks the same by mode text and size
// and is narrower for scaled Add and Subtract (rows of at least 8 bytes).
//
// Telemetry: ceil(row / 16) x height vector blocks, path "vector". Buffers from
// POOL_FROM_BYTES on are processed a row per work item on the pool.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// Whether the key's kernel takes this input and second image (false for other kinds).
bool chops_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);

VlmResult<DynamicImage> simd_add(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_subtract(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_add_modulo(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_subtract_modulo(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_multiply(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_screen(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_lighter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_darker(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_difference(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_logical_and(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_logical_or(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_logical_xor(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_overlay(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_soft_light(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_hard_light(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

// Add and Subtract written into an intermediate the batch executor owns: offered
// for a finite, non-zero scale and a finite offset on rows of at least 8 bytes
// (or an empty image) whose operand the adapter takes; rows of 16 bytes or more
// without scale or offset take the saturating byte rows, the others the f64 rows.
// False (the image untouched) when the recheck fails.
bool chops_in_place_offered(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);
bool simd_chops_in_place(DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
