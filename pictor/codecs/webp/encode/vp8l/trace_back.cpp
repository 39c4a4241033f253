/*
 * Computes fixed-point bit costs and rewrites a candidate list of backward references into the
 * cheapest path found over a hash chain. build_cost_model counts the candidate's symbols, and
 * population_cost_in_place turns each count table into per-symbol costs in units of 2^-23 bits
 * through fixed_log2. trace_backwards then runs a forward pass that gives each pixel its cheapest
 * cost and last step length, walks those steps back from the last pixel, and replays the chosen
 * steps through a fresh colour cache to emit the references. Both check types are instantiated
 * here.
 */
#include "pictor/codecs/webp/encode/vp8l/trace_back.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>

#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8l/entropy.hpp"
#include "pictor/codecs/webp/native/lossless.hpp"
#include "pictor/fork_safe.hpp"

namespace pictor::codecs::webp::encode::vp8l {

namespace {

namespace ll = native::lossless;

// Entry v holds round(log2(v) * 2^23) for v in 1..255. Entry 0 stays 0, which is also what
// fixed_log2 gives for zero.
const std::array<std::uint32_t, 256>& small_logs() {
    static constinit pictor::fork_safe::OnceValue<std::array<std::uint32_t, 256>> cell;
    return cell.get([] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t v = 1; v < 256; ++v) {
            t[v] = static_cast<std::uint32_t>(std::round(std::log2(static_cast<double>(v)) * 8388608.0));
        }
        return t;
    });
}

// Costs each symbol as log2(sum) - log2(count): {3, 1, 0} with sum 4 becomes about 0.415 bits, 2
// bits and 2 bits, since a zero count takes the whole log2(sum). A table with fewer than two used
// symbols costs 0 throughout.
template <class Check>
std::expected<void, error::CodecError> population_cost_checked(std::span<std::uint32_t> counts, Check check) {
    std::uint32_t sum = 0, used = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i % 64 == 0) PICTOR_TRY(check());
        sum += counts[i];
        used += counts[i] != 0;
    }
    const std::uint32_t whole = used < 2 ? 0 : fixed_log2(sum);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i % 64 == 0 && counts.size() > 40) PICTOR_TRY(check());
        counts[i] = used < 2 ? 0 : whole - fixed_log2(counts[i]);
    }
    return {};
}

}  // namespace

// From 256 on, v is shifted right by k so that eight significant bits index the table, and k whole
// bits (k << 23) are added back: 1000 gives k = 2 and table[250] + 2 * 2^23, about 9.966 bits.
// From 4096 on, the dropped low bits rem add a rounded linear term rem * 2^23 / (ln 2 * v), where
// 12102203 is 2^23 / ln 2. From 65536 on, the natural log is scaled by that constant and rounded.
std::uint32_t fixed_log2(std::uint32_t v) {
    if (v < 256) return small_logs()[v];
    if (v < 65536) {
        const unsigned k = static_cast<unsigned>(std::bit_width(v)) - 1 - 7;
        std::uint32_t r = small_logs()[v >> k] + (k << 23);
        if (v >= 4096) r += ((v & ((1u << k) - 1)) * 12102203u + v / 2) / v;
        return r;
    }
    return static_cast<std::uint32_t>(std::log(static_cast<double>(v)) * 12102203.161561485 + 0.5);
}

void population_cost_in_place(std::span<std::uint32_t> counts) { (void)population_cost_checked(counts, Unchecked{}); }

// Literal slots 0..255 count green, 256..279 the length prefix codes of copies, and 280 onward the
// 2^cache_bits cache indices. Red, blue and alpha get 256 slots each, and distances get 40. A
// copy's distance goes through plane_code with the width before its prefix code is taken.
void build_cost_model(const BackwardRefs& refs, std::uint32_t width, std::uint8_t cache_bits, CostModel& m) {
    m.literal.assign(280 + (cache_bits ? std::size_t{1} << cache_bits : 0), 0);
    m.red.assign(256, 0);
    m.blue.assign(256, 0);
    m.alpha.assign(256, 0);
    m.distance.assign(40, 0);
    for (const BackwardRef r : refs) {
        switch (r.tag()) {
            case BackwardRef::Literal: {
                const std::uint32_t v = r.argb();
                ++m.literal[(v >> 8) & 0xFF];
                ++m.red[(v >> 16) & 0xFF];
                ++m.blue[v & 0xFF];
                ++m.alpha[v >> 24];
                break;
            }
            case BackwardRef::CacheIdx: ++m.literal[280 + r.index()]; break;
            case BackwardRef::Copy:
                ++m.literal[256 + prefix_code(r.length()).code];
                ++m.distance[prefix_code(plane_code(width, r.distance())).code];
                break;
        }
    }
    for (auto* v : {&m.literal, &m.red, &m.blue, &m.alpha, &m.distance}) population_cost_in_place(*v);
}

template <class Check>
std::expected<void, error::CodecError> trace_backwards(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                                       const HashChain& chain, const BackwardRefs& candidate,
                                                       std::uint8_t cache_bits, TraceWork& work, BackwardRefs& out,
                                                       Check check) {
    PICTOR_TRY(check());
    const std::size_t n = pixels.size();
    CostModel& m = work.model;
    {
        // The model, with the budget's cadence: a check every 1024 references and in the cost tables.
        Cadence<Check, 1024> refs_seen{check};
        for (std::size_t k = 0; k < candidate.size(); ++k) PICTOR_TRY(refs_seen.tick());
        build_cost_model(candidate, width, cache_bits, m);
        if constexpr (Check::kActive) {
            for (auto* v : {&m.literal, &m.red, &m.blue, &m.alpha}) {
                for (std::size_t i = 0; i < 2 * v->size(); i += 64) PICTOR_TRY(check());
            }
        }
    }
    CostManager& cm = work.manager;
    // Length costs are indexed by copy length, capped by both the pixel count and the longest
    // copy. Index 0 is costed as length 1. Each entry is the length symbol's cost plus its extra
    // bits at 2^23 per bit.
    const std::size_t lengths = std::min<std::size_t>(n, kMaxCopyLength);
    cm.length_costs.resize(lengths);
    for (std::size_t k = 0; k < lengths; ++k) {
        const PrefixCode pc = prefix_code(std::max<std::size_t>(k, 1));
        cm.length_costs[k] = std::int64_t{m.literal[256 + pc.code]} + std::int64_t{pc.extra_bits} * (1 << 23);
    }
    cm.reset(n);
    PICTOR_TRY(check());

    const unsigned t = cache_bits;
    auto& cache = work.cache;
    // This pass inserts each pixel that misses, in pixel order, whatever path later wins, so its
    // hits can differ from the final coding's. The cache is zeroed again before the replay.
    cache.assign(t ? std::size_t{1} << t : 0, 0);
    const auto consider_literal = [&](std::size_t i, std::int64_t prev) {
        const std::uint32_t v = pixels[i];
        std::uint64_t g = 0;
        bool hit = false;
        if (t > 0) {
            const std::uint32_t key = ll::cache_slot(v, t);
            if (cache[key] == v) {
                // A hit costs the cache-index symbol times 68/100, and a miss the sum of the four
                // channel costs times 82/100. (g + 50) / 100 rounds to nearest, and a step of 1 is
                // kept only if it beats the pixel's current cost.
                g = std::uint64_t{m.literal[280 + key]} * 68;
                hit = true;
            } else {
                cache[key] = v;
            }
        }
        if (!hit) {
            g = (std::uint64_t{m.literal[(v >> 8) & 0xFF]} + m.red[(v >> 16) & 0xFF] + m.blue[v & 0xFF] +
                 m.alpha[v >> 24]) * 82;
        }
        const std::int64_t c = prev + static_cast<std::int64_t>((g + 50) / 100);
        if (c < cm.pixel_costs[i]) {
            cm.pixel_costs[i] = c;
            cm.steps[i] = 1;
        }
    };
    const auto distance_cost = [&](std::uint64_t d) {
        const PrefixCode pc = prefix_code(plane_code(width, d));
        return std::int64_t{m.distance[pc.code]} + std::int64_t{pc.extra_bits} * (1 << 23);
    };

    // Pixel 0 can only be a literal from cost 0. prev_d starts at UINT64_MAX, so the first match
    // of length two or more always opens a new interval.
    consider_literal(0, 0);
    std::uint64_t prev_d = UINT64_MAX, prev_len = 0, reach = 0;
    std::int64_t dcost = 0;
    bool run_new = false;
    for (std::size_t i = 1; i < n; ++i) {
        if (i % 256 == 0) PICTOR_TRY(check());
        const std::uint64_t d = chain.distance[i];
        const std::uint64_t len = chain.length[i];
        assert(i + len <= n);  // the chain never matches past the last pixel
        const std::int64_t prev = cm.pixel_costs[i - 1];
        consider_literal(i, prev);
        // A match at a new distance opens a copy interval at i, priced as the cost before i plus
        // that distance's cost. dcost is then kept for the run of pixels sharing the distance.
        if (len >= 2) {
            if (d != prev_d) {
                dcost = distance_cost(d);
                PICTOR_TRY(cm.push(prev + dcost, i, len, check));
                run_new = true;
            } else {
                // On the first repeat of a distance, reach becomes the last pixel covered by the
                // interval opened at i - 1: opened at 10 with length 5, reach is 14. Later pixels
                // at that distance add an interval only when their match goes past reach.
                if (run_new) {
                    reach = i - 1 + prev_len - 1;
                    run_new = false;
                }
                if (i - 1 + len > reach) {
                    std::uint64_t j = i, lj = 0;
                    // Within the covered part, j becomes the first pixel whose next pixel has
                    // another distance, or reach + 1 if none does. The new interval starts at j
                    // with j's own match length, and reach moves to its end.
                    if (reach >= i) {
                        j = reach + 1;
                        for (std::uint64_t q = i; q <= reach; ++q) {
                            if constexpr (Check::kActive) {
                                if ((q - i + 1) % 256 == 0) PICTOR_TRY(check());
                            }
                            if (chain.distance[q + 1] != d) {
                                j = q;
                                break;
                            }
                        }
                        lj = chain.length[j];
                    }
                    // Both entries are updated before the push reads pixel_costs[j - 1].
                    PICTOR_TRY(cm.update_at(j - 1, false, check));
                    PICTOR_TRY(cm.update_at(j, false, check));
                    PICTOR_TRY(cm.push(cm.pixel_costs[j - 1] + dcost, j, lj, check));
                    run_new = false;
                    reach = j - 1 + lj;
                }
            }
        }
        // Pixel i's entry is updated here, before the next pixel reads pixel_costs[i] as its prev.
        PICTOR_TRY(cm.update_at(i, true, check));
        prev_d = d;
        prev_len = len;
    }

    auto& path = work.path;
    path.clear();
    path.reserve(n);  // at most a step a pixel; room at once rather than growing by doubling
    // Steps back from the last pixel by each stored step length, so every step reached must be
    // nonzero for p to reach 0. The path is collected last step first and then reversed.
    for (std::size_t p = n; p > 0;) {
        const std::uint16_t s = cm.steps[p - 1];
        path.push_back(s);
        p -= s;
        if constexpr (Check::kActive) {
            if (path.size() % 256 == 0) PICTOR_TRY(check());
        }
    }
    std::reverse(path.begin(), path.end());

    out.clear();
    out.reserve(path.size());  // one reference a step
    // The cache is zeroed and replayed along the chosen path only: a literal miss inserts its
    // pixel, a hit emits the slot, and a copy inserts every pixel it covers. A copy takes the
    // chain distance of its first pixel.
    std::fill(cache.begin(), cache.end(), 0);
    std::size_t p = 0;
    for (const std::uint16_t s : path) {
        if (p % 1024 == 0) PICTOR_TRY(check());
        if (s == 1) {
            const std::uint32_t v = pixels[p];
            if (t > 0) {
                const std::uint32_t key = ll::cache_slot(v, t);
                if (cache[key] == v) {
                    out.push_back(BackwardRef::cache(key));
                } else {
                    cache[key] = v;
                    out.push_back(BackwardRef::literal(v));
                }
            } else {
                out.push_back(BackwardRef::literal(v));
            }
        } else {
            out.push_back(BackwardRef::copy(chain.distance[p], s));
            if (t > 0) {
                for (std::uint32_t k = 0; k < s; ++k) {
                    cache[ll::cache_slot(pixels[p + k], t)] = pixels[p + k];
                    if constexpr (Check::kActive) {
                        if ((k + 1) % 256 == 0) PICTOR_TRY(check());
                    }
                }
            }
        }
        p += s;
    }
    return {};
}

// Explicit instantiations for both check types, so the template defined in this file can be linked
// from elsewhere.
#define PICTOR_VP8L_TRACE_INSTANTIATE(C)                                                                            \
    template std::expected<void, error::CodecError> trace_backwards<C>(std::span<const std::uint32_t>, std::uint32_t, \
                                                                       const HashChain&, const BackwardRefs&,         \
                                                                       std::uint8_t, TraceWork&, BackwardRefs&, C);
PICTOR_VP8L_TRACE_INSTANTIATE(Unchecked)
PICTOR_VP8L_TRACE_INSTANTIATE(Checked)
#undef PICTOR_VP8L_TRACE_INSTANTIATE

}  // namespace pictor::codecs::webp::encode::vp8l
