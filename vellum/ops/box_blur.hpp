// Box and Gaussian blur (vellum::ops::box_blur): the CPU adapters of GaussianBlur
// and BoxBlur and the separable box engine they share. A box pass of radius r
// weighs the 2*trunc(r) + 1 nearest samples with the 24-bit fixed-point weight ww
// and the two samples just outside with the fractional edge weight fw; the line's
// ends are extended by repeating the end pixels. All passes run along the rows
// first, then down the columns. A Gaussian blur is three passes of the box whose
// radius gives the same variance.
#pragma once

#include <cstdint>

#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::box_blur {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

// The weights of one direction. The integer radius is trunc(r), saturated to
// 0 .. 2^32 - 1 (NaN gives 0); ww = trunc(2^24 / (r + r + 1)) in f32 (saturated);
// fw = ((2^24 - ww * (2 ri + 1)) mod 2^32) >> 1.
struct BoxParams {
    std::uint64_t ri = 0;
    std::uint32_t ww = 0;
    std::uint32_t fw = 0;
    // ww * (2 ri + 1) <= 2^24: every weighted sum stays below 2^32, so 32-bit
    // accumulators give the exact 64-bit result.
    bool fits_32 = true;
};
BoxParams box_params(float radius);

// The radius of each of three box passes whose combined variance is that of a
// Gaussian of radius |radius|, in f64, rounded to f32 (2 gives 1.375).
float gaussian_box_radius(double radius);

// The box engine: `passes` passes along the rows with the x radius, then `passes`
// down the columns with the y radius, on 8-bit samples (wider storage is narrowed
// first). Empty images and radii 0 and 0 give a copy of the input.
VlmResult<DynamicImage> vlm_box_blur_xy(const DynamicImage& input, std::uint32_t passes, float x_radius,
                                        float y_radius);

// One pass of the line rule along a line of n pixels of `channels` contiguous
// samples each (pixel p's sample c at p * channels + c); acc holds `channels`
// accumulators. Sums are exact in 64 bits.
void blur_line(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels, const BoxParams& p,
               std::uint64_t* acc);

// The same with 32-bit sums, for weights with fits_32 set.
void blur_line_32(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels, const BoxParams& p,
                  std::uint32_t* acc);

VlmResult<DynamicImage> cpu_gaussian_blur(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
// Accepts both BoxBlur kinds (one radius, or two radii with a pass count).
VlmResult<DynamicImage> cpu_box_blur(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::box_blur
