// The vector backend's colour adapters: "Convert" (8-bit grey, grey + alpha, RGB
// and RGBA storages into "L", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "HSV", "I" and "F";
// 16-bit grey of an "I;16" family mode into "L", "LA", "RGB", "RGBA", "CMYK"),
// "Brightness", "ColorSaturation" (not "CMYK"), "Autocontrast", "Equalize", "Grayscale" and
// "Colorize". Each gives the CPU
// kernel's bytes; the tables come from the CPU's own builders (`autocontrast_lut`, `equalize_lut`,
// `colorize_lut`, the enhancement clamp) and run through `native_lut_apply` or the
// colour rows (kernels/colour_rows.hpp).
//
// A case these kernels do not make (other 16-bit sources,
// any layout the classifiers refuse) is refused with a "SIMD ..." reason and the
// batch runs on the CPU.
//
// Telemetry: conversions record the blocks of their kind over the whole image
// (4 pixels for "CMYK", 8 for the arithmetic targets and 16-bit grey, a 16-byte
// shuffle for layout changes) and no tail; grayscale and colorize their blocks
// over the image as one run; saturation ceil(width / 16) x height groups; table operations the blocks of `native_lut_apply`; a factor of
// exactly 1.0 and an image with nothing to map record "native-copy".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// Whether the colour kernel of `op`'s key makes this storage and tracked mode
// (false for every other kind).
bool colour_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);

// The brightness table of factor f: T(v * f) per byte value, alpha left alone by
// the caller.
std::array<std::uint8_t, 256> brightness_table(double factor);

// A new image of the storage's layout whose bytes are mapped through `bands`
// (channels x 256, band-major), in one pass where the point kernel takes the
// layout; allocation errors are passed on, other failures refused under `key`.
VlmResult<DynamicImage> native_table_image(const DynamicImage& image, const ModeText& mode, std::size_t channels,
                                           std::span<const std::uint8_t> bands, std::string_view key);

// In place on a storage nobody else holds; false (nothing written) when refused.
bool native_brightness_transform_in_place(DynamicImage& image, const ModeText& mode, double factor);

VlmResult<DynamicImage> simd_convert(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_brightness(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_autocontrast(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_equalize(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_grayscale(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_color_saturation(const DynamicImage& image, const PipelineOp& op,
                                              const ModeText& mode);
VlmResult<DynamicImage> simd_colorize(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
