// The Transform kernel (vellum::ops::transform): an output image of a given size
// whose every pixel is sampled from the input at a position given by an affine,
// perspective or quadrilateral map, or, for a mesh, by one quadrilateral map per
// output rectangle. 8-bit images are sampled as bytes (nearest, bilinear,
// bicubic); "F" images are interpolated as float values and 16-bit grey images
// take an integer-position affine path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vellum/error.hpp"
#include "vellum/ops/geometry/sampling.hpp"
#include "vellum/ops/geometry/scalar_sampling.hpp"
#include "vellum/ops/geometry/transform_map.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::transform {

using error::VlmResult;
using geometry::sampling::FillBytes;
using geometry::sampling::Filter;
using geometry::transform_map::Method;
using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;
using ModeText = std::optional<std::string>;

// Values per mesh entry: the box x0, y0, x1, y1, then the corners NW, SW, SE, NE.
inline constexpr std::size_t MESH_ENTRY_LEN = 12;

struct TransformParams {
    std::uint32_t width = 0;  // output size
    std::uint32_t height = 0;
    Method method = Method::Affine;
    std::span<const double> coefficients{};
    std::uint8_t filter = 0;
    FillBytes fill{};
    bool fill_none = false;  // mesh: pixels without a source become zero
};

// Chooses the path by method, mode and storage and runs it. The output size is
// validated with CheckedDims before anything is allocated (DimensionError); too
// few coefficients give ValueError "transform needs N coefficients".
VlmResult<DynamicImage> op_transform(const DynamicImage& input, const TransformParams& params, const ModeText& mode);

// The perspective (quad = false) and quad methods over interleaved samples of
// the input's own layout; the result keeps that layout.
VlmResult<DynamicImage> transform_projective_generic(const DynamicImage& input, std::uint32_t width,
                                                     std::uint32_t height, std::span<const double> coefficients,
                                                     Filter filter, const FillBytes& fill, bool quad);

// The float paths for "F" images (four-byte storage, one f32 per pixel) with a
// bilinear or bicubic filter: perspective (quad = false) and quad, affine and
// mesh. InternalError "F ... transform requires four-byte storage" for other storage.
VlmResult<DynamicImage> transform_projective_f32(const DynamicImage& input, std::uint32_t width,
                                                 std::uint32_t height, std::span<const double> coefficients,
                                                 Filter filter, const FillBytes& fill, bool quad);
VlmResult<DynamicImage> transform_affine_f32(const DynamicImage& input, std::uint32_t width, std::uint32_t height,
                                             std::span<const double> coefficients, Filter filter,
                                             const FillBytes& fill);
VlmResult<DynamicImage> transform_mesh_f32(const DynamicImage& input, std::uint32_t width, std::uint32_t height,
                                           std::span<const double> entries, Filter filter, const FillBytes& fill,
                                           bool fill_none);

// One "F" sample at input position (x, y) (before the half-pixel shift) of a
// W x H image (W, H >= 1), bilinear (1) or bicubic (2).
float sample_transform_f32(std::span<const float> values, std::uint32_t width, std::uint32_t height, Filter filter,
                           double x, double y);

// The affine path of 16-bit grey images: nearest integer positions, no
// half-pixel offset, every filter alike.
VlmResult<DynamicImage> transform_affine_luma16(const DynamicImage& input, std::uint32_t width,
                                                std::uint32_t height, std::span<const double> coefficients,
                                                const FillBytes& fill);

// The registry adapter for "Transform" (ValueError "expected Transform op").
VlmResult<DynamicImage> cpu_transform(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::transform
