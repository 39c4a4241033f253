// The symbol counts of one prefix-code group (or of one tile before grouping), with their cached
// costs. Counts are kept sparse, as sorted (component, symbol) keys with their counts: a tile of
// 64 references holds a few hundred entries whatever the colour-cache size, so the per-tile
// histograms of a large image stay small. Every estimate walks the sparse entries with the zero
// gaps between them and gives exactly the value of the dense array.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/vp8l/entropy.hpp"

namespace pictor::codecs::webp::encode::vp8l {

// The cost that stands for "no candidate yet".
inline constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();

// Components, in the format's tree order: green with length prefixes and cache slots, red,
// blue, alpha, distance prefixes.
inline constexpr unsigned kComponents = 5;
inline constexpr std::uint32_t kKeyShift = 12;  // symbol bits of a key (alphabets stay below 4096)

inline std::uint32_t histogram_key(unsigned component, std::uint32_t symbol) {
    return component << kKeyShift | symbol;
}

struct Histogram {
    std::vector<std::uint32_t> keys;    // ascending
    std::vector<std::uint32_t> counts;  // non-zero, beside their keys
    std::uint32_t literal_size = 280;   // 280 + 2^cache_bits with a cache
    std::array<std::uint64_t, kComponents> costs{};
    std::uint64_t bit_cost = 0;
    std::uint64_t bin_id = 0;
    std::array<std::uint16_t, kComponents> trivial_symbol{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::array<bool, kComponents> is_used{true, true, true, true, true};
    // Where each component's entries start (and where the last ends), once `index` has run
    // after the keys last changed; otherwise `range` searches.
    std::array<std::uint32_t, kComponents + 1> starts{};
    bool indexed = false;

    explicit Histogram(std::uint8_t cache_bits = 0) { reset(cache_bits); }
    void reset(std::uint8_t cache_bits);
    std::uint32_t alphabet(unsigned component) const { return component == 0 ? literal_size : component == 4 ? 40 : 256; }
    // Records where each component starts; call after filling `keys` directly.
    void index();
    // Entry range [first, last) of one component.
    std::pair<std::size_t, std::size_t> range(unsigned component) const;
    // Counts the entries of `component` into a dense array of its alphabet.
    void dense(unsigned component, std::vector<std::uint32_t>& out) const;
    // Counts added to these; costs and the cached fields are left alone.
    void add(const Histogram& other, Histogram& scratch);
};

inline constexpr std::uint16_t kNoSymbol = 0xFFFF;

// Counts of a handful of keys, read back in ascending key order: a count per key, a bit per key
// present and a bit per word of those bits, so that reading back visits only the keys present
// (no sort, no walk over the alphabets). All zero between uses.
class KeyTally {
public:
    KeyTally() : counts_(std::size_t{kComponents} << kKeyShift, 0), words_(kWords, 0) {}
    // Adds n >= 1 to the count of `key` (below kComponents << kKeyShift).
    void add(std::uint32_t key, std::uint32_t n = 1) {
        const std::uint32_t before = counts_[key];
        counts_[key] = before + n;
        if (before == 0) {
            words_[key >> 6] |= std::uint64_t{1} << (key & 63);
            summary_[key >> 12] |= std::uint64_t{1} << ((key >> 6) & 63);
            ++distinct_;
        }
    }
    // Appends the keys counted, ascending, with their counts to h; the tally is left empty.
    void take(Histogram& h);

private:
    static constexpr std::size_t kWords = (std::size_t{kComponents} << kKeyShift) / 64;
    std::vector<std::uint32_t> counts_;
    std::vector<std::uint64_t> words_;
    std::array<std::uint64_t, kComponents> summary_{};  // a component's 4096 keys are 64 words
    std::size_t distinct_ = 0;
};

// Estimate of component `c` of `a`, or of a + b.
EntropyEstimate component_estimate(const Histogram& a, const Histogram* b, unsigned c);

// Fills costs, bit_cost, trivial_symbol and is_used from the counts.
void compute_costs(Histogram& h);

// One component of a histogram laid out densely with its runs, so that the estimate of the
// histogram plus a small one is found by re-counting only the runs the small one touches.
struct DenseRuns {
    std::vector<std::uint32_t> values;
    std::vector<std::uint16_t> run_start;  // of the maximal run of equal values holding i
    std::vector<std::uint16_t> run_end;    // exclusive (alphabets stay below 4096)
    EntropyEstimate base;                  // sums of the whole array, without the entropy
    std::uint64_t base_bits = 0;
    // The sums of the whole runs before each run boundary (read at boundaries only), so that
    // the runs an interval of whole runs replaces are subtracted without walking them again.
    struct Prefix {
        std::uint64_t bits = 0;  // wrapping, as the estimate's own sums
        std::uint32_t sum = 0;
        std::uint32_t nonzeros = 0;
        std::uint32_t run_totals[2][2] = {{0, 0}, {0, 0}};
        std::uint32_t long_run_counts[2] = {0, 0};
    };
    std::vector<Prefix> prefix;  // size() + 1 entries, or none when not asked for
    std::vector<std::uint64_t> slogs;  // fixed_slog2 of each value, beside the prefix sums
    // With the prefix sums, for the values whose sum with a small count can reach 65536 (the
    // logarithms that are not a table look-up): fixed_slog2(value + x) for x below kJoinedCounts,
    // a row per such symbol; `joined_row` holds the row number plus one, 0 for none.
    static constexpr std::uint32_t kJoinedCounts = 65;  // a tile of 8 x 8 pixels counts at most 64
    std::vector<std::uint32_t> joined_row;
    std::vector<std::uint64_t> joined;
    void assign(const Histogram& h, unsigned component, bool with_prefix = false);
    // Adds component c of `small` when that leaves every run as it was (and no prefix sums are
    // kept): then the layout is that of the sum, and true is returned; otherwise nothing changes.
    bool add_in_place(const Histogram& small, unsigned c);
};

// component_estimate(dense, &small, c) for `dense` laid out from component c: every field
// the costs read is exact (last_nonzero_index is left as the dense array's).
EntropyEstimate merged_estimate(const DenseRuns& dense, const Histogram& small, unsigned c);
// The same, always by re-counting the runs the small histogram touches (for a caller that
// already knows the runs change).
EntropyEstimate merged_estimate_by_runs(const DenseRuns& dense, const Histogram& small, unsigned c);

struct CombinedCosts {
    std::uint64_t total = 0;
    std::array<std::uint64_t, kComponents> costs{};
};

// The cost of a + b, or nothing once the running total reaches `threshold` (or threshold < 1).
// With `a_dense` (a's components laid out by DenseRuns) the sums are counted from it: the same
// costs, found faster when b is small.
std::optional<CombinedCosts> combined_costs(const Histogram& a, const Histogram& b, std::int64_t threshold,
                                            const std::array<DenseRuns, kComponents>* a_dense = nullptr);

struct HistogramPair {
    std::size_t idx1 = 0, idx2 = 0;
    std::int64_t cost_diff = 0;
    std::uint64_t cost_combo = 0;
    std::array<std::uint64_t, kComponents> costs{};
};

// Pushes the pair (i, j) when merging saves more than -threshold; entry 0 keeps the smallest
// cost_diff. Returns the pair's cost_diff, 0 when nothing was pushed.
std::int64_t push_pair(std::vector<HistogramPair>& queue, std::size_t max_len, std::span<const Histogram> histograms,
                       std::size_t i, std::size_t j, std::int64_t threshold);

}  // namespace pictor::codecs::webp::encode::vp8l
