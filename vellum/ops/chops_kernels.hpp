// CPU kernels of the channel operations (vellum::ops::chops_kernels): the twelve
// arithmetic, modulo and logical operations, the three light-blend operations
// (one table read per sample) and InvertChops; their registry bindings are in
// chops_register.
//
// The two-image kernels combine the bytes of the input and of the second image
// sample by sample over their common area (the smaller width, height and band
// count), each buffer read at its own row stride; alpha is combined like any other
// sample and palette images contribute their indices. 16-bit and float layouts are
// narrowed to 8 bits first (both operands), never read as bytes. Images of 262,144
// pixels and more are computed on the data-parallel pool, smaller ones on the
// calling thread; the bytes are the same either way.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "vellum/compute/registry.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::chops_kernels {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

// The pixels of a second image: the index plane (with alpha for "PA") of a "P" or
// "PA" image, the operation pixels (palettes expanded) of every other. Shared with
// the image's cache where no copy is needed; the image's own pending operations run
// here once.
VlmResult<std::shared_ptr<const DynamicImage>> materialize_chops_other(const image::Image& other);

// The pixels of an operand image as operations use them: palette images expanded
// through their palette, shared with the image's cache where no copy is needed.
VlmResult<std::shared_ptr<const DynamicImage>> materialize_operand(const image::Image& other);

// floor(x / 255) for every x from 0 to 65,025, in 16-bit arithmetic.
constexpr std::uint16_t div255(std::uint16_t x) noexcept {
    return static_cast<std::uint16_t>((x + 1u + (x >> 8)) >> 8);
}
// One sample of Multiply: floor(a·b / 255).
constexpr std::uint8_t multiply_sample(std::uint8_t a, std::uint8_t b) noexcept {
    return static_cast<std::uint8_t>(div255(static_cast<std::uint16_t>(a * b)));
}
// One sample of Screen: 255 - floor((255 - a)·(255 - b) / 255).
constexpr std::uint8_t screen_sample(std::uint8_t a, std::uint8_t b) noexcept {
    return static_cast<std::uint8_t>(255 - div255(static_cast<std::uint16_t>((255 - a) * (255 - b))));
}

// Whole rows of Add and Subtract (scale 1, offset 0), Multiply and Screen: out[i]
// from a[i] and b[i] by the sample forms above, on the processor's widest clone.
void row_add_saturating(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
void row_subtract_saturating(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
void row_multiply(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
void row_screen(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n);

// One sample of Add or Subtract: clip(offset + (a ± b) / scale), each step in f64,
// truncated toward zero (NaN gives 0).
std::uint8_t add_sample(std::int32_t sum, double scale, double offset) noexcept;

// Every sample of every layout complemented at its own width (255 - v, 65535 - v,
// all 32 bits of a float); the layout is kept.
VlmResult<DynamicImage> invert_chops(const DynamicImage& image);

VlmResult<DynamicImage> cpu_add(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_subtract(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_multiply(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_screen(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_darker(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_lighter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_difference(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_overlay(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_hard_light(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_soft_light(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_add_modulo(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_subtract_modulo(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_logical_and(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_logical_or(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_logical_xor(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_invert_chops(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::chops_kernels
