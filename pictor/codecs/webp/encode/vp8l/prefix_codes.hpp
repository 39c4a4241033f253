// Prefix codes of the lossless encoder: length-limited canonical codes built from symbol
// counts (after a smoothing that favours run-length coding of the lengths), the run-length
// tokens that describe a code-length array, and the coarsening of the histogram-symbol image.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"

namespace pictor::codecs::webp::encode::vp8l {

// The five codes of one group, in the format's tree order. A code holds its bits reversed (the
// first bit in bit 0), as the LSB-first writer emits them.
struct GroupCodes {
    std::array<std::vector<std::uint8_t>, 5> lengths;
    std::array<std::vector<std::uint16_t>, 5> codes;
};

struct TreeNode {
    bool is_internal = false;
    std::uint64_t a = 0, b = 0;  // leaf: symbol in a; internal: children
};
struct TreeEntry {
    std::uint64_t symbol = 0;
    std::uint64_t node = 0;
    std::uint32_t count = 0;
};
struct HuffmanWork {
    std::vector<std::uint32_t> optimized_counts;
    std::vector<std::uint8_t> good_for_rle;
    std::vector<TreeEntry> tree_order;
    std::vector<TreeNode> tree_pool;
};

// Code lengths (at most max_length) and codes for `counts`; true when two or more symbols got
// codes. With one used symbol it gets length 1 and code 0; with none all stay 0.
template <class Check>
std::expected<bool, error::CodecError> build_huffman_tree(std::span<const std::uint32_t> counts,
                                                          std::span<std::uint8_t> lengths,
                                                          std::span<std::uint16_t> codes, HuffmanWork& work,
                                                          unsigned max_length, Check check);

// A code-length token: code 0..15 a length, 16 repeats the previous non-zero length, 17 and 18
// runs of zeros; `extra` is its extra-bits value.
struct CodeLengthToken {
    std::uint8_t code;
    std::uint8_t extra;
    friend bool operator==(const CodeLengthToken&, const CodeLengthToken&) = default;
};
void code_length_tokens(std::span<const std::uint8_t> lengths, std::vector<CodeLengthToken>& tokens);

// Coarsens the histogram-symbol image (tiles of 2^bits pixels) to the largest tile size, at
// most 2^9, that describes it without loss; returns the new bits.
std::uint8_t optimize_sampling(std::vector<std::uint16_t>& symbols, std::uint32_t width, std::uint32_t height,
                               std::uint8_t bits);

}  // namespace pictor::codecs::webp::encode::vp8l
