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
// Nothing is assumed: prove_hsv_form() runs the CPU's rows over colours that
// reach every hue and every saturation (H uses only the differences to the
// maximum, so the colours whose smallest channel is 0 give every H; S uses only
// the range and the maximum, so (max, max - range, max - range) gives every S),
// collects `down` from them and then checks the form on every one of them.
#pragma once

#include <array>
#include <cstdint>

namespace vellum::compute::pool_simd::ops::kernels {

struct HsvForm {
    std::array<std::uint8_t, 32> down{};  // bit X % 8 of byte X / 8: a whole-number hue X gives X - 1

    bool lowers(std::uint32_t x) const noexcept { return x < 256 && ((down[x / 8] >> (x % 8)) & 1) != 0; }
};

// H, S, V of one colour by the form.
std::array<std::uint8_t, 3> hsv_form_pixel(const HsvForm& form, std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept;

// Whether the form gives the CPU conversion's bytes on every colour of the
// proving set (and so, by the argument above, on every colour).
bool hsv_form_holds(const HsvForm& form);

// The proved form, found once per process; nullptr when the CPU's bytes have no
// such form (the rows then take the float steps).
const HsvForm* hsv_form();

}  // namespace vellum::compute::pool_simd::ops::kernels
