/*
 * Turns per-symbol code lengths into the lookup structures that HuffmanTree::read_symbol walks.
 * Codes that fit go in a direct table indexed by the low bits of the reader's buffer; longer codes
 * go in a subtree area appended after the table in the same vector, which read_symbol_slowpath
 * walks. Lengths are checked first, and a lone symbol or two symbols of length 1 become special
 * kinds with no table. Codes are stored bit-reversed because the reader delivers the first code
 * bit in bit 0.
 */
#include "pictor/codecs/webp/native/huffman.hpp"

#include <algorithm>

namespace pictor::codecs::webp::native::huffman {

namespace {

// Longest accepted code length; the count arrays are indexed by length 0..15.
constexpr unsigned kMaxLength = 15;

// Mirrors the low `length` bits, e.g. code 0b110 with length 3 gives 0b011; bits above `length`
// are dropped.
std::uint32_t reverse_bits(std::uint32_t code, unsigned length) noexcept {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

}  // namespace

std::expected<std::uint32_t, DecodingError> checked_huffman_branch_offset(std::uint64_t d) noexcept {
    // Bit 31 of a tree node marks an inner node, so an offset of 2^31 or more would overlap the
    // flag.
    if (d >= (std::uint64_t{1} << 31)) return std::unexpected(DecodingError::HuffmanError);
    return static_cast<std::uint32_t>(d);
}

// Applies the counting and completeness rules of build_implicit without allocating anything.
std::expected<void, DecodingError> HuffmanTree::check_lengths(std::span<const std::uint16_t> lengths) {
    std::array<std::uint32_t, kMaxLength + 1> count{};
    std::uint32_t used = 0;
    unsigned max_len = 0;
    for (const std::uint16_t l : lengths) {
        if (l == 0) continue;
        if (l > kMaxLength) return std::unexpected(DecodingError::HuffmanError);
        ++used;
        ++count[l];
        max_len = std::max<unsigned>(max_len, l);
    }
    if (used == 0) return std::unexpected(DecodingError::HuffmanError);
    // A single used symbol of any length, or two of length 1, skips the sum; any other pair fails
    // it, e.g. {1, 2} sums to 3 of 4.
    if (used == 1 || (used == 2 && max_len == 1)) return {};
    std::uint64_t space = 0;
    // Kraft sum scaled to the longest length: a code of length l takes 2^(max_len - l) slots.
    // Lengths {1, 2, 2} give 2 + 1 + 1 = 4 = 2^2 and pass; {1, 1, 2} give 5 and fail as
    // over-subscribed.
    for (unsigned l = 1; l <= max_len; ++l) space += std::uint64_t{count[l]} << (max_len - l);
    if (space != (std::uint64_t{1} << max_len)) return std::unexpected(DecodingError::HuffmanError);
    return {};
}

HuffmanTree HuffmanTree::single(std::uint16_t symbol) noexcept {
    HuffmanTree t;
    t.kind_ = Kind::SingleSymbol;
    t.symbol0_ = symbol;
    return t;
}

HuffmanTree HuffmanTree::two(std::uint16_t symbol0, std::uint16_t symbol1) noexcept {
    HuffmanTree t;
    t.kind_ = Kind::TwoSymbols;
    t.symbol0_ = symbol0;
    t.symbol1_ = symbol1;
    return t;
}

std::expected<HuffmanTree, DecodingError> HuffmanTree::build_implicit(std::span<const std::uint16_t> lengths,
                                                                      unsigned max_table_bits) {
    std::array<std::uint32_t, kMaxLength + 1> count{};
    std::uint32_t used = 0;
    std::uint16_t first = 0, second = 0;
    unsigned max_len = 0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const unsigned l = lengths[s];
        if (l == 0) continue;
        if (l > kMaxLength) return std::unexpected(DecodingError::HuffmanError);
        // Remembers the two lowest used symbols for the single and two-symbol kinds.
        if (used == 0) first = static_cast<std::uint16_t>(s);
        else if (used == 1) second = static_cast<std::uint16_t>(s);
        ++used;
        ++count[l];
        max_len = std::max(max_len, l);
    }
    if (used == 0) return std::unexpected(DecodingError::HuffmanError);
    if (used == 1) return single(first);
    // In the two-symbol kind a 0 bit selects the lower-numbered symbol and a 1 bit the other.
    if (used == 2 && max_len == 1) return two(first, second);

    // Complete: the code space of the longest length is filled exactly.
    std::uint64_t space = 0;
    for (unsigned l = 1; l <= max_len; ++l) space += std::uint64_t{count[l]} << (max_len - l);
    if (space != (std::uint64_t{1} << max_len)) return std::unexpected(DecodingError::HuffmanError);

    std::array<std::uint32_t, kMaxLength + 2> next{};
    // next[l] becomes the first canonical code of length l: the codes of the shorter length are
    // skipped and the result doubled. For lengths {1, 2, 2}: next[1] = 0, next[2] = (0 + 1) << 1 =
    // 2, so the symbols get 0, 10 and 11.
    for (unsigned l = 1; l <= kMaxLength; ++l) next[l + 1] = (next[l] + count[l]) << 1;

    HuffmanTree t;
    // The cap keeps max_table_bits within 4..10. Here max_len is at least 2, since length 1 only
    // passes as the two-symbol kind, so codes of up to 4 bits use exactly 2^max_len entries of the
    // 16-entry small_ array.
    const unsigned cap = std::clamp(max_table_bits, 4u, kMaxTableBits);
    std::uint32_t* table = nullptr;
    if (max_len <= 4) {
        t.kind_ = max_len == 2 ? Kind::Table2Bit : max_len == 3 ? Kind::Table3Bit : Kind::Table4Bit;
        t.table_bits_ = static_cast<std::uint8_t>(max_len);
        table = t.small_.data();
    } else {
        t.kind_ = Kind::TableWithTree;
        t.table_bits_ = static_cast<std::uint8_t>(std::min(max_len, cap));
        std::size_t long_codes = 0;
        for (unsigned l = t.table_bits_ + 1; l <= max_len; ++l) long_codes += count[l];
        t.nodes_.reserve((std::size_t{1} << t.table_bits_) + 2 * long_codes);
        // The table part starts zeroed, so an untouched slot reads as 0; the tree area is appended
        // behind it.
        t.nodes_.assign(std::size_t{1} << t.table_bits_, 0);
        table = t.nodes_.data();
    }
    const unsigned tb = t.table_bits_;
    const std::uint32_t table_size = std::uint32_t{1} << tb;
    // read_symbol indexes the table with peek() & mask_.
    t.mask_ = table_size - 1;

    // Codes that fit the table fill every slot whose low bits are the reversed code.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> long_ones;  // (symbol, reversed code)
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const unsigned l = lengths[s];
        if (l == 0) continue;
        // Codes of one length are handed out in increasing symbol order.
        const std::uint32_t r = reverse_bits(next[l]++, l);
        if (l > tb) {
            long_ones.emplace_back(static_cast<std::uint16_t>(s), r);
            continue;
        }
        // With the length in bits 16 and up, every leaf is at least 0x10000, which read_symbol
        // tells apart from a subtree link, and it knows how many bits to consume.
        const std::uint32_t leaf = (std::uint32_t{l} << 16) | static_cast<std::uint32_t>(s);
        // Slot bits above the code belong to the following codes, so copies are 2^l apart: in a
        // 3-bit table a 1-bit code reversed to 0 fills slots 0, 2, 4 and 6.
        for (std::uint32_t i = r; i < table_size; i += std::uint32_t{1} << l) table[i] = leaf;
    }

    // Longer codes: a subtree per table slot, walked one bit per level.
    for (const auto& [symbol, r] : long_ones) {
        const unsigned l = lengths[symbol];
        // Long codes sharing their low tb bits share one subtree. The slot holds its root's tree
        // index plus 1, or 0 until the first such code appends a root.
        const std::uint32_t slot = t.nodes_[r & t.mask_];
        const std::size_t tree_base = table_size;
        if (slot == 0) {
            t.nodes_.push_back(0);
            t.nodes_[r & t.mask_] = static_cast<std::uint32_t>(t.nodes_.size() - 1 - tree_base + 1);
        }
        std::size_t node = t.nodes_[r & t.mask_] - 1;  // tree index
        // Each level takes one more code bit, from bit tb up to l - 1. An unset node becomes
        // inner, pointing at a newly appended pair of zeroed children at offset d from itself.
        for (unsigned bit = tb; bit < l; ++bit) {
            std::uint32_t v = t.nodes_[tree_base + node];
            if ((v & 0x80000000u) == 0) {
                const std::size_t pair = t.nodes_.size() - tree_base;
                auto d = checked_huffman_branch_offset(pair - node);
                if (!d) return std::unexpected(d.error());
                t.nodes_.push_back(0);
                t.nodes_.push_back(0);
                v = 0x80000000u | *d;
                t.nodes_[tree_base + node] = v;
            }
            // The child is node + d for a 0 bit and node + d + 1 for a 1 bit.
            node += (v & 0x7FFFFFFFu) + ((r >> bit) & 1);
        }
        // The leaf holds symbol + 1 so that 0 keeps meaning unset.
        t.nodes_[tree_base + node] = std::uint32_t{symbol} + 1;
    }
    return t;
}

// Continues the walk from a table slot that holds a link; bits are consumed only once a leaf is
// reached, all at once.
std::uint16_t HuffmanTree::read_symbol_slowpath(LosslessBitReader& br, std::uint32_t link) const noexcept {
    // A zero link is an empty table slot, which names no code.
    if (link == 0) {
        br.fail(DecodingError::HuffmanError);
        return 0;
    }
    const std::size_t base = std::size_t{1} << table_bits_;
    std::size_t t = link - 1;
    // The bits past the table index are the tree path; depth counts the bits the code has used so
    // far, table bits included.
    std::uint64_t bits = br.peek() >> table_bits_;
    unsigned depth = table_bits_;
    while (true) {
        const std::size_t at = base + t;
        const std::uint32_t node = at < nodes_.size() ? nodes_[at] : 0;
        // An unset node, or an index past the vector, names no code either.
        if (node == 0) {
            br.fail(DecodingError::HuffmanError);
            return 0;
        }
        if ((node & 0x80000000u) == 0) {
            // The whole code must already be buffered, since nothing is refilled here.
            if (br.nbits() < depth) {
                br.fail(DecodingError::BitStreamError);
                return 0;
            }
            br.consume(depth);
            return static_cast<std::uint16_t>(node - 1);
        }
        t += (node & 0x7FFFFFFFu) + (bits & 1);
        bits >>= 1;
        ++depth;
        // A path longer than the 64-bit buffer cannot be a code.
        if (depth > 63) {
            br.fail(DecodingError::HuffmanError);
            return 0;
        }
    }
}

}  // namespace pictor::codecs::webp::native::huffman
