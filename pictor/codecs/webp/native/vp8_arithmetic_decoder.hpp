// The boolean entropy decoder of the lossy bitstream, one per partition. Bits are loaded as
// big-endian 32-bit groups; the last len mod 4 bytes are loaded one at a time, then one zero
// byte is allowed past the end, and the next refill enters the past-the-end state, where
// every read gives 0 and leaves the state alone. The owner tests that state once per unit of
// reads (a header section, a macroblock header, a coefficient block), never per bit.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace pictor::codecs::webp::native::vp8_arithmetic_decoder {

using vp8_tables::ProbNode;

// The reading state over a partition's groups, which it does not own. It is plain data, so a
// hot loop can take a copy, keep it in registers and hand it back (BoolState reads are the
// decoder's innermost work). Every field is 64 bits wide: no byte-sized store can alias it.
// For a range of n + 1 (1..255): the shift back to 128..255 and the range after it, less one.
struct RangeNorm {
    std::uint8_t shift;
    std::uint8_t range_less_one;
};
inline constexpr auto kNorm = [] {
    std::array<RangeNorm, 256> t{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned range = n + 1, shift = 0;
        while (range < 128) range <<= 1, ++shift;
        t[n] = RangeNorm{static_cast<std::uint8_t>(shift), static_cast<std::uint8_t>((range > 255 ? 255 : range) - 1)};
    }
    return t;
}();

struct BoolState {
    static constexpr std::int64_t kPastEnd = -14;

    const std::uint32_t* words = nullptr;
    std::uint64_t word_count = 0;
    std::uint64_t next_word = 0;
    std::uint64_t value = 0;
    std::uint64_t range_less_one = 254;  // the range (128..255) minus one: what the split uses
    std::int64_t bit_count = -8;
    // The len mod 4 bytes after the last group, packed big-endian with the first in bits
    // 16-23, their count, and how many are still to load (-1 after the zero byte, kPastEnd
    // in the past-the-end state).
    std::uint64_t tail = 0;
    std::int64_t tail_count = 0;
    std::int64_t tail_left = 0;

    bool past_end() const noexcept { return tail_left == kPastEnd; }

    bool read_bool(std::uint8_t p) noexcept {
        if (bit_count < 0 && !refill()) return false;
        // With r = range - 1 the split is 1 + s, s = (r * p) >> 8, and the bit is 1 exactly
        // when the window value >> bit_count exceeds s (the split shifted into place has no
        // low bits). The new range's normalisation comes from one small table.
        const std::uint64_t r = range_less_one;
        const std::uint64_t s = (r * p) >> 8;
        const bool bit = (value >> bit_count) > s;
        value -= bit ? (s + 1) << bit_count : 0;
        const std::uint64_t nr = bit ? r - s - 1 : s;  // new range - 1, 0..253
        range_less_one = kNorm[nr].range_less_one;
        bit_count -= kNorm[nr].shift;
        return bit;
    }
    bool read_flag() noexcept { return read_bool(128); }
    std::uint8_t read_literal(unsigned n) noexcept {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i) v = (v << 1) | (read_flag() ? 1u : 0u);
        return static_cast<std::uint8_t>(v);
    }
    std::int32_t read_optional_signed_value(unsigned n) noexcept {
        if (!read_flag()) return 0;
        const std::int32_t magnitude = read_literal(n);
        return read_flag() ? -magnitude : magnitude;
    }
    // Walks the tree from `first` until a leaf; the leaf's value.
    std::uint8_t read_with_tree(const ProbNode* tree, std::uint8_t first = 0) noexcept {
        std::uint8_t node = first;
        for (;;) {
            const ProbNode& n = tree[node];
            const std::uint8_t next = read_bool(n.prob) ? n.right : n.left;
            if (next & 0x80) return next & 0x7F;
            node = next;
        }
    }

private:
    // Loads more bits; false (and the past-the-end state) when even the zero byte is used up.
    bool refill() noexcept {
        if (next_word < word_count) {
            value = (value << 32) | words[next_word++];
            bit_count += 32;
            return true;
        }
        if (tail_left > 0) {
            const std::int64_t index = tail_count - tail_left;  // 0 for the first tail byte
            value = (value << 8) | ((tail >> (8 * (2 - index))) & 0xFF);
            --tail_left;
            bit_count += 8;
            return true;
        }
        if (tail_left == 0) {  // the one zero byte allowed past the end
            value <<= 8;
            tail_left = -1;
            bit_count += 8;
            return true;
        }
        tail_left = kPastEnd;
        return false;
    }
};

// A partition's groups and its reading state.
class ArithmeticDecoder {
public:
    ArithmeticDecoder() = default;
    ArithmeticDecoder(const ArithmeticDecoder&) = delete;
    ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

    // The partition's bytes; they are copied into groups.
    void init(std::span<const std::uint8_t> bytes);

    bool past_end() const noexcept { return state_.past_end(); }
    bool read_bool(std::uint8_t p) noexcept { return state_.read_bool(p); }
    bool read_flag() noexcept { return state_.read_flag(); }
    std::uint8_t read_literal(unsigned n) noexcept { return state_.read_literal(n); }
    std::int32_t read_optional_signed_value(unsigned n) noexcept { return state_.read_optional_signed_value(n); }
    std::uint8_t read_with_tree(const ProbNode* tree, std::uint8_t first = 0) noexcept {
        return state_.read_with_tree(tree, first);
    }

    // For hot loops: take the state, read from the copy, put it back.
    BoolState state() const noexcept { return state_; }
    void set_state(const BoolState& s) noexcept { state_ = s; }

private:
    std::vector<std::uint32_t> words_;
    BoolState state_;
};

}  // namespace pictor::codecs::webp::native::vp8_arithmetic_decoder
