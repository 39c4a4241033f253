/*
 * Gives the CPU's "F" resize sums for a whole line, or a whole output row, at a time, in loops
 * shaped so that compilers can vectorise them. It also gives the per-output decisions a sweep
 * takes from those sums. The per-line horizontal sums rely on `replay_line_accs` and
 * `replay_line_accs_padded` agreeing wherever the padded form returns true. `sweep_decide` turns
 * each sum into its f32 word plus two flags, telling whether the ordered replay or the exact-sum
 * replay still has to run.
 */
#include "vellum/compute/pool_gpu/proofs/replay_sums.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "pictor/cpu_clones.hpp"

namespace vellum::compute::pool_gpu {

namespace {

// Word i of byte storage (one plain load).
[[gnu::always_inline]] inline std::uint32_t word_at(const std::uint8_t* p, std::size_t i) noexcept {
    std::uint32_t w;
    // memcpy reads an unaligned word from byte storage without breaking aliasing rules; compilers
    // turn it into a single load.
    std::memcpy(&w, p + 4 * i, 4);
    return w;
}

}  // namespace

// Compiled per processor (see cpu_clones.hpp): with hardware fused multiply-add
// each std::fma is one instruction; the value is the same correctly rounded one.
PICTOR_CLONED(void, replay_line_accs,
              (const std::uint8_t* line, const std::uint64_t* xmin, const std::uint64_t* offset,
               const double* weights, std::size_t outs, double* acc),
              (line, xmin, offset, weights, outs, acc), noexcept) {
    for (std::size_t p = 0; p < outs; ++p) {
        // offset holds outs + 1 entries: row p's weights are weights[offset[p] .. offset[p + 1]).
        const std::uint64_t n = offset[p + 1] - offset[p];
        // Example: n = 37 gives separate = 32, so taps 0..31 round each product on its own and
        // taps 32..36 are fused, the same split cpu_f_sum makes for horizontal passes.
        const std::uint64_t separate = 16 * (n / 16);
        const std::uint8_t* s = line + 4 * xmin[p];
        const double* w = weights + offset[p];
        double a = 0.0;
        for (std::uint64_t t = 0; t < separate; ++t) {
            const double prod = w[t] * static_cast<double>(std::bit_cast<float>(word_at(s, t)));
            a = a + prod;
        }
        for (std::uint64_t t = separate; t < n; ++t)
            a = std::fma(w[t], static_cast<double>(std::bit_cast<float>(word_at(s, t))), a);
        acc[p] = a;
    }
}

PICTOR_CLONED_WIDE(bool, replay_line_accs_padded,
                   (const std::uint32_t* line, const std::uint32_t* idx, const double* pw, std::size_t outs,
                    std::size_t stride, std::size_t taps, double* acc),
                   (line, idx, pw, outs, stride, taps, acc), noexcept) {
    // The loop runs tap-major, so the inner loop over outputs reads contiguous weights and gathers
    // its samples. Every output therefore needs the same tap count, which the padding provides.
    for (std::size_t p = 0; p < outs; ++p) acc[p] = 0.0;
    for (std::size_t t = 0; t < taps; ++t) {
        const std::uint32_t* ix = idx + t * stride;
        const double* w = pw + t * stride;
        for (std::size_t p = 0; p < outs; ++p)
            acc[p] = std::fma(w[p], static_cast<double>(std::bit_cast<float>(line[ix[p]])), acc[p]);
    }
    std::uint32_t bad = 0;
    // A NaN sum fails the <= comparison, as does an infinity, so both set bad. OR-ing the flags
    // keeps the loop branch-free.
    for (std::size_t p = 0; p < outs; ++p) bad |= static_cast<std::uint32_t>(!(std::fabs(acc[p]) <= 0x1.fffffffffffffp1023));
    return bad == 0;
}

PICTOR_CLONED_WIDE(void, replay_column_accs,
              (const std::uint8_t* first, std::size_t width, std::uint64_t n, const double* w, double* acc),
              (first, width, n, w, acc), noexcept) {
    for (std::size_t b = 0; b < width; ++b) acc[b] = 0.0;
    for (std::uint64_t t = 0; t < n; ++t) {
        // Row t starts 4 * t * width bytes after first; b steps across the row one word at a time.
        const std::uint8_t* row = first + 4 * t * width;
        const double wt = w[t];
        for (std::size_t b = 0; b < width; ++b)
            acc[b] = std::fma(wt, static_cast<double>(std::bit_cast<float>(word_at(row, b))), acc[b]);
    }
}

PICTOR_CLONED(void, replay_sample_range,
              (const std::uint8_t* s, std::size_t n, std::uint32_t& max_bits, std::uint32_t& min_bits),
              (s, n, max_bits, min_bits), noexcept) {
    // Branch-free so that it vectorises: a special sample counts as 0, and the
    // smallest nonzero magnitude is one more than the unsigned minimum of the
    // magnitudes less one (0 wraps to the top, out of the way).
    std::uint32_t hi = 0, lo_less_one = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t m = word_at(s, i) & 0x7fffffffu;
        // The mask is all ones when m is below the infinity pattern and zero otherwise, so an
        // infinity or NaN counts as 0.
        const std::uint32_t kept = m & (0u - static_cast<std::uint32_t>(m < 0x7f800000u));
        hi = std::max(hi, kept);
        // Example: magnitudes {0, 0x3f800000} give kept - 1 = {0xffffffff, 0x3f7fffff}, so the
        // minimum is 0x3f7fffff and min_bits becomes 0x3f800000. A finite magnitude never yields
        // 0xffffffff here, since the largest kept value is below 0x7f800000.
        lo_less_one = std::min(lo_less_one, kept - 1u);
    }
    max_bits = hi;
    // lo_less_one still at 0xffffffff means every sample was zero or special, so min_bits is all
    // ones.
    min_bits = lo_less_one == 0xffffffffu ? 0xffffffffu : lo_less_one + 1u;
}

PICTOR_CLONED_WIDE(std::uint32_t, sweep_decide,
              (const double* acc, std::size_t n, const double* errk, const std::int32_t* wspan, std::size_t stride,
               double s_max, std::int32_t span_limit, std::uint32_t mask, std::uint32_t* words),
              (acc, n, errk, wspan, stride, s_max, span_limit, mask, words), noexcept) {
    // Three loops, each with its decisions and an OR of their flags (the OR of
    // 0/1 lanes vectorises where a flag per output would not).
    std::uint32_t open = 0;
    // With mask bit 0 clear the exact-sum flag is never reported, so this loop skips its bound and
    // computes only the ordered flag and the words.
    if ((mask & 1) == 0) {
        for (std::size_t j = 0; j < n; ++j) {
            words[j] = std::bit_cast<std::uint32_t>(static_cast<float>(acc[j]));
            open |= sweep_ordered_open(acc[j]);
        }
        // The ordered flag goes to bit 1, which is where the mask puts it.
        return (open << 1) & mask;
    }
    std::uint32_t open_exact = 0;
    // A zero stride means one bound serves every output, so err and span_ok are computed once,
    // outside the loop.
    if (stride == 0) {
        const double err = s_max * errk[0];
        const bool span_ok = wspan[0] <= span_limit;
        for (std::size_t j = 0; j < n; ++j) {
            words[j] = std::bit_cast<std::uint32_t>(static_cast<float>(acc[j]));
            open |= sweep_ordered_open(acc[j]);
            open_exact |= sweep_exact_open(acc[j], err, span_ok);
        }
    } else {
        for (std::size_t j = 0; j < n; ++j) {
            words[j] = std::bit_cast<std::uint32_t>(static_cast<float>(acc[j]));
            open |= sweep_ordered_open(acc[j]);
            open_exact |= sweep_exact_open(acc[j], s_max * errk[j], wspan[j] <= span_limit);
        }
    }
    // open_exact fills bit 0 and open fills bit 1.
    return (open_exact | open << 1) & mask;
}

}  // namespace vellum::compute::pool_gpu
