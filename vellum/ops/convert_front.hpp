// Mode conversion front end (vellum::ops::convert_front): the `convert` method of
// images. The target mode is checked first; the request is then routed by the pair
// (source mode, target mode): conversions between standard modes are queued as one
// Convert operation, while bilevel, palette, matrix and nonstandard conversions are
// computed at once from the materialised pixels. The source image never changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::convert_front {

using error::VlmResult;
using image::Bytes;
using image::Image;
using pipeline::ConvertMode;
using raster::dynamic::DynamicImage;
using raster::dynamic::ImageLuma8;

// "L" 0, "LA" 1, "RGB" 2, "RGBA" 3, "CMYK" 4, "YCbCr" 5, "HSV" 6, "I" 7, "F" 8,
// "P" 9, "1" 10; anything else ValueError "Unknown mode: {}".
VlmResult<ConvertMode> parse_mode(std::string_view mode);
// Absent or "FLOYDSTEINBERG"/"floydsteinberg": 1; "NONE"/"none": 0; any other text
// TypeError "'str' object cannot be interpreted as an integer".
VlmResult<std::uint8_t> parse_dither(const std::optional<std::string>& dither);
// The mode a result stores explicitly: the target itself for "1", "F", "I", "P",
// "HSV", "CMYK", "YCbCr" and the "I;16" family; none otherwise.
std::optional<std::string> explicit_mode_for(std::string_view mode);
// "F", "I", "P", "PA", "HSV", "CMYK", "YCbCr".
bool is_nonstandard_mode(std::string_view mode);
bool is_i16_mode(std::string_view mode);
// The Y byte of every pixel of the storage as 8-bit RGB.
ImageLuma8 ycbcr_luma8(const DynamicImage& pixels);
// The alpha of the palette entries of a P image: its pending transparency (one
// transparent index gives 256 entries of 255 with a 0 there), else its non-empty
// palette alpha, else none.
std::optional<Bytes> palette_alpha_for_convert(const Image& image);
// 256 entries (i, i, i).
Bytes identity_grayscale_palette();

// The conversion; `matrix` (4 or 12 entries) applies to targets "L" and "RGB".
VlmResult<Image> convert(const Image& image, std::string_view target, std::optional<std::vector<double>> matrix,
                         const std::optional<std::string>& dither);

// Any image to "PA" (index, alpha): grey modes over the grey ramp, "P" keeping its
// palette, "RGBA" through a 256-colour median-cut palette with its own alpha, every
// other mode through the web palette (`dither` 0: nearest, else diffused).
VlmResult<Image> convert_to_palette_alpha(const Image& image, std::string_view source_mode, std::uint8_t dither);

// The "P" target of standard and "I;16" sources (octree for "RGBA", grey ramp for
// "L" and "LA", web palette otherwise) and the "1" target (threshold at 128 or
// Floyd-Steinberg diffusion).
VlmResult<Image> convert_to_palette(const Image& image, std::string_view source_mode, std::uint8_t dither);
VlmResult<Image> convert_to_bilevel(const Image& image, std::string_view source_mode, std::uint8_t dither);

// The colour form of a nonstandard image's pixels: "PA" expanded through the
// palette with its own alpha (RGBA), other modes through their conversion to RGB,
// the storage as RGB when there is none.
DynamicImage colour_intermediate(std::string_view source_mode, const DynamicImage& pixels,
                                 const std::optional<Bytes>& palette);

}  // namespace vellum::ops::convert_front
