// Rotations on the GPU backend. Quarter and half turns become transposes and a
// whole turn a copy (the router's lowering); a nearest or bilinear turn of an
// 8-bit image becomes an affine Transform when every output pixel provably
// samples the same source as the CPU's rotation; every other rotation stays on
// the CPU, because the rotate shader samples in single precision about the
// image centres while the CPU maps each pixel through a double-precision matrix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::compute::pool_gpu {

// The output-to-input matrix of a rotation (input x = a*u + b*v + c, input y =
// d*u + e*v + f, sines and cosines rounded to 15 decimals) and its output size,
// both exactly as the CPU's rotate kernel computes them.
struct RotateAffine {
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    std::uint32_t width = 0, height = 0;
};

// The CPU's matrix and size for a turn by `angle` degrees of a w x h image;
// nothing for a non-finite angle, centre or translation, or an expanded size
// that is not finite or does not fit 32 bits.
std::optional<RotateAffine> gpu_rotate_affine(bool expand, std::optional<std::pair<double, double>> center,
                                              std::optional<std::pair<double, double>> translate, std::uint32_t w,
                                              std::uint32_t h, double angle);

// The affine Transform equal to a Rotate on a w x h image of this storage and
// mode, or nothing. Taken only for a nearest or bilinear turn of an 8-bit image
// in its own mode ("L", "LA", "RGB", "RGBA", or "1" and "P", which sample
// nearest) that the CPU samples (no exact-angle shortcut), with an output the
// geometry records hold, and only when a replay of every output pixel shows the
// Transform's double-precision map choosing what the rotation chooses: the same
// source pixel as its 16.16 fixed-point walk (nearest), or the same inside or
// fill decision (bilinear, where a point within half a pixel of the edge reads
// the clamped edge on both). The fill colour is carried as the rotation uses it
// ("LA": c0 and c3).
std::optional<pipeline::PipelineOp::Transform> gpu_rotate_as_transform(const pipeline::PipelineOp::Rotate& r,
                                                                        raster::dynamic::DynamicTag storage,
                                                                        const std::optional<std::string>& mode,
                                                                        std::uint32_t w, std::uint32_t h);

// A Rotate still in the batch after the router's lowering: never run by a shader.
bool gpu_rotate_left_after_lowering(const pipeline::PipelineOp& op) noexcept;

}  // namespace vellum::compute::pool_gpu
