// The wide-line quadrilateral: see line_raster.hpp.
#include "vellum/draw/line_raster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vellum/numeric.hpp"

namespace vellum::draw {

namespace {

// Bounds for clamping 64-bit corner sums back into the 32-bit coordinate range.
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t sat_i32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kI32Min, kI32Max)); }

// Nearest integer, ties toward zero, saturated to 32 bits.
std::int32_t round_ties_to_zero(double v) {
    // Ties go toward zero: 2.5 gives ceil(2.0) = 2, -2.5 gives -ceil(2.0) = -2, while 2.6 gives
    // ceil(2.1) = 3.
    const double r = v >= 0 ? std::ceil(v - 0.5) : -std::ceil(-v - 0.5);
    return numeric::saturating_cast<std::int32_t>(r);
}

// A delta can need 33 bits, so its square can pass the int64 range; it then saturates to the
// maximum, and the length stays finite.
std::int64_t sat_square(std::int64_t d) {
    const auto sq = numeric::checked_mul(d, d);
    return sq ? *sq : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

std::optional<Quad> wide_line_polygon_points(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                             std::int32_t width) {
    // Coinciding ends have no direction, and len would be zero in the divisions below.
    if (x1 == x0 && y1 == y0) return std::nullopt;
    const std::int64_t dx = std::int64_t{x1} - x0, dy = std::int64_t{y1} - y0;
    const double len = std::sqrt(static_cast<double>(numeric::saturating_add(sat_square(dx), sat_square(dy))));
    // Width 4 gives half 1.5, so hi = 2 and lo = 1; width 3 gives half 1, so hi = lo = 1.
    const double half = static_cast<double>(static_cast<std::uint32_t>(width) - 1u) / 2.0;
    const double hi = numeric::saturating_cast<std::int32_t>(std::floor(half + 0.5));
    const double lo = numeric::saturating_cast<std::int32_t>(std::ceil(half - 0.5));
    // Scales the perpendicular (-dy, dx) to hi pixels on one side and lo on the other.
    const double ka = hi / len, kb = lo / len;
    const double fdx = static_cast<double>(dx), fdy = static_cast<double>(dy);
    const std::int64_t a_dy = round_ties_to_zero(ka * fdy), a_dx = round_ties_to_zero(ka * fdx);
    const std::int64_t b_dy = round_ties_to_zero(kb * fdy), b_dx = round_ties_to_zero(kb * fdx);
    // For (0,0)-(10,0) at width 4: ka = 0.2 and kb = 0.1, giving corners (0,2), (10,2), (10,-1),
    // (0,-1), a band of four rows.
    return Quad{{
        {sat_i32(x0 - b_dy), sat_i32(y0 + a_dx)},
        {sat_i32(x1 - b_dy), sat_i32(y1 + a_dx)},
        {sat_i32(x1 + a_dy), sat_i32(y1 - b_dx)},
        {sat_i32(x0 + a_dy), sat_i32(y0 - b_dx)},
    }};
}

}  // namespace vellum::draw
