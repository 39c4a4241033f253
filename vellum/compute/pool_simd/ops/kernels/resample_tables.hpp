// The weight tables the resample rows read (resample_rows.hpp), made from the CPU
// resampler's 22-bit fixed-point table of one axis. Each weight w becomes its
// parts a = floor(w / 2^9) and b = w - a x 2^9; the horizontal table groups them
// for one 16-byte load of the window per group (taps past the window have weight
// 0, which adds nothing):
//   1 byte per pixel, 16 taps: a0..a15, b0..b15
//   2 bytes, 8 taps:           a0 a1 a0 a1 a2 a3 a2 a3, a4 a5 a4 a5 a6 a7 a6 a7, the same of b
//   3 or 4 bytes, 4 taps:      (a0 a1) x 4, (a2 a3) x 4, the same of b
// The vertical table packs each row's taps two by two (see ResampleRows::vertical).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/resample_rows.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// Windows up to this many taps keep every part sum within 32 bits
// (511 x 255 x 16,000 < 2^31); wider ones (shrinking by a factor of thousands)
// stay on the CPU.
inline constexpr std::uint64_t MAX_TAPS = 16000;

struct HorizontalTable {
    std::vector<std::uint64_t> first;
    std::vector<std::uint64_t> groups;
    std::vector<std::uint64_t> offset;  // into `weights`
    std::vector<std::int16_t> weights;
    // Grey rows only (see AxisTaps): per block of four outputs.
    std::vector<std::uint8_t> block_ok;
    std::vector<std::uint64_t> block_base;
    std::vector<std::uint8_t> block_shuffle;
    std::vector<std::int16_t> block_weights;
    // Grey rows only: per block of eight outputs of at most 2 taps.
    std::vector<std::uint8_t> block8_ok;
    std::vector<std::uint64_t> block8_base;
    std::vector<std::uint8_t> block8_shuffle;
    std::vector<std::int16_t> block8_weights;

    // The planar form (see PlanarTaps), built where windows are long.
    std::vector<std::uint64_t> planar_groups;
    std::vector<std::uint64_t> planar_offset;
    std::vector<std::int16_t> planar_weights;
    bool planar() const noexcept { return !planar_groups.empty(); }
    // Every output is the rounded mean of source pixels 2i and 2i + 1 (see
    // ResampleRows::halve).
    bool halving = false;
    // Outputs [bilinear_x0, bilinear_x1) are exact bilinear halvings by the CPU's
    // check (vellum/ops/resize/halving.hpp) over its run of equal windows:
    // output x weighs source pixels bilinear_first + 2 (x - bilinear_x0) and the
    // three after it (see BilinearHalvingRows::row). Empty: none.
    std::uint32_t bilinear_x0 = 0, bilinear_x1 = 0;
    std::uint64_t bilinear_first = 0;
    PlanarTaps planar_view() const noexcept {
        return {first.data(), planar_groups.data(), planar_offset.data(), planar_weights.data()};
    }

    AxisTaps view() const noexcept {
        return {first.data(),
                groups.data(),
                offset.data(),
                weights.data(),
                block_ok.empty() ? nullptr : block_ok.data(),
                block_base.data(),
                block_shuffle.data(),
                block_weights.data(),
                block8_ok.empty() ? nullptr : block8_ok.data(),
                block8_base.data(),
                block8_shuffle.data(),
                block8_weights.data()};
    }
};

struct VerticalTable {
    std::vector<std::uint64_t> offset;  // per output row, into `pairs`
    std::vector<std::uint32_t> pairs;
    // Every output row is the rounded mean of source rows 2y and 2y + 1.
    bool halving = false;
    // Per output row, 1 where its window is the exact bilinear halving by the
    // CPU's check (BilinearHalvingRows::rows over its four rows); empty: none.
    std::vector<std::uint8_t> bilinear;
};

// The tables for `channels` (1 to 4) bytes per pixel over a source of `in_size`
// pixels; none when a tap leaves the source, the offsets or counts disagree with
// the weights, a window is wider than MAX_TAPS, or a sum could leave 32 bits
// (those tables stay on the CPU).
// Whether every output of `c` is the rounded mean of source pixels 2i and 2i + 1
// (the tables' `halving`, without building them).
bool pairs_halve(const vellum::ops::vlm_resize::FilterCoeffs& c);
// Whether the two builders below take `c` (the same test, without building).
bool table_usable(const vellum::ops::vlm_resize::FilterCoeffs& c, std::uint32_t in_size);
std::optional<HorizontalTable> horizontal_table(const vellum::ops::vlm_resize::FilterCoeffs& c,
                                                std::uint32_t in_size, std::size_t channels);
std::optional<VerticalTable> vertical_table(const vellum::ops::vlm_resize::FilterCoeffs& c, std::uint32_t in_size);

}  // namespace vellum::compute::pool_simd::ops::kernels
