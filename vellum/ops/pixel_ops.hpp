// The pixel operations (vellum::ops::pixel_ops): eight kernels that build, move or
// overwrite pixels without arithmetic between images. Constant fills a grey plane,
// Offset rolls the content with wrap-around, Duplicate copies, PutPixel, PutData,
// PutAlpha and PutAlphaData overwrite pixels or the alpha band, and ExtractBand takes
// one band out as grey. The image model queues them lazily; these adapters compute
// them when the pipeline runs, each on the calling thread.
//
// A palette image ("P", "PA") reaches these kernels as its index plane: the pipeline
// runs them on index bytes and keeps the palette.
#pragma once

#include <cstdint>
#include <span>

#include "vellum/ops/kernel_frame.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::pixel_ops {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;
using pipeline::PixelMode;

// An ImageLuma8 of the input's size with every byte `value`; the input's pixels are
// not read.
DynamicImage constant_image(const DynamicImage& image, std::uint8_t value);

// Output pixel (x, y) is input pixel ((x - xoffset) mod W, (y - yoffset) mod H) with
// non-negative remainders, whole pixels in the input's own layout (every layout,
// 16-bit and float included). An empty input comes back empty.
DynamicImage offset_image(const DynamicImage& image, std::int32_t xoffset, std::int32_t yoffset);

// A copy of the input with pixel (x, y) written from the colour's bytes (R in the
// low byte): grey R, grey+alpha (R, A), RGB (R, G, B) or RGBA (R, G, B, A).
// NotImplementedError "putpixel not supported for this image type" for 16-bit and
// float layouts; IndexError "image index out of range" for a position outside the
// image.
VlmResult<DynamicImage> op_put_pixel(const DynamicImage& image, std::uint32_t x, std::uint32_t y,
                                     std::uint32_t colour);
// The same write on `image` itself, for a buffer the caller owns alone (a run of
// pixel writes is applied to one copy instead of one copy per write).
VlmResult<void> put_pixel_in_place(DynamicImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t colour);
// As put_pixel_in_place, with the signed coordinates of a PutPixel record.
VlmResult<void> put_pixel_record_in_place(DynamicImage& image, const PipelineOp::PutPixel& op);

// The input in the 8-bit layout of `layout` ("L", "P", "1": grey; "RGB", "YCbCr",
// "HSV": RGB; "LA", "PA": grey+alpha; every other: RGBA), its first
// min(len(data), W x H x bytes per pixel of the layout) bytes replaced by the data.
DynamicImage put_data(const DynamicImage& image, PixelMode layout, std::span<const std::uint8_t> data);

// The input with a constant alpha band: "CMYK" as RGB then RGBA; "P"/"PA" as
// (index, alpha); an 8-bit grey or grey+alpha layout as (grey, alpha); every other
// as RGB then RGBA.
DynamicImage put_alpha(const DynamicImage& image, PixelMode layout, std::uint8_t alpha);

// The same with the alpha of each pixel taken from a grey plane of the same size at
// the same index. ValueError "images do not match" when the plane's size differs.
VlmResult<DynamicImage> put_alpha_data(const DynamicImage& image, PixelMode layout,
                                       const pipeline::AlphaBand& alpha);

// One band as an ImageLuma8: grey+alpha gives band 0 for index 0 and the alpha for
// any other index; every other layout its RGBA form's band min(index, 3).
DynamicImage extract_band(const DynamicImage& image, std::uint8_t band);

// Registry adapters, each under the key of its operation; a record of another kind
// gives ValueError "expected {key} op".
VlmResult<DynamicImage> cpu_constant(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_offset(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_duplicate(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_put_pixel(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_put_data(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_put_alpha(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_put_alpha_data(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_extract_band(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::pixel_ops
