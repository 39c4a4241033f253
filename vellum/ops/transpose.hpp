// Transpose, flip and mirror kernels (vellum::ops::transpose): the seven
// whole-pixel rearrangements of an image. Stored bytes move; the logical mode is
// not consulted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vellum/error.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::transpose {

using error::VlmResult;
using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;
using ModeText = std::optional<std::string>;

// For a W x H input, the input pixel that output pixel (x, y) copies:
enum class TransposeMethod : std::uint8_t {
    FlipLeftRight = 0,  // W x H, (W-1-x, y)
    FlipTopBottom = 1,  // W x H, (x, H-1-y)
    Rotate90 = 2,       // H x W, (W-1-y, x)      counter-clockwise
    Rotate180 = 3,      // W x H, (W-1-x, H-1-y)
    Rotate270 = 4,      // H x W, (y, H-1-x)      clockwise
    Transpose = 5,      // H x W, (y, x)
    Transverse = 6,     // H x W, (W-1-y, H-1-x)
};

// Fills `dst` (exactly H x W pixels of `bpp` bytes) with the W x H source `src`
// rearranged by one of the side-swapping methods (Rotate90, Rotate270,
// Transpose, Transverse; asserted). The output is processed in bands of 32
// output rows, on the data-parallel pool for large images.
void transpose_bytes_tiled(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst, std::uint32_t width,
                           std::uint32_t height, std::size_t bpp, TransposeMethod method);

// The image rearranged by `method`, in its own layout. ValueError "invalid
// transpose method" for a value above 6. The result is never larger than the
// input, so no size limit applies.
VlmResult<DynamicImage> transpose_image(const DynamicImage& image, std::uint8_t method);

// Registry adapters: "Transpose", "Flip" (top-bottom) and "Mirror" (left-right).
VlmResult<DynamicImage> cpu_transpose(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_flip(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_mirror(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::transpose
