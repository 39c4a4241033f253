// Fixed-shape row kernels of the "F" and "I" resize: see float_runs.hpp.
//
// Parameters of the one body per pass:
//   fixed_run: Kind x (step, taps) for the exact shrinks by 2, 3 and 4 of the
//     filters with supports 0.5, 1, 2 and 3 while the window stays under 16 taps:
//     step 2 with 2, 4, 8 or 12 taps, step 3 with 3, 6 or 12, step 4 with 4 or 8.
//   fused_rows: Kind x taps 1 .. MAX_FUSED_ROWS.
// Every instance is compiled per processor (pictor/cpu_clones.hpp): IEEE f64 lanes
// without contraction and explicit fused multiply-adds give the same words in every
// clone. The tests compare each instance word for word with the general loops.
#include "vellum/ops/resize/float_runs.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/prefetch.hpp"

namespace vellum::ops::resize::float_runs {

namespace {

template <Kind K>
[[gnu::always_inline]] inline double sample(const std::uint8_t* p, std::size_t i) {
    std::uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    if constexpr (K == Kind::F)
        return static_cast<double>(std::bit_cast<float>(w));
    else
        return static_cast<double>(std::bit_cast<std::int32_t>(w));
}

template <Kind K>
[[gnu::always_inline]] inline void store(std::uint8_t* p, std::size_t i, double acc) {
    std::uint32_t w;
    if constexpr (K == Kind::F)
        w = std::bit_cast<std::uint32_t>(static_cast<float>(acc));
    else
        w = std::bit_cast<std::uint32_t>(round_to_i32(acc));
    std::memcpy(p + 4 * i, &w, 4);
}

template <Kind K, std::size_t STEP, std::size_t TAPS>
[[gnu::always_inline]] inline void run_body(const double* __restrict w, const std::uint8_t* __restrict src,
                                            std::uint8_t* __restrict out, std::size_t n) {
    double wk[TAPS];
    for (std::size_t t = 0; t < TAPS; ++t) wk[t] = w[t];
    // Blocks of outputs, each asking for the source bytes four blocks ahead
    // (ops/prefetch.hpp): about twice as fast on one thread.
    constexpr std::size_t BLOCK = 64, BLOCK_BYTES = 4 * STEP * BLOCK;
    for (std::size_t j0 = 0; j0 < n; j0 += BLOCK) {
        const std::size_t j1 = std::min(n, j0 + BLOCK);
        prefetch::ahead(src, 4 * STEP * j0 + 4 * BLOCK_BYTES, BLOCK_BYTES);
        for (std::size_t j = j0; j < j1; ++j) {
            const std::uint8_t* s = src + 4 * STEP * j;
            double acc = std::fma(wk[0], sample<K>(s, 0), 0.0);
            for (std::size_t t = 1; t < TAPS; ++t) acc = std::fma(wk[t], sample<K>(s, t), acc);
            store<K>(out, j, acc);
        }
    }
}

template <Kind K>
[[gnu::always_inline]] inline void run_shapes(std::uint64_t step, std::size_t taps, const double* w,
                                              const std::uint8_t* src, std::uint8_t* out, std::size_t n) {
    [[maybe_unused]] const bool known = with_fixed_shape(
        step, taps, [&]<std::uint64_t STEP, std::size_t TAPS>() { run_body<K, STEP, TAPS>(w, src, out, n); });
    assert(known && "no fixed kernel for this shape");
}

PICTOR_CLONED_WIDE(void, fixed_run_f,
                   (std::uint64_t step, std::size_t taps, const double* w, const std::uint8_t* src, std::uint8_t* out,
                    std::size_t n),
                   (step, taps, w, src, out, n)) {
    run_shapes<Kind::F>(step, taps, w, src, out, n);
}
PICTOR_CLONED_WIDE(void, fixed_run_i,
                   (std::uint64_t step, std::size_t taps, const double* w, const std::uint8_t* src, std::uint8_t* out,
                    std::size_t n),
                   (step, taps, w, src, out, n)) {
    run_shapes<Kind::I>(step, taps, w, src, out, n);
}

template <Kind K, std::size_t TAPS>
[[gnu::always_inline]] inline void rows_body(const double* __restrict w, const std::uint8_t* __restrict base,
                                             std::size_t stride, std::uint8_t* __restrict out, std::size_t width) {
    double wk[TAPS];
    const std::uint8_t* rows[TAPS];
    for (std::size_t k = 0; k < TAPS; ++k) {
        wk[k] = w[k];
        rows[k] = base + k * stride;
    }
    for (std::size_t x = 0; x < width; ++x) {
        double acc = std::fma(wk[0], sample<K>(rows[0], x), 0.0);
        for (std::size_t k = 1; k < TAPS; ++k) acc = std::fma(wk[k], sample<K>(rows[k], x), acc);
        store<K>(out, x, acc);
    }
}

template <Kind K>
[[gnu::always_inline]] inline void rows_taps(std::size_t taps, const double* w, const std::uint8_t* base,
                                             std::size_t stride, std::uint8_t* out, std::size_t width) {
    switch (taps) {
        case 1: return rows_body<K, 1>(w, base, stride, out, width);
        case 2: return rows_body<K, 2>(w, base, stride, out, width);
        case 3: return rows_body<K, 3>(w, base, stride, out, width);
        case 4: return rows_body<K, 4>(w, base, stride, out, width);
        case 5: return rows_body<K, 5>(w, base, stride, out, width);
        case 6: return rows_body<K, 6>(w, base, stride, out, width);
        case 7: return rows_body<K, 7>(w, base, stride, out, width);
        case 8: return rows_body<K, 8>(w, base, stride, out, width);
        default: assert(false && "too many taps for one sweep");
    }
}

PICTOR_CLONED_WIDE(void, fused_rows_f,
                   (std::size_t taps, const double* w, const std::uint8_t* base, std::size_t stride,
                    std::uint8_t* out, std::size_t width),
                   (taps, w, base, stride, out, width)) {
    rows_taps<Kind::F>(taps, w, base, stride, out, width);
}
PICTOR_CLONED_WIDE(void, fused_rows_i,
                   (std::size_t taps, const double* w, const std::uint8_t* base, std::size_t stride,
                    std::uint8_t* out, std::size_t width),
                   (taps, w, base, stride, out, width)) {
    rows_taps<Kind::I>(taps, w, base, stride, out, width);
}

}  // namespace

std::int32_t round_to_i32(double acc) noexcept {
    const double r = acc < 0.0 ? std::trunc(acc - 0.5) : std::trunc(acc + 0.5);
    return numeric::saturating_cast<std::int32_t>(r);
}

bool has_fixed_run(std::uint64_t step, std::size_t taps) noexcept {
    return with_fixed_shape(step, taps, []<std::uint64_t, std::size_t>() {});
}

void fixed_run(Kind kind, std::uint64_t step, std::size_t taps, const double* w, const std::uint8_t* src,
               std::uint8_t* out, std::size_t n) {
    if (kind == Kind::F)
        fixed_run_f(step, taps, w, src, out, n);
    else
        fixed_run_i(step, taps, w, src, out, n);
}

void fused_rows(Kind kind, std::size_t taps, const double* w, const std::uint8_t* base, std::size_t stride,
                std::uint8_t* out, std::size_t width) {
    if (kind == Kind::F)
        fused_rows_f(taps, w, base, stride, out, width);
    else
        fused_rows_i(taps, w, base, stride, out, width);
}

}  // namespace vellum::ops::resize::float_runs
