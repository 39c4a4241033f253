// CPU kernels of the ImageOps geometry operations (vellum::ops::imageops_geometry_kernels):
// "Contain", "Cover", "Fit", "Scale" (aspect-ratio resizes) and "Pad", "Expand"
// (an image placed on a filled canvas).
//
// Every kernel recomputes its size from the payload and the image it is given
// (vellum::ops::imageops_size, shared with the size prediction), resamples through
// the general resizes ("F" and "I" as numbers, "1", "P" and "PA" always by Nearest,
// since interpolated indices or bilevel values are wrong values; the picked "1"
// bytes are kept, not thresholded: vellum/ops/bilevel.hpp), and returns the
// input's layout:
//   - palette images ("P", "PA") work on their index values; a "P" canvas is filled
//     with an index;
//   - the 16-bit grey family stays 16-bit, its fill a grey byte times 257;
//   - other 16-bit and float layouts leave Pad and Expand in the 8-bit layout of
//     the same bands;
//   - canvases are checked against the pixel limit (64-bit sides) before anything
//     is allocated or resized.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vellum/compute/registry.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::imageops_geometry_kernels {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

VlmResult<DynamicImage> cpu_contain(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_cover(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_fit(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_scale(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_pad(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_expand(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

// Pad's canvas: `placed` (the input at its own size, or its contained resize) put
// at (x, y) on a cw x ch canvas of the fill colour (four bytes, low byte first;
// none: zero), clipped to the canvas, in the canvas layout of the mode above.
// The canvas size has been checked against the pixel limit. Every backend's Pad
// places its image here.
VlmResult<DynamicImage> pad_canvas(const DynamicImage& placed, const ModeText& mode, std::uint32_t cw, std::uint32_t ch,
                                   std::uint32_t x, std::uint32_t y, std::optional<std::uint32_t> fill);

}  // namespace vellum::ops::imageops_geometry_kernels
