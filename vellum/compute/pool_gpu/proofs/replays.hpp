// Host replays of the typed resize shaders: for every output sample of a pass the
// shader's integer arithmetic is run in software next to the CPU resampler's own
// double arithmetic (its f64 tables, its order of operations), and the two words
// are compared. A pass is proven only when every sample matches and every step of
// the model was decidable; the first mismatch ends the replay.
//
// Words are the 32-bit little-endian samples of an "F" or "I" image, row-major.
// A horizontal pass reads `lines` rows of `width` words and writes rows of
// table.xmin.size() words; a vertical pass reads `height` rows of `width` words
// and writes table.xmin.size() rows of `width` words.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vellum/compute/pool_gpu/proofs/binary64_model.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_gpu {

using ops::vlm_resize::FilterCoeffsF64;

// Replays are bounded: at most this many output samples per pass, source pixels
// and taps per row.
inline constexpr std::uint64_t TYPED_REPLAY_MAX = 16777216;
// Rows of the exact-f64 path without special samples hold at most this many taps.
inline constexpr std::uint64_t EXACT_F64_MAX_TAPS = 32;

// One replayed output sample: the model's word (nothing when undecidable), the
// CPU's word (valid when `cpu_known`), and whether the sample is proven.
struct SampleReplay {
    std::optional<std::uint32_t> model;
    std::uint32_t cpu = 0;
    bool cpu_known = false;
    bool ok = false;
};

// The CPU's "F" word of one output sample: f64 accumulation from +0, products
// rounded separately for the whole groups of 16 taps of a horizontal row, fused
// otherwise, narrowed to f32. Nothing when a read leaves the buffer.
std::optional<std::uint32_t> cpu_f_resize_sample(std::span<const std::uint32_t> words, std::uint32_t width,
                                                 std::uint32_t height, const FilterCoeffsF64& table,
                                                 std::size_t index, bool horizontal, std::uint32_t line);

// Exact split-f64 sum rounded once (shader code 9).
SampleReplay gpu_f_resize_f64_sample_bits(std::span<const std::uint32_t> words, std::uint32_t width,
                                          std::uint32_t height, const FilterCoeffsF64& table, std::size_t index,
                                          bool horizontal, std::uint32_t line);
// Ordered binary64 accumulation (shader codes 12 and 13).
SampleReplay gpu_f_resize_f64_ordered_sample_bits(std::span<const std::uint32_t> words, std::uint32_t width,
                                                  std::uint32_t height, const FilterCoeffsF64& table,
                                                  std::size_t index, bool horizontal, std::uint32_t line);
// "I": exact sum rounded half away from zero to i32 (shader code 11).
SampleReplay gpu_i_resize_f64_sample_bits(std::span<const std::uint32_t> words, std::uint32_t width,
                                          std::uint32_t height, const FilterCoeffsF64& table, std::size_t index,
                                          bool horizontal, std::uint32_t line);

// Whole passes (every sample proven, else nothing).
std::optional<std::vector<std::uint32_t>> gpu_f_resize_f64_pass_bits(std::span<const std::uint32_t> words,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     const FilterCoeffsF64& table, bool horizontal);
std::optional<std::vector<std::uint32_t>> gpu_f_resize_f64_ordered_pass_bits(std::span<const std::uint32_t> words,
                                                                             std::uint32_t width,
                                                                             std::uint32_t height,
                                                                             const FilterCoeffsF64& table,
                                                                             bool horizontal);
std::optional<std::vector<std::uint32_t>> gpu_i_resize_f64_pass_bits(std::span<const std::uint32_t> words,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     const FilterCoeffsF64& table, bool horizontal);

// True when the table is consistent (equal vector lengths, every row as long as its
// tap count, at most TYPED_REPLAY_MAX taps a row) and holds only zero or finite
// normal weights.
bool f64_table_is_replayable(const FilterCoeffsF64& table) noexcept;

}  // namespace vellum::compute::pool_gpu
