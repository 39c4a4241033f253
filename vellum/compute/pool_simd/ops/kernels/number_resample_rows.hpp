// Row bodies of the "F" and "I" convolution resize: one 32-bit number per pixel
// ("F" a float, "I" a signed integer, four bytes in the machine's order), weighted
// in f64 lanes with the CPU resampler's order of operations, so that every lane
// sees the same roundings as the CPU's sum for its sample:
//  - a sum starts at +0.0 and adds its taps in order; a fused tap is one
//    multiply-add rounded once, a split tap a product rounded, then added;
//  - "F" sums narrow to f32 (nearest, ties to even); "I" sums round half away
//    from zero and saturate to the 32-bit range (NaN gives 0).
// The 16-bit grey resampler ("I;16" family) shares the shapes (below).
//
// Compiled like the convolution rows: number_resample_rows_vector.cpp with the
// native vector half (twice on x86-64 where instruction-set clones exist: with the
// fused instruction inlined and with the per-lane std::fma; both round once),
// number_resample_rows_scalar.cpp with the scalar half.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_NUMBER_RESAMPLE_ROWS 1
#else
#define VELLUM_HAS_VECTOR_NUMBER_RESAMPLE_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

// One axis of f64 weights: output i reads `count[i]` samples from `first[i]`
// with the weights from `weights + offset[i]`.
struct NumberTaps {
    const std::uint64_t* first = nullptr;
    const std::uint64_t* count = nullptr;
    const std::uint64_t* offset = nullptr;
    const double* weights = nullptr;
};

// FBox is "F" as the region resize stores it: a zero sum (-0.0 too) is +0.0.
enum class NumberKind : std::uint8_t { F, I, FBox };

struct NumberResampleRows {
    // Up to four lines at once (lines[0 .. n-1], n in 1..4) of `in_w` words each
    // into outs[0 .. n-1] of `out_w` words: output i is the sum over its taps.
    // The first `split(count)` taps of a sum are split, the rest fused, where
    // split(n) = 16 floor(n / 16) for "F" and 0 for "I". `scratch` holds
    // 4 x in_w doubles (the lines side by side, as f64).
    void (*horizontal)(NumberKind kind, const std::uint32_t* const* lines, std::size_t n, std::uint32_t in_w,
                       const NumberTaps& taps, std::uint32_t out_w, std::uint32_t* const* outs, double* scratch);
    // One output row of `width` words: the fused sum over k < n of weights[k] x the
    // row at base + k x stride (words), down each column. n may be 0 (zeros).
    void (*vertical)(NumberKind kind, const std::uint32_t* base, std::size_t stride, const double* weights,
                     std::uint64_t n, std::uint32_t width, std::uint32_t* out);
    // The 16-bit grey resampler: the same shapes over 16-bit samples, every
    // product rounded before it is added (never fused); a sum is stored rounded
    // half away from zero and clamped to 0..65535.
    void (*luma16_horizontal)(const std::uint16_t* const* lines, std::size_t n, std::uint32_t in_w,
                              const NumberTaps& taps, std::uint32_t out_w, std::uint16_t* const* outs, double* scratch);
    void (*luma16_vertical)(const std::uint16_t* base, std::size_t stride, const double* weights, std::uint64_t n,
                            std::uint32_t width, std::uint16_t* out);
    // Reduce of numbers: boxes [0, count) of fx x fy words, box b covering columns
    // [b fx, b fx + fx) of the fy rows from `row0` (`stride` words apart), four
    // boxes per step. Each box adds, in the sample type ("F" f32, "I" wrapping
    // i32), groups of up to 2 x 2 samples (pairs of rows, and within them pairs of
    // columns; an odd column is a vertical pair, an odd row horizontal pairs and
    // a last single sample), and sums the groups in f64 in that order. "F" stores
    // (1 / (fx fy)) x sum narrowed to f32, "I" sum / (fx fy) rounded half away from
    // zero and saturated.
    void (*number_reduce)(NumberKind kind, const std::uint32_t* row0, std::size_t stride, std::uint32_t fx,
                          std::uint32_t fy, std::uint32_t count, std::uint32_t* out);
    // sums[i] += the sum over r < rows of the 16-bit sample at base + r x stride + i,
    // for i < len; 32-bit lanes, so callers keep rows at most 65,537.
    void (*luma16_column_sums)(const std::uint16_t* base, std::size_t stride, std::size_t rows, std::size_t len,
                               std::uint32_t* sums);
};

const NumberResampleRows& scalar_number_resample_rows() noexcept;
#if VELLUM_HAS_VECTOR_NUMBER_RESAMPLE_ROWS
const NumberResampleRows& vector_number_resample_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const NumberResampleRows& number_resample_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
