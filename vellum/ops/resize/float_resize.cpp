#include "vellum/ops/resize/float_resize.hpp"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/resize/float_lines.hpp"
#include "vellum/ops/resize/float_runs.hpp"
#include "vellum/ops/resize/layout_paths.hpp"
#include "vellum/ops/resize/nearest.hpp"
#include "vellum/ops/resize/periodic_taps.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::resize::float_resize {

namespace {

using raster::dynamic::ImageRgba8;
using vlm_resize::FilterCoeffsF64;

constexpr double PI = 3.141592653589793;

double sinc(double v) {
    if (v == 0.0) return 1.0;
    const double t = v * PI;
    return std::sin(t) / t;
}

// The passes read and write 32-bit words in byte storage (the source image's own
// bytes, the intermediate, the result's bytes), each word through a 4-byte copy:
// no copy of the source in and none of the result out. Buffers are written in full
// before they are read: no zero-fill first.
using Words = raster::samples::OverwriteVector<std::uint8_t>;
Words new_words(std::size_t n) { return raster::samples::for_overwrite<std::uint8_t>(n * 4); }

[[gnu::always_inline]] inline std::uint32_t load_word(const std::uint8_t* p, std::size_t i) {
    std::uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    return w;
}
[[gnu::always_inline]] inline void store_word(std::uint8_t* p, std::size_t i, std::uint32_t w) {
    std::memcpy(p + 4 * i, &w, 4);
}

DynamicImage words_image(std::uint32_t w, std::uint32_t h, Words&& words) {
    auto img = ImageRgba8::from_raw(w, h, std::move(words));
    assert(img);  // the words are w * h
    return DynamicImage(std::move(*img));
}

inline float as_f32(std::uint32_t w) { return std::bit_cast<float>(w); }
std::uint32_t f32_bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::int32_t as_i32(std::uint32_t w) { return std::bit_cast<std::int32_t>(w); }
std::uint32_t i32_bits(std::int32_t v) { return std::bit_cast<std::uint32_t>(v); }

using float_runs::Kind;
using float_runs::round_to_i32;

// acc + prod where at most one is NaN; where both are, acc's NaN. An addition
// instruction returns the NaN of whichever operand the compiler put first, and
// it may swap the operands of a commutative add (differently in a vectorised
// loop than in a scalar one), so the choice is made explicitly: every path of
// the sum then keeps the same word.
[[gnu::always_inline]] inline double add_keeping_nan(double acc, double prod) {
    return acc != acc ? acc : acc + prod;
}

// The row kernels below are compiled per processor (see cpu_clones.hpp): where the
// processor has fused multiply-add, each std::fma is one instruction instead of a
// call into the math library's software version; the result is the same correctly
// rounded value either way.

// One tap over a run of positions (see run_line): acc[j] + w * s[j] with the
// product rounded first, or fused.
PICTOR_CLONED(void, add_products,
              (double* __restrict acc, const double* __restrict s, double w, std::size_t n), (acc, s, w, n)) {
    for (std::size_t j = 0; j < n; ++j) {
        const double prod = w * s[j];
        acc[j] = add_keeping_nan(acc[j], prod);
    }
}
PICTOR_CLONED(void, fma_products,
              (double* __restrict acc, const double* __restrict s, double w, std::size_t n), (acc, s, w, n)) {
    for (std::size_t j = 0; j < n; ++j) acc[j] = std::fma(w, s[j], acc[j]);
}
// The first tap, onto sums that start at +0.0 (written, never read).
PICTOR_CLONED(void, first_products,
              (double* __restrict acc, const double* __restrict s, double w, std::size_t n, bool fused),
              (acc, s, w, n, fused)) {
    if (fused) {
        for (std::size_t j = 0; j < n; ++j) acc[j] = std::fma(w, s[j], 0.0);
    } else {
        for (std::size_t j = 0; j < n; ++j) {
            const double prod = w * s[j];
            acc[j] = 0.0 + prod;
        }
    }
}

// Written before read (a fresh pair per chunk of lines: no zero-fill).
struct RunScratch {
    raster::samples::OverwriteVector<double> phases, acc;
};

// Positions [run.x0, run.x1) of one line, whose windows share their weights and
// advance by run.step samples: the line's samples (as f64) are split into its
// step phases so that tap t of every position reads one contiguous stretch, and
// each position's sum takes the same steps in the same order as the sums of the
// other positions (float_lines.hpp), only across positions at once.
// Shapes with a fixed kernel (float_runs.hpp) keep each sum in a register instead.
void run_line(Kind kind, const FilterCoeffsF64& c, const periodic_taps::Run& run, const std::uint8_t* line,
              std::uint8_t* out, RunScratch& scratch) {
    const std::size_t k = static_cast<std::size_t>(run.step);
    const std::size_t cols = run.x1 - run.x0;
    const std::size_t taps = static_cast<std::size_t>(c.tap_count[run.x0]);
    const std::uint8_t* src = line + 4 * std::size_t{c.xmin[run.x0]};
    if (taps < 16 && float_runs::has_fixed_run(run.step, taps)) {
        float_runs::fixed_run(kind, run.step, taps, c.rows[run.x0].data(), src, out + 4 * std::size_t{run.x0}, cols);
        return;
    }
    const std::size_t per_phase = (taps - 1) / k + cols;
    scratch.phases.resize(k * per_phase);
    scratch.acc.resize(cols);
    for (std::size_t r = 0; r < std::min(k, taps); ++r) {
        const std::size_t count = (taps - 1 - r) / k + cols;
        double* dst = scratch.phases.data() + r * per_phase;
        if (kind == Kind::F)
            for (std::size_t q = 0; q < count; ++q) dst[q] = static_cast<double>(as_f32(load_word(src, r + q * k)));
        else
            for (std::size_t q = 0; q < count; ++q) dst[q] = static_cast<double>(as_i32(load_word(src, r + q * k)));
    }
    const double* w = c.rows[run.x0].data();
    const std::size_t separate = kind == Kind::F ? 16 * (taps / 16) : 0;
    for (std::size_t t = 0; t < taps; ++t) {
        const double* s = scratch.phases.data() + (t % k) * per_phase + t / k;
        if (t == 0)
            first_products(scratch.acc.data(), s, w[t], cols, t >= separate);
        else if (t < separate)
            add_products(scratch.acc.data(), s, w[t], cols);
        else
            fma_products(scratch.acc.data(), s, w[t], cols);
    }
    std::uint8_t* o = out + 4 * std::size_t{run.x0};
    if (kind == Kind::F)
        for (std::size_t j = 0; j < cols; ++j) store_word(o, j, f32_bits(static_cast<float>(scratch.acc[j])));
    else
        for (std::size_t j = 0; j < cols; ++j) store_word(o, j, i32_bits(round_to_i32(scratch.acc[j])));
}

// acc[x] += w * row[x], fused, for one tap of a vertical pass.
PICTOR_CLONED(void, accumulate_f,
              (double w, const std::uint8_t* row, double* __restrict acc, std::uint32_t width),
              (w, row, acc, width)) {
    for (std::uint32_t x = 0; x < width; ++x)
        acc[x] = std::fma(w, static_cast<double>(as_f32(load_word(row, x))), acc[x]);
}
PICTOR_CLONED(void, accumulate_i,
              (double w, const std::uint8_t* row, double* __restrict acc, std::uint32_t width),
              (w, row, acc, width)) {
    for (std::uint32_t x = 0; x < width; ++x)
        acc[x] = std::fma(w, static_cast<double>(as_i32(load_word(row, x))), acc[x]);
}

void finish_f(const double* acc, std::uint8_t* dst, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) store_word(dst, x, f32_bits(static_cast<float>(acc[x])));
}
void finish_i(const double* acc, std::uint8_t* dst, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) store_word(dst, x, i32_bits(round_to_i32(acc[x])));
}

// Output row p of a vertical pass: `rows` holds the rows xmin[p] onwards, `width`
// words each, `stride` bytes apart (null for a row without taps), and each output
// word is the fused sum over the taps down its column. A few taps run in one sweep
// that keeps each sum in a register; more add whole rows into `acc` tap by tap.
// Both take the same steps per word.
void v_row(Kind kind, const FilterCoeffsF64& c, std::size_t p, const std::uint8_t* rows, std::uint32_t width,
           std::size_t stride, std::vector<double>& acc, std::uint8_t* dst) {
    const std::uint64_t n = c.tap_count[p];
    if (n >= 1 && n <= float_runs::MAX_FUSED_ROWS) {
        float_runs::fused_rows(kind, static_cast<std::size_t>(n), c.rows[p].data(), rows, stride, dst, width);
        return;
    }
    acc.assign(width, 0.0);
    const auto accumulate = kind == Kind::F ? accumulate_f : accumulate_i;
    for (std::uint64_t k = 0; k < n; ++k) accumulate(c.rows[p][k], rows + k * stride, acc.data(), width);
    if (kind == Kind::F)
        finish_f(acc.data(), dst, width);
    else
        finish_i(acc.data(), dst, width);
}

// Scratch of the horizontal pass, written before read (one per chunk of lines).
struct LineScratch {
    RunScratch run;
    raster::samples::OverwriteVector<double> lanes;
};

// Up to float_lines::LANES lines of the horizontal pass (src[r] to dst[r]): a run
// of equally weighted positions (exact integer shrinks) across positions at once,
// line by line; the other positions across the lines at once.
void h_lines(Kind kind, const FilterCoeffsF64& c, const std::optional<periodic_taps::Run>& run,
             std::uint32_t positions, const std::uint8_t* const* src, std::uint8_t* const* dst, std::size_t count,
             LineScratch& scratch) {
    // Positions [p0, p1) in stretches of at most MAX_SPAN samples (so the scratch
    // stays within LANES * MAX_SPAN values whatever the line's width); a window
    // wider than that is summed line by line.
    const auto across = [&](std::uint32_t p0, std::uint32_t p1) {
        std::uint32_t p = p0;
        while (p < p1) {
            if (c.tap_count[p] > float_lines::MAX_SPAN) {
                float_lines::window_line_by_line(kind, c, p, src, dst, count);
                ++p;
                continue;
            }
            std::size_t lo = std::numeric_limits<std::size_t>::max(), hi = 0;
            std::uint32_t e = p;
            for (; e < p1 && c.tap_count[e] <= float_lines::MAX_SPAN; ++e) {
                if (c.tap_count[e] == 0) continue;
                const std::size_t nlo = std::min<std::size_t>(lo, c.xmin[e]);
                const std::size_t nhi = std::max<std::size_t>(hi, c.xmin[e] + c.tap_count[e]);
                if (nhi - nlo > float_lines::MAX_SPAN && hi > lo) break;
                lo = nlo;
                hi = nhi;
            }
            if (hi <= lo) lo = hi = 0;  // only sums of no taps
            scratch.lanes.resize(float_lines::LANES * (hi - lo));
            float_lines::interleave(kind, src, count, lo, hi, scratch.lanes.data());
            float_lines::sum_positions(kind, c, p, e, scratch.lanes.data(), lo, dst, count);
            p = e;
        }
    };
    if (!run) {
        across(0, positions);
        return;
    }
    across(0, run->x0);
    for (std::size_t r = 0; r < count; ++r) run_line(kind, c, *run, src[r], dst[r], scratch.run);
    across(run->x1, positions);
}

// Lines [l0, l1) of the horizontal pass, float_lines::LANES at a time: line l
// reads in + l * in_bytes and writes out + (l - l0) * out_bytes.
void h_line_range(Kind kind, const FilterCoeffsF64& c, const std::optional<periodic_taps::Run>& run,
                  std::uint32_t positions, std::size_t l0, std::size_t l1, const std::uint8_t* in,
                  std::size_t in_bytes, std::uint8_t* out, std::size_t out_bytes, LineScratch& scratch) {
    for (std::size_t g = l0; g < l1; g += float_lines::LANES) {
        const std::size_t count = std::min(float_lines::LANES, l1 - g);
        const std::uint8_t* src[float_lines::LANES];
        std::uint8_t* dst[float_lines::LANES];
        for (std::size_t r = 0; r < count; ++r) {
            src[r] = in + (g + r) * in_bytes;
            dst[r] = out + (g + r - l0) * out_bytes;
        }
        h_lines(kind, c, run, positions, src, dst, count, scratch);
    }
}

// The horizontal pass over `lines` lines of `in_stride` words, `positions` outputs
// each.
void run_pass(std::size_t lines, std::uint32_t positions, const FilterCoeffsF64& c, const std::uint8_t* in,
              Words& out, std::size_t in_stride, Kind kind) {
    const auto run = periodic_taps::find_run(c);
    compute::parallel::parallel_for(0, lines, float_lines::LANES, [&](std::size_t lo, std::size_t hi) {
        LineScratch scratch;
        h_line_range(kind, c, run, positions, lo, hi, in, 4 * in_stride, out.data() + 4 * lo * positions,
                     4 * std::size_t{positions}, scratch);
    });
}

// A vertical pass computed row by row: output row p of `width` samples is the fused
// sum over its taps, down each column, of the rows xmin[p] + k. Each sample sees the
// same operations in the same order as a sum down its column, but the rows are read
// whole, one after another (see v_row).
void vertical_rows(const FilterCoeffsF64& c, const std::uint8_t* in, std::uint32_t width, std::uint32_t out_h,
                   Words& out, Kind kind) {
    compute::parallel::parallel_for(0, out_h, 1, [&](std::size_t lo, std::size_t hi) {
        std::vector<double> acc;
        for (std::size_t p = lo; p < hi; ++p)
            v_row(kind, c, p, c.tap_count[p] ? in + 4 * c.xmin[p] * width : nullptr, width, 4 * std::size_t{width}, acc,
                  out.data() + 4 * p * width);
    });
}

// Output rows per block of the streamed passes: enough that a block's input lines
// outnumber the lines its neighbour computes again (about 32 input lines or more).
std::size_t stream_block(std::uint32_t in_h, std::uint32_t out_h) {
    return std::max<std::size_t>(16, (std::size_t{out_h} * 32) / in_h + 1);
}

// Whether the horizontal-then-vertical resize streams: with at least 8 blocks of
// output rows, so the pool still has blocks to share out.
bool streams(std::uint32_t in_h, std::uint32_t out_h) { return out_h / stream_block(in_h, out_h) >= 8; }

// The block of a streamed resize whose vertical windows reach `tallest` lines: taller
// than stream_block where the lines computed twice (about a window per block) would
// be more than a fifth of a block's, as far as 8 blocks remain (a 5.8:1 Lanczos
// shrink, 35-line windows: 16 output rows read about 127 lines, 35 of them computed
// again by the next block; 24 rows read about 174).
std::size_t stream_block_for(std::uint32_t in_h, std::uint32_t out_h, std::uint64_t tallest) {
    const std::size_t base = stream_block(in_h, out_h);
    const std::uint64_t want = (std::uint64_t{out_h} * 4 * tallest + in_h - 1) / in_h;
    return std::max<std::size_t>(base, std::min<std::uint64_t>(want, out_h / 8));
}

// Horizontal then vertical pass without a whole intermediate image: each block of
// output rows computes the horizontal lines its taps read into a small window (a
// line the previous block also read is computed again, with the same steps), then
// its vertical sums from the window. Every intermediate line and every output
// sample takes exactly the steps of run_pass and vertical_rows. The window's lines
// start on cache lines (WINDOW_ALIGN): left where the heap put them, the vertical
// sums' full-width loads straddled two lines about one time in two, and the resize
// ran up to a tenth slower or faster from one process to the next (one 4928 x 3279
// "F" box halving: 4.6 ms against 4.25 ms aligned, medians of 25 interleaved).
constexpr std::size_t WINDOW_ALIGN = 64;

void streamed_two_pass(const FilterCoeffsF64& hc, const FilterCoeffsF64& vc, const std::uint8_t* in, std::uint32_t in_w,
                       std::uint32_t in_h, std::uint32_t out_w, std::uint32_t out_h, Words& out, Kind kind) {
    const auto run = periodic_taps::find_run(hc);
    std::uint64_t tallest = 0;
    for (const std::uint64_t n : vc.tap_count) tallest = std::max(tallest, n);
    const std::size_t block = stream_block_for(in_h, out_h, tallest);
    const std::size_t line_bytes = (4 * std::size_t{out_w} + WINDOW_ALIGN - 1) / WINDOW_ALIGN * WINDOW_ALIGN;
    // The input lines [r0, r1) the vertical taps of output rows [b, e) read (r1 <= r0:
    // none).
    const auto lines_of = [&](std::size_t b, std::size_t e) {
        std::size_t r0 = in_h, r1 = 0;
        for (std::size_t p = b; p < e; ++p)
            if (vc.tap_count[p] > 0) {
                r0 = std::min<std::size_t>(r0, vc.xmin[p]);
                r1 = std::max<std::size_t>(r1, vc.xmin[p] + vc.tap_count[p]);
            }
        return std::pair{r0, r1};
    };
    compute::parallel::parallel_for(0, out_h, block, [&](std::size_t lo, std::size_t hi) {
        LineScratch scratch;
        std::vector<double> acc;
        // One window for the chunk's blocks, as tall as the tallest: a block's first
        // lines are often the previous block's last ones (the windows overlap), and
        // those are moved down instead of computed again.
        std::size_t most = 0;
        for (std::size_t b = lo; b < hi; b += block) {
            const auto [r0, r1] = lines_of(b, std::min(hi, b + block));
            if (r1 > r0) most = std::max(most, r1 - r0);
        }
        raster::samples::OverwriteVector<std::uint8_t> window;
        window.resize(most * line_bytes + WINDOW_ALIGN);
        const auto at = reinterpret_cast<std::uintptr_t>(window.data());
        std::uint8_t* const lines = window.data() + ((WINDOW_ALIGN - at % WINDOW_ALIGN) % WINDOW_ALIGN);
        std::size_t held0 = 0, held1 = 0;  // the input lines the window holds
        for (std::size_t b = lo; b < hi; b += block) {
            const std::size_t e = std::min(hi, b + block);
            const auto [r0, r1] = lines_of(b, e);
            if (r1 > r0) {
                std::size_t from = r0;
                if (held0 <= r0 && r0 < held1) {
                    from = std::min(held1, r1);
                    std::memmove(lines, lines + (r0 - held0) * line_bytes, (from - r0) * line_bytes);
                }
                h_line_range(kind, hc, run, out_w, from, r1, in, 4 * std::size_t{in_w},
                             lines + (from - r0) * line_bytes, line_bytes, scratch);
                held0 = r0;
                held1 = r1;
            }
            for (std::size_t p = b; p < e; ++p)
                v_row(kind, vc, p, vc.tap_count[p] ? lines + (vc.xmin[p] - r0) * line_bytes : nullptr, out_w,
                      line_bytes, acc, out.data() + 4 * p * out_w);
        }
    });
}

// A resize that halves both ways (the same window of `taps` weights two samples
// apart across and two lines apart down, as a bilinear or box 2:1 shrink gives) on
// a processor with float_runs::halving_rows: across, the run [across.x0, across.x1);
// down, the rows of the run [down.x0, down.x1).
struct Halving {
    periodic_taps::Run across, down;
    std::size_t taps = 0;
};

// Most taps a halving window has (float_runs::has_halving_rows).
constexpr std::size_t MAX_HALVING_TAPS = 12;

// The halving of these tables, when halving_rows takes it and the positions and
// rows outside the runs (summed the general way, one by one) are few.
std::optional<Halving> halving_of(const FilterCoeffsF64& hc, const FilterCoeffsF64& vc) {
    const auto across = periodic_taps::find_run(hc);
    const auto down = periodic_taps::find_run(vc);
    if (!across || !down || across->step != 2 || down->step != 2) return std::nullopt;
    const std::uint64_t taps = hc.tap_count[across->x0];
    if (vc.tap_count[down->x0] != taps || !float_runs::has_halving_rows(static_cast<std::size_t>(taps)))
        return std::nullopt;
    const auto few = [](std::size_t outside, std::size_t all) { return outside <= std::max<std::size_t>(16, all / 8); };
    if (!few(hc.tap_count.size() - (across->x1 - across->x0), hc.tap_count.size()) ||
        !few(vc.tap_count.size() - (down->x1 - down->x0), vc.tap_count.size()))
        return std::nullopt;
    return Halving{*across, *down, static_cast<std::size_t>(taps)};
}

// Horizontal then vertical pass of a halving, row by row: output row p of the
// vertical run reads the intermediate words of its taps - 2 upper lines from a
// ring of lines and computes the words of its two new lines as it goes
// (float_runs::halving_rows), so each source line is read once, the intermediate
// stays in the nearest caches and the arithmetic of both passes runs while the next
// source bytes arrive. Positions outside the horizontal run and rows outside the
// vertical one take the general steps (window_line_by_line, h_line_range, v_row),
// and the ring is filled the general way at the start of a chunk or after such a
// row: every word takes exactly the steps of run_pass and vertical_rows (the run's
// words then go through halving_rows_order: the row kernel may keep them in an
// order of its own, which only it reads). The ring holds the words as floats: as
// f64 values it did not stay in the first-level cache beside the source lines, and
// the resize ran about a tenth slower.
void halving_two_pass(const FilterCoeffsF64& hc, const FilterCoeffsF64& vc, const Halving& h,
                      const std::uint8_t* in, std::uint32_t in_w, std::uint32_t out_w, std::uint32_t out_h,
                      Words& out) {
    const std::optional<periodic_taps::Run> run = h.across;
    const std::size_t taps = h.taps, old_n = taps - 2;
    const std::size_t in_bytes = 4 * std::size_t{in_w};
    const std::size_t line_bytes = (4 * std::size_t{out_w} + WINDOW_ALIGN - 1) / WINDOW_ALIGN * WINDOW_ALIGN;
    std::vector<std::uint32_t> edges;  // the positions outside the run
    for (std::uint32_t q = 0; q < out_w; ++q)
        if (q < h.across.x0 || q >= h.across.x1) edges.push_back(q);
    const std::size_t x0 = h.across.x0, count = h.across.x1 - h.across.x0;
    const std::size_t first = 4 * std::size_t{hc.xmin[x0]};  // the run's first sample in a line
    // A few chunks a thread: each starts by filling its ring (taps - 2 lines).
    const std::size_t threads = compute::parallel::thread_count();
    const std::size_t grain = std::max<std::size_t>(16, (out_h + 4 * threads - 1) / (4 * threads));
    const auto in_run = [&](std::size_t p) { return p >= h.down.x0 && p < h.down.x1; };
    compute::parallel::parallel_for(0, out_h, grain, [&](std::size_t lo, std::size_t hi) {
        LineScratch scratch;
        std::vector<double> acc;
        std::size_t most = old_n;  // lines of the window: a general row's taps, or the ring's
        for (std::size_t p = lo; p < hi; ++p)
            if (!in_run(p)) most = std::max<std::size_t>(most, vc.tap_count[p]);
        // The window, the ring and the two lines of edge words, each line on cache lines.
        raster::samples::OverwriteVector<std::uint8_t> store;
        store.resize((most + old_n + 2) * line_bytes + WINDOW_ALIGN);
        const auto at = reinterpret_cast<std::uintptr_t>(store.data());
        std::uint8_t* const window = store.data() + (WINDOW_ALIGN - at % WINDOW_ALIGN) % WINDOW_ALIGN;
        float* older[MAX_HALVING_TAPS] = {};  // the ring, oldest line first
        for (std::size_t i = 0; i < old_n; ++i)
            older[i] = reinterpret_cast<float*>(window + (most + i) * line_bytes);
        std::uint8_t* const edge_words[2] = {window + (most + old_n) * line_bytes,
                                             window + (most + old_n + 1) * line_bytes};
        std::size_t ring_first = std::numeric_limits<std::size_t>::max();  // the line older[0] holds
        for (std::size_t p = lo; p < hi; ++p) {
            std::uint8_t* const dst = out.data() + 4 * p * out_w;
            const std::size_t x = vc.xmin[p];
            if (!in_run(p)) {
                if (vc.tap_count[p] > 0)
                    h_line_range(Kind::F, hc, run, out_w, x, x + vc.tap_count[p], in, in_bytes, window, line_bytes,
                                 scratch);
                v_row(Kind::F, vc, p, vc.tap_count[p] ? window : nullptr, out_w, line_bytes, acc, dst);
                ring_first = std::numeric_limits<std::size_t>::max();
                continue;
            }
            if (old_n > 0 && ring_first != x) {
                h_line_range(Kind::F, hc, run, out_w, x, x + old_n, in, in_bytes, window, line_bytes, scratch);
                float* ring_run[MAX_HALVING_TAPS] = {};
                for (std::size_t i = 0; i < old_n; ++i) {
                    std::memcpy(older[i], window + i * line_bytes, 4 * std::size_t{out_w});
                    ring_run[i] = older[i] + x0;
                }
                float_runs::halving_rows_order(taps, ring_run, count);
            }
            const std::uint8_t* const src[2] = {in + (x + old_n) * in_bytes, in + (x + old_n + 1) * in_bytes};
            const std::uint8_t* const run_src[2] = {src[0] + first, src[1] + first};
            // The next row's new lines, two lines further down, for the source requests ahead.
            const std::uint8_t* next_src[2] = {};
            const bool next = p + 1 < h.down.x1 && p + 1 < hi;
            if (next) {
                next_src[0] = run_src[1] + in_bytes;
                next_src[1] = run_src[1] + 2 * in_bytes;
            }
            const double* const vw = vc.rows[p].data();
            float* older_run[MAX_HALVING_TAPS] = {};
            for (std::size_t i = 0; i < old_n; ++i) older_run[i] = older[i] + x0;
            float_runs::halving_rows(taps, hc.rows[x0].data(), vw, run_src, older_run, dst + 4 * x0, count,
                                     next ? next_src : nullptr);
            for (const std::uint32_t q : edges) {
                float_lines::window_line_by_line(Kind::F, hc, q, src, edge_words, 2);
                const float new_a = as_f32(load_word(edge_words[0], q));
                const float new_b = as_f32(load_word(edge_words[1], q));
                double sum = 0.0;
                for (std::size_t i = 0; i < old_n; ++i) sum = std::fma(vw[i], static_cast<double>(older[i][q]), sum);
                sum = std::fma(vw[old_n], static_cast<double>(new_a), sum);
                sum = std::fma(vw[old_n + 1], static_cast<double>(new_b), sum);
                store_word(dst, q, f32_bits(static_cast<float>(sum)));
                if (old_n > 0) {
                    older[0][q] = new_a;
                    older[1][q] = new_b;
                }
            }
            // The two lines written over the oldest become the newest.
            if (old_n > 2) std::rotate(older, older + 2, older + old_n);
            ring_first = x + 2;
        }
    });
}

// The source as RGBA8 storage: itself when it is, otherwise converted into `holder`.
const ImageRgba8& as_rgba8(const DynamicImage& src, std::optional<ImageRgba8>& holder) {
    if (const auto* b = src.get_if<ImageRgba8>()) return *b;
    holder = src.to_rgba8();
    return *holder;
}

// Horizontal then vertical "I" passes with the given tables.
DynamicImage i_two_pass(const std::uint8_t* words, std::uint32_t in_w, std::uint32_t in_h,
                        std::uint32_t out_w, std::uint32_t out_h, const FilterCoeffsF64& hc,
                        const FilterCoeffsF64& vc) {
    Words out = new_words(std::size_t{out_w} * out_h);
    if (streams(in_h, out_h)) {
        streamed_two_pass(hc, vc, words, in_w, in_h, out_w, out_h, out, Kind::I);
        return words_image(out_w, out_h, std::move(out));
    }
    Words inter = new_words(std::size_t{out_w} * in_h);
    run_pass(in_h, out_w, hc, words, inter, in_w, Kind::I);
    vertical_rows(vc, inter.data(), out_w, out_h, out, Kind::I);
    return words_image(out_w, out_h, std::move(out));
}

std::expected<void, error::VlmError> check_sizes(std::uint32_t out_w, std::uint32_t out_h, std::uint32_t iw,
                                                 std::uint32_t ih) {
    if (auto ok = checked_dims::check_max_pixels(out_w, out_h); !ok) return std::unexpected(ok.error());
    if (auto ok = checked_dims::check_max_pixels(iw, ih); !ok) return std::unexpected(ok.error());
    return {};
}

}  // namespace

double f_kernel_lanczos3(double x) noexcept {
    if (!(x >= -3.0 && x < 3.0)) return 0.0;
    const double u = x / 3.0;
    return sinc(x) * sinc(u);
}

vlm_resize::FilterKernel float_filter_kernel(ResampleFilter filter) noexcept {
    if (filter == ResampleFilter::Lanczos) return {f_kernel_lanczos3, 3.0};
    return vlm_resize::filter_from_resample(filter);
}

VlmResult<DynamicImage> resize_f(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                 ResampleFilter filter) {
    const std::uint32_t in_w = src.width();
    const std::uint32_t in_h = src.height();
    if (auto ok = checked_dims::check_max_pixels(out_w, out_h); !ok) return std::unexpected(ok.error());
    if (out_w == 0 || out_h == 0 || in_w == 0 || in_h == 0) return DynamicImage(ImageRgba8(out_w, out_h));
    if (out_w == in_w && out_h == in_h) return src.clone();

    std::optional<ImageRgba8> converted;
    const ImageRgba8& rgba = as_rgba8(src, converted);
    const std::uint8_t* words = rgba.as_raw().data();
    const std::size_t in_count = std::size_t{in_w} * in_h;
    const std::uint32_t first = load_word(words, 0);
    const bool finite = (first & 0x7fffffffu) <= 0x7f7fffffu;
    if (finite && first != 0x80000000u) {
        bool uniform = true;
        for (std::size_t i = 0; i < in_count; ++i)
            if (load_word(words, i) != first) {
                uniform = false;
                break;
            }
        if (uniform) {
            const std::size_t count = std::size_t{out_w} * out_h;
            Words same = new_words(count);
            for (std::size_t i = 0; i < count; ++i) store_word(same.data(), i, first);
            return words_image(out_w, out_h, std::move(same));
        }
    }
    if (filter == ResampleFilter::Nearest) {
        return layout_paths::nearest_copy(rgba, nearest::column_map(in_w, out_w), nearest::row_map(in_h, out_h));
    }
    const vlm_resize::FilterKernel fk = float_filter_kernel(filter);
    const bool tall = std::uint64_t{in_w} * 100 <= 0xffffffffu && out_h < in_h &&
                      std::uint64_t{in_h} > std::uint64_t{in_w} * 100 && out_w != in_w;
    if (tall) {
        if (auto ok = check_sizes(out_w, out_h, in_w, out_h); !ok) return std::unexpected(ok.error());
        const auto vc = vlm_resize::precompute_coeffs_f64(out_h, in_h, fk.kernel, fk.support);
        Words inter = new_words(std::size_t{in_w} * out_h);
        vertical_rows(*vc, words, in_w, out_h, inter, Kind::F);
        const auto hc = vlm_resize::precompute_coeffs_f64(out_w, in_w, fk.kernel, fk.support);
        Words out = new_words(std::size_t{out_w} * out_h);
        run_pass(out_h, out_w, *hc, inter.data(), out, in_w, Kind::F);
        return words_image(out_w, out_h, std::move(out));
    }
    if (auto ok = check_sizes(out_w, out_h, out_w, in_h); !ok) return std::unexpected(ok.error());
    if (out_w == in_w) {
        // Only the vertical pass: it reads the source itself.
        const auto vc = vlm_resize::precompute_coeffs_f64(out_h, in_h, fk.kernel, fk.support);
        Words out = new_words(std::size_t{out_w} * out_h);
        vertical_rows(*vc, words, out_w, out_h, out, Kind::F);
        return words_image(out_w, out_h, std::move(out));
    }
    const auto hc = vlm_resize::precompute_coeffs_f64(out_w, in_w, fk.kernel, fk.support);
    if (out_h == in_h) {
        Words inter = new_words(std::size_t{out_w} * in_h);
        run_pass(in_h, out_w, *hc, words, inter, in_w, Kind::F);
        return words_image(out_w, out_h, std::move(inter));
    }
    const auto vc = vlm_resize::precompute_coeffs_f64(out_h, in_h, fk.kernel, fk.support);
    Words out = new_words(std::size_t{out_w} * out_h);
    if (const auto halving = halving_of(*hc, *vc)) {
        halving_two_pass(*hc, *vc, *halving, words, in_w, out_w, out_h, out);
    } else if (streams(in_h, out_h)) {
        streamed_two_pass(*hc, *vc, words, in_w, in_h, out_w, out_h, out, Kind::F);
    } else {
        Words inter = new_words(std::size_t{out_w} * in_h);
        run_pass(in_h, out_w, *hc, words, inter, in_w, Kind::F);
        vertical_rows(*vc, inter.data(), out_w, out_h, out, Kind::F);
    }
    return words_image(out_w, out_h, std::move(out));
}

VlmResult<DynamicImage> resize_i(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                 ResampleFilter filter) {
    if (auto ok = checked_dims::check_max_pixels(out_w, out_h); !ok) return std::unexpected(ok.error());
    std::optional<ImageRgba8> converted;
    const ImageRgba8& rgba = as_rgba8(src, converted);
    const std::uint32_t in_w = rgba.width();
    const std::uint32_t in_h = rgba.height();
    if (out_w == 0 || out_h == 0 || in_w == 0 || in_h == 0) return DynamicImage(ImageRgba8(out_w, out_h));
    if (out_w == in_w && out_h == in_h) return DynamicImage(rgba);
    if (filter == ResampleFilter::Nearest) {
        auto map = [](std::uint32_t in, std::uint32_t out) {
            std::vector<std::uint32_t> m(out);
            for (std::uint32_t i = 0; i < out; ++i) {
                const double p = std::floor(((static_cast<double>(i) + 0.5) * in) / out);
                std::int64_t s = numeric::saturating_cast<std::int64_t>(p);
                if (s > std::int64_t{in} - 1) s = std::int64_t{in} - 1;
                if (s < 0) s = 0;
                m[i] = static_cast<std::uint32_t>(s);
            }
            return m;
        };
        return layout_paths::nearest_copy(rgba, map(in_w, out_w), map(in_h, out_h));
    }
    if (auto ok = check_sizes(out_w, out_h, out_w, in_h); !ok) return std::unexpected(ok.error());
    const vlm_resize::FilterKernel fk = float_filter_kernel(filter);
    const auto hc = vlm_resize::precompute_coeffs_f64(out_w, in_w, fk.kernel, fk.support);
    const auto vc = vlm_resize::precompute_coeffs_f64(out_h, in_h, fk.kernel, fk.support);
    return i_two_pass(rgba.as_raw().data(), in_w, in_h, out_w, out_h, *hc, *vc);
}

VlmResult<DynamicImage> resize_i_region(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                        ResampleFilter filter, double x0, double y0, double x1, double y1) {
    if (auto ok = checked_dims::check_max_pixels(out_w, out_h); !ok) return std::unexpected(ok.error());
    std::optional<ImageRgba8> converted;
    const ImageRgba8& rgba = as_rgba8(src, converted);
    const std::uint32_t in_w = rgba.width();
    const std::uint32_t in_h = rgba.height();
    if (out_w == 0 || out_h == 0 || in_w == 0 || in_h == 0) return DynamicImage(ImageRgba8(out_w, out_h));
    const float bx0 = static_cast<float>(x0), by0 = static_cast<float>(y0);
    const float bx1 = static_cast<float>(x1), by1 = static_cast<float>(y1);
    if (auto ok = check_sizes(out_w, out_h, out_w, in_h); !ok) return std::unexpected(ok.error());
    const FilterCoeffsF64 hc = vlm_resize::precompute_coeffs_f64_boxed(out_w, in_w, filter, bx0, bx1);
    const FilterCoeffsF64 vc = vlm_resize::precompute_coeffs_f64_boxed(out_h, in_h, filter, by0, by1);
    return i_two_pass(rgba.as_raw().data(), in_w, in_h, out_w, out_h, hc, vc);
}

VlmResult<DynamicImage> resize_i_boxed(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                       ResampleFilter filter, double box_w, double box_h) {
    return resize_i_region(src, out_w, out_h, filter, 0.0, 0.0, box_w, box_h);
}

}  // namespace vellum::ops::resize::float_resize
