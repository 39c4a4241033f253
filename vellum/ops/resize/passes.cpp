// The two passes of the 8-bit separable resize, in 22-bit fixed point (see
// resize/fixed_point.hpp). Each work item of the data-parallel pool writes one row
// of its pass's output, so the bytes never depend on the thread count.
#include <algorithm>
#include <optional>
#include <type_traits>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/ops/resize/alpha_rows.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/resize/halving.hpp"
#include "vellum/ops/resize/mirror_words.hpp"
#include "vellum/ops/resize/pair_words.hpp"
#include "vellum/ops/resize/periodic_taps.hpp"
#include "vellum/ops/resize/tap_sweeps.hpp"
#include "vellum/ops/resize/small_weights.hpp"
#include "vellum/ops/resize/tap_shuffles.hpp"
#include "vellum/ops/resize/tap_words.hpp"
#include "vellum/ops/resize/wide_dots.hpp"
#include "vellum/ops/resize/wide_words.hpp"
#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::vlm_resize {

namespace {

using resize::fixed_point::clip8;
using resize::fixed_point::fits_i32;

// Grain: enough rows per chunk that the pool overhead stays small.
std::size_t row_grain(std::size_t row_work) {
    const std::size_t g = row_work == 0 ? 64 : (65536 / row_work);
    return std::clamp<std::size_t>(g, 1, 64);
}

// The weights of one axis as the accumulator type: 32-bit when every sum fits 32
// bits (fits_i32), else the 64-bit weights as they are. Decided once per call.
struct AxisWeights {
    bool i32;
    std::vector<std::int32_t> w32;
    std::vector<std::int64_t> w64;

    explicit AxisWeights(const FilterCoeffs& c) : i32(fits_i32(c)) {
        if (i32)
            w32.assign(c.weights.begin(), c.weights.end());
        else
            w64.assign(c.weights.begin(), c.weights.end());
    }
};

// ---- horizontal --------------------------------------------------------------------

// One output row, column by column; columns without taps are left as they are
// (see Horizontal::empty).
template <std::size_t CH, typename Acc>
[[gnu::always_inline]] inline void horizontal_row(const std::uint8_t* __restrict row, std::uint32_t x_begin,
                                                  std::uint32_t x_end, const FilterCoeffs& c,
                                                  const Acc* __restrict wts, std::uint8_t* __restrict out) {
    const std::uint64_t* __restrict taps = c.tap_count.data();
    const std::uint64_t* __restrict offs = c.weight_offset.data();
    const auto* __restrict xmin = c.xmin.data();
    for (std::uint32_t x = x_begin; x < x_end; ++x) {
        const std::uint64_t n = taps[x];
        if (n == 0) continue;
        const Acc* __restrict w = wts + offs[x];
        const std::uint8_t* __restrict s = row + xmin[x] * CH;
        Acc acc[CH] = {};
        for (std::uint64_t k = 0; k < n; ++k) {
            const Acc wk = w[k];
            for (std::size_t ch = 0; ch < CH; ++ch) acc[ch] += wk * s[k * CH + ch];
        }
        for (std::size_t ch = 0; ch < CH; ++ch) out[std::size_t{x} * CH + ch] = clip8(acc[ch]);
    }
}

// The 32-bit rows, compiled once per instruction set (see pictor/cpu_clones.hpp).
PICTOR_CLONED(void, horizontal_row_1,
              (const std::uint8_t* row, std::uint32_t x_begin, std::uint32_t x_end, const FilterCoeffs& c,
               const std::int32_t* wts, std::uint8_t* out),
              (row, x_begin, x_end, c, wts, out)) {
    horizontal_row<1, std::int32_t>(row, x_begin, x_end, c, wts, out);
}
PICTOR_CLONED(void, horizontal_row_2,
              (const std::uint8_t* row, std::uint32_t x_begin, std::uint32_t x_end, const FilterCoeffs& c,
               const std::int32_t* wts, std::uint8_t* out),
              (row, x_begin, x_end, c, wts, out)) {
    horizontal_row<2, std::int32_t>(row, x_begin, x_end, c, wts, out);
}
PICTOR_CLONED(void, horizontal_row_3,
              (const std::uint8_t* row, std::uint32_t x_begin, std::uint32_t x_end, const FilterCoeffs& c,
               const std::int32_t* wts, std::uint8_t* out),
              (row, x_begin, x_end, c, wts, out)) {
    horizontal_row<3, std::int32_t>(row, x_begin, x_end, c, wts, out);
}
PICTOR_CLONED(void, horizontal_row_4,
              (const std::uint8_t* row, std::uint32_t x_begin, std::uint32_t x_end, const FilterCoeffs& c,
               const std::int32_t* wts, std::uint8_t* out),
              (row, x_begin, x_end, c, wts, out)) {
    horizontal_row<4, std::int32_t>(row, x_begin, x_end, c, wts, out);
}

// Output columns [x_begin, x_end) of one row.
template <std::size_t CH>
void horizontal_row_cols(const std::uint8_t* row, std::uint32_t x_begin, std::uint32_t x_end, const FilterCoeffs& c,
                         const AxisWeights& w, std::uint8_t* out) {
    if (x_begin >= x_end) return;
    if (!w.i32) return horizontal_row<CH, std::int64_t>(row, x_begin, x_end, c, w.w64.data(), out);
    if constexpr (CH == 1) horizontal_row_1(row, x_begin, x_end, c, w.w32.data(), out);
    else if constexpr (CH == 2) horizontal_row_2(row, x_begin, x_end, c, w.w32.data(), out);
    else if constexpr (CH == 3) horizontal_row_3(row, x_begin, x_end, c, w.w32.data(), out);
    else horizontal_row_4(row, x_begin, x_end, c, w.w32.data(), out);
}

// The horizontal pass of one call: its weights, and the word table of tap_words
// when the window is narrow (then each row runs through it instead of column by
// column; the same bytes). Columns without taps (a box reaching outside the
// source) are zero; the column loop skips them and they are cleared afterwards,
// so that the loop over the usual columns stays as tight as it was.
struct Horizontal {
    const FilterCoeffs& coeffs;
    AxisWeights weights;
    std::optional<resize::tap_words::TapWords> words;
    // Without words: the run of equally shaped windows taken as whole-row taps.
    std::optional<resize::periodic_taps::Run> run;
    // An exact halving of one to three channels whose weights are small multiples
    // of a power of two (the bilinear one): the run in 16-bit sums, ahead of the
    // word table (four-channel rows keep the word table: measured faster there).
    std::optional<resize::small_weights::Weights> small;
    // Without either: wide windows of one, three or four channels as 16-bit dot
    // products; four-channel ones the dots do not take, across output pixels.
    std::optional<resize::wide_dots::WideDots> dots;
    std::optional<resize::wide_words::WideWords> wide;
    // On processors with AVX2 alone, ahead of all but the 16-bit sums: a run of
    // repeating windows through byte shuffles, the columns around it one by one.
    std::optional<resize::tap_shuffles::Table> shuffles;
    std::vector<std::uint32_t> empty;

    Horizontal(const FilterCoeffs& c, std::uint32_t in_w, std::size_t ch) : coeffs(c), weights(c) {
        if (weights.i32) {
            run = resize::periodic_taps::find_run(c);
            if (run && run->step <= resize::small_weights::MAX_STEP && ch != 4)
                small = resize::small_weights::of(weights.w32.data() + c.weight_offset[run->x0],
                                                  static_cast<std::size_t>(c.tap_count[run->x0]));
            if (!small) run.reset();
        }
        if (weights.i32 && !small) shuffles = resize::tap_shuffles::build(c, in_w, ch);
        const bool others = weights.i32 && !shuffles;
        if (others && !small) words = resize::tap_words::build(c, in_w, ch);
        if (others && !small && !words) run = resize::periodic_taps::find_run(c);
        if (others && !words && !run) dots = resize::wide_dots::build(c, in_w, ch);
        if (others && !words && !run && !dots) wide = resize::wide_words::build(c, in_w, ch);
        if (!words && !dots && !wide)
            for (std::size_t x = 0; x < c.tap_count.size(); ++x)
                if (c.tap_count[x] == 0) empty.push_back(static_cast<std::uint32_t>(x));
    }
};

// Per-thread buffers of the horizontal pass (every byte read is written first).
struct RowBuffers {
    std::vector<std::uint8_t> pm;
    std::vector<std::uint32_t> words;
    resize::periodic_taps::Scratch scratch;
    resize::small_weights::Scratch kept;
    resize::wide_words::Sums sums;
    resize::wide_dots::Planes planes;

    RowBuffers(const Horizontal& h, std::uint32_t in_w, std::uint32_t out_w, std::size_t ch, bool premultiply) {
        if (premultiply && !h.dots) pm.resize(std::size_t{in_w} * ch);
        if (h.words && ch == 3) words.resize(out_w);
    }
};

// One row of the horizontal pass: `row` (in_w pixels) to `o` (out_w pixels).
template <std::size_t CH>
void horizontal_one(const Horizontal& h, const std::uint8_t* row, std::uint32_t in_w, std::uint32_t out_w,
                    bool premultiply, std::uint8_t* o, RowBuffers& b, const std::uint8_t* next = nullptr) {
    if (h.dots) {
        // Premultiplied as the row is split into planes (an opaque row is not told
        // apart here: the split's premultiplication costs less than a check,
        // measured on a Lanczos thumbnail).
        resize::wide_dots::run_row(*h.dots, row, premultiply, o, b.planes);
        return;
    }
    // Premultiplied straight from the source into the row the taps read, while
    // the source row is in cache; an opaque row is read as it is.
    if (premultiply) row = resize::alpha_rows::premultiplied(row, in_w, CH, b.pm.data(), next);
    if (h.shuffles) {
        horizontal_row_cols<CH>(row, 0, h.shuffles->x0, h.coeffs, h.weights, o);
        resize::tap_shuffles::run_row(*h.shuffles, h.coeffs, row, o);
        horizontal_row_cols<CH>(row, h.shuffles->x1, out_w, h.coeffs, h.weights, o);
    } else if (h.words) {
        resize::tap_words::run_row(*h.words, row, o, b.words.data());
    } else if (h.wide) {
        resize::wide_words::run_row(*h.wide, row, o, b.sums);
    } else if (h.small) {
        horizontal_row_cols<CH>(row, 0, h.run->x0, h.coeffs, h.weights, o);
        resize::small_weights::run_row(*h.run, *h.small, row + h.coeffs.xmin[h.run->x0] * CH, CH,
                                       o + std::size_t{h.run->x0} * CH, b.kept);
        horizontal_row_cols<CH>(row, h.run->x1, out_w, h.coeffs, h.weights, o);
    } else if (h.run) {
        horizontal_row_cols<CH>(row, 0, h.run->x0, h.coeffs, h.weights, o);
        resize::periodic_taps::run_row(*h.run, h.coeffs, h.weights.w32.data(), row, CH,
                                       o + std::size_t{h.run->x0} * CH, b.scratch);
        horizontal_row_cols<CH>(row, h.run->x1, out_w, h.coeffs, h.weights, o);
    } else {
        horizontal_row_cols<CH>(row, 0, out_w, h.coeffs, h.weights, o);
    }
    for (std::uint32_t x : h.empty) std::fill_n(o + std::size_t{x} * CH, CH, std::uint8_t{0});
}

template <std::size_t CH>
void horizontal_rows(const Horizontal& h, const std::uint8_t* src, std::uint32_t in_w, std::uint32_t in_h,
                     std::uint32_t out_w, bool premultiply, std::uint8_t* out) {
    const std::size_t in_row = std::size_t{in_w} * CH;
    const std::size_t out_row = std::size_t{out_w} * CH;
    const std::size_t work = h.coeffs.weights.size() * CH + in_row;
    compute::parallel::parallel_for(0, in_h, row_grain(work), [&](std::size_t lo, std::size_t hi) {
        RowBuffers b(h, in_w, out_w, CH, premultiply);
        for (std::size_t y = lo; y < hi; ++y)
            horizontal_one<CH>(h, src + y * in_row, in_w, out_w, premultiply, out + y * out_row, b,
                               y + 1 < hi ? src + (y + 1) * in_row : nullptr);
    });
}

void horizontal_with(const Horizontal& h, const std::uint8_t* src, std::uint32_t in_w, std::uint32_t in_h,
                     std::uint32_t out_w, std::size_t ch, bool premultiply, std::uint8_t* out) {
    switch (ch) {
        case 1: horizontal_rows<1>(h, src, in_w, in_h, out_w, false, out); break;
        case 2: horizontal_rows<2>(h, src, in_w, in_h, out_w, premultiply, out); break;
        case 3: horizontal_rows<3>(h, src, in_w, in_h, out_w, false, out); break;
        default: horizontal_rows<4>(h, src, in_w, in_h, out_w, premultiply, out); break;
    }
}

// ---- vertical ----------------------------------------------------------------------

// An output row of few taps in one sweep: each sample sums its N rows at once.
template <std::size_t N>
[[gnu::always_inline]] inline void vertical_taps(std::uint8_t* __restrict o, const std::uint8_t* __restrict base,
                                                 std::size_t stride, const std::int32_t* __restrict w,
                                                 std::size_t len) {
    std::int32_t wk[N];
    for (std::size_t k = 0; k < N; ++k) wk[k] = w[k];
    for (std::size_t i = 0; i < len; ++i) {
        std::int32_t acc = 0;
        for (std::size_t k = 0; k < N; ++k) acc += wk[k] * base[k * stride + i];
        o[i] = clip8(acc);
    }
}

// Rows of at most FEW_TAPS taps (upscales) take the one-sweep loops, compiled
// once per instruction set; others accumulate whole rows tap by tap below.
constexpr std::uint64_t FEW_TAPS = 8;

PICTOR_CLONED_WIDE(void, vertical_few_i32,
              (std::uint8_t * o, const std::uint8_t* base, std::size_t stride, const std::int32_t* w, std::uint64_t n,
               std::size_t len),
              (o, base, stride, w, n, len)) {
    switch (n) {
        case 1: vertical_taps<1>(o, base, stride, w, len); break;
        case 2: vertical_taps<2>(o, base, stride, w, len); break;
        case 3: vertical_taps<3>(o, base, stride, w, len); break;
        case 4: vertical_taps<4>(o, base, stride, w, len); break;
        case 5: vertical_taps<5>(o, base, stride, w, len); break;
        case 6: vertical_taps<6>(o, base, stride, w, len); break;
        case 7: vertical_taps<7>(o, base, stride, w, len); break;
        default: vertical_taps<8>(o, base, stride, w, len); break;
    }
}

// One tap of the vertical pass over a whole row, and the final clip, 32-bit.
PICTOR_CLONED_WIDE(void, vertical_first_i32,
              (std::int32_t* __restrict acc, const std::uint8_t* __restrict r, std::int32_t w, std::size_t len),
              (acc, r, w, len)) {
    for (std::size_t i = 0; i < len; ++i) acc[i] = w * r[i];
}
PICTOR_CLONED_WIDE(void, vertical_tap_i32,
              (std::int32_t* __restrict acc, const std::uint8_t* __restrict r, std::int32_t w, std::size_t len),
              (acc, r, w, len)) {
    for (std::size_t i = 0; i < len; ++i) acc[i] += w * r[i];
}
PICTOR_CLONED_WIDE(void, vertical_clip_i32,
              (std::uint8_t* __restrict o, const std::int32_t* __restrict acc, std::size_t len), (o, acc, len)) {
    for (std::size_t i = 0; i < len; ++i) o[i] = clip8(acc[i]);
}

template <typename Acc>
void vertical_first(Acc* __restrict acc, const std::uint8_t* __restrict r, Acc w, std::size_t len) {
    if constexpr (std::is_same_v<Acc, std::int32_t>) {
        vertical_first_i32(acc, r, w, len);
    } else {
        for (std::size_t i = 0; i < len; ++i) acc[i] = w * r[i];
    }
}
template <typename Acc>
void vertical_tap(Acc* __restrict acc, const std::uint8_t* __restrict r, Acc w, std::size_t len) {
    if constexpr (std::is_same_v<Acc, std::int32_t>) {
        vertical_tap_i32(acc, r, w, len);
    } else {
        for (std::size_t i = 0; i < len; ++i) acc[i] += w * r[i];
    }
}
template <typename Acc>
void vertical_clip(std::uint8_t* __restrict o, const Acc* __restrict acc, std::size_t len) {
    if constexpr (std::is_same_v<Acc, std::int32_t>) {
        vertical_clip_i32(o, acc, len);
    } else {
        for (std::size_t i = 0; i < len; ++i) o[i] = clip8(acc[i]);
    }
}

// Output row y: the weighted sum of whole intermediate rows, so that memory is
// walked sequentially. The integer sums are exact, so the order of the taps does
// not change the result.
// `inter` holds the intermediate rows from `first_row` on; output rows
// [y_begin, y_end) are written, from the last to the first: work item i of the
// pool is the i-th chunk from the bottom, walked upward. The output is fresh
// memory touched here first, and the system clears each huge page so that the
// part around the faulting address is cleared last; walking down keeps the
// writes on the freshly cleared, cached part (the clearing costs about half as
// much as walking up, measured on a x2 upscale).
template <std::size_t CH, bool ALPHA, typename Acc>
void vertical_impl(const std::uint8_t* inter, std::uint64_t first_row, std::uint32_t out_w, std::uint32_t y_begin,
                   std::uint32_t y_end, const FilterCoeffs& c, const Acc* wts, std::uint8_t* out) {
    const std::size_t row_len = std::size_t{out_w} * CH;
    compute::parallel::parallel_for(y_begin, y_end, row_grain(row_len * 4), [&](std::size_t i0, std::size_t i1) {
        const std::size_t len = row_len;
        std::vector<Acc> acc_row;
        resize::mirror_words::Weights mirrored;
        resize::pair_words::Weights paired;
        std::vector<const std::uint8_t*> rows;
        const auto window_rows = [&](const std::uint8_t* base, std::uint64_t n) {
            rows.resize(static_cast<std::size_t>(n));
            for (std::size_t k = 0; k < rows.size(); ++k) rows[k] = base + k * len;
            return rows.data();
        };
        const std::size_t lo = y_begin + y_end - i1, hi = y_begin + y_end - i0;
        for (std::size_t y = hi; y-- > lo;) {
            std::uint8_t* __restrict o = out + y * len;
            const std::uint64_t n = c.tap_count[y];
            if (n == 0) {
                std::fill(o, o + len, std::uint8_t{0});
                continue;
            }
            const Acc* w = wts + c.weight_offset[y];
            const std::uint8_t* base = inter + (c.xmin[y] - first_row) * len;
            bool swept = false;
            if constexpr (std::is_same_v<Acc, std::int32_t>) {
                if (n <= FEW_TAPS) {
                    if (const auto sw = resize::small_weights::of(w, static_cast<std::size_t>(n)))
                        resize::small_weights::sum_rows(o, base, len, *sw, len);
                    else if (resize::pair_words::split(w, static_cast<std::size_t>(n), paired))
                        resize::pair_words::sum_rows(o, window_rows(base, n), paired, len);
                    else
                        vertical_few_i32(o, base, len, w, n, len);
                    swept = true;
                } else if (resize::mirror_words::split(w, static_cast<std::size_t>(n), mirrored)) {
                    // A symmetric window in word multiply-adds, its sums in registers.
                    resize::mirror_words::sum_rows(o, window_rows(base, n), mirrored, len);
                    swept = true;
                } else if (resize::pair_words::split(w, static_cast<std::size_t>(n), paired)) {
                    // Any other window the same way, on processors with AVX2 alone.
                    resize::pair_words::sum_rows(o, window_rows(base, n), paired, len);
                    swept = true;
                }
            }
            bool symmetric = false;
            if constexpr (std::is_same_v<Acc, std::int32_t>) {
                symmetric = !swept && n >= 8;
                for (std::uint64_t t = 0; symmetric && t < n / 2; ++t) symmetric = w[t] == w[n - 1 - t];
            }
            if (symmetric) {
                // Mirrored pairs of rows, four per sweep, then the pairs and the
                // middle row left over.
                acc_row.resize(len);
                const std::uint64_t pairs = n / 2;
                std::uint64_t t = 0;
                if constexpr (std::is_same_v<Acc, std::int32_t>)
                    for (; t + 4 <= pairs; t += 4) {
                        const std::uint8_t* rows[8];
                        for (std::uint64_t u = 0; u < 4; ++u) {
                            rows[2 * u] = base + (t + u) * len;
                            rows[2 * u + 1] = base + (n - 1 - t - u) * len;
                        }
                        resize::tap_sweeps::four_pairs(acc_row.data(), rows, w + t, len, t == 0);
                    }
                for (; t < pairs; ++t) {
                    vertical_tap<Acc>(acc_row.data(), base + t * len, w[t], len);
                    vertical_tap<Acc>(acc_row.data(), base + (n - 1 - t) * len, w[t], len);
                }
                if (n % 2 == 1) vertical_tap<Acc>(acc_row.data(), base + pairs * len, w[pairs], len);
                vertical_clip<Acc>(o, acc_row.data(), len);
            } else if (!swept) {
                acc_row.resize(len);
                vertical_first<Acc>(acc_row.data(), base, w[0], len);
                std::uint64_t k = 1;
                if constexpr (std::is_same_v<Acc, std::int32_t>)
                    for (; k + 4 <= n; k += 4) {
                        const std::uint8_t* rows[4] = {base + k * len, base + (k + 1) * len, base + (k + 2) * len,
                                                       base + (k + 3) * len};
                        resize::tap_sweeps::four_taps(acc_row.data(), rows, w + k, len);
                    }
                for (; k < n; ++k) vertical_tap<Acc>(acc_row.data(), base + k * len, w[k], len);
                vertical_clip<Acc>(o, acc_row.data(), len);
            }
            if constexpr (ALPHA) resize::alpha_rows::unpremultiply(o, len / CH, CH);
        }
    });
}

template <bool ALPHA>
void vertical_with(const AxisWeights& w, const std::uint8_t* inter, std::uint64_t first_row, std::uint32_t out_w,
                   std::uint32_t y_begin, std::uint32_t y_end, std::size_t ch, const FilterCoeffs& c,
                   std::uint8_t* out) {
    auto run = [&](const auto* wts) {
        using Acc = std::remove_cvref_t<decltype(*wts)>;
        switch (ch) {
            case 1: vertical_impl<1, false, Acc>(inter, first_row, out_w, y_begin, y_end, c, wts, out); break;
            case 2: vertical_impl<2, ALPHA, Acc>(inter, first_row, out_w, y_begin, y_end, c, wts, out); break;
            case 3: vertical_impl<3, false, Acc>(inter, first_row, out_w, y_begin, y_end, c, wts, out); break;
            default: vertical_impl<4, ALPHA, Acc>(inter, first_row, out_w, y_begin, y_end, c, wts, out); break;
        }
    };
    if (w.i32)
        run(w.w32.data());
    else
        run(w.w64.data());
}

// ---- both passes at once, for exact bilinear halvings of the height ------------------

// The most rows one output row of the fused passes may read.
constexpr std::uint64_t RING_ROWS = 8;

// True when the vertical table's run of equal windows (periodic_taps) is the
// bilinear halving: each output row then reads four intermediate rows, two of them
// shared with the row above.
bool halves_height(const FilterCoeffs& v, const AxisWeights& w, std::uint64_t tallest) {
    if (!w.i32 || tallest > RING_ROWS) return false;
    const auto run = resize::periodic_taps::find_run(v);
    if (!run || run->step != 2) return false;
    const auto sw = resize::small_weights::of(w.w32.data() + v.weight_offset[run->x0],
                                              static_cast<std::size_t>(v.tap_count[run->x0]));
    return sw && resize::halving::is_halving(*sw);
}

// The horizontal and the vertical pass row by row: each intermediate row a chunk
// of output rows reads is made once, into a ring of `ring_rows` rows that stays in
// the core's nearest caches while the output rows that read it are summed, instead
// of a band of rows written out and read back. The rows and the sums are those of
// the two passes (the intermediate is rounded to bytes in between), so the bytes
// are the same. Output rows go from the top down, so that the source is read in
// its own order and the row kernels' requests for the bytes ahead of them reach
// into the next source row (measured faster than the bottom-up order of
// vertical_impl here); a chunk makes the rows it shares with the next one again
// (two rows of a halving).
template <std::size_t CH, bool ALPHA>
void fused_rows(const Horizontal& h, const AxisWeights& v, const FilterCoeffs& vc, std::uint64_t ring_rows,
                const std::uint8_t* src, std::uint32_t in_w, std::uint32_t out_w, std::uint32_t out_h,
                bool premultiply, std::uint8_t* out) {
    const std::size_t in_row = std::size_t{in_w} * CH;
    const std::size_t len = std::size_t{out_w} * CH;
    const std::size_t parts = 4 * compute::parallel::thread_count();
    const std::size_t grain = std::max<std::size_t>(32, (out_h + parts - 1) / parts);
    compute::parallel::parallel_for(0, out_h, grain, [&](std::size_t i0, std::size_t i1) {
        RowBuffers b(h, in_w, out_w, CH, premultiply);
        // Every ring row is made before it is read.
        raster::samples::OverwriteVector<std::uint8_t> ring;
        ring.resize(static_cast<std::size_t>(ring_rows) * len);
        std::uint64_t held[RING_ROWS];
        std::fill_n(held, RING_ROWS, UINT64_MAX);
        const std::uint8_t* rows[RING_ROWS];
        // The end of the source rows this chunk reads: the row after the one being
        // made is fetched ahead while it is premultiplied.
        std::uint64_t rows_end = 0;
        for (std::size_t y = i0; y < i1; ++y)
            if (vc.tap_count[y] != 0) rows_end = std::max(rows_end, vc.xmin[y] + vc.tap_count[y]);
        for (std::size_t y = i0; y < i1; ++y) {
            std::uint8_t* __restrict o = out + y * len;
            const std::uint64_t n = vc.tap_count[y];
            if (n == 0) {
                std::fill(o, o + len, std::uint8_t{0});
                continue;
            }
            // The row's n consecutive source rows lie in distinct ring slots.
            for (std::uint64_t k = 0; k < n; ++k) {
                const std::uint64_t r = vc.xmin[y] + k;
                const std::size_t slot = static_cast<std::size_t>(r % ring_rows);
                std::uint8_t* at = ring.data() + slot * len;
                if (held[slot] != r) {
                    horizontal_one<CH>(h, src + r * in_row, in_w, out_w, premultiply, at, b,
                                       r + 1 < rows_end ? src + (r + 1) * in_row : nullptr);
                    held[slot] = r;
                }
                rows[k] = at;
            }
            const std::int32_t* w = v.w32.data() + vc.weight_offset[y];
            const auto sw = resize::small_weights::of(w, static_cast<std::size_t>(n));
            if (sw && resize::halving::is_halving(*sw)) {
                resize::halving::rows(rows[0], rows[1], rows[2], rows[3], o, len);
            } else {
                // The rows at the edges: the general sums, 32-bit (halves_height).
                for (std::size_t i = 0; i < len; ++i) {
                    std::int32_t acc = 0;
                    for (std::uint64_t k = 0; k < n; ++k) acc += w[k] * rows[k][i];
                    o[i] = clip8(acc);
                }
            }
            if constexpr (ALPHA) resize::alpha_rows::unpremultiply(o, out_w, CH);
        }
    });
}

template <bool ALPHA>
void fused_with(const Horizontal& h, const AxisWeights& v, const FilterCoeffs& vc, std::uint64_t ring_rows,
                const std::uint8_t* src, std::uint32_t in_w, std::uint32_t out_w, std::uint32_t out_h,
                std::size_t ch, std::uint8_t* out) {
    switch (ch) {
        case 1: fused_rows<1, false>(h, v, vc, ring_rows, src, in_w, out_w, out_h, false, out); break;
        case 2: fused_rows<2, ALPHA>(h, v, vc, ring_rows, src, in_w, out_w, out_h, ALPHA, out); break;
        case 3: fused_rows<3, false>(h, v, vc, ring_rows, src, in_w, out_w, out_h, false, out); break;
        default: fused_rows<4, ALPHA>(h, v, vc, ring_rows, src, in_w, out_w, out_h, ALPHA, out); break;
    }
}

}  // namespace

void horizontal_pass_rows(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t in_h, std::uint32_t out_w,
                          std::size_t ch, const FilterCoeffs& coeffs, bool premultiply, std::uint8_t* out) {
    horizontal_with(Horizontal(coeffs, in_w, ch), src, in_w, in_h, out_w, ch, premultiply, out);
}

void vertical_pass_rows(const std::uint8_t* inter, std::uint32_t /*in_h*/, std::uint32_t out_w,
                        std::uint32_t out_h, std::size_t ch, const FilterCoeffs& coeffs, std::uint8_t* out) {
    vertical_with<false>(AxisWeights(coeffs), inter, 0, out_w, 0, out_h, ch, coeffs, out);
}

void vertical_pass_rows_alpha(const std::uint8_t* inter, std::uint32_t /*in_h*/, std::uint32_t out_w,
                              std::uint32_t out_h, std::size_t ch, const FilterCoeffs& coeffs, std::uint8_t* out) {
    vertical_with<true>(AxisWeights(coeffs), inter, 0, out_w, 0, out_h, ch, coeffs, out);
}

void resize_rows_banded(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t out_w, std::uint32_t out_h,
                        std::size_t ch, const FilterCoeffs& horizontal, const FilterCoeffs& vertical,
                        bool premultiply, std::uint8_t* out) {
    // A band holds about 1 MiB of intermediate rows, so that the vertical pass
    // reads them from the core's own cache (an x2 upscale reads each intermediate
    // row for four output rows), but at least 32 filter heights, so that the rows
    // two bands both compute (a filter's height) stay a few percent of the work.
    constexpr std::size_t BAND_BYTES = std::size_t{1} << 20;
    constexpr std::uint64_t BAND_HEIGHTS = 32;
    const std::size_t in_row = std::size_t{in_w} * ch;
    const std::size_t inter_row = std::size_t{out_w} * ch;
    std::uint64_t tallest = 0;
    for (std::uint64_t n : vertical.tap_count) tallest = std::max(tallest, n);
    const std::uint64_t budget =
        std::max<std::uint64_t>({BAND_BYTES / std::max<std::size_t>(inter_row, 1), BAND_HEIGHTS * tallest, 1});
    const Horizontal h(horizontal, in_w, ch);
    const AxisWeights v(vertical);
    if (halves_height(vertical, v, tallest)) {
        if (premultiply)
            fused_with<true>(h, v, vertical, tallest, src, in_w, out_w, out_h, ch, out);
        else
            fused_with<false>(h, v, vertical, tallest, src, in_w, out_w, out_h, ch, out);
        return;
    }
    // Every intermediate byte a band reads is written by its horizontal pass.
    raster::samples::OverwriteVector<std::uint8_t> band;
    // Bands from the bottom of the output up, as the rows inside them (see
    // vertical_impl).
    std::uint32_t y1 = out_h;
    while (y1 > 0) {
        // The output rows [y0, y1) and the source rows [lo, hi) they read.
        std::uint64_t lo = UINT64_MAX;
        std::uint64_t hi = 0;
        std::uint32_t y0 = y1;
        while (y0 > 0) {
            std::uint64_t nlo = lo;
            std::uint64_t nhi = hi;
            if (const std::uint64_t n = vertical.tap_count[y0 - 1]; n != 0) {
                nlo = std::min(lo, vertical.xmin[y0 - 1]);
                nhi = std::max(hi, vertical.xmin[y0 - 1] + n);
            }
            if (y0 < y1 && nhi > nlo && nhi - nlo > budget) break;
            lo = nlo;
            hi = nhi;
            --y0;
        }
        if (hi <= lo) lo = hi = 0;  // rows without taps read nothing
        band.resize(static_cast<std::size_t>(hi - lo) * inter_row);
        if (hi > lo)
            horizontal_with(h, src + lo * in_row, in_w, static_cast<std::uint32_t>(hi - lo), out_w, ch, premultiply,
                            band.data());
        if (premultiply)
            vertical_with<true>(v, band.data(), lo, out_w, y0, y1, ch, vertical, out);
        else
            vertical_with<false>(v, band.data(), lo, out_w, y0, y1, ch, vertical, out);
        y1 = y0;
    }
}

}  // namespace vellum::ops::vlm_resize
