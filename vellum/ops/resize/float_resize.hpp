// Resize of 32-bit images: mode "F" (one float per pixel) and mode "I" (one signed
// 32-bit integer per pixel), both carried in ImageRgba8 storage with the value's
// four bytes in the machine's order.
#pragma once

#include <cstdint>

#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::resize::float_resize {

using error::VlmResult;
using raster::dynamic::DynamicImage;
using vlm_resize::ResampleFilter;

// The Lanczos kernel of the 32-bit paths: sinc(x) * sinc(x / 3) on [-3, 3) (so -3
// is inside and 3 outside), with no small-argument threshold.
double f_kernel_lanczos3(double x) noexcept;

// Kernel and support of the 32-bit paths (Lanczos uses f_kernel_lanczos3).
vlm_resize::FilterKernel float_filter_kernel(ResampleFilter filter) noexcept;

// "F" resize. Zero sides give zeros, the same size a copy, a uniform finite image
// (not -0.0) its value repeated. Otherwise two passes of double weights: the
// horizontal pass adds the products of the first 16 * floor(n / 16) taps rounded
// one by one and fuses the rest; the vertical pass fuses every tap. Very tall,
// narrow images that shrink in height run the vertical pass first. Output and
// intermediate sizes are checked against MAX_PIXELS.
VlmResult<DynamicImage> resize_f(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                 ResampleFilter filter);

// "I" resize: both passes always run with fused multiply-adds; each pass rounds half
// away from zero and saturates to the 32-bit range. Nearest maps each output pixel
// independently (floor((i + 0.5) * in / out)).
VlmResult<DynamicImage> resize_i(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                 ResampleFilter filter);

// "I" region resize of the box (x0, y0) - (x1, y1) of the source (narrowed to single
// precision, as every region resize does): integers weighted as numbers, never as
// bytes. Both passes always run, each rounding half away from zero and saturating
// to the 32-bit range; every filter, Nearest included, weights with its kernel
// (callers wanting index mapping copy whole samples themselves). A zero side gives
// zeros.
VlmResult<DynamicImage> resize_i_region(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                        ResampleFilter filter, double x0, double y0, double x1, double y1);

// "I" region resize of the box (0, 0) - (box_w, box_h).
VlmResult<DynamicImage> resize_i_boxed(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                       ResampleFilter filter, double box_w, double box_h);

}  // namespace vellum::ops::resize::float_resize
