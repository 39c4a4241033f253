// Fixed-point bit-cost estimates of symbol counts: every cost is an unsigned 64-bit number with
// 23 fractional bits (one bit of output is 2^23 units), so comparisons between codings are
// exact and repeatable. Only `fixed_slog2` uses floating point.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "pictor/fork_safe.hpp"

namespace pictor::codecs::webp::encode::vp8l {

inline constexpr std::uint64_t kOneBit = std::uint64_t{1} << 23;
inline constexpr std::uint64_t kCodeCostBase = 401814323;
inline constexpr std::uint32_t kRunCostWeights[4] = {1840, 240, 3360, 720};

// v * log2(v) in fixed point for v >= 65536.
std::uint64_t fixed_slog2_large(std::uint32_t v);
// The same, always computed (no table of recent answers).
std::uint64_t fixed_slog2_computed(std::uint32_t v);

// log2(v) * 2^23 below 256, rounded half to even (built once, on first use).
inline const std::array<std::uint32_t, 256>& small_log_table() {
    static constinit pictor::fork_safe::OnceValue<std::array<std::uint32_t, 256>> cell;
    return cell.get([] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t v = 1; v < 256; ++v) {
            t[v] = static_cast<std::uint32_t>(std::nearbyint(std::log2(static_cast<double>(v)) * 8388608.0));
        }
        return t;
    });
}

// v * log2(v) * 2^23 below 256, rounded half to even (built once, on first use).
inline const std::array<std::uint64_t, 256>& small_slog_table() {
    static constinit pictor::fork_safe::OnceValue<std::array<std::uint64_t, 256>> cell;
    return cell.get([] {
        std::array<std::uint64_t, 256> t{};
        for (std::uint32_t v = 1; v < 256; ++v) {
            t[v] = static_cast<std::uint64_t>(std::nearbyint(std::log2(static_cast<double>(v)) * v * 8388608.0));
        }
        return t;
    });
}

// v * log2(v) in fixed point; 0 for v = 0. Small counts, the common case, are looked up inline.
inline std::uint64_t fixed_slog2(std::uint32_t v) {
    if (v < 256) return small_slog_table()[v];
    if (v < 65536) {
        // v * (log2 of its top eight bits, shifted) plus a linear term for the bits below them.
        const unsigned t = static_cast<unsigned>(std::bit_width(v)) - 1 - 7;  // floor(log2 v) - 7
        const std::uint32_t m = small_log_table()[v >> t] + (t << 23);
        return std::uint64_t{v} * m + std::uint64_t{v & ((1U << t) - 1)} * 12102203ULL;
    }
    return fixed_slog2_large(v);
}

// fixed_slog2 with a table of recent large answers of its own: for one search that asks about
// the same large counts again and again, without the per-thread table's look-up on each call.
class SlogCache {
public:
    SlogCache() : recent_(kSlots) {}
    std::uint64_t operator()(std::uint32_t v) {
        if (v < 65536) return fixed_slog2(v);
        Recent& r = recent_[(v * 0x9E3779B1u) >> (32 - kSlotBits)];
        if (r.v != v) {
            r.v = v;
            r.slog = fixed_slog2_computed(v);
        }
        return r.slog;
    }

private:
    static constexpr unsigned kSlotBits = 10;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
    struct Recent {
        std::uint32_t v = 0;  // 0: empty (never a large count)
        std::uint64_t slog = 0;
    };
    std::vector<Recent> recent_;
};

// fixed_slog2 of the counts below a limit in one array: those below 65536 copied from a table
// built once per process, those from 65536 on each taken the first time anyone asks (the bins
// of several count arrays of one search grow through the same large counts one after another,
// and each bin would otherwise take every such logarithm again). The part from 65536 on is as
// long as the counts that can occur (at most kMaxEntries); its memory comes zeroed from the
// system, so only the pages of counts asked about are ever touched. Every entry holds its
// answer plus 1, so that 0 means "not yet asked" alone. Small searches (counts below
// kSmallest) go without a table.
class LargeSlogTable {
public:
    static constexpr std::uint32_t kFirst = 65536;
    static constexpr std::uint32_t kMaxEntries = std::uint32_t{1} << 21;  // 16 MiB at most
    static constexpr std::uint64_t kSmallest = 4096;

    // For counts up to `max_count`; without a table (every answer computed) where none is needed
    // or the memory is not to be had.
    explicit LargeSlogTable(std::uint64_t max_count);
    // The number of counts from 65536 on that the table holds.
    std::uint32_t entries() const noexcept { return entries_; }
    // Every count below this is one load of `any` (0 without a table).
    std::uint32_t limit() const noexcept { return limit_; }

    // fixed_slog2(v) for v >= 65536.
    std::uint64_t operator()(std::uint32_t v) {
        if (v - kFirst >= entries_) return fixed_slog2_computed(v);
        return any(v);
    }

    // fixed_slog2(v) for any v, by one load below limit(): without a branch on the count's size
    // (a search asks about small and large counts in an order the data sets, which such a branch
    // would mispredict), only on a large count's first look-up and past the end.
    std::uint64_t any(std::uint32_t v) {
        if (v >= limit_) [[unlikely]] return fixed_slog2(v);
        std::uint64_t s = table_[v];
        if (s == 0) [[unlikely]] s = table_[v] = fixed_slog2_computed(v) + 1;  // from 65536 on only
        return s - 1;
    }

private:
    struct Free {
        void operator()(std::uint64_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint64_t[], Free> table_;
    std::uint32_t entries_ = 0;
    std::uint32_t limit_ = 0;
};

// One pass over a count array: its entropy and the runs of equal values.
struct EntropyEstimate {
    std::uint64_t entropy = 0;
    std::uint32_t sum = 0;  // wrapping
    std::uint32_t nonzeros = 0;
    std::uint32_t max_count = 0;
    std::uint16_t last_nonzero_index = 0xFFFF;
    std::uint32_t run_totals[2][2] = {{0, 0}, {0, 0}};  // [value non-zero][run longer than 3]
    std::uint32_t long_run_counts[2] = {0, 0};
};

// Builds an estimate from the array's values given as runs in index order: `push(value, index,
// count)` says the `count` entries from `index` hold `value`. Consecutive pushes of one value
// join into one run.
class EntropyAccumulator {
public:
    void push(std::uint32_t value, std::uint32_t index, std::uint32_t count) {
        if (have_ && value == value_ && index == start_ + length_) {
            length_ += count;
            return;
        }
        if (have_) close();
        have_ = true;
        value_ = value;
        start_ = index;
        length_ = count;
    }
    EntropyEstimate finish() {
        std::uint64_t bits = 0;
        const EntropyEstimate e = partial(bits);  // sets bits: apart from the call that reads it
        e_ = from_parts(e, bits);
        return e_;
    }
    // The runs' sums so far (the last run closed), without the entropy: `bits` is the sum of
    // fixed_slog2(value) over the non-zero entries.
    EntropyEstimate partial(std::uint64_t& bits) {
        if (have_) close();
        have_ = false;
        bits = bits_;
        return e_;
    }
    // The estimate of sums gathered in parts.
    static EntropyEstimate from_parts(EntropyEstimate e, std::uint64_t bits) {
        const std::uint64_t whole = fixed_slog2(e.sum);
        e.entropy = whole > bits ? whole - bits : 0;
        return e;
    }

private:
    void close() {
        const bool nz = value_ != 0;
        if (nz) {
            bits_ += fixed_slog2(value_) * length_;
            e_.sum += value_ * length_;
            e_.nonzeros += length_;
            e_.last_nonzero_index = static_cast<std::uint16_t>(start_);
            e_.max_count = e_.max_count > value_ ? e_.max_count : value_;
        }
        const bool long_run = length_ > 3;
        if (long_run) ++e_.long_run_counts[nz];
        e_.run_totals[nz][long_run] += length_;
    }
    EntropyEstimate e_;
    std::uint64_t bits_ = 0;
    bool have_ = false;
    std::uint32_t value_ = 0, start_ = 0, length_ = 0;
};

// The estimate of a dense count array (not empty).
EntropyEstimate entropy_unrefined(std::span<const std::uint32_t> x);

std::uint64_t refined_entropy(const EntropyEstimate& e);
std::uint64_t code_cost(const EntropyEstimate& e);
inline std::uint64_t component_cost(const EntropyEstimate& e) { return refined_entropy(e) + code_cost(e); }

// component_cost of a dense count array.
inline std::uint64_t population_estimate_fixed(std::span<const std::uint32_t> counts) {
    return component_cost(entropy_unrefined(counts));
}

}  // namespace pictor::codecs::webp::encode::vp8l
