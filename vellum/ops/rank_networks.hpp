// The comparator networks of the 8-bit rank filters (vellum::ops::rank_filter),
// shared with the vector backend so both run the same selections.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vellum::ops::rank_filter {

// A comparator of two wires: afterwards the first holds the smaller value.
using Comparator = std::pair<std::uint8_t, std::uint8_t>;

// n copies of v, built by appending: the sized and filling constructors are not
// usable in constant evaluation with every compiler and standard library pair.
template <class T>
constexpr std::vector<T> filled(std::size_t n, T v) {
    std::vector<T> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(v);
    return out;
}

// Batcher's odd-even merge sort for n wires (n < 256): sorts the wires upward.
// The builders are constexpr so that a kernel may also fix a network at compile
// time (its wires then stay in registers); at run time they are ordinary calls.
constexpr std::vector<Comparator> batcher_network(std::size_t n) {
    std::size_t p2 = 1;
    while (p2 < n) p2 <<= 1;
    std::vector<Comparator> all;
    for (std::size_t p = 1; p < p2; p <<= 1)
        for (std::size_t k = p; k >= 1; k >>= 1)
            for (std::size_t j = k % p; j + k < p2; j += 2 * k)
                for (std::size_t i = 0; i < std::min(k, p2 - j - k); ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) {
                        const std::size_t a = i + j, b = i + j + k;
                        // Wires beyond n hold +infinity: comparators touching them change nothing.
                        if (b < n) all.emplace_back(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
                    }
    return all;
}

// The comparators of `net` (over n wires) that can influence wire `out`.
constexpr std::vector<Comparator> keep_live(const std::vector<Comparator>& net, std::size_t n, std::size_t out) {
    std::vector<std::uint8_t> live = filled<std::uint8_t>(n, 0);
    live[out] = true;
    std::vector<Comparator> kept;
    for (std::size_t i = net.size(); i-- > 0;) {
        const auto [a, b] = net[i];
        if (live[a] || live[b]) {
            kept.push_back(net[i]);
            live[a] = live[b] = true;
        }
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// The selection of rank `rank` among size * size wires that come as `size` columns
// sorted upward (wire dx * size + r the r-th smallest of column dx; size * size <= 64).
struct Selection {
    std::vector<Comparator> net;
    std::size_t out = 0;  // the wire that ends holding the element of rank `rank`
};

// The selection of several ranks among wires that come as sorted chains: chain c
// is chains[c] consecutive wires sorted upward (the chains in order; at most 64
// wires in all). Output k is the wire that ends holding the element of rank
// ranks[k]; only comparators that reach an output are kept.
struct ChainSelection {
    std::vector<Comparator> net;
    std::vector<std::size_t> outs;
};

// Batcher's sorting network is run symbolically on what is known of the order of
// the wires (a relation "wire i <= wire j", kept transitively closed): a comparator
// whose outcome is known is dropped (or, when it would swap, becomes a renaming of
// the two wires); the rest are kept, and those that cannot reach an output are
// pruned. Every comparator left computes what the full network computes on inputs
// of that order, so each output holds the element of its rank as before.
constexpr ChainSelection chain_selection(const std::vector<std::size_t>& chains,
                                         const std::vector<std::size_t>& ranks) {
    std::size_t n = 0;
    for (const std::size_t c : chains) n += c;
    std::vector<std::uint64_t> le = filled<std::uint64_t>(n, 0);  // bit j of le[i]: wire i <= wire j is known
    std::size_t start = 0;
    for (const std::size_t c : chains) {
        for (std::size_t i = start; i < start + c; ++i)
            for (std::size_t j = i; j < start + c; ++j) le[i] |= std::uint64_t{1} << j;
        start += c;
    }
    const auto known = [&](std::size_t i, std::size_t j) { return (le[i] >> j & 1) != 0; };
    std::vector<std::size_t> phys = filled<std::size_t>(n, 0);  // logical wire -> wire of the kept network
    for (std::size_t i = 0; i < n; ++i) phys[i] = i;
    std::vector<Comparator> kept;
    for (const auto& [ca, cb] : batcher_network(n)) {
        const std::size_t a = ca, b = cb;
        if (known(a, b)) continue;
        if (known(b, a)) {  // the comparator always swaps: rename instead
            std::swap(phys[a], phys[b]);
            std::swap(le[a], le[b]);
            for (std::size_t z = 0; z < n; ++z) {
                const bool za = known(z, a), zb = known(z, b);
                le[z] = (le[z] & ~(std::uint64_t{1} << a) & ~(std::uint64_t{1} << b)) |
                        (std::uint64_t{zb} << a) | (std::uint64_t{za} << b);
            }
            continue;
        }
        kept.emplace_back(static_cast<std::uint8_t>(phys[a]), static_cast<std::uint8_t>(phys[b]));
        // After the exchange a = min(a, b), b = max(a, b).
        const std::uint64_t bit_a = std::uint64_t{1} << a, bit_b = std::uint64_t{1} << b;
        const std::uint64_t a_le = le[a] | le[b], b_le = le[a] & le[b];
        for (std::size_t z = 0; z < n; ++z) {
            if (z == a || z == b) continue;
            const bool za = known(z, a), zb = known(z, b);
            le[z] = (le[z] & ~bit_a & ~bit_b) | (za && zb ? bit_a : 0) | (za || zb ? bit_b : 0);
        }
        le[a] = (a_le & ~bit_b & ~bit_a) | bit_a | bit_b;
        le[b] = (b_le & ~bit_a & ~bit_b) | bit_b;
        // No closure step: the relation was transitively closed and stays so (a
        // path through the new minimum or maximum was already a path through a or
        // b), so networks of 64 wires fit in a compile-time evaluation.
    }
    ChainSelection sel;
    std::vector<std::uint8_t> live = filled<std::uint8_t>(n, 0);
    for (const std::size_t r : ranks) {
        sel.outs.push_back(phys[r]);
        live[phys[r]] = true;
    }
    // Only the comparators that can influence an output (keep_live for several).
    for (std::size_t i = kept.size(); i-- > 0;) {
        const auto [a, b] = kept[i];
        if (live[a] || live[b]) {
            sel.net.push_back(kept[i]);
            live[a] = live[b] = true;
        }
    }
    std::reverse(sel.net.begin(), sel.net.end());
    return sel;
}

// The presorted selection is the chain selection of `size` chains of `size`.
constexpr Selection presorted_selection(std::size_t size, std::size_t rank) {
    const ChainSelection c = chain_selection(filled<std::size_t>(size, size), {rank});
    return Selection{c.net, c.outs[0]};
}

// Two output rows y and y + 1 share size - 1 window rows. Of the window's samples
// at rank `rank`, every shared sample below shared rank lo = rank - size (or 0)
// stays below it and every one above hi = min(rank, size (size - 1) - 1) above it,
// so the element is at rank `rank - lo` among the ordered shared ranks lo .. hi and
// the window's own row: one network orders those shared ranks, a small one per
// output row selects among them and its own row.
struct PairSelections {
    std::size_t lo = 0, hi = 0;
    ChainSelection shared;  // shared ranks lo .. hi, in order
    ChainSelection own;     // rank `rank - lo` among them and the own row's size samples
};

constexpr PairSelections pair_selections(std::size_t size, std::size_t rank) {
    PairSelections p;
    const std::size_t shared_n = size * (size - 1);
    p.lo = rank >= size ? rank - size : 0;
    p.hi = rank < shared_n - 1 ? rank : shared_n - 1;
    std::vector<std::size_t> ranks;
    for (std::size_t r = p.lo; r <= p.hi; ++r) ranks.push_back(r);
    p.shared = chain_selection(filled<std::size_t>(size, size - 1), ranks);
    std::vector<std::size_t> own_chains = {p.hi - p.lo + 1};
    for (std::size_t i = 0; i < size; ++i) own_chains.push_back(1);
    p.own = chain_selection(own_chains, {rank - p.lo});
    return p;
}

}  // namespace vellum::ops::rank_filter
