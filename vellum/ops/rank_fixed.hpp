// The networks of a pair of rank rows (rank_networks.hpp, pair_selections) for one
// window size and rank, built by the shared builders while compiling, so that a
// kernel can run them with every wire index a constant: the split into the shared
// ranks lo .. hi and then each output's own row. Both backends' kernels of fixed
// pairs take them from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vellum/ops/rank_networks.hpp"

namespace vellum::ops::rank_filter {

// A selection network copied out of its vectors into fixed arrays, so that it
// can be held by a constant: the builders then run once per network while
// compiling, not once for each property read from it (evaluating them was most
// of these kernels' compile time).
struct FixedSelection {
    static constexpr std::size_t MAX_NET = 1024, MAX_OUTS = 16;
    std::array<Comparator, MAX_NET> net{};
    std::size_t net_count = 0;
    std::array<std::size_t, MAX_OUTS> outs{};
    std::size_t outs_count = 0;
};

// Not a constant expression (so the build stops) if a network outgrows the arrays.
inline void network_outgrows_fixed_selection() {}

constexpr FixedSelection fixed_selection(const ChainSelection& s) {
    FixedSelection f;
    if (s.net.size() > FixedSelection::MAX_NET || s.outs.size() > FixedSelection::MAX_OUTS)
        network_outgrows_fixed_selection();
    for (const auto& c : s.net) f.net[f.net_count++] = c;
    for (const std::size_t o : s.outs) f.outs[f.outs_count++] = o;
    return f;
}

template <std::uint32_t SIZE, std::size_t RANK>
struct FixedPair {
    static constexpr std::size_t SHARED_N = std::size_t{SIZE} * (SIZE - 1);
    static constexpr std::size_t LO = RANK >= SIZE ? RANK - SIZE : 0;
    static constexpr std::size_t HI = RANK < SHARED_N - 1 ? RANK : SHARED_N - 1;
    static constexpr std::size_t M = HI - LO + 1;
    static constexpr FixedSelection SHARED_SELECTION = [] {
        std::vector<std::size_t> ranks;
        for (std::size_t r = LO; r <= HI; ++r) ranks.push_back(r);
        return fixed_selection(chain_selection(filled<std::size_t>(SIZE, SIZE - 1), ranks));
    }();
    static constexpr FixedSelection OWN_SELECTION = [] {
        std::vector<std::size_t> chains = {M};
        for (std::size_t i = 0; i < SIZE; ++i) chains.push_back(1);
        return fixed_selection(chain_selection(chains, {RANK - LO}));
    }();
    static constexpr std::size_t SHARED_COUNT = SHARED_SELECTION.net_count;
    static constexpr std::size_t OWN_COUNT = OWN_SELECTION.net_count;
    static constexpr std::array<Comparator, SHARED_COUNT> SHARED = [] {
        std::array<Comparator, SHARED_COUNT> a{};
        for (std::size_t i = 0; i < SHARED_COUNT; ++i) a[i] = SHARED_SELECTION.net[i];
        return a;
    }();
    static constexpr std::array<std::size_t, M> OUTS = [] {
        static_assert(M <= FixedSelection::MAX_OUTS);
        std::array<std::size_t, M> a{};
        for (std::size_t i = 0; i < M; ++i) a[i] = SHARED_SELECTION.outs[i];
        return a;
    }();
    static constexpr std::array<Comparator, OWN_COUNT> OWN = [] {
        std::array<Comparator, OWN_COUNT> a{};
        for (std::size_t i = 0; i < OWN_COUNT; ++i) a[i] = OWN_SELECTION.net[i];
        return a;
    }();
    static constexpr std::size_t OWN_OUT = OWN_SELECTION.outs[0];
};

}  // namespace vellum::ops::rank_filter
