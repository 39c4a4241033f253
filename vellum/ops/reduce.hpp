// Reduce: shrink an image by whole factors, every output pixel the average of a
// box of fx x fy source pixels (narrower or shorter boxes along the right and
// bottom edges when the size is not a multiple of the factor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vellum/error.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::reduce {

using error::VlmResult;
using raster::dynamic::DynamicImage;

// The multiplier and rounding term of the 8-bit average of a box of n pixels:
// mult = floor(2^32 / (256 * max(n, 1))), amend = floor(n / 2); the average is
// ((sum + amend) * mult) >> 24. Used for boxes of up to EXACT_DIVISION_FROM - 1
// pixels; larger boxes divide exactly, (sum + amend) / n, because the truncated
// multiplier darkens them (and is 0 above 2^24 pixels).
struct BoxAverage {
    std::uint32_t mult;
    std::uint32_t amend;
    std::uint64_t n;
    std::uint8_t average(std::uint64_t sum) const noexcept;
};
inline constexpr std::uint64_t EXACT_DIVISION_FROM = 65537;
BoxAverage box_average(std::uint64_t n) noexcept;

// Reduce by (fx, fy); a factor of 0 counts as 1 and (1, 1) gives a copy.
//  - 8-bit layouts: averages as above, colour premultiplied by alpha for grey+alpha
//    and RGBA unless the mode is "F", "I", "CMYK", "RGBa" or "RGBX".
//  - Mode "F" / "I" data in ImageRgba8 storage: reduce_f_thumbnail / reduce_i_thumbnail.
//  - 16-bit and float layouts: per-channel averages at their own precision, same
//    layout (every "I;16" mode's samples averaged as the numbers they hold).
// A zero output side (from a zero source side) is the DimensionError of the
// dimension check, as is an output above MAX_PIXELS.
VlmResult<DynamicImage> execute_reduce(const DynamicImage& src, std::uint32_t fx, std::uint32_t fy,
                                       std::optional<std::string_view> mode);

// The 8-bit reduce of execute_reduce on bare pixels: w x h pixels of ch bytes (1 to
// 4) at `src` reduced by (fx, fy) (both at least 1) into the ceil(w / fx) x
// ceil(h / fy) pixels at `out`, colour premultiplied by the last byte (alpha)
// when `premultiply` (ch 2 or 4). Large sources spread their rows over the pool.
void reduce_bytes(const std::uint8_t* src, std::uint32_t w, std::uint32_t h, std::size_t ch, std::uint32_t fx,
                  std::uint32_t fy, bool premultiply, std::uint8_t* out);

// The reduce of 16-bit grey by (fx, fy) (both at least 1, the output size checked
// by the caller): execute_reduce's result for every "I;16" mode.
raster::dynamic::ImageLuma16 reduce_luma16(const raster::dynamic::ImageLuma16& src, std::uint32_t fx, std::uint32_t fy);

// Box averages of "I" / "F" data (one i32 / f32 per pixel in ImageRgba8 storage)
// into an out_w x out_h ImageRgba8 (empty when a side is 0).
VlmResult<DynamicImage> reduce_i_thumbnail(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                           std::uint32_t fx, std::uint32_t fy);
VlmResult<DynamicImage> reduce_f_thumbnail(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                           std::uint32_t fx, std::uint32_t fy);

}  // namespace vellum::ops::reduce
