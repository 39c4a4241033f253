// Front ends of the parametric filters (vellum::ops::param_filters): rank filters,
// Gaussian and box blur, user kernels and 3D colour tables. Each runs after the
// binding has converted its arguments and refused what it tests itself (negative
// or oversized integers): it validates the mode with validate_filter, checks its
// parameters and queues one operation; the source image is unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::param_filters {

using error::VlmResult;
using image::Image;

enum class RankKind : std::uint8_t { Median, Max, Min, Rank };

// The size must be odd and below 65,536 ("bad filter size"), and for RankFilter the
// rank below size * size ("bad rank value"); validated under the filter's name
// ("MedianFilter", "MaxFilter", "MinFilter", "RankFilter") first.
VlmResult<Image> rank_filter(const Image& image, RankKind kind, std::uint32_t size, std::uint32_t rank);

// The radius of three box passes with the variance of a Gaussian of radius r (f64
// arithmetic on r widened from f32, narrowed to f32; 0 when r is 0).
float gaussian_pass_radius(float r);

// Equal radii: GaussianBlur; different ones: three box passes with each radius's
// Gaussian box radius.
VlmResult<Image> gaussian_blur(const Image& image, double x, double y);
// "radius must be >= 0" for a negative, infinite or NaN radius; equal whole radii
// up to 2^32 queue the one-radius BoxBlur, anything else one two-radius pass.
VlmResult<Image> box_blur(const Image& image, double x, double y);

// A user kernel of size (3, 3) or (5, 5) ("bad kernel size"); no kernel means all
// ones; the coefficient count must match ("not enough coefficients in kernel"); no
// scale means the sum of the coefficients.
VlmResult<Image> kernel_filter(const Image& image, const std::optional<std::vector<double>>& kernel,
                               std::optional<double> scale, double offset, std::uint32_t width,
                               std::uint32_t height);
// Only the coefficient count is checked.
VlmResult<void> kernel_validate_coefficients(const std::optional<std::vector<double>>& kernel, std::uint32_t width,
                                             std::uint32_t height);

using LutSize = std::array<std::uint32_t, 3>;

// A table as given: flat values, or items of `channels` values each.
struct LutTable {
    std::vector<double> flat;
    std::optional<std::vector<std::vector<double>>> items;
};

// Checks, in order: each size in 2..65, channels 3 or 4, item lengths, the flat
// length; returns the flat table.
VlmResult<std::vector<double>> color3dlut_prepare_table(const LutTable& table, LutSize size, std::uint32_t channels);

// Replaces entries [min(start, n), min(start + count, n)) by `values`.
void color3dlut_assign_callback_values(std::vector<double>& table, std::size_t start, std::size_t count,
                                       const std::vector<double>& values);

// The image method: the image's mode must be "RGB", "RGBA" or "CMYK"; the target
// (default: the source mode) one of them ("unrecognized image mode") with at least
// `channels` bands. The result is a new pipeline over a copy of the image holding
// only the Color3DLut operation, its mode the target mode.
VlmResult<Image> color3dlut(const Image& image, LutSize size, std::vector<double> prepared, std::uint32_t channels,
                            const std::optional<std::string>& target_mode);

}  // namespace vellum::ops::param_filters
