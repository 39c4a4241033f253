// The bilinear halving (vellum::ops::resize::halving): an exact 2:1 bilinear
// shrink weighs the four source samples of every interior output sample
// 2^19 x (1, 3, 3, 1), so its 22-bit fixed-point byte
// clip8((2^19 (a + 3b + 3c + d) + 2^21) >> 22) is (a + 3b + 3c + d + 4) >> 3, which
// lies in 0..255 and fits unsigned 16-bit lanes with no clamp and no multiply.
// These kernels compute exactly that and nothing else: callers check the weights
// of the table they hold with is_halving (edges and other tables keep the general
// sums).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/ops/resize/small_weights.hpp"

namespace vellum::ops::resize::halving {

// True when `w` is the window (1, 3, 3, 1) / 8.
bool is_halving(const small_weights::Weights& w) noexcept;

// Horizontal: `cols` output pixels of `ch` bytes (1..4) from one row; `src` points
// at the first window's first pixel and windows start two pixels apart, so pixels
// 0 .. 2 cols + 1 are read. `scratch` receives the sums at every source pixel
// before the even ones are picked.
void row(const std::uint8_t* src, std::size_t ch, std::size_t cols, std::uint8_t* out,
         small_weights::Scratch& scratch);

// Vertical: o[i] = (r0[i] + 3 r1[i] + 3 r2[i] + r3[i] + 4) >> 3 for i < len.
void rows(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2, const std::uint8_t* r3,
          std::uint8_t* o, std::size_t len);

}  // namespace vellum::ops::resize::halving
