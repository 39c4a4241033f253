// CPU kernels of the image combining operations (vellum::ops::combine_kernels):
// Merge (single-band planes interleaved into one image), BlendModule (two images
// mixed with one weight in f64) and CompositeModule (two images mixed through a
// mask), with their registry bindings.
//
// Every kernel works on 8-bit samples: 16-bit and float layouts are narrowed first
// (both operands), and no operand is read past its own size: a band, second image
// or mask that its own pipeline made smaller limits the part combined (Blend,
// Composite) or is refused (Merge: ValueError "size mismatch").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vellum/compute/registry.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::combine_kernels {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

// `img` in the 8-bit layout `tag` (1 to 4 bands): itself when it already has it,
// else a conversion kept in `holder`.
const DynamicImage& as_layout(const DynamicImage& img, raster::dynamic::DynamicTag tag,
                              std::optional<DynamicImage>& holder);

// One blended sample: ((1 - alpha) * a) + (alpha * b) in f64 (two products and one
// sum, no fused multiply-add), clamped to 0..255 and truncated (NaN gives 0).
std::uint8_t blend_sample(double one_minus_alpha, double alpha, std::uint8_t a, std::uint8_t b) noexcept;
// n blended samples with finite weights, the f64 steps of blend_sample in the
// widest clone the processor runs (one_minus_alpha = 1 - alpha, as the blend takes it).
void blend_row_f64(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n, double one_minus,
                   double alpha);
// Weights exact in 20-bit fixed point (0.5, 0.25, 2, -1, ...; magnitudes at most 2),
// times 2^20: such weights blend in integers with the same bytes.
struct FixedWeights {
    std::int32_t a, b;
};
std::optional<FixedWeights> exact_fixed_weights(double one_minus, double alpha);
// n blended samples with such weights, in the widest integer row the processor runs.
void blend_row_fixed_point(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                           const FixedWeights& w);
// (m * a + (255 - m) * b + 127) / 255 with truncating division.
inline std::uint8_t composite_sample(std::uint32_t m, std::uint32_t a, std::uint32_t b) noexcept {
    return static_cast<std::uint8_t>((m * a + (255 - m) * b + 127) / 255);
}

VlmResult<DynamicImage> cpu_merge(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_blend(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_composite(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::combine_kernels
