// Both "F" pass replays (the exact sum rounded once, the ordered binary64
// accumulation) decided in one sweep over a pass.
//
// Every output word either replay proves is the CPU's own word of that sample, so
// the sweep computes the CPU's sums of the pass once (its f64 tables, its order of
// operations), writes their words, and decides each sample for each replay from
// that sum where a bound settles it:
// - ordered: a sum that ends finite and nonzero is the model's value (see
//   ordered_native.hpp);
// - exact: the CPU's error bound, widened to one cheap to compute from the
//   largest sample of the line and the row's weights, leaves one f32 word and the
//   terms' exponents span few enough bits that the shader's 128-bit sum is the
//   exact one (see exact_native.hpp).
// Any other sample (zero or non-finite sums, special samples, an undecided bound)
// is replayed alone by gpu_f_resize_f64_sample_bits or
// gpu_f_resize_f64_ordered_sample_bits, so each answer is the one a replay of
// every sample by those functions gives. A replay stops being checked at its
// first sample that is not proven; the sweep stops when no wanted replay is left.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_gpu {

struct FPassSweep {
    raster::samples::OverwriteVector<std::uint32_t> words;  // the pass's words, when kept and a replay holds
    bool exact = false;                // gpu_f_resize_f64_pass_bits holds (when wanted)
    bool ordered = false;              // gpu_f_resize_f64_ordered_pass_bits holds (when wanted)
};

// One pass over `words` (width x height, row-major; the layouts of replays.hpp).
// A replay that is not wanted is reported false; the words are kept only when
// `keep_words` is set.
FPassSweep sweep_f_pass(std::span<const std::uint32_t> words, std::uint32_t width, std::uint32_t height,
                        const ops::vlm_resize::FilterCoeffsF64& table, bool horizontal, bool want_exact,
                        bool want_ordered, bool keep_words = true);

// The same over byte storage holding width x height words in the machine's order
// (an image's own bytes on a little-endian host).
FPassSweep sweep_f_pass_bytes(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                              const ops::vlm_resize::FilterCoeffsF64& table, bool horizontal, bool want_exact,
                              bool want_ordered, bool keep_words = true);

struct FResizeReplays {
    bool exact = false;    // both passes proven by the exact-sum replay
    bool ordered = false;  // both passes proven by the ordered replay
};

// A horizontal-then-vertical "F" resize of width x height words to tw x th with
// these tables (an axis that keeps its size is not replayed; the tables of such
// an axis are not read), each replay run on the words of its own first pass (the
// same words where both hold). Sizes past the replay bounds prove nothing.
FResizeReplays replay_f_resize(std::span<const std::uint32_t> words, std::uint32_t width, std::uint32_t height,
                               std::uint32_t tw, std::uint32_t th, const ops::vlm_resize::FilterCoeffsF64& hc,
                               const ops::vlm_resize::FilterCoeffsF64& vc, bool want_exact, bool want_ordered);
FResizeReplays replay_f_resize_bytes(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t tw, std::uint32_t th, const ops::vlm_resize::FilterCoeffsF64& hc,
                                     const ops::vlm_resize::FilterCoeffsF64& vc, bool want_exact, bool want_ordered);

}  // namespace vellum::compute::pool_gpu
