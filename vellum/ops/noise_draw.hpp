// The draw of one noise value (vellum::ops::effects), written once for every
// backend's noise effect so that each takes the same stretch of the process
// generator and rounds the same way:
//
//  - draw_noise_pair: pairs of draws g, h become p = g c - 1 and q = h c - 1
//    (c = 2 / (2^31 - 1) rounded to double, bits 0x3E10000000200000) until
//    r = p p + q q < 1; p and r are kept, q is dropped. A draw is never 0, so r
//    is never 0, and a pair is tried again when r is 1 or more.
//  - noise_sigma: sigma rounded to f32 and back, the spread every byte uses.
//  - noise_byte: y = sqrt(ln r * -2 / r) * p * s + 128 in double, in that order,
//    each step rounded once; at or below 0 (or NaN) gives 0, at or above 255
//    gives 255, anything else is truncated toward zero.
//
// A vector form of noise_byte must keep that order of steps (the logarithm is the
// library's, called per value); every other step is a single IEEE rounding.
#pragma once

#include <cmath>
#include <cstdint>

#include "vellum/ops/process_rng.hpp"

namespace vellum::ops::effects {

struct NoisePair {
    double p, r;
};

inline constexpr double NOISE_DRAW_SCALE = 2.0 / 2147483647.0;

inline NoisePair draw_noise_pair(process_rng::Lease& rng) noexcept {
    for (;;) {
        const double g = rng.draw();
        const double h = rng.draw();
        const double p = g * NOISE_DRAW_SCALE - 1.0;
        const double q = h * NOISE_DRAW_SCALE - 1.0;
        const double r = p * p + q * q;
        if (r < 1.0) return {p, r};  // a NaN never passes either
    }
}

inline double noise_sigma(double sigma) noexcept { return static_cast<double>(static_cast<float>(sigma)); }

inline std::uint8_t noise_byte(NoisePair v, double s) noexcept {
    const double y = std::sqrt(std::log(v.r) * -2.0 / v.r) * v.p * s + 128.0;
    return !(y > 0.0) ? 0 : y >= 255.0 ? 255 : static_cast<std::uint8_t>(y);
}

}  // namespace vellum::ops::effects
