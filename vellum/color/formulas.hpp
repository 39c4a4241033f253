// The exact colour formulas of the logical modes (part of vellum::color; included
// by vellum/color.hpp). Each routine reads a pixel storage in the layout its mode is
// carried in, walks the pixels in storage order and returns a new buffer of the same
// width and height; none changes its input.
//
//   "CMYK"   ImageRgba8 bytes C, M, Y, K
//   "HSV"    ImageRgb8 bytes H, S, V            "YCbCr"  ImageRgb8 bytes Y, Cb, Cr
//   "I"      ImageRgba8, one signed 32-bit integer per pixel, least significant first
//   "F"      ImageRgba8, one 32-bit IEEE float per pixel, least significant first
//   "P"      index bytes (read through to_luma8)
//
// Inputs stored in another layout are first converted to the one read
// (DynamicImage::to_rgba8, to_rgb8, to_luma8).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vellum/error.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::color {

using raster::dynamic::DynamicImage;
using raster::dynamic::ImageLuma8;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageRgb8;
using raster::dynamic::ImageRgba8;

// The RGB channel of one CMYK ink X under black K:
// t = (255 - K) * X + 128; (255 - K) - ((t + (t >> 8)) >> 8), never below 0.
std::uint8_t cmyk_channel(std::uint8_t x, std::uint8_t k) noexcept;
// (R * 19595 + G * 38470 + B * 7471 + bias) >> 16, bias 32768 when rounding.
std::uint8_t grey_from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool round) noexcept;

ImageRgb8 cmyk_to_rgb(const DynamicImage& img);
// CMYK -> RGB -> rounded integer grey. DimensionError above MAX_PIXELS.
error::VlmResult<ImageLuma8> cmyk_to_grayscale(const DynamicImage& img);
// CMYK -> RGB -> (R * 299 + G * 587 + B * 114) / 1000. DimensionError for a zero
// side or above MAX_PIXELS.
error::VlmResult<ImageLuma8> cmyk_to_grayscale_truncate(const DynamicImage& img);
// RGB -> integer grey, bias 32768 when `round`, else 0. DimensionError above MAX_PIXELS.
error::VlmResult<ImageLuma8> vlm_grayscale_inner(const DynamicImage& img, bool round);
// Rounded grey with alpha 255 everywhere.
error::VlmResult<ImageLumaA8> vlm_grayscale_alpha(const DynamicImage& img);
// C = 255 - R, M = 255 - G, Y = 255 - B, K = 0.
ImageRgba8 rgb_to_cmyk_inverse(const ImageRgb8& rgb);

ImageLuma8 i_to_l(const DynamicImage& img);   // clamped to 0..255
ImageRgb8 i_to_rgb(const DynamicImage& img);  // i_to_l grey in all three channels
ImageLuma8 f_to_l(const DynamicImage& img);   // clamped, truncated, NaN -> 0
ImageRgb8 f_to_rgb(const DynamicImage& img);  // f_to_l grey in all three channels
ImageRgba8 f_to_i(const DynamicImage& img);   // truncated, saturated, NaN -> 0
ImageRgba8 i_to_f(const DynamicImage& img);   // nearest float
ImageRgb8 hsv_to_rgb(const DynamicImage& img);
ImageRgb8 ycbcr_to_rgb(const DynamicImage& img);

// Entry i of the four YCbCr tables: trunc((i - 128) * c * 64 + 0.5) in double, with
// c = 1.402 (Cr -> R), -0.34414 (Cb -> G), -0.71414 (Cr -> G), 1.772 (Cb -> B).
struct YccTables {
    std::int32_t r_cr[256];
    std::int32_t g_cb[256];
    std::int32_t g_cr[256];
    std::int32_t b_cb[256];
};
const YccTables& ycc_tables() noexcept;

// ImageRgb8 from a logical mode's storage: "F", "I", "HSV", "CMYK", "YCbCr", and
// "P"/"PA" through `palette` (RGB triples; an index beyond it, or every pixel when
// there is none, stays black; the alpha of "PA" is dropped). Nothing for any other
// mode.
std::optional<ImageRgb8> convert_from_nonstandard(std::string_view mode, const DynamicImage& img,
                                                  std::optional<std::span<const std::uint8_t>> palette);

}  // namespace vellum::color
