// The size arithmetic of the ImageOps geometry operations (vellum::ops::imageops_size):
// containment and covering of a box, scaling, the crop box of fit, the canvas and
// offsets of pad and expand. The front ends (which word the errors before anything
// is queued), the kernels (which recompute the geometry from the image they are
// given) and the size prediction of a pipeline all call these functions, so the size
// a pipeline reports is the size its kernel produces.
#pragma once

#include <cstdint>
#include <utility>

#include "vellum/error.hpp"

namespace vellum::ops::imageops_size {

using error::VlmError;
using error::VlmResult;

using Dims = std::pair<std::uint32_t, std::uint32_t>;  // width, height

// Two ratios closer than this count as equal.
inline constexpr double RATIO_EPSILON = 1e-10;

// Front-end rounding: to nearest, exact halves to the even neighbour, then clamped
// to 0..4294967295 (NaN gives 0).
std::uint32_t round_half_even(double x) noexcept;

// Kernel rounding: floor(x + 0.5) unless x lies exactly half-way, where the even
// neighbour is taken; saturated to the u32 range (negative values and NaN give 0).
// It differs from round_half_even only just below a half, where x + 0.5 rounds up.
std::uint32_t round_kernel(double x) noexcept;

enum class Rounding : std::uint8_t { HalfEven, Kernel };

// The largest size of the W x H aspect ratio inside tw x th (contain), or the
// smallest covering it (cover), computed as (H / W) * tw or (W / H) * th in f64; no
// checks (zero sides give what the f64 arithmetic gives).
Dims contained(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th, Rounding r) noexcept;
Dims covering(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th, Rounding r) noexcept;

// The kernel sizes of Contain and Cover: ZeroDivisionError "division by zero" for
// th = 0 or h = 0 (and, covering a narrower box, w = 0); ValueError "height and
// width must be > 0" when a computed side is 0 (a 0-wide image may stay 0 wide when
// its height is kept).
VlmResult<Dims> contain_size(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th);
VlmResult<Dims> cover_size(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th);

// The kernel size of Scale: each side rounded by kernel rounding, at least 1.
Dims scale_size(std::uint32_t w, std::uint32_t h, double factor) noexcept;

// What the Fit kernel does with a W x H image: a plain copy (0-wide image into a
// 0-wide box of its own height), or a resample of the source box to tw x th.
struct FitPlan {
    bool copy = false;
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};
// ZeroDivisionError "float division by zero" (h = 0, or a bleed that leaves no
// height), "division by zero" (th = 0); ValueError "height and width must be > 0"
// for the degenerate sizes. The centering is used as given (the front end limits it).
VlmResult<FitPlan> fit_plan(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th, double bleed,
                            double cx, double cy);

// The size Pad resizes to: the containment with kernel rounding, and ValueError
// "height and width must be > 0" when it would lose a side of a non-empty image.
VlmResult<Dims> pad_contained(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th);

// Where Pad puts the contained v x u image on the tw x th canvas: the centering
// limited to 0..1, the free space along the padded axis times it, kernel rounding.
Dims pad_offsets(std::uint32_t tw, std::uint32_t th, Dims contained, double cx, double cy) noexcept;

// A canvas of w x h pixels (64-bit sides): DimensionError "image dimensions cannot
// be zero: {}×{}" or "image size {} exceeds MAX_PIXELS ({}) ..." before anything is
// allocated; otherwise the sides as u32.
VlmResult<Dims> check_canvas(std::uint64_t w, std::uint64_t h);

// The side of an expanded image, in 64 bits (never wraps).
std::uint64_t expanded_side(std::uint32_t side, std::uint32_t border) noexcept;

}  // namespace vellum::ops::imageops_size
