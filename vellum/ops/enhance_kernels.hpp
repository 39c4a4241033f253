// The CPU kernels of brightness, contrast and colour saturation
// (vellum::ops::enhance_kernels), registered under "Brightness", "Contrast" and
// "ColorSaturation". Each takes the factor f of its operation, any value (NaN and the
// infinities included), and changes samples by a double-precision rule that ends in
// T(p): p clamped to 0..255 and truncated toward zero, NaN giving 0.
//
// Paths, in this order:
//   - mode exactly "CMYK": the four samples C, M, Y, K of the RGBA storage all
//     change; the result is ImageRgba8;
//   - otherwise the input in its 8-bit layout (wide storage narrowed to the 8-bit
//     layout of the same bands): the colour samples change, an alpha sample (grey +
//     alpha, RGBA) is kept, and the result has that 8-bit layout.
// The grey value of a pixel is the rounded luma (19595 R + 38470 G + 7471 B + 32768)
// >> 16, which for a grey layout is the grey sample itself.
#pragma once

#include <cstdint>

#include "vellum/numeric.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::enhance_kernels {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

// T(p), the clamp-and-truncate step of every enhancement: below 0 (and NaN) gives 0,
// 255 or more gives 255, anything between is truncated toward zero.
inline std::uint8_t clamp_trunc(double p) noexcept { return numeric::saturating_cast<std::uint8_t>(p); }

// The saturation rule for one sample v of a pixel whose grey value is g:
// T(g + (v - g) * f). The kernels and the GPU parameter checks both call it.
inline std::uint8_t saturation_sample(int g, int v, double f) noexcept {
    return clamp_trunc(double(g) + double(v - g) * f);
}

// out = T(v * f). With f == 1.0 exactly, an 8-bit input whose mode is absent or one
// of "L", "LA", "RGB", "HSV", "RGBA", "RGBa", "RGBX", "CMYK", "YCbCr" is copied.
VlmResult<DynamicImage> cpu_brightness(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

// m = trunc(s / n + 0.5) (at most 255) over the grey values of all pixels (CMYK
// through its RGB colour); out = T(m (1 - f) + f v). On "CMYK", C, M and Y become
// T(f v) and K becomes T((1 - f)(255 - m) + f v).
VlmResult<DynamicImage> cpu_contrast(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

// out = T(g + (v - g) f) with g the pixel's grey value. On "CMYK", with L the grey
// of the pixel's RGB colour, C, M, Y become T(f v) and K becomes
// T(f K + (1 - f)(255 - L)).
VlmResult<DynamicImage> cpu_color_saturation(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::enhance_kernels
