// The Rotate kernel (vellum::ops::rotate): turns an image counter-clockwise by an
// angle in degrees about a centre, optionally enlarging the output to hold the
// whole turned image, sampling with the nearest neighbour, bilinear or bicubic
// filter. Exact quarter and half turns without a centre or translation move
// whole pixels instead of sampling.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vellum/error.hpp"
#include "vellum/ops/geometry/sampling.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::rotate {

using error::VlmResult;
using geometry::sampling::FillBytes;
using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;
using ModeText = std::optional<std::string>;

// A reduced angle up to this (one f64 ulp at 1) turns nothing: the image is
// copied. Vector admission takes the same copy.
inline constexpr double ZERO_ANGLE = 2.220446049250313e-16;

// v rounded to 15 decimal places: printed with exactly 15 fractional digits
// (correctly rounded) and read back; v itself if that fails (infinities, NaN).
double round_15(double v);

// The output-to-input matrix: input = (a*u + b*v + c, d*u + e*v + f).
struct RotationMatrix {
    double a, b, c, d, e, f;
};

struct RotationPlan {
    RotationMatrix m;
    // Output size in f64 before validation (saturated to 32 bits).
    std::uint32_t width;
    std::uint32_t height;
};

// The output-to-input matrix of a turn of a W x H image by `alpha` degrees about
// `center` (default the image centre), then moved by `translate`.
RotationMatrix rotation_matrix(std::uint32_t width, std::uint32_t height, double alpha,
                               std::optional<std::pair<double, double>> center,
                               std::optional<std::pair<double, double>> translate);
// The expanded output's width and height in f64, before any conversion: the
// bounding box of the turned corners (NaN when a corner is NaN). Size prediction
// uses it too, so that a predicted size is always the size the kernel makes.
std::pair<double, double> expanded_extent(const RotationMatrix& m, std::uint32_t width, std::uint32_t height);

// The matrix and output size of a turn of a W x H image by `alpha` degrees
// (already reduced to [0, 360)).
RotationPlan plan_rotation(std::uint32_t width, std::uint32_t height, double alpha, bool expand,
                           std::optional<std::pair<double, double>> center,
                           std::optional<std::pair<double, double>> translate);

// `plan_rotation` for finite inputs whose output size fits in 32 bits; none for a
// non-finite angle, centre or translation, or an expanded size that is not finite
// or past 4294967295. Both backends take their matrix and size from here.
std::optional<RotationPlan> checked_rotation_plan(std::uint32_t width, std::uint32_t height, double alpha,
                                                  bool expand, std::optional<std::pair<double, double>> center,
                                                  std::optional<std::pair<double, double>> translate);

// A quarter turn that keeps the W x H size: direction 0 turns by 90 degrees,
// 1 by 270; the turned pixels sit centred and the rest is the fill. Keeps the
// input's layout.
VlmResult<DynamicImage> rotate_90_non_expand(const DynamicImage& image, int direction, const FillBytes& fill);

// The fields of a Rotate operation.
struct RotateParams {
    std::uint8_t filter = 0;
    bool expand = false;
    FillBytes fill{};
    bool nearest = false;
    double angle = 0.0;
    std::optional<std::pair<double, double>> center{};
    std::optional<std::pair<double, double>> translate{};
};

// The turned image in the input's layout, or CheckedDims's DimensionError when
// the output size is zero or over the pixel limit (checked before allocation).
VlmResult<DynamicImage> rotate_image(const DynamicImage& image, const RotateParams& params, const ModeText& mode);

// The registry adapter for "Rotate" (ValueError "expected Rotate op").
VlmResult<DynamicImage> cpu_rotate(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::rotate
