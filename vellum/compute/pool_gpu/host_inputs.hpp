// The inputs of a GPU batch that only the host can make: the canvases the host
// drawing code draws for the batch's leading run of drawing ops, and the spread
// maps and noise values drawn from the process random generator. Each reaches
// its gather shader as the second input, in the texel packing every second
// image uses: a spread map as a one-row RGBA image whose pixel k holds the source
// index of output pixel k as a little-endian word; noise as an RGBA image of the
// op's size whose pixels are (v, 0, 0, 255); a canvas converted to RGBA.
#pragma once

#include <optional>
#include <string>

#include "vellum/compute/pool_gpu/batch.hpp"

namespace vellum::compute::pool_gpu {

// Whether the op kind's shader reads a host-made input at binding 3.
bool reads_host_input(pipeline::OpKind k) noexcept;

// The refusal reason of a batch with a drawing op after an op of another kind
// (its canvas would have to be drawn on an image the host does not have yet),
// or nothing. Checked before any input is made.
std::optional<std::string> host_input_refusal(OpSpan ops);

// The spread map of a w x h image and the noise of a w x h image, drawn now from
// the process generator. Errors: those of the drawing (a distance over 2^31 - 1,
// an oversized image); InternalError "GPU EffectSpread map shape mismatch" /
// "GPU EffectNoise buffer shape mismatch" when the values do not cover the image.
VlmResult<SharedPixels> gpu_spread_map_input(std::uint32_t w, std::uint32_t h, std::uint32_t distance);
VlmResult<SharedPixels> gpu_noise_input(std::uint32_t w, std::uint32_t h, double sigma);

// The inputs of a batch's ops, asked for in batch order: walks the sizes from
// the source, makes the maps, and takes every other op's inputs from
// extract_auxiliary_images. The leading run of drawing ops is drawn once, as
// the CPU draws a run (all of it on one copy of the source), and every op of
// the run gets that canvas: each gather replaces the whole image, so the run's
// result is its last canvas, and a long run holds one canvas, not one per op.
class HostInputs {
public:
    HostInputs(OpSpan ops, const DynamicImage& source, const ModeText& mode);
    // The inputs of the next op (`op` must be it). Errors: those of drawing, of
    // the maps and of extract_auxiliary_images; InternalError "GPU draw
    // operation is missing its control canvas" for a drawing op after an op of
    // another kind, and "GPU host inputs asked out of order" when `op` is not
    // the next op.
    VlmResult<AuxiliaryImages> extract(const PipelineOp& op, AuxiliaryMemo& memo);

private:
    OpSpan ops_;
    const DynamicImage& source_;
    const ModeText& mode_;
    std::size_t next_ = 0;
    std::uint32_t w_, h_;
    SharedPixels canvas_;  // the leading run's drawing, once made
};

}  // namespace vellum::compute::pool_gpu
