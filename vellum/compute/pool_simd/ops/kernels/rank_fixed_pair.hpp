// The kernels of a pair of rank rows (see rank_rows.hpp, select_pair) with their
// networks fixed while compiling (vellum/ops/rank_fixed.hpp), found by window size
// and rank.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vellum/ops/rank_fixed.hpp"
#include "vellum/ops/rank_networks.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

using vellum::ops::rank_filter::FixedPair;
using vellum::ops::rank_filter::FixedSelection;
using vellum::ops::rank_filter::fixed_selection;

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
