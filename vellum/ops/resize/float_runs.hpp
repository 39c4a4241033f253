// Fixed-shape row kernels of the "F" and "I" resize (vellum::ops::resize::float_runs).
//
// The general passes of float_resize.cpp sum each output word tap by tap through
// a buffer of f64 partial sums. Where the window's shape is known when compiling
// (a handful of taps, and for the horizontal pass the step between windows), the
// whole sum of one output word stays in a register and the loop runs across
// output words:
//   - fixed_run: positions of a run of equally weighted windows (exact integer
//     shrinks, see periodic_taps.hpp) `step` samples apart, with `taps` < 16
//     weights (so every product is fused, as the general horizontal sum does
//     below 16 taps);
//   - fused_rows: one row of the vertical pass with at most MAX_FUSED_ROWS taps;
//   - halving_rows: one output row of a resize that halves both ways, both passes
//     at once (the intermediate words of the lines above kept by the caller).
// Each output word takes the same steps in the same order as the general loops:
// the f64 sum starts as fma(w[0], s[0], +0.0), then fma(w[t], s[t], sum) for each
// further tap, then one rounding to the stored word ("F": to float; "I": half
// away from zero, saturated to 32 bits). The samples are 32-bit words read from
// byte storage in the machine's order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::ops::resize::float_runs {

// "F": each word is a float; "I": a signed 32-bit integer.
enum class Kind { F, I };

// An "I" sum as the stored integer: rounded half away from zero, saturated to the
// 32-bit range (NaN gives 0).
std::int32_t round_to_i32(double acc) noexcept;

// Most taps fused_rows takes.
inline constexpr std::size_t MAX_FUSED_ROWS = 8;

// The window shapes with fixed kernels (here and in the vector backend's twin):
// `f.template operator()<STEP, TAPS>()` runs for the shape of windows of `taps`
// weights `step` samples apart and the answer is true; false when there is none.
template <class F>
[[gnu::always_inline]] inline bool with_fixed_shape(std::uint64_t step, std::size_t taps, F&& f) {
    if (step > 4 || taps >= 64) return false;
    switch (step * 64 + taps) {
        case 2 * 64 + 2: f.template operator()<2, 2>(); return true;
        case 2 * 64 + 4: f.template operator()<2, 4>(); return true;
        case 2 * 64 + 8: f.template operator()<2, 8>(); return true;
        case 2 * 64 + 12: f.template operator()<2, 12>(); return true;
        case 3 * 64 + 3: f.template operator()<3, 3>(); return true;
        case 3 * 64 + 6: f.template operator()<3, 6>(); return true;
        case 3 * 64 + 12: f.template operator()<3, 12>(); return true;
        case 4 * 64 + 4: f.template operator()<4, 4>(); return true;
        case 4 * 64 + 8: f.template operator()<4, 8>(); return true;
        default: return false;
    }
}

// Whether fixed_run has a kernel for windows of `taps` weights `step` samples apart.
bool has_fixed_run(std::uint64_t step, std::size_t taps) noexcept;

// Output words j = 0 .. n - 1: the sum over t < taps of w[t] times sample
// step * j + t of `src`, written to word j of `out`. Requires has_fixed_run(step,
// taps); reads the samples up to step * (n - 1) + taps - 1.
void fixed_run(Kind kind, std::uint64_t step, std::size_t taps, const double* w, const std::uint8_t* src,
               std::uint8_t* out, std::size_t n);

// Output words x = 0 .. width - 1: the sum over k < taps of w[k] times word x of
// the row at base + k * stride bytes. 1 <= taps <= MAX_FUSED_ROWS.
void fused_rows(Kind kind, std::size_t taps, const double* w, const std::uint8_t* base, std::size_t stride,
                std::uint8_t* out, std::size_t width);

// A resize that halves both ways, one output row at a time: windows of `taps`
// weights two samples apart across (hw, the run's weights) and two lines apart down
// (vw, the row's weights). The row's vertical taps read taps - 2 lines whose
// intermediate words are already known (`older`, oldest first, as floats) and two
// new lines src[0], src[1] (their samples from the run's first window on). For
// x = 0 .. n - 1: each new line's word x is the horizontal sum of fixed_run rounded
// to float, and output word x the sum of fused_rows down the older words and the
// new ones: the same steps and bytes as the two passes. The new words are written
// over older[0] and older[1] (the oldest two, no longer needed when the next row's
// windows start two lines further down). `next`, when not null, are the next row's
// two new lines (only asked for ahead, never read). Requires has_halving_rows(taps);
// reads source samples up to 2 (n - 1) + taps - 1 of each line.
//
// Between rows the older lines hold their words in halving_rows' own order, which
// may differ from the plain one word by word: lines filled in the plain order go
// through halving_rows_order once before the first row reads them, and words read
// back in between go through it again (the same exchange both ways). The words of
// each line past n are never touched.
bool has_halving_rows(std::size_t taps) noexcept;
void halving_rows(std::size_t taps, const double* hw, const double* vw, const std::uint8_t* const* src,
                  float* const* older, std::uint8_t* out, std::size_t n, const std::uint8_t* const* next = nullptr);
void halving_rows_order(std::size_t taps, float* const* older, std::size_t n) noexcept;

}  // namespace vellum::ops::resize::float_runs
