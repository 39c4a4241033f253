// The flagged 16-bit form of the blend (kernels/blend_rows.hpp), proved per
// weight pair against the CPU's blend_sample over all 65,536 (a, b) byte pairs.
//
// For weights in [0, 1) the form takes the weights as 16-bit fractions and picks
// the bias that flags the fewest pairs; the window is then the smallest that
// flags every pair whose byte the form would get wrong. Flagged pairs take the
// CPU's own byte from the table made in the same walk, so the rows give the CPU's
// bytes for every pair by construction. A form that would flag more than one pair
// in eight is refused (the f64 rows are then as fast).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/blend_rows.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

struct ProvedBlendWindow {
    kernels::BlendWindow form;        // form.table points into `table`
    std::vector<std::uint8_t> table;  // blend_sample of (a, b) at a * 256 + b
    std::uint32_t flagged = 0;        // pairs the form flags
};

// Whether `form` (its table ignored) gives blend_sample(one_minus, alpha, a, b)
// or flags the pair, for every pair, without its 16-bit sum wrapping.
bool blend_window_holds(const kernels::BlendWindow& form, double one_minus, double alpha);

// The proved form for the weights, or nullptr (weights outside [0, 1), or too
// many flagged pairs).
std::shared_ptr<const ProvedBlendWindow> prove_blend_window(double one_minus, double alpha);

// prove_blend_window with the last answer kept (thread-safe).
std::shared_ptr<const ProvedBlendWindow> blend_window_for(double one_minus, double alpha);

}  // namespace vellum::compute::pool_simd::ops::adapters
