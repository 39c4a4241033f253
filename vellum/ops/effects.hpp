// Spread and noise (vellum::ops::effects): the effect_spread front end, the two
// value producers that draw from the process random generator, and their CPU
// kernels, registered under "EffectSpread" and "EffectNoise". The number and order
// of draws is fixed, so a sequence of effects gives the same pixels on every run of a
// fresh process.
#pragma once

#include <cstdint>
#include <vector>

#include "vellum/image.hpp"
#include "vellum/ops/drawn_maps.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::effects {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

// The image with an EffectSpread operation appended (every distance is accepted here).
image::Image effect_spread(const image::Image& image, std::uint32_t distance);

// One u32 per pixel, row-major: entry i is the input pixel that output pixel i takes.
// An empty image gives an empty map at once; distance 0 the identity, without a draw.
// Otherwise ValueError "effect_spread distance is too large" (above 2^31 - 1, before
// any draw), then two draws per pixel in row order: dx = first mod distance, dy =
// second mod distance; with u = x + dx - distance / 2 and v = y + dy - distance / 2
// inside the image, entry (v, u) becomes this pixel and this pixel's entry (v, u).
VlmResult<std::vector<std::uint32_t>> effect_spread_mapping(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t distance);

// width x height noise bytes around 128: for each, pairs (g, h) are drawn until p =
// g c - 1 and q = h c - 1 (c = 2 / (2^31 - 1)) fall inside the unit circle (r = p p +
// q q < 1); the byte is sqrt(-2 ln r / r) p s + 128 clamped and truncated, s being
// sigma rounded to f32. The generator is locked even for an empty image.
VlmResult<NoiseValues> effect_noise_values(std::uint32_t width, std::uint32_t height, double sigma);

// Moves whole pixels of the input's own layout by the spread map (distance 0: a copy).
VlmResult<DynamicImage> cpu_effect_spread(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

// An ImageLuma8 of the input's size holding the noise; the input's pixels are not read.
VlmResult<DynamicImage> cpu_effect_noise(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::effects
