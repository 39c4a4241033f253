// Row bodies of the vector colour conversions: `n` pixels of `source` interleaved
// bytes (1 to 4) become pixels of the plan's target layout. Sixteen pixels at a
// time are gathered into one block per source channel (the shuffle masks of
// point_rows.hpp), the target channels are computed lane-wise, and the blocks are
// scattered back into interleaved bytes. A row's last partial group is copied
// into a zeroed group first and only its valid bytes are copied out, so nothing
// past either buffer's end is read or written (3-byte rows included).
//
// Every target reproduces the CPU conversion's bytes: the rounded luma
// (19595 R + 38470 G + 7471 B + 32768) >> 16, grey sources spread to R = G = B,
// "RGBX" padding read as alpha 255, "CMYK" as complements (grey: K = 255 - L),
// "YCbCr" through the integer forms of the CPU's eight tables, "I" as the luma in
// four little-endian bytes, "F" as (299 R + 587 G + 114 B) / 1000 in single
// precision, its bits in four little-endian bytes.
//
// Compiled twice like the point rows (colour_rows_vector.cpp with the native half,
// colour_rows_scalar.cpp with the scalar half); `colour_rows()` picks the same set
// `point_rows()` does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vellum::compute::pool_simd::ops::kernels {

enum class ColourTarget : std::uint8_t { L, LA, RGB, RGBA, CMYK, YCbCr, I, F };

struct ColourPlan {
    ColourTarget target = ColourTarget::L;
    std::size_t source = 3;      // bytes per source pixel, 1 to 4
    bool padding_alpha = false;  // a 4-byte source whose fourth byte is padding ("RGBX")
    bool grey_as_rgb = false;    // "CMYK" of a grey source from its RGB form (16-bit grey sources)
    // YCbCr: entry v of table k is v == 0 ? 0 : (v * mul[k] + add[k]) >> 16.
    std::array<std::int32_t, 8> mul{};
    std::array<std::int32_t, 8> add{};
};

// Bytes per target pixel.
constexpr std::size_t colour_target_channels(ColourTarget t) noexcept {
    switch (t) {
        case ColourTarget::L: return 1;
        case ColourTarget::LA: return 2;
        case ColourTarget::RGB:
        case ColourTarget::YCbCr: return 3;
        default: return 4;
    }
}

// A 3D table prepared for the rows: entries widened to int32 (one spare entry
// after the last, so a four-lane load of a three-channel cell stays inside),
// 18-bit fixed-point axis scales, strides in entries.
struct Lut3dPlan {
    const std::int32_t* table = nullptr;
    std::uint32_t scale[3] = {};
    std::size_t step[3] = {};  // R, G, B strides
    std::size_t channels = 3;  // per table entry
    bool keep_alpha = false;   // a three-channel table copies the source's fourth byte
};

struct ColourRows {
    void (*convert)(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, const ColourPlan& plan);
    // Colour saturation of n pixels of `channels` bytes (1 to 4; the last of 2 and 4
    // is alpha, kept): T(g + (v - g) f) in double precision, g the pixel's rounded
    // luma (its grey byte for grey layouts), T clamping to 0..255 and truncating.
    // f must be finite.
    void (*saturate)(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::size_t channels, double f);
    // 3D table interpolation of n pixels of `in_channels` bytes (3 or 4; R, G, B
    // first) into `out_channels` bytes (3 or 4): the table's channels in the lanes
    // of one vector, seven 15-bit lerps (each kept to 16 bits, signed), then
    // (v + 8) >> 4 clamped to 0..255; a fourth output byte of a three-channel
    // table is the source's (keep_alpha) or 255.
    void (*lut3d)(const std::uint8_t* in, std::size_t in_channels, std::uint8_t* out, std::size_t out_channels,
                  std::size_t n, const Lut3dPlan& plan);
    // n 16-bit grey samples (native order) to bytes, each clipped to 255.
    void (*clip16)(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
    // One grey byte per pixel to three bytes through a 768-byte table (R, G, B bands).
    void (*expand3)(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, const std::uint8_t* tables);
};

const ColourRows& scalar_colour_rows() noexcept;
#if defined(__x86_64__) || defined(__aarch64__)
const ColourRows& vector_colour_rows() noexcept;
#endif

// The vector set where the point rows run vectors (also forced scalar with them).
const ColourRows& colour_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
