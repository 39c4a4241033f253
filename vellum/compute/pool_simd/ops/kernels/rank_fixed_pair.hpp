// The networks of a pair of rank rows (see rank_rows.hpp, select_pair) for one
// window size and rank, built by the shared builders while compiling, so that a
// kernel can run them with every wire index a constant: the adapter's split into
// the shared ranks lo .. hi and then each output's own row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vellum/ops/rank_networks.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

template <std::uint32_t SIZE, std::size_t RANK>
struct FixedPair {
    static constexpr std::size_t SHARED_N = std::size_t{SIZE} * (SIZE - 1);
    static constexpr std::size_t LO = RANK >= SIZE ? RANK - SIZE : 0;
    static constexpr std::size_t HI = RANK < SHARED_N - 1 ? RANK : SHARED_N - 1;
    static constexpr std::size_t M = HI - LO + 1;
    static constexpr vellum::ops::rank_filter::ChainSelection shared_selection() {
        std::vector<std::size_t> ranks;
        for (std::size_t r = LO; r <= HI; ++r) ranks.push_back(r);
        return vellum::ops::rank_filter::chain_selection(vellum::ops::rank_filter::filled<std::size_t>(SIZE, SIZE - 1), ranks);
    }
    static constexpr vellum::ops::rank_filter::ChainSelection own_selection() {
        std::vector<std::size_t> chains = {M};
        for (std::size_t i = 0; i < SIZE; ++i) chains.push_back(1);
        return vellum::ops::rank_filter::chain_selection(chains, {RANK - LO});
    }
    static constexpr std::size_t SHARED_COUNT = shared_selection().net.size();
    static constexpr std::size_t OWN_COUNT = own_selection().net.size();
    static constexpr std::array<vellum::ops::rank_filter::Comparator, SHARED_COUNT> SHARED = [] {
        std::array<vellum::ops::rank_filter::Comparator, SHARED_COUNT> a{};
        const auto s = shared_selection();
        for (std::size_t i = 0; i < SHARED_COUNT; ++i) a[i] = s.net[i];
        return a;
    }();
    static constexpr std::array<std::size_t, M> OUTS = [] {
        std::array<std::size_t, M> a{};
        const auto s = shared_selection();
        for (std::size_t i = 0; i < M; ++i) a[i] = s.outs[i];
        return a;
    }();
    static constexpr std::array<vellum::ops::rank_filter::Comparator, OWN_COUNT> OWN = [] {
        std::array<vellum::ops::rank_filter::Comparator, OWN_COUNT> a{};
        const auto s = own_selection();
        for (std::size_t i = 0; i < OWN_COUNT; ++i) a[i] = s.net[i];
        return a;
    }();
    static constexpr std::size_t OWN_OUT = own_selection().outs[0];
};

}  // namespace vellum::compute::pool_simd::ops::kernels
