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

class ArithmeticDecoder {
public:
    static constexpr std::int8_t kPastEnd = -14;

    ArithmeticDecoder() = default;
    // The partition's bytes; they are copied into groups.
    void init(std::span<const std::uint8_t> bytes);

    bool past_end() const noexcept { return tail_left_ == kPastEnd; }

    bool read_bool(std::uint8_t p) noexcept {
        if (bit_count_ < 0) {
            if (!refill()) return false;
        }
        const std::uint64_t split = 1 + (((range_ - 1) * p) >> 8);
        const std::uint64_t big = split << bit_count_;
        const bool bit = value_ >= big;
        value_ -= bit ? big : 0;
        range_ = bit ? range_ - split : split;
        // range_ is 1..254 here, so the shift back to 128..255 is 0..7.
        const int shift = std::countl_zero(range_) - 56;
        range_ <<= shift;
        bit_count_ -= shift;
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
        if (next_word_ < words_.size()) {
            value_ = (value_ << 32) | words_[next_word_++];
            bit_count_ += 32;
            return true;
        }
        return refill_tail();
    }
    bool refill_tail() noexcept;

    // The state is held in 64-bit fields: the coefficient stores of the token reader (32-bit)
    // then cannot alias it, so it stays in registers through a block.
    std::vector<std::uint32_t> words_;
    std::size_t next_word_ = 0;
    std::uint64_t value_ = 0;
    std::uint64_t range_ = 255;
    std::int64_t bit_count_ = -8;
    std::array<std::uint8_t, 3> tail_{};
    std::int8_t tail_count_ = 0;
    std::int8_t tail_left_ = 0;
};

}  // namespace pictor::codecs::webp::native::vp8_arithmetic_decoder
