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
// Mode "1" is thresholded at 128 afterwards, as on the CPU. "F"/"I" data, the
// 16-bit and float storages and tables whose sums need more than 32 bits are
// refused here ("SIMD Resize is unsupported ..."), so the CPU runs them.
#pragma once

#include <cstdint>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// Pixels up to which an all-zero source is answered without resampling.
inline constexpr std::uint64_t ZERO_FILL_MAX_PIXELS = 4096;

// The convolution resize of an 8-bit storage of `channels` bytes per pixel to
// tw x th (both sides of source and target non-zero, sizes checked by the caller).
// None when a coefficient table needs 64-bit sums.
std::optional<DynamicImage> simd_resize_convolution(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                                    std::uint8_t filter, std::size_t channels, bool premultiply);

VlmResult<DynamicImage> simd_resize(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_scale(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_contain(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_cover(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
