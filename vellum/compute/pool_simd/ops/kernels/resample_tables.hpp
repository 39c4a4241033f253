// The horizontal weight table the resample rows read (see resample_rows.hpp),
// made from the CPU resampler's 22-bit fixed-point table of one axis. For grey
// rows each output's weights are padded with zeros to a multiple of 4 taps, and
// for grey and alpha rows each weight is stored twice and padded to a multiple of
// 2 taps, so that the rows load whole vectors of weights; 3- and 4-byte pixels
// take the weights as they are. Zero weights add nothing to the sums, so the bytes
// are those of the unpadded table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/resample_rows.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

struct HorizontalTable {
    std::vector<std::uint64_t> first;
    std::vector<std::uint64_t> taps;    // padded tap counts
    std::vector<std::uint64_t> offset;  // into `weights`
    std::vector<std::int32_t> weights;

    AxisTaps view() const noexcept { return {first.data(), taps.data(), offset.data(), weights.data()}; }
};

// The table for rows of `channels` bytes per pixel over a source of `in_size`
// pixels; none when a tap leaves the source, the offsets or counts disagree with
// the weights, or a sum could leave 32 bits (those tables stay on the CPU).
std::optional<HorizontalTable> horizontal_table(const vellum::ops::vlm_resize::FilterCoeffs& c,
                                                std::uint32_t in_size, std::size_t channels);

// The vertical table needs no padding: the 32-bit weights of `c` after the same
// checks, or none.
std::optional<std::vector<std::int32_t>> vertical_weights(const vellum::ops::vlm_resize::FilterCoeffs& c,
                                                          std::uint32_t in_size);

}  // namespace vellum::compute::pool_simd::ops::kernels
