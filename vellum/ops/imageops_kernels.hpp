// CPU kernels of the ImageOps tone operations (vellum::ops::imageops_kernels):
// "Invert", "Posterize", "Solarize", "Grayscale", "Colorize", "Autocontrast" and
// "Equalize", with the table builders every backend shares (the CPU backend's
// composed point tables and the vector backend call these, never a copy).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vellum/compute/registry.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::imageops_kernels {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

// A 256-entry table over byte values.
using PointTable = std::array<std::uint8_t, 256>;

// "Invert": 255 - v, the byte complement the kernel applies to 8-bit layouts.
PointTable invert_table() noexcept;
// n bytes complemented (~v) from `in` to `out`: the row kernel of "Invert" on 8-bit
// layouts, in the widest clone the processor runs (`in` may equal `out`).
void complement(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
// "Posterize": v AND the mask (255 << ((8 - bits) mod 8)) kept to 8 bits, the
// difference taken in unsigned 32-bit arithmetic; 0 and 8 bits give v unchanged.
PointTable posterize_table(std::uint8_t bits) noexcept;
// "Solarize": v below the threshold, 255 - v from it on.
PointTable solarize_table(std::uint8_t threshold) noexcept;

// One 256-entry table per band of the 8-bit form of `input` (C x 256 bytes): each
// band stretched so that its lowest and highest counted levels, after cutting
// `cutoff` percent at both ends, go to 0 and 255 (truncating); identity for a band
// with hi <= lo and for every band when nothing is counted. With a mask only pixels
// under a non-zero mask byte are counted.
VlmResult<std::vector<std::uint8_t>> autocontrast_lut(const DynamicImage& input, const pipeline::ImageRef& mask,
                                                      double cutoff);

// The equalize tables of an 8-bit grey or RGB storage `src` (1 x 256 bytes for grey,
// 3 x 256 for RGB, band-major): per band, with s the counted pixels less the count
// of the highest counted level and step = s / 255, level i maps to
// min((s / 510 + count below i) / step, 255); identity for a band with fewer than two
// counted levels or s < 255. With a mask (checked to match the size) only pixels
// under a non-zero byte of its grey form are counted.
VlmResult<std::vector<std::uint8_t>> equalize_lut(const DynamicImage& src, const pipeline::ImageRef& mask);

// The 768-byte colorize table (red, green, blue), interpolating between the points
// with division rounded toward negative infinity, each entry clamped to 0..255.
std::array<std::uint8_t, 768> colorize_lut(std::array<std::uint8_t, 3> black, std::array<std::uint8_t, 3> white,
                                           std::optional<std::array<std::uint8_t, 3>> mid, std::uint8_t blackpoint,
                                           std::uint8_t midpoint, std::uint8_t whitepoint);

VlmResult<DynamicImage> cpu_invert(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_posterize(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_solarize(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_grayscale(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_colorize(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_autocontrast(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_equalize(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::imageops_kernels
