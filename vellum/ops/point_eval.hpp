// The Eval kernel (vellum::ops::point_eval): every sample of an image mapped through
// a byte table of 256 entries per band, band after band. Also the per-channel table
// walk that the enhancement kernels with a per-sample rule share with it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::point_eval {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

// `pixels` pixels of `channels` bytes (1 to 4) from `in` to `out`, sample k of each
// through tables[256 * k + sample]: the row kernel of the map below, in the widest
// clone the processor runs (`in` may equal `out`).
void map_pixels(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::size_t channels,
                const std::uint8_t* tables);

// An 8-bit image whose sample k of every pixel becomes tables[256 * k + sample]; the
// result has the input's layout and size. `tables` holds 256 entries for each of the
// input's channels (the caller guarantees it). Large images run their rows on the
// pool; each sample depends only on itself, so the bytes never depend on the split.
VlmResult<DynamicImage> map_channels(const DynamicImage& in8, std::span<const std::uint8_t> tables);

// The fast path: an 8-bit input whose channel count times 256 is exactly the table
// length is mapped band by band; anything else gives nothing.
std::optional<VlmResult<DynamicImage>> eval_native_byte_lut(const DynamicImage& input,
                                                            std::span<const std::uint8_t> table);

// The Eval adapter. Sub-tables by layout: 1 for grey, 2 for grey+alpha, 3 for RGB,
// 4 for RGBA and the float layouts; a table shorter than that is an InternalError.
// Wide storage is narrowed to its 8-bit layout of the same bands first. Then the fast
// path; else one sub-table maps the grey plane (result ImageLuma8), and two to four
// map (r, g, b, a) through T(0), T(1), T(min(c, 2)), T(c) with c the last sub-table,
// the result given back the narrowed layout.
VlmResult<DynamicImage> cpu_eval(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::point_eval
