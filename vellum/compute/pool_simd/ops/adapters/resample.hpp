// The vector backend's resampling adapters: "Resize", "Scale", "Contain" and
// "Cover" on the 8-bit layouts, with the CPU resampler's bytes and sizes.
//
// Routes of a resize (tracked mode m, storage S of c bytes per pixel):
//   same size                      a copy (path "native-copy")
//   empty source                   zero bytes of the target size (path "vector")
//   all-zero source, <= 4,096 px   zero bytes (path "native-zero-fill")
//   Nearest                        rows gathered through the CPU's index maps
//   other filters                  `simd_resize_convolution`: the CPU's 22-bit
//                                  fixed-point tables, horizontal then vertical,
//                                  colour premultiplied by alpha around the passes
//                                  for "RGBA"/"LA" (not "RGBa", "RGBX", "CMYK", "PA")
// A "1" image is resampled by Nearest; only "Resize" thresholds the picked bytes
// at 128 afterwards (vellum/ops/bilevel.hpp). "F"/"I" data (one
// number per 4-byte pixel) is resized by Nearest as whole words through the CPU's
// maps ("I" maps each output on its own: floor((i + 0.5) in / out)) and by the
// other filters in f64 lanes (resample_numbers.hpp); the 16-bit and float
// storages and tables whose sums need more than 32 bits are refused ("SIMD Resize
// is unsupported ..."), so the CPU runs them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/pool_simd/ops/kernels/resample_tables.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// Pixels up to which an all-zero source is answered without resampling.
inline constexpr std::uint64_t ZERO_FILL_MAX_PIXELS = 4096;

// The convolution resize of an 8-bit storage of `channels` bytes per pixel to
// tw x th (both sides of source and target non-zero, sizes checked by the caller).
// None when a coefficient table needs 64-bit sums.
std::optional<DynamicImage> simd_resize_convolution(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                                    std::uint8_t filter, std::size_t channels, bool premultiply);

// The region resize of an 8-bit storage (the CPU's box tables): the box
// (x0, y0) - (x1, y1) of the source, narrowed to single precision, scaled to
// tw x th. Identity boxes are a copy and whole-pixel boxes of the output size a
// crop, as on the CPU; a non-finite box is ValueError "resize box must be finite".
// "F"/"I" data and the wide storages are refused with `key`'s refusal.
VlmResult<DynamicImage> simd_resize_boxed(std::string_view key, const DynamicImage& image, std::uint32_t tw,
                                          std::uint32_t th, std::uint8_t filter, const ModeText& mode, double x0,
                                          double y0, double x1, double y1);

// The routes above to tw x th without the "1" threshold of "Resize": the
// resampling of the other keys, refused with `key`'s refusal.
VlmResult<DynamicImage> simd_resample(std::string_view key, const DynamicImage& image, std::uint32_t tw,
                                      std::uint32_t th, std::uint8_t filter, const ModeText& mode);

VlmResult<DynamicImage> simd_resize(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_scale(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_contain(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_cover(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
// Thumbnail: a reduction by whole factors first where the CPU reduces, then the
// region resize of the reduced image; Fit: the region resize of the fit box.
VlmResult<DynamicImage> simd_thumbnail(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_fit(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
// Pad: the contained resize placed on a canvas of the target size (pad.cpp).
VlmResult<DynamicImage> simd_pad(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

namespace detail {
// The passes of a convolution resize over `src` (in_w x in_h, `ch` bytes per
// pixel) into `out` (out_w x out_h): the horizontal table `h` (none: the rows are
// copied, out_w = in_w), then the vertical one (`vt` none: skipped, out_h = in_h),
// with colour premultiplied around them.
void convolve_rows(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t in_h, std::uint32_t out_w,
                   std::uint32_t out_h, std::size_t ch, const kernels::HorizontalTable* h,
                   const vellum::ops::vlm_resize::FilterCoeffs& vc, const kernels::VerticalTable* vt,
                   bool premultiply, std::uint8_t* out);
// out(x, y) = image(cols[x], rows[y]), whole pixels of `ch` bytes (every entry a
// valid index). The callers record the counts (block_counts.hpp).
DynamicImage nearest_rows(const DynamicImage& image, const std::vector<std::uint32_t>& cols,
                          const std::vector<std::uint32_t>& rows, std::size_t ch);
}  // namespace detail

}  // namespace vellum::compute::pool_simd::ops::adapters
