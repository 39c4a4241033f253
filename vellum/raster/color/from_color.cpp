#include "vellum/raster/color/from_color.hpp"

#include <limits>

#include "vellum/raster/traits/primitive.hpp"

namespace vellum::raster::color::from_color {

float luma_f32(float r, float g, float b) noexcept {
    float t = r * LUMA_R;
    t = t + g * LUMA_G;
    t = t + b * LUMA_B;
    double d = static_cast<double>(t);
    constexpr double lim = static_cast<double>(std::numeric_limits<float>::max());
    // A clamp that leaves NaN alone (as the comparisons below do).
    if (d < -lim) d = -lim;
    if (d > lim) d = lim;
    return traits::primitive::f64_to_f32(d);
}

}  // namespace vellum::raster::color::from_color
