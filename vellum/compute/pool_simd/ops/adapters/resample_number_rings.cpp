#include "vellum/compute/pool_simd/ops/adapters/resample_number_rings.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows_avx512.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

using kernels::AVX512_NUMBER_LINES;
using kernels::NumberKind;
using kernels::NumberTaps;

const std::uint32_t* line_at(const std::uint8_t* base, std::size_t line, std::size_t width) {
    return reinterpret_cast<const std::uint32_t*>(base) + line * width;
}
std::uint32_t* line_at(std::uint8_t* base, std::size_t line, std::size_t width) {
    return reinterpret_cast<std::uint32_t*>(base) + line * width;
}

// The f64 lines side by side for one horizontal step.
raster::samples::OverwriteVector<double> line_scratch(std::uint32_t in_w) {
    return raster::samples::for_overwrite<double>(AVX512_NUMBER_LINES * std::max<std::size_t>(in_w, 1));
}

// Shares of output rows for the ring passes: one per thread where there are
// threads (each share reads again the few lines where its windows meet its
// neighbour's), two for each so that a slow thread is helped.
std::size_t ring_share(std::uint32_t out_h) {
    const std::size_t threads = compute::parallel::thread_count();
    if (threads <= 1) return std::max<std::size_t>(out_h, 1);
    return std::max<std::size_t>(8, (std::size_t{out_h} + 2 * threads - 1) / (2 * threads));
}

// The rows of each share of [0, th) from their windows' lines, kept in a ring of
// `slots` lines of `Line` (std::uint32_t: the words; double: their f64).
template <typename Line>
void ring_walk(NumberKind kind, const std::uint8_t* src, std::uint32_t w, std::uint32_t h, const NumberTaps& hc,
               const kernels::Avx512NumberPlan& plan, std::uint32_t tw, const NumberTaps& vc, std::uint32_t th,
               std::uint8_t* dst, std::uint64_t tallest, std::size_t slots) {
    compute::parallel::parallel_for(0, th, ring_share(th), [&](std::size_t a, std::size_t b) {
        auto ring = raster::samples::for_overwrite<Line>(slots * std::max<std::size_t>(tw, 1));
        auto scratch = line_scratch(w);
        std::vector<const Line*> rows(static_cast<std::size_t>(tallest));
        std::uint64_t held_hi = 0;  // lines up to held_hi - 1 were computed (the live ones are held)
        for (std::size_t y = a; y < b; ++y) {
            const std::uint64_t n = vc.count[y];
            if (n != 0) {
                const std::uint64_t f = vc.first[y], e = f + n;
                if (f >= held_hi) held_hi = f;  // nothing held is read again
                while (held_hi < e) {
                    const std::size_t l0 = static_cast<std::size_t>(held_hi);
                    const std::size_t m = std::min<std::size_t>(AVX512_NUMBER_LINES, h - l0);
                    const std::uint32_t* in[AVX512_NUMBER_LINES];
                    Line* out[AVX512_NUMBER_LINES];
                    for (std::size_t r = 0; r < m; ++r) {
                        in[r] = line_at(src, l0 + r, w);
                        out[r] = ring.data() + (l0 + r) % slots * tw;
                    }
                    if constexpr (std::is_same_v<Line, double>)
                        kernels::avx512_number_horizontal_f64(kind, in, m, w, hc, plan, tw, out, scratch.data());
                    else
                        kernels::avx512_number_horizontal(kind, in, m, w, hc, plan, tw, out, scratch.data());
                    held_hi += m;
                }
                for (std::uint64_t k = 0; k < n; ++k)
                    rows[k] = ring.data() + static_cast<std::size_t>((f + k) % slots) * tw;
            }
            if constexpr (std::is_same_v<Line, double>)
                kernels::avx512_number_vertical_f64(kind, rows.data(), vc.weights + vc.offset[y], n, tw,
                                                    line_at(dst, y, tw));
            else
                kernels::avx512_number_vertical(kind, rows.data(), vc.weights + vc.offset[y], n, tw,
                                                line_at(dst, y, tw));
        }
    });
}

}  // namespace

bool avx512_number_rows_active() noexcept {
    return avx512_vbmi_rows_available() && kernels::avx512_number_rows_supported();
}

void avx512_number_horizontal_pass(NumberKind kind, const std::uint8_t* src, std::size_t lines, std::uint32_t in_w,
                                   const NumberTaps& taps, std::uint32_t out_w, std::uint8_t* dst) {
    const std::size_t groups = (lines + AVX512_NUMBER_LINES - 1) / AVX512_NUMBER_LINES;
    const auto plan = kernels::avx512_number_plan(kind, taps, in_w, out_w);
    compute::parallel::parallel_for(0, groups, [&](std::size_t a, std::size_t b) {
        auto scratch = line_scratch(in_w);
        for (std::size_t g = a; g < b; ++g) {
            const std::size_t l0 = g * AVX512_NUMBER_LINES, n = std::min(AVX512_NUMBER_LINES, lines - l0);
            const std::uint32_t* in[AVX512_NUMBER_LINES];
            std::uint32_t* out[AVX512_NUMBER_LINES];
            for (std::size_t r = 0; r < n; ++r) {
                in[r] = line_at(src, l0 + r, in_w);
                out[r] = line_at(dst, l0 + r, out_w);
            }
            kernels::avx512_number_horizontal(kind, in, n, in_w, taps, plan, out_w, out, scratch.data());
        }
    });
}

void avx512_number_vertical_pass(NumberKind kind, const std::uint8_t* src, std::uint32_t width,
                                 const NumberTaps& taps, std::uint32_t out_h, std::uint8_t* dst) {
    const std::size_t grain = std::clamp<std::size_t>(16384 / (std::size_t{width} + 1), 1, 16);
    compute::parallel::parallel_for(0, out_h, grain, [&](std::size_t a, std::size_t b) {
        std::vector<const std::uint32_t*> rows;
        for (std::size_t y = a; y < b; ++y) {
            const std::uint64_t n = taps.count[y];
            rows.resize(static_cast<std::size_t>(n));
            for (std::uint64_t k = 0; k < n; ++k) rows[k] = line_at(src, taps.first[y] + k, width);
            kernels::avx512_number_vertical(kind, rows.data(), taps.weights + taps.offset[y], n, width,
                                            line_at(dst, y, width));
        }
    });
}

bool windows_move_down(const NumberTaps& taps, std::uint32_t out) noexcept {
    std::uint64_t lo = 0, hi = 0;
    for (std::uint32_t y = 0; y < out; ++y) {
        const std::uint64_t n = taps.count[y];
        if (n == 0) continue;
        if (taps.first[y] < lo || taps.first[y] + n < hi) return false;
        lo = taps.first[y];
        hi = taps.first[y] + n;
    }
    return true;
}

void avx512_number_ring_passes(NumberKind kind, const std::uint8_t* src, std::uint32_t w, std::uint32_t h,
                               const NumberTaps& hc, std::uint32_t tw, const NumberTaps& vc, std::uint32_t th,
                               std::uint8_t* dst) {
    std::uint64_t tallest = 0;
    for (std::uint32_t y = 0; y < th; ++y) tallest = std::max(tallest, vc.count[y]);
    // Line l lives in slot l mod `slots`. Before a row's window [f, e) is complete
    // the lines up to e - 1 are computed in groups of eight from the first line not
    // yet held, so at most tallest + 7 lines are live: no live line is overwritten.
    const std::size_t slots = static_cast<std::size_t>(std::min<std::uint64_t>(tallest, h)) + AVX512_NUMBER_LINES;
    const auto plan = kernels::avx512_number_plan(kind, hc, w, tw);
    // The lines held as the f64 of their words where that ring is at most half the
    // source's height (the vertical sums read each line several times, widened
    // once here), else as the words: never more than the CPU's intermediate.
    if (2 * slots <= h) {
        ring_walk<double>(kind, src, w, h, hc, plan, tw, vc, th, dst, tallest, slots);
    } else {
        ring_walk<std::uint32_t>(kind, src, w, h, hc, plan, tw, vc, th, dst, tallest, slots);
    }
}

}  // namespace vellum::compute::pool_simd::ops::adapters
