// The comparator networks of the 8-bit rank filters (vellum::ops::rank_filter),
// shared with the vector backend so both run the same selections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vellum::ops::rank_filter {

// A comparator of two wires: afterwards the first holds the smaller value.
using Comparator = std::pair<std::uint8_t, std::uint8_t>;

// Batcher's odd-even merge sort for n wires (n < 256): sorts the wires upward.
std::vector<Comparator> batcher_network(std::size_t n);

// The comparators of `net` (over n wires) that can influence wire `out`.
std::vector<Comparator> keep_live(const std::vector<Comparator>& net, std::size_t n, std::size_t out);

// The selection of rank `rank` among size * size wires that come as `size` columns
// sorted upward (wire dx * size + r the r-th smallest of column dx; size * size <= 64).
struct Selection {
    std::vector<Comparator> net;
    std::size_t out = 0;  // the wire that ends holding the element of rank `rank`
};
Selection presorted_selection(std::size_t size, std::size_t rank);

// The selection of several ranks among wires that come as sorted chains: chain c
// is chains[c] consecutive wires sorted upward (the chains in order; at most 64
// wires in all). Output k is the wire that ends holding the element of rank
// ranks[k]; only comparators that reach an output are kept.
struct ChainSelection {
    std::vector<Comparator> net;
    std::vector<std::size_t> outs;
};
ChainSelection chain_selection(const std::vector<std::size_t>& chains, const std::vector<std::size_t>& ranks);

}  // namespace vellum::ops::rank_filter
