// The vector backend's "PutAlpha" and "PutAlphaData" (putalpha_input with a
// constant or an "L"/"1" image) and "PutData" (putdata_formatted), with the CPU
// kernels' bytes (vellum/ops/pixel_ops.hpp).
//
// Put alpha: grey ("L", and "P"/"PA" as stored indices) becomes grey+alpha, a
// grey+alpha input keeps its grey, "RGB" and "RGBA"/"RGBX" keep their colour
// bytes and "CMYK" is taken to RGB by the CPU's channel formula, each with the new
// alpha; taken where admission's put-alpha table takes the code and mode (8
// pixels or more for grey, 4 for the others), the alpha plane of the input's size.
//
// Put data: the storage already in the layout the data describes; the leading
// bytes are the data (as many as it has, at most the image's), the rest stays.
//
// Telemetry: put alpha, floor(pixels / b) vector blocks of b pixels (16 grey, 8
// grey+alpha, 4 colour) over the whole image, path "vector" (or "scalar-control"
// when there are none), the remaining pixels as tail; put data, path
// "native-copy", ceil(N / 16) + ceil(k / 16) vector blocks and N mod 16 + k mod
// 16 tail bytes for an image of N bytes and k data bytes placed. Images from
// POOL_FROM_BYTES on go in ranges to the pool.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

bool put_alpha_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);
VlmResult<DynamicImage> simd_put_alpha(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_put_alpha_data(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

bool put_data_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);
VlmResult<DynamicImage> simd_put_data(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
