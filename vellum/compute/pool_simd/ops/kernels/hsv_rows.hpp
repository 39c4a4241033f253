// Row body of the vector "HSV" conversion: `n` pixels of `source` interleaved
// bytes (1 to 4; R, G, B first for 3 and 4, grey first for 1 and 2) become three
// bytes each, H, S, V. Four pixels at a time (12 or 16 bytes, one load) are spread
// to 32-bit lanes by byte shuffles and run
// through the CPU conversion's own steps (rgb_to_hsv of vellum/ops/convert.hpp):
// single-precision differences over the range, the hue of the green and blue
// cases summed in double precision and narrowed to single, the wrap taken in
// double as x - trunc(x) and narrowed, then H = trunc(frac * 255.0) and
// S = trunc((range / max) * 255.0) in double; grey pixels (max == min) give
// (0, 0, max). Grey sources are grey pixels throughout. Loads near the end of a
// row and the stores of the last groups are bounded partial ones, so nothing past
// either buffer's end is read or written.
//
// Compiled twice like the colour rows (hsv_rows_vector.cpp with the native half,
// hsv_rows_scalar.cpp with the scalar half); `hsv_rows()` picks the same set
// `point_rows()` does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::compute::pool_simd::ops::kernels {

struct HsvForm;

struct HsvRows {
    void (*convert)(const std::uint8_t* in, std::size_t source, std::uint8_t* out, std::size_t pixels);
    // The same bytes through a whole-number form (hsv_form.hpp) for RGB-like
    // sources: S = floor(255 range / max), H the exact floor of its quotient, one
    // lower for the whole-number hues the form lists; two single-precision
    // divisions per pixel, sixteen pixels per group. Without a form (nullptr), and
    // for grey sources, as `convert`. The rows give the form's bytes for any form;
    // they are the CPU's bytes for the proved one.
    void (*convert_form)(const std::uint8_t* in, std::size_t source, std::uint8_t* out, std::size_t pixels,
                         const HsvForm* form);
};

const HsvRows& scalar_hsv_rows() noexcept;
#if defined(__x86_64__) || defined(__aarch64__)
const HsvRows& vector_hsv_rows() noexcept;
#endif

// The vector set where the point rows run vectors (also forced scalar with them).
const HsvRows& hsv_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
