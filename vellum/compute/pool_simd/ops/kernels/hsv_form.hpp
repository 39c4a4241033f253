// The whole-number form of the RGB to "HSV" bytes, proved against the CPU
// conversion before the rows use it.
//
// The CPU takes H and S through single-precision quotients and double-precision
// steps. With range = max - min, S is floor(255 range / max) exactly, and H is
// the exact floor(255 num / (6 range)) of its rational value (num: g - b, plus
// 6 range when negative, where red is largest; 2 range + b - r for green; 4 range
// + r - g for blue) except where that quotient is a whole number X: the float
// steps land just below X for some X and on it for the others, and which X do
// depends on X alone. `HsvForm::down` holds the X that become X - 1.
//
// The rows take such a form as given; the one they run with in the product is
// found and checked against the CPU once per process (adapters/hsv_form_proof.hpp).
#pragma once

#include <array>
#include <cstdint>

namespace vellum::compute::pool_simd::ops::kernels {

struct HsvForm {
    std::array<std::uint8_t, 32> down{};  // bit X % 8 of byte X / 8: a whole-number hue X gives X - 1

    bool lowers(std::uint32_t x) const noexcept { return x < 256 && ((down[x / 8] >> (x % 8)) & 1) != 0; }
};

// The hue's numerator over 6 range and the exact quotient's floor, with whether
// the quotient is a whole number, of a colour that is not grey.
struct HsvExactHue {
    std::uint32_t floor;
    bool whole;
};
HsvExactHue hsv_exact_hue(int r, int g, int b) noexcept;

// H, S, V of one colour by the form (the rows' model).
std::array<std::uint8_t, 3> hsv_form_pixel(const HsvForm& form, std::uint8_t r, std::uint8_t g,
                                           std::uint8_t b) noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
