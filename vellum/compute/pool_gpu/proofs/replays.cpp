/*
 * Replays the GPU resize shaders' f64 paths on the CPU, for one output sample or a whole pass, and
 * checks each model word against the CPU's own sum of the same taps. Each per-sample function
 * first checks the table row with index_ok and weights_ok and gets the CPU word. It then builds
 * the model word from split weights and split samples read through read_tap, by a special-sample
 * scan, an exact 128-bit sum or the ordered step model. replay_pass runs a per-sample function
 * over every line in parallel and returns words only when every sample matched. The f32 pass
 * functions hand off to sweep_f_pass.
 */
#include "vellum/compute/pool_gpu/proofs/replays.hpp"

#include <atomic>
#include <bit>
#include <cmath>

#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_gpu/proofs/f_pass_sweep.hpp"

namespace vellum::compute::pool_gpu {

namespace {

// A weight as the shader's split-f64 words: 53-bit mantissa (0 for a zero), the
// exponent of its lowest bit and its sign. Nothing for a subnormal or non-finite.
struct SplitWeight {
    std::uint64_t mantissa = 0;
    std::int64_t exponent = 0;
    bool negative = false;
};
std::optional<SplitWeight> split_weight(double w) noexcept {
    if (w == 0.0) return SplitWeight{};
    if (!std::isnormal(w)) return std::nullopt;
    const auto bits = std::bit_cast<std::uint64_t>(w);
    const auto biased = static_cast<std::int64_t>((bits >> 52) & 0x7ff);
    return SplitWeight{(bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52), biased - 1075,
                       (bits >> 63) != 0};
}

// An f32 word as significand and exponent of its lowest bit (significand 0 for ±0).
struct SplitSample {
    std::uint32_t significand = 0;
    std::int64_t exponent = 0;
    bool negative = false;
};
SplitSample split_sample(std::uint32_t s) noexcept {
    const std::uint32_t field = (s >> 23) & 0xff;
    const std::uint32_t frac = s & 0x7fffff;
    const bool neg = (s >> 31) != 0;
    // A subnormal has no hidden bit, and its lowest bit sits at 2^-149, the same as the smallest
    // normal exponent field.
    if (field == 0) return {frac, -149, neg};
    return {frac | 0x800000u, static_cast<std::int64_t>(field) - 150, neg};
}

// An all-ones exponent field marks an infinity or a NaN.
bool is_special(std::uint32_t s) noexcept { return ((s >> 23) & 0xff) == 0xff; }

float as_f32(std::uint32_t w) noexcept { return std::bit_cast<float>(w); }
std::uint32_t f32_bits(float f) noexcept { return std::bit_cast<std::uint32_t>(f); }

// The word at tap t of output `index` (see the header for the two layouts).
std::optional<std::uint32_t> read_tap(std::span<const std::uint32_t> words, std::uint32_t width,
                                      std::uint32_t height, std::uint64_t xmin, std::uint64_t t, bool horizontal,
                                      std::uint32_t line) noexcept {
    const std::uint64_t pos = xmin + t;
    std::uint64_t idx;
    // Horizontal: `line` is the image row and pos is the column. Vertical: `line` is the column
    // and pos is the row.
    if (horizontal) {
        if (line >= height || pos >= width) return std::nullopt;
        idx = std::uint64_t{line} * width + pos;
    } else {
        if (line >= width || pos >= height) return std::nullopt;
        idx = pos * width + line;
    }
    // This also bounds words shorter than width * height, so the words[idx] read stays in range.
    if (idx >= words.size()) return std::nullopt;
    return words[idx];
}

// The row of output `index`, or nothing when the table cannot be replayed there.
std::span<const double> row_of(const FilterCoeffsF64& table, std::size_t index) noexcept {
    if (index >= table.xmin.size() || index >= table.tap_count.size() || index >= table.rows.size()) return {};
    const auto& row = table.rows[index];
    // A declared tap count that differs from the row's length, or a row longer than
    // TYPED_REPLAY_MAX, yields an empty span.
    if (table.tap_count[index] != row.size() || row.size() > TYPED_REPLAY_MAX) return {};
    return {row.data(), row.size()};
}
bool index_ok(const FilterCoeffsF64& table, std::size_t index) noexcept {
    // These are the same conditions row_of checks, as a predicate, so callers can test a row
    // before taking it.
    return index < table.xmin.size() && index < table.tap_count.size() && index < table.rows.size() &&
           table.tap_count[index] == table.rows[index].size() && table.rows[index].size() <= TYPED_REPLAY_MAX;
}

// The CPU "F" sum; `fused_from` is the first tap added by one fused multiply-add.
std::optional<std::uint32_t> cpu_f_sum(std::span<const std::uint32_t> words, std::uint32_t width,
                                       std::uint32_t height, const FilterCoeffsF64& table, std::size_t index,
                                       bool horizontal, std::uint32_t line) {
    const auto row = row_of(table, index);
    const std::uint64_t n = row.size();
    // Only horizontal passes round the first multiple of 16 products separately; vertical rows are
    // fused throughout, as in replay_column_accs.
    const std::uint64_t separate = horizontal ? 16 * (n / 16) : 0;
    double acc = 0.0;
    for (std::uint64_t t = 0; t < n; ++t) {
        const auto s = read_tap(words, width, height, table.xmin[index], t, horizontal, line);
        if (!s) return std::nullopt;
        const double v = static_cast<double>(as_f32(*s));
        if (t < separate) {
            const double prod = row[t] * v;
            acc = acc + prod;
        } else {
            acc = std::fma(row[t], v, acc);
        }
    }
    // The double sum is rounded once to float, and that float's bits are the CPU's word.
    return f32_bits(static_cast<float>(acc));
}

// This requires every weight to be zero or normal, so the split_weight dereferences later in this
// file cannot meet an empty result.
bool weights_ok(std::span<const double> row) noexcept {
    for (double w : row)
        if (!split_weight(w)) return false;
    return true;
}

// The shader's special scan; nothing when the row holds no special sample.
std::optional<std::uint32_t> special_word(std::span<const std::uint32_t> words, std::uint32_t width,
                                          std::uint32_t height, const FilterCoeffsF64& table, std::size_t index,
                                          bool horizontal, std::uint32_t line, bool& readable) {
    const auto row = row_of(table, index);
    std::optional<std::uint32_t> first_nan;
    bool pos_inf = false, neg_inf = false, any = false;
    // readable stays true unless a tap falls outside the image. In that case the caller cannot
    // treat a missing result as "no special sample".
    readable = true;
    for (std::uint64_t t = 0; t < row.size(); ++t) {
        const auto s = read_tap(words, width, height, table.xmin[index], t, horizontal, line);
        if (!s) {
            readable = false;
            return std::nullopt;
        }
        if (!is_special(*s)) continue;
        any = true;
        if ((*s & 0x7fffff) != 0) {
            // The first NaN in tap order wins and is made quiet by setting bit 22, so a signalling
            // NaN comes back as a quiet one with the same payload.
            if (!first_nan) first_nan = *s | 0x00400000u;
        } else if (row[t] == 0.0) {
            // An infinity times a zero weight is invalid, so it gives the default quiet NaN.
            if (!first_nan) first_nan = 0x7fc00000u;
        } else if (((*s >> 31) != 0) != std::signbit(row[t])) {
            neg_inf = true;
        } else {
            pos_inf = true;
        }
    }
    if (!any) return std::nullopt;
    if (first_nan) return *first_nan;
    // Infinities of both signs sum to NaN. Otherwise the one sign present decides the infinite
    // word.
    if (pos_inf && neg_inf) return 0x7fc00000u;
    return pos_inf ? 0x7f800000u : 0xff800000u;
}

// Magnitude above the infinity pattern: any NaN, of either sign.
bool is_nan_word(std::uint32_t w) noexcept { return (w & 0x7fffffffu) > 0x7f800000u; }

}  // namespace

bool f64_table_is_replayable(const FilterCoeffsF64& table) noexcept {
    const std::size_t n = table.xmin.size();
    if (table.tap_count.size() != n || table.rows.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        // index_ok covers each row's length, and weights_ok requires every weight to be zero or
        // normal.
        if (!index_ok(table, i)) return false;
        if (!weights_ok(table.rows[i])) return false;
    }
    return true;
}

std::optional<std::uint32_t> cpu_f_resize_sample(std::span<const std::uint32_t> words, std::uint32_t width,
                                                 std::uint32_t height, const FilterCoeffsF64& table,
                                                 std::size_t index, bool horizontal, std::uint32_t line) {
    if (!index_ok(table, index)) return std::nullopt;
    return cpu_f_sum(words, width, height, table, index, horizontal, line);
}

// The exact-sum replay. With no special sample, it adds every nonzero term as an integer scaled to
// the lowest term exponent, and rounds once to f32.
SampleReplay gpu_f_resize_f64_sample_bits(std::span<const std::uint32_t> words, std::uint32_t width,
                                          std::uint32_t height, const FilterCoeffsF64& table, std::size_t index,
                                          bool horizontal, std::uint32_t line) {
    SampleReplay r;
    if (!index_ok(table, index)) return r;
    const auto row = row_of(table, index);
    if (!weights_ok(row)) return r;
    const auto cpu = cpu_f_sum(words, width, height, table, index, horizontal, line);
    if (!cpu) return r;
    r.cpu = *cpu;
    // From here the CPU word is reported even when the model cannot be compared, so a caller can
    // tell a mismatch from an unreplayable sample.
    r.cpu_known = true;
    bool readable = true;
    if (auto special = special_word(words, width, height, table, index, horizontal, line, readable)) {
        r.model = *special;
        // A special sample settles the word on its own, so no sum is needed.
        r.ok = *special == *cpu;
        return r;
    }
    if (!readable || row.size() > EXACT_F64_MAX_TAPS) return r;
    // Pass one: the lowest exponent among the terms that count.
    std::optional<std::int64_t> e_min;
    for (std::uint64_t t = 0; t < row.size(); ++t) {
        const auto sw = *split_weight(row[t]);
        // These dereferences rely on weights_ok above and on the special scan having read every
        // tap.
        const auto ss = split_sample(*read_tap(words, width, height, table.xmin[index], t, horizontal, line));
        if (sw.mantissa == 0 || ss.significand == 0) continue;
        const std::int64_t e = ss.exponent + sw.exponent;
        if (!e_min || e < *e_min) e_min = e;
    }
    // A NaN CPU word for a row with no special sample cannot be matched by the exact sum, so r is
    // left not ok.
    if (is_nan_word(*cpu)) return r;
    if (!e_min) {
        r.model = 0u;
        // With no nonzero term the model gives +0, which matches only a CPU word of +0, not -0.
        r.ok = *cpu == 0u;
        return r;
    }
    // Pass two: the exact sum; a term shifted past 127 bits is lost as in the shader.
    u128 sum = 0;
    bool negative = false;
    for (std::uint64_t t = 0; t < row.size(); ++t) {
        const auto sw = *split_weight(row[t]);
        const auto ss = split_sample(*read_tap(words, width, height, table.xmin[index], t, horizontal, line));
        if (sw.mantissa == 0 || ss.significand == 0) continue;
        const std::int64_t shift = ss.exponent + sw.exponent - *e_min;
        // A term more than 127 bits above the lowest cannot be placed in the 128-bit sum and is
        // left out.
        if (shift > 127) continue;
        const u128 term = static_cast<u128>(ss.significand) * sw.mantissa;
        // This rejects the sample when the shifted term would not fit in 128 bits.
        if (u128_bit_length(term) + shift > 128) return r;
        if (!sign_magnitude_add(sum, negative, term << shift, ss.negative != sw.negative)) return r;
    }
    // e_min is the exponent of bit 0 of sum, so the integer converts at that scale.
    r.model = gpu_f64_u128_integer_to_f32(sum, negative, *e_min);
    r.ok = r.model && *r.model == *cpu;
    return r;
}

SampleReplay gpu_f_resize_f64_ordered_sample_bits(std::span<const std::uint32_t> words, std::uint32_t width,
                                                  std::uint32_t height, const FilterCoeffsF64& table,
                                                  std::size_t index, bool horizontal, std::uint32_t line) {
    SampleReplay r;
    if (!index_ok(table, index)) return r;
    const auto row = row_of(table, index);
    if (!weights_ok(row)) return r;
    // Every tap is read before any sum starts, so an unreadable tap or a special sample is found
    // first.
    for (std::uint64_t t = 0; t < row.size(); ++t) {
        const auto s = read_tap(words, width, height, table.xmin[index], t, horizontal, line);
        if (!s) return r;
        // The shader evaluates a row holding a special sample on its exact path.
        if (is_special(*s)) return gpu_f_resize_f64_sample_bits(words, width, height, table, index, horizontal, line);
    }
    const auto cpu = cpu_f_sum(words, width, height, table, index, horizontal, line);
    if (!cpu) return r;
    r.cpu = *cpu;
    r.cpu_known = true;
    const std::uint64_t n = row.size();
    // This is the same separate and fused split as cpu_f_sum, so the model takes the same step
    // sequence as the CPU.
    const std::uint64_t separate = horizontal ? 16 * (n / 16) : 0;
    OrderedF64 state;
    for (std::uint64_t t = 0; t < n; ++t) {
        const auto sw = *split_weight(row[t]);
        const auto ss = split_sample(*read_tap(words, width, height, table.xmin[index], t, horizontal, line));
        // Zero terms are skipped, as in ordered_taps_model_word.
        if (sw.mantissa == 0 || ss.significand == 0) continue;
        const u128 p = static_cast<u128>(ss.significand) * sw.mantissa;
        auto next = gpu_f64_ordered_add_product(state, p, ss.exponent + sw.exponent, ss.negative != sw.negative,
                                                t < separate);
        if (!next) return r;
        state = *next;
    }
    switch (state.kind) {
        case F64Kind::NaN: r.model = 0x7fc00000u; break;
        case F64Kind::Infinity: r.model = state.negative ? 0xff800000u : 0x7f800000u; break;
        case F64Kind::Finite:
            r.model = gpu_f64_u128_integer_to_f32(state.magnitude, state.negative, state.exponent);
            break;
    }
    // r.ok needs both a model word and equality with the CPU's word.
    r.ok = r.model && *r.model == *cpu;
    return r;
}

// The i32 replay reads each word as a signed integer and fuses every step, on the CPU and in the
// model alike.
SampleReplay gpu_i_resize_f64_sample_bits(std::span<const std::uint32_t> words, std::uint32_t width,
                                          std::uint32_t height, const FilterCoeffsF64& table, std::size_t index,
                                          bool horizontal, std::uint32_t line) {
    SampleReplay r;
    if (!index_ok(table, index)) return r;
    const auto row = row_of(table, index);
    if (!weights_ok(row)) return r;
    double acc = 0.0;
    std::optional<std::int64_t> e_min;
    for (std::uint64_t t = 0; t < row.size(); ++t) {
        const auto s = read_tap(words, width, height, table.xmin[index], t, horizontal, line);
        if (!s) return r;
        acc = std::fma(row[t], static_cast<double>(std::bit_cast<std::int32_t>(*s)), acc);
        const auto sw = *split_weight(row[t]);
        // An integer sample's lowest bit is 2^0, so only the weights' exponents set the scale.
        // Zero samples and zero weights add nothing.
        if (sw.mantissa == 0 || *s == 0) continue;
        if (!e_min || sw.exponent < *e_min) e_min = sw.exponent;
    }
    // The CPU rounds half away from zero and must land on an i32.
    if (!std::isfinite(acc)) return r;
    // Example: 2.5 gives trunc(3.0) = 3 and -2.5 gives trunc(-3.0) = -3, which is rounding half
    // away from zero.
    const double rounded = acc < 0.0 ? std::trunc(acc - 0.5) : std::trunc(acc + 0.5);
    // The negated test also rejects NaN, which fails both comparisons.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return r;
    r.cpu = std::bit_cast<std::uint32_t>(static_cast<std::int32_t>(rounded));
    r.cpu_known = true;
    if (!e_min) {
        r.model = 0u;
        r.ok = r.cpu == 0u;
        return r;
    }
    i128 sum = 0;
    for (std::uint64_t t = 0; t < row.size(); ++t) {
        const auto sw = *split_weight(row[t]);
        const std::uint32_t s = *read_tap(words, width, height, table.xmin[index], t, horizontal, line);
        if (sw.mantissa == 0 || s == 0) continue;
        const bool s_neg = (s >> 31) != 0;
        // Two's complement magnitude: 0xffffffff (-1) gives 1, and 0x80000000 gives 2^31.
        const u128 mag = s_neg ? u128{0x100000000ull - s} : u128{s};
        const std::int64_t shift = sw.exponent - *e_min;
        const u128 term = mag * sw.mantissa;
        // The 126-bit cap leaves headroom for the sign of the i128. A row whose weights span 128
        // or more exponent bits is rejected.
        if (shift >= 128 || u128_bit_length(term) + shift > 126) return r;
        const i128 signed_term = static_cast<i128>(term << shift);
        const i128 add = s_neg != sw.negative ? -signed_term : signed_term;
        // An overflowing signed sum rejects the sample rather than wrapping.
        if (__builtin_add_overflow(sum, add, &sum)) return r;
    }
    // The model converts the exact i128 sum, scaled by 2^e_min, to an i32; it matches only when it
    // equals the CPU's rounding.
    r.model = gpu_i_f64_integer_to_i32(sum, *e_min);
    r.ok = r.model && *r.model == r.cpu;
    return r;
}

namespace {

template <typename SampleFn>
std::optional<std::vector<std::uint32_t>> replay_pass(std::span<const std::uint32_t> words, std::uint32_t width,
                                                      std::uint32_t height, const FilterCoeffsF64& table,
                                                      bool horizontal, SampleFn sample) {
    const std::uint64_t outs = table.xmin.size();
    // The sample words must fill the width * height image exactly.
    if (std::uint64_t{width} * height != words.size()) return std::nullopt;
    // Each line yields `outs` outputs. There are height lines in a horizontal pass and width lines
    // in a vertical one.
    const std::uint64_t total = outs * (horizontal ? height : width);
    if (total > TYPED_REPLAY_MAX || !f64_table_is_replayable(table)) return std::nullopt;
    std::vector<std::uint32_t> out(total);
    // Lines are independent: they run on the data-parallel pool, each writing its
    // own outputs; the first failing sample stops every line at its next check.
    std::atomic<bool> failed{false};
    auto line_range = [&](std::size_t lo, std::size_t hi) {
        for (std::size_t l = lo; l < hi && !failed.load(std::memory_order_relaxed); ++l) {
            for (std::size_t i = 0; i < outs; ++i) {
                const SampleReplay s = sample(words, width, height, table, i, horizontal, static_cast<std::uint32_t>(l));
                if (!s.ok) {
                    failed.store(true, std::memory_order_relaxed);
                    return;
                }
                // Horizontal output is height rows of outs words. Vertical output is outs rows of
                // width words, so line l is column l of row i.
                out[horizontal ? l * outs + i : i * width + l] = *s.model;
            }
        }
    };
    // The grain of 8 lines per task bounds the scheduling cost; each index is written by exactly
    // one line.
    compute::parallel::parallel_for(0, horizontal ? height : width, 8, line_range);
    // Any failed sample discards the whole pass, including lines already written.
    if (failed.load()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> gpu_f_resize_f64_pass_bits(std::span<const std::uint32_t> words,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     const FilterCoeffsF64& table, bool horizontal) {
    const auto r = sweep_f_pass(words, width, height, table, horizontal, true, false);
    // The words are returned only when the sweep reports its exact-path result as settled.
    if (!r.exact) return std::nullopt;
    return std::vector<std::uint32_t>(r.words.begin(), r.words.end());
}

std::optional<std::vector<std::uint32_t>> gpu_f_resize_f64_ordered_pass_bits(std::span<const std::uint32_t> words,
                                                                             std::uint32_t width,
                                                                             std::uint32_t height,
                                                                             const FilterCoeffsF64& table,
                                                                             bool horizontal) {
    const auto r = sweep_f_pass(words, width, height, table, horizontal, false, true);
    // The words are returned only when the sweep reports its ordered-path result as settled.
    if (!r.ordered) return std::nullopt;
    return std::vector<std::uint32_t>(r.words.begin(), r.words.end());
}

std::optional<std::vector<std::uint32_t>> gpu_i_resize_f64_pass_bits(std::span<const std::uint32_t> words,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     const FilterCoeffsF64& table, bool horizontal) {
    // The integer pass uses the per-sample replay for every output.
    return replay_pass(words, width, height, table, horizontal, gpu_i_resize_f64_sample_bits);
}

}  // namespace vellum::compute::pool_gpu
