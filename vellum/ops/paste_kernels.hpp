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

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
inline void composite_pixel(std::uint8_t* d, const std::uint8_t* s, std::size_t n) noexcept {
    const std::uint32_t sa = s[n - 1];
    if (sa == 0) return;
    const std::uint32_t da = d[n - 1];
    const std::uint32_t outa255 = sa * 255 + da * (255 - sa);
    const std::uint32_t coef1 = sa * 8323200u / outa255;
    const std::uint32_t coef2 = 32640u - coef1;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const std::uint32_t t = coef2 * d[k] + coef1 * s[k] + 16384;
        d[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>((t + (t >> 8)) >> 15, 255));
    }
    const std::uint32_t t = outa255 + 128;
    d[n - 1] = static_cast<std::uint8_t>(std::min<std::uint32_t>((t + (t >> 8)) >> 8, 255));
}

}  // namespace vellum::ops::paste_kernels
