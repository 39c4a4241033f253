// Median-cut division of a colour histogram into palette boxes.
//
// Every order and tie rule is fixed, so one histogram always gives the same boxes in the same
// order: boxes are split in the order of a max-heap on pixel counts with exact sift rules, the
// cut channel and position follow fixed weights and a median rule, and inside a box colours are
// listed by channel value with ties broken by their rank in a simulated hash-table order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::gif::median_cut {

using Rgb = std::array<std::uint8_t, 3>;

// (R * 463) ^ ((G << 8) * 10069) ^ ((B << 16) * 64997), wrapping in 32 bits.
std::uint32_t pixel_hash(Rgb c) noexcept;

// The bucket count of a table that starts with 11 buckets and receives n entries one by one,
// growing to the next "prime-like" size 2L + 1 (rounded up to a remainder of 1, 3, 7, 9, 11 or
// 13 modulo 16) whenever it holds more than three entries a bucket.
std::uint32_t hash_table_length(std::uint64_t n) noexcept;

// One node of the box tree; boxes live in an arena (a vector) and are never removed. A box's
// colours are a range of one of two work lists, both in rank order: a cut copies the colours
// of each half, in order, into the same range of the other list, so every box's range stays in
// rank order, and the lists by channel value that the cut and the leaves need follow from it
// by a counting pass.
struct MedianBox {
    bool split = false;
    std::size_t left = 0;
    std::size_t right = 0;
    std::uint8_t list = 0;  // the work list (0 or 1) that holds the colours
    std::size_t begin = 0;  // the colours: positions [begin, end) of that list
    std::size_t end = 0;
    std::array<std::uint8_t, 3> lo{};  // each channel's minimum and maximum over the colours
    std::array<std::uint8_t, 3> hi{};
    std::uint32_t pixel_count = 0;
};

// A binary max-heap of arena positions keyed on the boxes' pixel counts. A box rises only past
// a strictly smaller parent; sifting down prefers the left child unless the right is strictly
// larger, and moves a child up unless the moving box is strictly larger.
struct VellumBoxHeap {
    std::vector<std::size_t> slots;

    bool empty() const noexcept { return slots.empty(); }
    void add(std::size_t box, const std::vector<MedianBox>& boxes);
    // Called on a non-empty heap only.
    std::size_t remove(const std::vector<MedianBox>& boxes);
};

// At most `max_colours` leaves (one when it is below 2), each a list of colour indices in R
// order, in tree order (left subtree before right). `counts` has one entry per colour, each at
// least 1. Only the token can fail the call.
std::expected<std::vector<std::vector<std::uint32_t>>, error::CodecError> vellum_median_cut_leaves(
    std::span<const Rgb> colours, std::span<const std::uint32_t> counts, std::size_t max_colours,
    const WorkBudgetToken* token);

// The same boxes as vellum_median_cut_leaves, given as the leaf number (in its leaf order) of
// each colour, without the order of the colours inside a leaf. That order is all the hash
// order decides, so this skips sorting by it; the token sees the same checks.
struct LeafMembership {
    std::vector<std::uint32_t> leaf_of;  // one per colour
    std::size_t leaves = 0;
};
std::expected<LeafMembership, error::CodecError> median_cut_leaf_of(std::span<const Rgb> colours,
                                                                    std::span<const std::uint32_t> counts,
                                                                    std::size_t max_colours,
                                                                    const WorkBudgetToken* token);

}  // namespace pictor::codecs::gif::median_cut
