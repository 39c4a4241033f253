/*
 * Narrows a double sample to float, handling NaN, overflow and near-overflow before the plain cast
 * is used.
 */
#include "vellum/raster/traits/primitive.hpp"

#include <cmath>
#include <limits>

namespace vellum::raster::traits::primitive {

float f64_to_f32(double v) noexcept {
    if (std::isnan(v)) {
        // The NaN's sign is carried over through copysign, but its payload is not.
        return std::copysign(std::numeric_limits<float>::quiet_NaN(), static_cast<float>(std::signbit(v) ? -1 : 1));
    }
    const double mag = std::fabs(v);
    // Halfway between FLT_MAX = (2 - 2^-23) * 2^127 and 2^128. FLT_MAX has an odd
    // significand, so the tie rounds away to 2^128, i.e. infinity.
    constexpr double overflow_at = 0x1p128 - 0x1p103;
    constexpr double flt_max = static_cast<double>(std::numeric_limits<float>::max());
    // Infinities land here, as does any finite value that would round up to 2^128.
    if (mag >= overflow_at) return std::signbit(v) ? -std::numeric_limits<float>::infinity()
                                                   : std::numeric_limits<float>::infinity();
    // Values above FLT_MAX but below the tie round down to FLT_MAX, so it is returned directly.
    if (mag > flt_max) return std::signbit(v) ? -std::numeric_limits<float>::max()
                                              : std::numeric_limits<float>::max();
    return static_cast<float>(v);
}

}  // namespace vellum::raster::traits::primitive
