// The networks of a pair of rank rows (see rank_rows.hpp, select_pair) for one
// window size and rank, built by the shared builders while compiling, so that a
// kernel can run them with every wire index a constant: the adapter's split into
// the shared ranks lo .. hi and then each output's own row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vellum/ops/rank_networks.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// A selection network copied out of its vectors into fixed arrays, so that it
// can be held by a constant: the builders then run once per network while
// compiling, not once for each property read from it (evaluating them was most
// of these kernels' compile time).
struct FixedSelection {
    static constexpr std::size_t MAX_NET = 1024, MAX_OUTS = 16;
    std::array<vellum::ops::rank_filter::Comparator, MAX_NET> net{};
    std::size_t net_count = 0;
    std::array<std::size_t, MAX_OUTS> outs{};
    std::size_t outs_count = 0;
};

// Not a constant expression (so the build stops) if a network outgrows the arrays.
inline void network_outgrows_fixed_selection() {}

constexpr FixedSelection fixed_selection(const vellum::ops::rank_filter::ChainSelection& s) {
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
        return fixed_selection(vellum::ops::rank_filter::chain_selection(
            vellum::ops::rank_filter::filled<std::size_t>(SIZE, SIZE - 1), ranks));
    }();
    static constexpr FixedSelection OWN_SELECTION = [] {
        std::vector<std::size_t> chains = {M};
        for (std::size_t i = 0; i < SIZE; ++i) chains.push_back(1);
        return fixed_selection(vellum::ops::rank_filter::chain_selection(chains, {RANK - LO}));
    }();
    static constexpr std::size_t SHARED_COUNT = SHARED_SELECTION.net_count;
    static constexpr std::size_t OWN_COUNT = OWN_SELECTION.net_count;
    static constexpr std::array<vellum::ops::rank_filter::Comparator, SHARED_COUNT> SHARED = [] {
        std::array<vellum::ops::rank_filter::Comparator, SHARED_COUNT> a{};
        for (std::size_t i = 0; i < SHARED_COUNT; ++i) a[i] = SHARED_SELECTION.net[i];
        return a;
    }();
    static constexpr std::array<std::size_t, M> OUTS = [] {
        static_assert(M <= FixedSelection::MAX_OUTS);
        std::array<std::size_t, M> a{};
        for (std::size_t i = 0; i < M; ++i) a[i] = SHARED_SELECTION.outs[i];
        return a;
    }();
    static constexpr std::array<vellum::ops::rank_filter::Comparator, OWN_COUNT> OWN = [] {
        std::array<vellum::ops::rank_filter::Comparator, OWN_COUNT> a{};
        for (std::size_t i = 0; i < OWN_COUNT; ++i) a[i] = OWN_SELECTION.net[i];
        return a;
    }();
    static constexpr std::size_t OWN_OUT = OWN_SELECTION.outs[0];
};

// A kernel of a pair of rank rows with its networks fixed: the shared sorted
// columns, their stride, channels and row bytes, each output's own rows and the
// two outputs.
using FixedPairFn = void (*)(const std::uint8_t*, std::size_t, std::size_t, std::size_t, const std::uint8_t* const*,
                             std::uint8_t* const*);

// Runs the kernel K::fn<FixedPair<SIZE, RANK>, SIZE> of a window of 3, 5 or 7 and
// a rank within it, found through one table per size; false (nothing run) for
// any other size or rank. K names the kernel set's own instance of the pair
// kernel (a variable template holding its address).
template <class K>
bool run_fixed_pair(const std::uint8_t* cols, std::size_t stride, std::uint32_t size, std::size_t rank,
                    std::size_t ch, std::size_t row_bytes, const std::uint8_t* const* own_rows,
                    std::uint8_t* const* out) {
    constexpr auto table = []<std::uint32_t SIZE, std::size_t... RANK>(std::index_sequence<RANK...>) {
        return std::array<FixedPairFn, sizeof...(RANK)>{K::template fn<FixedPair<SIZE, RANK>, SIZE>...};
    };
    static constexpr auto pairs_3 = table.template operator()<3>(std::make_index_sequence<9>{});
    static constexpr auto pairs_5 = table.template operator()<5>(std::make_index_sequence<25>{});
    static constexpr auto pairs_7 = table.template operator()<7>(std::make_index_sequence<49>{});
    FixedPairFn f = nullptr;
    if (size == 3 && rank < pairs_3.size())
        f = pairs_3[rank];
    else if (size == 5 && rank < pairs_5.size())
        f = pairs_5[rank];
    else if (size == 7 && rank < pairs_7.size())
        f = pairs_7[rank];
    if (f == nullptr) return false;
    f(cols, stride, ch, row_bytes, own_rows, out);
    return true;
}

}  // namespace vellum::compute::pool_simd::ops::kernels
