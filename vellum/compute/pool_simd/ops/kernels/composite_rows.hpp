// Row bodies of compositing and pasting: the masked mix of two 8-bit or 16-bit
// grey rows, and the integer "over" operator on grey+alpha and RGBA pixels. Every
// body reads and writes exactly the samples it is given (the last partial block
// through bounded partial loads and stores) and reproduces the CPU's sample rule
// (vellum/ops/combine_kernels.hpp, vellum/ops/paste_kernels.hpp) bit for bit:
//   mix:   (w·a + (255 − w)·b + 127) / 255, truncating, in 16-bit lanes with
//          floor(x / 255) as (x + 1 + (x >> 8)) >> 8 (exact up to 65,152);
//   mix16: the same on 16-bit samples, the sum in 32-bit lanes divided in f64
//          (an integer below 2^24 over 255 truncates exactly there);
//   over:  coef1 = sA·8,323,200 / outA255 (a truncating division, in f64 lanes:
//          exact, the quotient is either whole or at least 1/65,025 away from the
//          next integer), coef2 = 32,640 − coef1, each colour sample
//          (coef2·d + coef1·s + 16,384) with (t + (t >> 8)) >> 15 as one pairwise
//          16-bit multiply-add, alpha (outA255 + 128) with (t + (t >> 8)) >> 8;
//          a pixel whose source alpha is 0 keeps every byte of the background;
//   put alpha: bytes moved by shuffles and the new alpha merged in; CMYK colour
//          inv − ((t + (t >> 8)) >> 8) with inv = 255 − k, t = inv·x + 128, at
//          least 0 (vellum/color/formulas.hpp's cmyk_channel), in 16-bit lanes.
//
// Compiled twice like point_rows.hpp: composite_rows_vector.cpp and
// composite_rows_scalar.cpp; `composite_rows()` follows the point rows' choice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// How put alpha builds each output pixel from the input pixel and a new alpha.
enum class PutAlphaRow : std::uint8_t {
    GreyToGreyAlpha,  // 1 byte -> grey, alpha
    GreyAlpha,        // 2 bytes -> grey kept, alpha replaced
    RgbToRgba,        // 3 bytes -> colour, alpha
    Rgba,             // 4 bytes -> colour kept, alpha replaced
    CmykToRgba,       // 4 bytes -> the CPU's CMYK-to-RGB colour, alpha
};

struct CompositeRows {
    // `pixels` pixels of `channels` (1 to 4) interleaved bytes: out = mix(a, b)
    // with one weight byte a pixel (`weights`); out may be a or b.
    void (*mix)(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* weights, std::uint8_t* out,
                std::size_t pixels, std::size_t channels);
    // One 16-bit sample a pixel: out = mix(a, b) with one weight byte a pixel.
    void (*mix16)(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* weights, std::uint16_t* out,
                  std::size_t pixels);
    // The overlay `s` over the background `d` into `out` (which may be d), for
    // `pixels` pixels of `channels` bytes (2: grey+alpha, 4: RGBA).
    void (*over)(const std::uint8_t* d, const std::uint8_t* s, std::uint8_t* out, std::size_t pixels,
                 std::size_t channels);
    // Put alpha on `pixels` pixels: the alpha of pixel i is alpha_plane[i], or
    // `alpha` when the plane is null; `out` holds 2 (grey) or 4 bytes a pixel.
    void (*put_alpha)(PutAlphaRow kind, const std::uint8_t* in, const std::uint8_t* alpha_plane, std::uint8_t alpha,
                      std::uint8_t* out, std::size_t pixels);
    // Multiply then Screen with the same second bytes b, in one pass over n bytes:
    // m = floor(a·b / 255), out = 255 − floor((255 − m)·(255 − b) / 255).
    void (*multiply_screen)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n);
};

const CompositeRows& scalar_composite_rows() noexcept;
#if VELLUM_HAS_VECTOR_POINT_ROWS
const CompositeRows& vector_composite_rows() noexcept;
#endif
// The vector rows where point_rows() gives the vector set, else the scalar rows.
const CompositeRows& composite_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
