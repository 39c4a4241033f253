#include "pictor/codecs/webp/encode/vp8l/entropy.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "pictor/fork_safe.hpp"

namespace pictor::codecs::webp::encode::vp8l {

std::uint64_t fixed_slog2_large(std::uint32_t v) {
    // Large counts recur (the same histograms are estimated again and again while clustering):
    // a small per-thread table of recent answers saves the logarithm.
    struct Recent {
        std::uint32_t v = 0;  // 0: empty (never a large count)
        std::uint64_t slog = 0;
    };
    thread_local std::array<Recent, 1024> recent{};
    Recent& r = recent[(v * 0x9E3779B1u) >> 22];
    if (r.v != v) {
        r.v = v;
        r.slog = fixed_slog2_computed(v);
    }
    return r.slog;
}

std::uint64_t fixed_slog2_computed(std::uint32_t v) {
    return static_cast<std::uint64_t>(static_cast<double>(v) * 12102203.161561485 * std::log(static_cast<double>(v)) + 0.5);
}

namespace {

// fixed_slog2 of 0 .. 65535 plus 1, as the tables hold them: built on first use and shared by
// every table and thread.
const std::uint64_t* slogs_below_first() {
    static constinit pictor::fork_safe::OnceValue<std::unique_ptr<std::uint64_t[]>> cell;
    return cell
        .get([] {
            auto t = std::make_unique<std::uint64_t[]>(LargeSlogTable::kFirst);
            for (std::uint32_t v = 0; v < LargeSlogTable::kFirst; ++v) t[v] = fixed_slog2(v) + 1;
            return t;
        })
        .get();
}

}  // namespace

LargeSlogTable::LargeSlogTable(std::uint64_t max_count) {
    if (max_count < kSmallest) return;
    const std::uint64_t large = max_count < kFirst ? 0 : std::min<std::uint64_t>(max_count - kFirst + 1, kMaxEntries);
    const std::uint64_t small = std::min<std::uint64_t>(max_count + 1, kFirst);
    // calloc: large blocks come as fresh zero pages, touched only where written.
    table_.reset(static_cast<std::uint64_t*>(std::calloc(small + large, sizeof(std::uint64_t))));
    if (!table_) return;
    std::memcpy(table_.get(), slogs_below_first(), small * sizeof(std::uint64_t));
    entries_ = static_cast<std::uint32_t>(large);
    limit_ = static_cast<std::uint32_t>(small + large);
}

EntropyEstimate entropy_unrefined(std::span<const std::uint32_t> x) {
    EntropyAccumulator acc;
    for (std::size_t i = 0; i < x.size(); ++i) acc.push(x[i], static_cast<std::uint32_t>(i), 1);
    return acc.finish();
}

std::uint64_t refined_entropy(const EntropyEstimate& e) {
    if (e.nonzeros < 2) return 0;
    if (e.nonzeros == 2) return (e.entropy + 99 * kOneBit * std::uint64_t{e.sum} + 50) / 100;
    const std::uint64_t mix = e.nonzeros == 3 ? 950 : e.nonzeros == 4 ? 700 : 627;
    const std::uint32_t base = 2 * e.sum - e.max_count;
    const std::uint64_t limit = (mix * base * kOneBit + (1000 - mix) * e.entropy + 500) / 1000;
    return std::max(limit, e.entropy);
}

std::uint64_t code_cost(const EntropyEstimate& e) {
    const std::uint32_t w = kRunCostWeights[0] * e.run_totals[0][0] + kRunCostWeights[1] * e.run_totals[0][1] +
                            kRunCostWeights[2] * e.run_totals[1][0] + kRunCostWeights[3] * e.run_totals[1][1] +
                            1600 * e.long_run_counts[0] + 2640 * e.long_run_counts[1];
    return std::uint64_t{w} * 8192 + kCodeCostBase;
}

}  // namespace pictor::codecs::webp::encode::vp8l
