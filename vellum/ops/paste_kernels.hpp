// CPU kernels of "Paste" and "AlphaComposite" (vellum::ops::paste_kernels), and
// their registry bindings.
//
// Paste copies the source into the input at the operation's position, clipped to
// the input, to the source and to the mask as they exist; through a mask each
// sample becomes ((255 - m) * d + m * s + 127) / 255. 16-bit grey stays 16-bit;
// other wide layouts are composited and returned in the 8-bit layout of the same
// bands. AlphaComposite lays the overlay over the input with the integer "over"
// formula, grey+alpha inputs in grey+alpha, everything else in 8-bit RGBA.
#pragma once

#include <span>

#include "vellum/compute/registry.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::paste_kernels {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

VlmResult<DynamicImage> cpu_paste(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_alpha_composite(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

// One pixel of the "over" operator on (colour..., alpha) samples: `n` samples a
// pixel, the last one alpha.
void composite_pixel(std::uint8_t* d, const std::uint8_t* s, std::size_t n) noexcept;

}  // namespace vellum::ops::paste_kernels
