// The cross-colour step of the lossless encoder: per tile, the green-to-red, green-to-blue and
// red-to-blue multipliers that make the tile's red and blue residuals cheapest, applied in place
// and kept in a multiplier image. Also the cost pieces the predictor search shares with it (the
// spatial cost of small residuals and the entropy of a tile's counts joined to the counts so
// far) and the coarsening of a tile image to the largest tiles that describe it exactly.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/vp8l/entropy.hpp"

namespace pictor::codecs::webp::encode::vp8l::cross_color {

using Counts = std::array<std::uint32_t, 256>;

// Cost of a residual histogram that favours zero and small values: h[0] weighs w0 bits, the
// values +-1..15 weigh w1 (fixed point, one bit = 2^23) falling by 0.6 per step. Negative: the
// more small residuals, the lower.
inline std::int64_t spatial_cost(const Counts& h, std::uint64_t w0, std::uint64_t w1) noexcept {
    std::uint64_t bits = std::uint64_t{h[0]} * w0 * kOneBit;
    std::uint64_t w = w1;
    for (unsigned i = 1; i < 16; ++i) {
        bits += (w * (std::uint64_t{h[i]} + h[256 - i]) + 50) / 100;
        w = (6 * w + 5) / 10;
    }
    return -static_cast<std::int64_t>((bits + 5) / 10);
}

// The entropy of x joined to y minus the entropy of y alone, in fixed point (wrapping when the
// logarithms' rounding makes it a hair below zero).
std::uint64_t combined_shannon_entropy(const Counts& x, const Counts& y) noexcept;

// Counts that grow as tiles are decided, with the sum of fixed_slog2 over their bins kept up to
// date, so that joining a tile's few non-zero bins costs only those bins. The logarithms of a
// bin joined to a small count are remembered by the joined count itself, in a slot per bin and
// count modulo 128: the candidates tried on one tile join mostly the same bins and counts, and
// as a bin grows by a tile's count the next tile asks again about many of the same sums.
class AccumulatedCounts {
public:
    static constexpr std::uint32_t kMemoCounts = 128;

    AccumulatedCounts() : memo_count_(256 * kMemoCounts, 0), memo_(256 * kMemoCounts, 0) {}
    // Large logarithms of the counts `shared` (which must outlive this) holds are looked up
    // there, taken at most once for all the counts that share it; the memo below keeps the rest.
    explicit AccumulatedCounts(LargeSlogTable& shared) : AccumulatedCounts() { shared_ = &shared; }

    const Counts& counts() const noexcept { return counts_; }
    std::uint64_t slog_total() const noexcept { return slog_total_; }
    std::uint32_t total() const noexcept { return total_; }
    std::uint64_t slog_of(unsigned bin) const noexcept { return slog_[bin]; }
    // The table given at construction, or null.
    LargeSlogTable* shared() const noexcept { return shared_; }

    void add(unsigned bin, std::uint32_t n) {
        slog_total_ -= slog_[bin];
        const std::uint64_t joined = slog_joined(bin, n);  // often already known from the search
        counts_[bin] += n;
        slog_[bin] = joined;
        slog_total_ += slog_[bin];
        total_ += n;
        total_memo_count_ = kNoMemo;
    }

    // fixed_slog2(total + x); a tile's candidates all ask with the same x.
    std::uint64_t slog_total_joined(std::uint32_t x) {
        if (x != total_memo_count_) {
            total_memo_ = large_slog_(total_ + x);
            total_memo_count_ = x;
        }
        return total_memo_;
    }

    // fixed_slog2(counts[bin] + x).
    std::uint64_t slog_joined(unsigned bin, std::uint32_t x) {
        // Below 65536 the logarithm is a table look-up and two products, cheaper than the memo.
        const std::uint32_t v = counts_[bin] + x;
        // The shared table holds the same answers by count, one look-up rather than two: the
        // counts asked about near each bin's count lie in a few lines of it.
        if (shared_ != nullptr && v < shared_->limit()) return shared_->any(v);
        if (x >= kMemoCounts || v < 65536) return large_slog_(v);
        // The counts asked about in one tile lie within kMemoCounts of each other: no two share
        // a slot.
        const std::size_t at = std::size_t{bin} * kMemoCounts + (v & (kMemoCounts - 1));
        if (memo_count_[at] != v) {
            memo_count_[at] = v;
            memo_[at] = fixed_slog2_computed(v);
        }
        return memo_[at];
    }

private:
    Counts counts_{};
    std::array<std::uint64_t, 256> slog_{};
    std::uint64_t slog_total_ = 0;  // wrapping sum of fixed_slog2(counts[i])
    std::uint32_t total_ = 0;
    static_assert((kMemoCounts & (kMemoCounts - 1)) == 0);
    // Two arrays rather than one of pairs: each stays at the size the allocator has long seen
    // here (one array of 16-byte pairs raised the process's peak by 5 %).
    std::vector<std::uint32_t> memo_count_;  // 0: empty (never a count of 65536 or more)
    std::vector<std::uint64_t> memo_;
    SlogCache large_slog_;
    LargeSlogTable* shared_ = nullptr;
    static constexpr std::uint32_t kNoMemo = 0xFFFFFFFFu;
    std::uint32_t total_memo_count_ = kNoMemo;
    std::uint64_t total_memo_ = 0;
};

// A tile's counts with the list of bins that became non-zero, so that clearing and joining
// them touch only those bins.
struct TileCounts {
    Counts h{};
    std::array<std::uint8_t, 257> nonzero{};  // one spare slot for the branch-free append
    unsigned used = 0;
    void reset() noexcept {
        // The length in a local: the count stores could alias it and force a reload each step.
        const unsigned n = used;
        for (unsigned i = 0; i < n; ++i) h[nonzero[i]] = 0;
        used = 0;
    }
    void count(std::uint32_t bin) noexcept {
        used = count_into(h, nonzero, used, bin);
    }
    // count() of every value; the list length stays in a register (byte stores may alias it).
    void count_all(std::span<const std::uint8_t> values) noexcept {
        unsigned u = used;
        for (const std::uint8_t v : values) u = count_into(h, nonzero, u, v);
        used = u;
    }
    // count_all into cleared counts through four partial tables, so that a run of one value
    // does not make each count wait on the store of the one before; the bins are then listed in
    // increasing order (the list's order changes no sum taken over it).
    void count_all_split(std::span<const std::uint8_t> values, std::array<Counts, 4>& parts) noexcept {
        for (auto& p : parts) p.fill(0);
        const std::size_t n = values.size(), whole = n & ~std::size_t{3};
        for (std::size_t i = 0; i < whole; i += 4) {
            ++parts[0][values[i]];
            ++parts[1][values[i + 1]];
            ++parts[2][values[i + 2]];
            ++parts[3][values[i + 3]];
        }
        for (std::size_t i = whole; i < n; ++i) ++parts[0][values[i]];
        unsigned u = 0;
        for (unsigned b = 0; b < 256; ++b) {
            const std::uint32_t c = parts[0][b] + parts[1][b] + parts[2][b] + parts[3][b];
            h[b] = c;
            nonzero[u] = static_cast<std::uint8_t>(b);
            u += c != 0 ? 1U : 0U;
        }
        used = u;
    }
    // Counts `bin` and returns the new list length. Without a branch: whether a bin is new
    // follows the data and is poorly predicted. The bin is always written at the list's end,
    // kept only when it was new (the spare slot takes it when all 256 are listed).
    static unsigned count_into(Counts& h, std::array<std::uint8_t, 257>& nonzero, unsigned used,
                               std::uint32_t bin) noexcept {
        const std::uint32_t before = h[bin];
        h[bin] = before + 1;
        nonzero[used] = static_cast<std::uint8_t>(bin);
        return used + (before == 0 ? 1U : 0U);
    }
    std::span<const std::uint8_t> bins() const noexcept { return {nonzero.data(), used}; }
};

// combined_shannon_entropy(x, acc.counts()), visiting only the bins listed in `nonzero` (every bin
// where x is not 0, each once).
std::uint64_t combined_entropy_sparse(const Counts& x, std::span<const std::uint8_t> nonzero,
                                      AccumulatedCounts& acc);

// The colour transform's delta: (t * c) >> 5 of the two bytes read as signed 8-bit numbers.
inline std::uint32_t color_delta(std::int8_t t, std::int8_t c) noexcept {
    return static_cast<std::uint32_t>((int{t} * int{c}) >> 5);
}

// Rewrites a tile image at `bits` (the tiles of a width x height image) in place for the largest
// tile bits b' (bits..9) at which it describes every pixel alike, and returns b'. The words past
// the new image's size are left as they were.
template <class Check>
std::expected<std::uint8_t, error::CodecError> optimize_sampling(std::span<std::uint32_t> image, std::uint32_t width,
                                                                 std::uint32_t height, std::uint8_t bits, Check check);

// Costs of one candidate over one tile (`tile` starts at its top-left pixel; `stride` is the
// image width), with bonuses for agreeing with the tiles to the left and above and for zero.
template <class Check>
std::expected<std::int64_t, error::CodecError> red_cost(const std::uint32_t* tile, std::uint32_t stride,
                                                        std::uint32_t tile_width, std::uint32_t tile_height,
                                                        std::uint32_t prev_x, std::uint32_t prev_y, int green_to_red,
                                                        AccumulatedCounts& acc, Check check);
template <class Check>
std::expected<std::int64_t, error::CodecError> blue_cost(const std::uint32_t* tile, std::uint32_t stride,
                                                         std::uint32_t tile_width, std::uint32_t tile_height,
                                                         std::uint32_t prev_x, std::uint32_t prev_y, int green_to_blue,
                                                         int red_to_blue, AccumulatedCounts& acc, Check check);

// The multiplier word: alpha 255, red_to_blue in red, green_to_blue in green, green_to_red in blue.
inline std::uint32_t multiplier_word(int green_to_red, int green_to_blue, int red_to_blue) noexcept {
    return 0xFF000000u | (static_cast<std::uint32_t>(red_to_blue) & 0xFF) << 16 |
           (static_cast<std::uint32_t>(green_to_blue) & 0xFF) << 8 | (static_cast<std::uint32_t>(green_to_red) & 0xFF);
}

// Searches and applies the multipliers tile by tile; `image` receives the multiplier image,
// coarsened. Returns the tile bits of that image.
template <class Check>
std::expected<std::uint8_t, error::CodecError> select_and_apply(std::span<std::uint32_t> pixels, std::uint32_t width,
                                                                std::uint32_t height, std::uint8_t bits,
                                                                std::vector<std::uint32_t>& image, Check check);

}  // namespace pictor::codecs::webp::encode::vp8l::cross_color
