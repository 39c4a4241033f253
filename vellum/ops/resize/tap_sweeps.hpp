// Sweeps of a row of 32-bit sums over four taps at once (the sums are read and
// written a quarter as often), shared by the exact-shrink rows and the vertical
// pass of the 8-bit resize. The products are those of the one-tap loop and 32-bit
// integer sums do not depend on their order (resize/fixed_point.hpp), so the
// bytes are the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::ops::resize::tap_sweeps {

// acc[i] += w[0] s[0][i] + w[1] s[1][i] + w[2] s[2][i] + w[3] s[3][i], i < len.
void four_taps(std::int32_t* acc, const std::uint8_t* const* s, const std::int32_t* w, std::size_t len) noexcept;

// Four pairs of equally weighted taps (a symmetric window: taps t and n - 1 - t):
// acc[i] (set when `first`, else added to) gets w[k] (s[2k][i] + s[2k + 1][i])
// summed over k < 4. w (a + b) is the sum of the two products, so every partial
// sum is one of the per-tap loop's and fits 32 bits as well.
void four_pairs(std::int32_t* acc, const std::uint8_t* const* s, const std::int32_t* w, std::size_t len,
                bool first) noexcept;

}  // namespace vellum::ops::resize::tap_sweeps
