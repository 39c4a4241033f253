// The resampling tables of the GPU resize passes, made from the CPU resampler's own
// per-axis tables (never recomputed), and the limits the shader arithmetic relies
// on, all checked before anything is uploaded.
//
// A shader table is an array of 32-bit words. For an axis of n output samples it
// starts with 3 n metadata words, per output sample: the first source index, the
// tap count and the start of its weights counted in words from the end of the
// metadata block; the weights follow. The fixed-point encoding has one i32 word a
// weight (value / 2^22); the split-f64 encoding four words a weight (mantissa low,
// mantissa high, power-of-two exponent, negative flag).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_gpu {

using ops::vlm_resize::FilterCoeffs;
using ops::vlm_resize::FilterCoeffsF64;
using ops::vlm_resize::ResampleFilter;
using ops::vlm_resize::SharedCoeffs;

// The table of one axis: the CPU's cached table for a filter, and for Nearest a
// one-tap table (weight 1.0 at the accumulated source position; empty for a zero
// size). Never fails.
SharedCoeffs gpu_resize_coefficients(std::uint32_t out_size, std::uint32_t in_size, ResampleFilter filter);

// Validates a fixed-point table for the shader and gives its word count (counted in
// 64 bits). Errors (ValueError unless noted): "GPU resize coefficient table shape
// is invalid" (InternalError), "GPU resize coefficient metadata exceeds shader
// limits", "GPU resize coefficient exceeds signed shader limits", "GPU resize
// coefficient slice is invalid" (InternalError), "GPU resize coefficient magnitude
// overflow", "GPU resize coefficient sum overflow", "GPU resize accumulator
// overflow", "GPU resize accumulator exceeds signed shader limits" (when
// 255 * sum|w| + 2^21 of an output sample passes 2^31 - 1).
error::VlmResult<std::uint64_t> resize_coeff_word_count(const FilterCoeffs& c);
// The fixed-point words, after the validation above.
error::VlmResult<std::vector<std::int32_t>> encode_resize_coeffs(const FilterCoeffs& c);

// Validates a split-f64 table and gives its word count. Errors: "GPU f64 resize
// coefficient table shape is invalid" (InternalError), "GPU resize coefficient xmin
// exceeds shader limits", "GPU resize f64 coefficient is not a finite normal
// value", "GPU resize coefficient arena size overflow".
error::VlmResult<std::uint64_t> resize_coeff_word_count_f64(const FilterCoeffsF64& c);
// The split-f64 words (a zero weight of either sign is four zero words).
error::VlmResult<std::vector<std::int32_t>> encode_resize_coeffs_f64(const FilterCoeffsF64& c);

// One axis whose source is an exact multiple k >= 2^23 of its output: triples
// (k i, k, 0) and the single weight 1/k. Errors: "GPU compact Box coefficient
// geometry is invalid" (InternalError), "GPU compact Box coefficient is not a
// finite normal value", "GPU compact Box offset exceeds shader limits".
error::VlmResult<std::vector<std::int32_t>> encode_resize_compact_box_axis(std::uint32_t in_size,
                                                                          std::uint32_t out_size);

// True when an F resize table must run in tiles: an output sample of more than
// 16,384 taps, a table the split-f64 validation refuses, or one over 128 MiB.
bool gpu_f_resize_coefficients_need_tiles(const FilterCoeffsF64& c);

// True when both axes' fixed-point tables pass the validation (false for a zero
// output side).
bool gpu_resize_coefficients_are_safe(ResampleFilter filter, std::uint32_t src_w, std::uint32_t src_h,
                                      std::uint32_t dst_w, std::uint32_t dst_h);

// The boxed tables of a `Fit` (horizontal, vertical): bleed used only in [0, 0.5),
// centring clamped to [0, 1]; nothing for a zero size or a crop that is not
// finite in single precision.
std::optional<std::pair<FilterCoeffs, FilterCoeffs>> gpu_fit_coefficients(std::uint32_t src_w, std::uint32_t src_h,
                                                                          std::uint32_t dst_w, std::uint32_t dst_h,
                                                                          ResampleFilter filter, double bleed,
                                                                          double centering_x, double centering_y);
// The one-tap table of a nearest `Fit` axis over the box [start, end).
FilterCoeffs gpu_fit_nearest_coefficients(std::uint32_t out_size, std::uint32_t in_size, double box_start,
                                          double box_end);

// Whether the colour channels are weighted premultiplied by alpha.
bool gpu_resize_should_premultiply(std::uint32_t mode_code, const std::optional<std::string>& mode, bool filtered);
// False for the modes whose nearest resize reads a source-index table ("1" and the
// I;16 family); true otherwise.
bool gpu_resize_nearest_uses_coefficients(const std::optional<std::string>& mode);

// The channel-count word of a resize pass for a shader mode code.
std::uint32_t gpu_resize_channels(std::uint32_t mode_code) noexcept;

// The source column (or row) of each output position of a nearest resize, exactly
// as the CPU resampler picks it for the logical mode: "I" maps every position on
// its own (floor((i + 0.5) in / out) in double), every other mode walks an
// accumulated position. `rows` selects the row walk (which differs from the column
// walk only in how it clamps). Empty for a zero size.
std::vector<std::uint32_t> gpu_nearest_source_indices(std::uint32_t in_size, std::uint32_t out_size,
                                                      const std::optional<std::string>& mode, bool rows);

}  // namespace vellum::compute::pool_gpu
