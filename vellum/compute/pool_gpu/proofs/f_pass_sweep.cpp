/*
 * Checks whether the exact-sum and ordered replays reproduce every output word of one separable
 * f32 resize pass, and can keep those words. prepare_table validates and flattens the coefficient
 * table once. Each line is then accumulated in double, and sweep_decide fills its words and
 * reports, as flags, which outputs its error and span bounds leave open. rescan finds those
 * outputs again and hands them to settle, which replays the single sample by a model or a
 * per-sample replay. Shared atomic flags clear at the first mismatch and stop every worker;
 * replay_f_resize chains a horizontal pass and a vertical pass.
 */
#include "vellum/compute/pool_gpu/proofs/f_pass_sweep.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_gpu/proofs/exact_native.hpp"
#include "vellum/compute/pool_gpu/proofs/ordered_native.hpp"
#include "vellum/compute/pool_gpu/proofs/replay_sums.hpp"
#include "vellum/compute/pool_gpu/proofs/replays.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_gpu {

namespace {

using ops::vlm_resize::FilterCoeffsF64;

// A wspan that no span limit admits: the row stays off the exact bound.
constexpr std::int32_t NO_SPAN = 1 << 20;
// This limit covers the combined span of weight and sample lowest-bit exponents, matching
// exact_taps_span_fits. A row's weight span is checked against this limit minus the samples' span.
constexpr std::int32_t EXACT_SPAN_BITS = 46;

// A table checked once for a whole pass: every row readable inside the image
// along the pass's axis, its weights zero or normal (as the shader can split
// them); the rows' weights in one vector, and per row what the exact bound needs:
// n * sum |weight| * 2^-46, and the span of its nonzero weights' exponents
// (NO_SPAN for a row of more than 32 taps).
struct PreparedTable {
    std::vector<std::uint64_t> xmin;
    std::vector<std::uint64_t> offset;  // first weight of each row in `weights`, one past the last at the end
    std::vector<double> weights;
    // Taps * sum |weight| * 2^-46; multiplied by the largest sample magnitude, it gives the error
    // bound passed to sweep_decide and rescan.
    std::vector<double> errk;
    // Difference between the largest and smallest biased exponent fields of the row's nonzero
    // weights, or 0 for an all-zero row. For normal weights this equals the span of their
    // lowest-bit exponents.
    std::vector<std::int32_t> wspan;
    // Rows all shorter than 16 taps: the padded layout of replay_line_accs_padded
    // (`padded_taps` rows of `xmin.size()` entries), else empty.
    std::size_t padded_taps = 0;
    // Tap-major: entry t * rows + i is tap t of row i. Padding taps keep an in-line index and
    // weight 0.
    std::vector<std::uint32_t> padded_idx;
    std::vector<double> padded_w;
};

// Returns nothing when f64_table_is_replayable rejects the table or when a nonempty row reaches
// past axis_len.
std::optional<PreparedTable> prepare_table(const FilterCoeffsF64& table, std::uint64_t axis_len, bool horizontal) {
    if (!f64_table_is_replayable(table)) return std::nullopt;
    PreparedTable p;
    const std::size_t n = table.xmin.size();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t taps = table.rows[i].size();
        // Checks xmin first and then compares taps with axis_len - xmin, so xmin + taps cannot
        // wrap.
        if (taps != 0 && (table.xmin[i] > axis_len || taps > axis_len - table.xmin[i])) return std::nullopt;
        total += taps;
    }
    p.xmin.assign(table.xmin.begin(), table.xmin.end());
    p.offset.reserve(n + 1);
    p.weights.reserve(total);
    p.errk.resize(n);
    p.wspan.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& row = table.rows[i];
        p.offset.push_back(p.weights.size());
        p.weights.insert(p.weights.end(), row.begin(), row.end());
        double sum = 0.0;
        // lo starts above every field and hi below, so an all-zero row ends with hi < lo and a
        // span of 0.
        std::int32_t lo = 0x7ff, hi = 0;
        for (double w : row) {
            sum += std::fabs(w);
            if (w == 0.0) continue;
            const auto field = static_cast<std::int32_t>((std::bit_cast<std::uint64_t>(w) >> 52) & 0x7ff);
            lo = std::min(lo, field);
            hi = std::max(hi, field);
        }
        p.errk[i] = static_cast<double>(row.size()) * sum * 0x1p-46;
        p.wspan[i] = row.size() > EXACT_F64_MAX_TAPS ? NO_SPAN : (hi >= lo ? hi - lo : 0);
    }
    p.offset.push_back(p.weights.size());
    // The padded layout, for horizontal passes (an index fits 32 bits there).
    std::uint64_t longest = 0;
    for (std::size_t i = 0; i < n; ++i) longest = std::max<std::uint64_t>(longest, table.rows[i].size());
    if (horizontal && n != 0 && longest < 16 && axis_len != 0 && axis_len <= 0xffffffffu) {
        p.padded_taps = static_cast<std::size_t>(longest);
        p.padded_idx.resize(p.padded_taps * n);
        p.padded_w.assign(p.padded_taps * n, 0.0);
        for (std::size_t t = 0; t < p.padded_taps; ++t)
            for (std::size_t i = 0; i < n; ++i) {
                const auto& row = table.rows[i];
                // xmin may equal axis_len for an empty row, so the index is clamped to keep
                // padding reads inside the line.
                const std::uint64_t at = t < row.size() ? table.xmin[i] + t : std::min(table.xmin[i], axis_len - 1);
                p.padded_idx[t * n + i] = static_cast<std::uint32_t>(at);
                if (t < row.size()) p.padded_w[t * n + i] = row[t];
            }
    }
    return p;
}

// The largest magnitude and the smallest nonzero magnitude (as f32 bits) of a
// run of samples, special samples left out.
struct SampleRange {
    std::uint32_t max_bits = 0;
    // Starts empty (min above max), so merge takes the first range whole, span gives 0 and
    // max_value gives 0.0.
    std::uint32_t min_bits = 0xffffffffu;

    void merge(const SampleRange& o) noexcept {
        max_bits = std::max(max_bits, o.max_bits);
        min_bits = std::min(min_bits, o.min_bits);
    }
    // The largest magnitude as a double.
    double max_value() const noexcept { return static_cast<double>(std::bit_cast<float>(max_bits)); }
    // The span of the lowest-bit exponents of the nonzero samples (0 when none):
    // that exponent grows with the magnitude bits.
    std::int32_t span() const noexcept {
        if (min_bits > max_bits) return 0;
        auto e = [](std::uint32_t b) {
            const auto field = static_cast<std::int32_t>(b >> 23);
            return field == 0 ? -149 : field - 150;
        };
        // Example: 1.0f (lowest-bit exponent -23) and 0.25f (-25) give a span of 2.
        return e(max_bits) - e(min_bits);
    }
};

SampleRange sample_range(const std::uint8_t* s, std::size_t n) noexcept {
    SampleRange r;
    replay_sample_range(s, n, r.max_bits, r.min_bits);
    return r;
}

bool is_nan_word(std::uint32_t w) noexcept { return (w & 0x7fffffffu) > 0x7f800000u; }

}  // namespace

// Returns an untouched FPassSweep when neither replay is wanted, when bytes is not width * height
// words, when there are more than TYPED_REPLAY_MAX outputs, or when prepare_table fails.
FPassSweep sweep_f_pass_bytes(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                              const FilterCoeffsF64& table, bool horizontal, bool want_exact, bool want_ordered,
                              bool keep_words) {
    FPassSweep result;
    if (!want_exact && !want_ordered) return result;
    const std::uint64_t outs = table.xmin.size();
    if (std::uint64_t{width} * height * 4 != bytes.size()) return result;
    const std::uint8_t* src = bytes.data();
    const std::uint64_t lines = horizontal ? height : width;
    const std::uint64_t total = outs * lines;
    if (total > TYPED_REPLAY_MAX) return result;
    const auto prepared = prepare_table(table, horizontal ? width : height, horizontal);
    if (!prepared) return result;
    const PreparedTable& pt = *prepared;
    // Every word is written before it is read (no zero fill); a sweep that keeps no
    // words writes each line's into a scratch row.
    auto out = keep_words ? raster::samples::for_overwrite<std::uint32_t>(total)
                          : raster::samples::OverwriteVector<std::uint32_t>{};
    // The flags only ever go from their wanted value to false; workers poll them to stop early, so
    // a late read costs only extra work.
    std::atomic<bool> exact_ok{want_exact}, ordered_ok{want_ordered};
    auto any_left = [&] {
        return exact_ok.load(std::memory_order_relaxed) || ordered_ok.load(std::memory_order_relaxed);
    };

    // A sample the bounds leave open, replayed alone on a copy of its taps: with a
    // finite sum (no special sample) by the models on the taps, as the per-sample
    // replays decide it; otherwise by the per-sample replays themselves, on a
    // one-row table of its weights.
    auto settle = [&](std::size_t i, std::uint32_t line, double acc, std::uint32_t word, std::uint8_t flags) {
        // first is tap 0's input index and stride is the step between taps; a vertical pass steps
        // down one column.
        const std::uint64_t off = pt.offset[i], n = pt.offset[i + 1] - off;
        const std::uint64_t first = horizontal ? std::uint64_t{line} * width + pt.xmin[i] : pt.xmin[i] * width + line;
        const std::uint64_t stride = horizontal ? 1 : width;
        std::vector<std::uint32_t> taps_words(n);
        // Uses memcpy because the byte span need not be aligned for u32 reads.
        for (std::uint64_t t = 0; t < n; ++t) std::memcpy(&taps_words[t], src + 4 * (first + t * stride), 4);
        // In a horizontal pass, taps in whole groups of 16 are multiplied and added with two
        // roundings, as native_sum_with_bound treats `separate`, and the rest are fused. A
        // vertical pass fuses all of them.
        const OrderedTaps taps{taps_words.data(), 1, n, pt.weights.data() + off, horizontal ? 16 * (n / 16) : 0};
        const bool finite = std::isfinite(acc);
        FilterCoeffsF64 alone;
        // A non-finite sum goes to the per-sample replays, using a one-row table over a tw by th
        // image made of these taps alone.
        if (!finite) {
            alone.xmin = {0};
            alone.tap_count = {n};
            alone.rows = {std::vector<double>(taps.w, taps.w + n)};
        }
        const auto tw = static_cast<std::uint32_t>(horizontal ? n : 1), th = static_cast<std::uint32_t>(horizontal ? 1 : n);
        if ((flags & 1) != 0 && exact_ok.load(std::memory_order_relaxed)) {
            bool ok;
            if (!finite) {
                ok = gpu_f_resize_f64_sample_bits(taps_words, tw, th, alone, 0, horizontal, 0).ok;
            } else if (n > EXACT_F64_MAX_TAPS || is_nan_word(word)) {
                ok = false;
            } else {
                double a = 0.0, magnitudes = 0.0;  // `a` is `acc` again, with its bound
                native_sum_with_bound(taps, a, magnitudes);
                std::optional<std::uint32_t> model;
                const auto native = exact_native_word(a, magnitudes, n);
                // The CPU's double bound decides only when it gives one word and the spans fit, so
                // the 128-bit sum is exact; otherwise the 128-bit model decides.
                if (native && exact_taps_span_fits(taps)) model = native;
                else model = exact_taps_model_word(taps);
                ok = model && *model == word;
            }
            if (!ok) exact_ok.store(false, std::memory_order_relaxed);
        }
        if ((flags & 2) != 0 && ordered_ok.load(std::memory_order_relaxed)) {
            bool ok;
            if (!finite) {
                ok = gpu_f_resize_f64_ordered_sample_bits(taps_words, tw, th, alone, 0, horizontal, 0).ok;
            } else {
                const auto model = ordered_taps_model_word(taps);
                ok = model && *model == word;
            }
            if (!ok) ordered_ok.store(false, std::memory_order_relaxed);
        }
    };

    // The outputs an OR of flags reported open, found again one by one (the same
    // decisions, scalar) and replayed alone.
    auto rescan = [&](std::uint32_t open, std::size_t count, const double* acc, const std::uint32_t* dst,
                      auto&& err_of, auto&& span_ok_of, auto&& settle_at) {
        for (std::size_t j = 0; j < count && any_left(); ++j) {
            std::uint32_t flags = 0;
            if ((open & 1) != 0) flags |= sweep_exact_open(acc[j], err_of(j), span_ok_of(j));
            if ((open & 2) != 0) flags |= sweep_ordered_open(acc[j]) << 1;
            if (flags != 0) settle_at(j, acc[j], dst[j], static_cast<std::uint8_t>(flags));
        }
    };
    auto mask_now = [&] {
        return (exact_ok.load(std::memory_order_relaxed) ? 1u : 0u) |
               (ordered_ok.load(std::memory_order_relaxed) ? 2u : 0u);
    };

    if (horizontal) {
        compute::parallel::parallel_for(0, lines, 8, [&](std::size_t lo, std::size_t hi) {
            std::vector<double> acc(outs);
            std::vector<std::uint32_t> scratch(keep_words ? 0 : outs);
            // An aligned copy of the line, used only by the padded layout.
            std::vector<std::uint32_t> line_words(pt.padded_taps != 0 ? width : 0);
            for (std::size_t l = lo; l < hi && any_left(); ++l) {
                const std::uint8_t* line = src + 4 * l * width;
                std::uint32_t* dst = keep_words ? out.data() + l * outs : scratch.data();
                if (pt.padded_taps != 0) std::memcpy(line_words.data(), line, 4 * std::size_t{width});
                // Tries the padded replay first; the general per-row replay fills acc when there
                // is no padded layout or when the padded replay returns false.
                if (pt.padded_taps == 0 || !replay_line_accs_padded(line_words.data(), pt.padded_idx.data(),
                                                                    pt.padded_w.data(), outs, outs, pt.padded_taps,
                                                                    acc.data()))
                    replay_line_accs(line, pt.xmin.data(), pt.offset.data(), pt.weights.data(), outs, acc.data());
                const std::uint32_t mask = mask_now();
                // Every tap of a horizontal output lies in its own line, so the whole line's range
                // bounds them. The line is scanned only while the exact replay is still checked.
                const SampleRange range = (mask & 1) != 0 ? sample_range(line, width) : SampleRange{};
                const double s_max = range.max_value();
                // Example: a sample span of 10 keeps rows with wspan up to 36 on the exact bound.
                const std::int32_t limit = EXACT_SPAN_BITS - range.span();
                const std::uint32_t open = sweep_decide(acc.data(), outs, pt.errk.data(), pt.wspan.data(), 1, s_max,
                                                        limit, mask, dst);
                if (open == 0) continue;
                rescan(
                    open, outs, acc.data(), dst, [&](std::size_t j) { return s_max * pt.errk[j]; },
                    [&](std::size_t j) { return pt.wspan[j] <= limit; },
                    [&](std::size_t j, double a, std::uint32_t word, std::uint8_t flags) {
                        settle(j, static_cast<std::uint32_t>(l), a, word, flags);
                    });
            }
        });
    } else {
        compute::parallel::parallel_for(0, outs, 8, [&](std::size_t lo, std::size_t hi) {
            std::vector<double> acc(width);
            std::vector<std::uint32_t> scratch(keep_words ? 0 : width);
            // The sample ranges of the input rows this chunk reads, each scanned on
            // first need (only while the exact replay is checked).
            std::uint64_t r0 = height, r1 = 0;
            for (std::size_t i = lo; i < hi; ++i)
                if (pt.offset[i + 1] > pt.offset[i]) {
                    r0 = std::min(r0, pt.xmin[i]);
                    r1 = std::max(r1, pt.xmin[i] + (pt.offset[i + 1] - pt.offset[i]));
                }
            std::vector<SampleRange> rows;
            std::vector<std::uint8_t> scanned;
            // Allocates on its first call and scans each input row at most once per chunk.
            auto row_range = [&](std::uint64_t r) {
                if (rows.empty()) {
                    rows.resize(r1 - r0);
                    scanned.assign(r1 - r0, 0);
                }
                if (scanned[r - r0] == 0) {
                    rows[r - r0] = sample_range(src + 4 * r * width, width);
                    scanned[r - r0] = 1;
                }
                return rows[r - r0];
            };
            for (std::size_t i = lo; i < hi && any_left(); ++i) {
                const std::uint64_t off = pt.offset[i], n = pt.offset[i + 1] - off;
                std::uint32_t* dst = keep_words ? out.data() + i * width : scratch.data();
                replay_column_accs(src + 4 * pt.xmin[i] * width, width, n, pt.weights.data() + off, acc.data());
                const std::uint32_t mask = mask_now();
                SampleRange range;
                // Rows with NO_SPAN cannot use the exact bound, so their samples are not scanned;
                // an empty range gives err 0 and span 0.
                if ((mask & 1) != 0 && pt.wspan[i] != NO_SPAN)
                    for (std::uint64_t t = 0; t < n; ++t) range.merge(row_range(pt.xmin[i] + t));
                const double err = range.max_value() * pt.errk[i];
                const bool span_ok = pt.wspan[i] <= EXACT_SPAN_BITS - range.span();
                const std::uint32_t open =
                    sweep_decide(acc.data(), width, &pt.errk[i], &pt.wspan[i], 0, range.max_value(),
                                 EXACT_SPAN_BITS - range.span(), mask, dst);
                if (open == 0) continue;
                rescan(
                    open, width, acc.data(), dst, [&](std::size_t) { return err; },
                    [&](std::size_t) { return span_ok; },
                    [&](std::size_t b, double a, std::uint32_t word, std::uint8_t flags) {
                        settle(i, static_cast<std::uint32_t>(b), a, word, flags);
                    });
            }
        });
    }
    result.exact = exact_ok.load();
    result.ordered = ordered_ok.load();
    // Hands the words over only when they were kept and at least one replay still holds.
    if (keep_words && (result.exact || result.ordered)) result.words = std::move(out);
    return result;
}

FPassSweep sweep_f_pass(std::span<const std::uint32_t> words, std::uint32_t width, std::uint32_t height,
                        const FilterCoeffsF64& table, bool horizontal, bool want_exact, bool want_ordered,
                        bool keep_words) {
    return sweep_f_pass_bytes({reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4}, width, height,
                              table, horizontal, want_exact, want_ordered, keep_words);
}

FResizeReplays replay_f_resize_bytes(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t tw, std::uint32_t th, const FilterCoeffsF64& hc,
                                     const FilterCoeffsF64& vc, bool want_exact, bool want_ordered) {
    FResizeReplays r;
    if (std::uint64_t{tw} * th > TYPED_REPLAY_MAX || std::uint64_t{width} * height > TYPED_REPLAY_MAX) return r;
    r.exact = want_exact;
    r.ordered = want_ordered;
    raster::samples::OverwriteVector<std::uint32_t> inter;
    std::span<const std::uint8_t> cur = bytes;
    // The horizontal pass runs first, and its kept words are the tw by height input of the
    // vertical pass. If the width does not change, the vertical pass reads the input bytes
    // directly.
    if (tw != width) {
        FPassSweep h = sweep_f_pass_bytes(cur, width, height, hc, true, r.exact, r.ordered, true);
        r.exact = h.exact;
        r.ordered = h.ordered;
        inter = std::move(h.words);
        cur = {reinterpret_cast<const std::uint8_t*>(inter.data()), inter.size() * 4};
    }
    // Runs only while a replay still holds, since a failed horizontal pass keeps no words. With no
    // resize on either axis, the wanted flags come back unchanged.
    if (th != height && (r.exact || r.ordered)) {
        const FPassSweep v = sweep_f_pass_bytes(cur, tw, height, vc, false, r.exact, r.ordered, false);
        r.exact = v.exact;
        r.ordered = v.ordered;
    }
    return r;
}

FResizeReplays replay_f_resize(std::span<const std::uint32_t> words, std::uint32_t width, std::uint32_t height,
                               std::uint32_t tw, std::uint32_t th, const FilterCoeffsF64& hc,
                               const FilterCoeffsF64& vc, bool want_exact, bool want_ordered) {
    return replay_f_resize_bytes({reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4}, width,
                                 height, tw, th, hc, vc, want_exact, want_ordered);
}

}  // namespace vellum::compute::pool_gpu
