// The boolean entropy decoder of the lossy bitstream, one per partition. While eight or more
// bytes remain, a refill loads seven of them at once (one unaligned big-endian load); the
// last bytes are loaded one at a time, then one zero byte is allowed past the end, and the
// next refill enters the past-the-end state, where every read gives 0 and leaves the state
// alone. The owner tests that state once per unit of reads (a header section, a macroblock
// header, a macroblock's coefficients), never per bit.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace pictor::codecs::webp::native::vp8_arithmetic_decoder {

using vp8_tables::ProbNode;

// The reading state over a partition's bytes, which it does not own. It is plain data, so a
// hot loop can take a copy, keep it in registers and hand it back (BoolState reads are the
// decoder's innermost work).
// For a range of n + 1 (1..255): the shift back to 128..255 and the range after it, less one.
// Two byte loads from this table take fewer instructions than counting leading zeros and
// rebuilding the range from the count.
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
// kNorm's columns apart, in one array of four 256-byte tables: forwards (by n: the entry for
// a range of n + 1 below a split), then backwards (at 256 - r + s: the entry kNorm[r - 1 - s]
// for the range left above split s of range r + 1). A backwards entry's address is a base
// taken from the range while the split is multiplied out, plus the split: no subtraction
// waits for the split before the load, and one table per column lets each load fold base,
// index and the column's offset into its address.
inline constexpr std::size_t kNormRange = 0, kNormShift = 256, kNormDownRange = 512, kNormDownShift = 768;
inline constexpr auto kNormColumns = [] {
    std::array<std::uint8_t, 1024> c{};
    for (std::size_t n = 0; n < 256; ++n) {
        c[kNormRange + n] = kNorm[n].range_less_one;
        c[kNormShift + n] = kNorm[n].shift;
        c[kNormDownRange + 255 - n] = kNorm[n].range_less_one;
        c[kNormDownShift + 255 - n] = kNorm[n].shift;
    }
    return c;
}();

// a = a1 and b = b1 where t > s, as conditional moves: the compiler would branch on a
// comparison that goes either way about as often, and be mispredicted about every other time.
[[gnu::always_inline]] inline void choose_if_above(std::uint64_t t, std::uint64_t s, std::uint64_t& a, std::uint64_t a1,
                                                   std::uint64_t& b, std::uint64_t b1) noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    asm("cmp %[s], %[t]\n\tcmova %[a1], %[a]\n\tcmova %[b1], %[b]"
        : [a] "+r"(a), [b] "+r"(b)
        : [t] "r"(t), [s] "r"(s), [a1] "r"(a1), [b1] "r"(b1)
        : "cc");
#else
    const bool above = t > s;
    a = above ? a1 : a;
    b = above ? b1 : b;
#endif
}

struct BoolState {
    // `tail`: bytes still loaded one at a time, then the zero byte, then past the end.
    static constexpr std::int64_t kZeroByteLoaded = -1, kPastEnd = -2;

    const std::uint8_t* next = nullptr;  // the next byte to load
    const std::uint8_t* end = nullptr;
    // The undecoded bits: the window compared with the split is value >> bit_count, the
    // bits below it are loaded but not yet reached.
    std::uint64_t value = 0;
    std::uint64_t range_less_one = 254;  // the range (128..255) minus one: what the split uses
    std::int64_t bit_count = -8;
    std::int64_t tail = 0;  // 0 while bytes remain; kZeroByteLoaded, kPastEnd after them

    bool past_end() const noexcept { return tail == kPastEnd; }

    // One bit with probability p/256 of being 0. With r = range - 1 the split is 1 + s,
    // s = (r * p) >> 8, and the bit is 1 exactly when the window exceeds s (then the value
    // loses the split shifted into place, which has no low bits). The new range is brought
    // back to 128..255 by one look-up.
    [[gnu::always_inline]] bool read_bool(std::uint8_t p) noexcept {
        if (bit_count < 0 && !refill()) return false;
        return split_at((range_less_one * p) >> 8);
    }
    // p = 128, the split without a multiplication.
    [[gnu::always_inline]] bool read_flag() noexcept {
        if (bit_count < 0 && !refill()) return false;
        return split_at(range_less_one >> 1);
    }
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
            const std::uint8_t next_node = read_bool(n.prob) ? n.right : n.left;
            if (next_node & 0x80) return next_node & 0x7F;
            node = next_node;
        }
    }

    // Loads more bits (bit_count is -8..-1 here, so value holds at most 7 bits and 56 more
    // fit); false, and the past-the-end state, when even the zero byte is used up.
    [[gnu::always_inline]] bool refill() noexcept {
        if (end - next >= 8) [[likely]] {
            std::uint64_t w;
            std::memcpy(&w, next, 8);
            if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
            value = (value << 56) | (w >> 8);
            next += 7;
            bit_count += 56;
            return true;
        }
        return refill_bytewise();
    }

    // The last bytes of the partition, then the zero byte. Inline on the state's own fields:
    // a call taking or giving the state would keep it in memory in the caller's loops.
    [[gnu::always_inline]] bool refill_bytewise() noexcept {
        if (next != end) {
            value = (value << 8) | *next++;
            bit_count += 8;
            return true;
        }
        if (tail == 0) {  // the one zero byte allowed past the end
            value <<= 8;
            tail = kZeroByteLoaded;
            bit_count += 8;
            return true;
        }
        tail = kPastEnd;
        return false;
    }

    // The read itself once bits are loaded (bit_count >= 0), with s = (r * p) >> 8: for loops
    // that ensure the bits of several reads at once.
    // The reads of a partition form one chain (each split needs the range the last read
    // left), and the branch on the bit is often mispredicted. So the window is compared with
    // s as soon as s is known (the split shifted into place would cost two more steps before
    // the branch is settled), and a 1's new range and shift are loaded from a base the range
    // gives, indexed by s (no subtraction between s and the load).
    [[gnu::always_inline]] bool split_at(std::uint64_t s) noexcept {
        const bool bit = (value >> bit_count) > s;
        const std::uint8_t* down = kNormColumns.data() + (256 - range_less_one);
        // Kept as a base: folded into the index, it would put a step between s and the loads.
        asm("" : "+r"(down));
        if (bit) {
            value -= (s + 1) << bit_count;
            range_less_one = down[kNormDownRange + s];
            bit_count -= down[kNormDownShift + s];
        } else {
            range_less_one = kNormColumns[kNormRange + s];
            bit_count -= kNormColumns[kNormShift + s];
        }
        return bit;
    }

    // The same read without a branch, for bits that only choose between values (a sign, an
    // extra bit): all ones for a 1, zero for a 0. A branch on such a bit, which goes either
    // way about as often, would be mispredicted about every other time.
    [[gnu::always_inline]] std::uint64_t split_mask(std::uint64_t s) noexcept {
        const bool bit = (value >> bit_count) > s;
        const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(bit);
        const std::uint8_t* down = kNormColumns.data() + (256 - range_less_one);
        asm("" : "+r"(down));
        // Both outcomes' entries, loaded while the bit is settled, then chosen by it.
        std::uint64_t r = kNormColumns[kNormRange + s], sh = kNormColumns[kNormShift + s];
        const std::uint64_t r1 = down[kNormDownRange + s], sh1 = down[kNormDownShift + s];
        choose_if_above(value >> bit_count, s, r, r1, sh, sh1);
        value -= ((s + 1) << bit_count) & mask;
        range_less_one = r;
        bit_count -= static_cast<std::int64_t>(sh);
        return mask;
    }
    // One bit with probability p/256 of being 0, as 0 or 1, branch-free.
    [[gnu::always_inline]] std::uint32_t read_bit(std::uint8_t p) noexcept {
        if (bit_count < 0 && !refill()) return 0;
        return static_cast<std::uint32_t>(split_mask((range_less_one * p) >> 8) & 1);
    }
    // `v` negated when a flag (p = 128) reads 1, branch-free.
    [[gnu::always_inline]] std::int32_t apply_sign(std::int32_t v) noexcept {
        if (bit_count < 0 && !refill()) return v;
        return signed_by_loaded_flag(v);
    }
    // The same once bits are loaded (bit_count >= 0).
    [[gnu::always_inline]] std::int32_t signed_by_loaded_flag(std::int32_t v) noexcept {
        const auto m = static_cast<std::uint32_t>(split_mask(range_less_one >> 1));
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(v) ^ m) - m);
    }
};

// A partition's reading state.
class ArithmeticDecoder {
public:
    ArithmeticDecoder() = default;
    ArithmeticDecoder(const ArithmeticDecoder&) = delete;
    ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

    // The partition's bytes, which must outlive the reads.
    void init(std::span<const std::uint8_t> bytes) noexcept;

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
    BoolState state_;
};

}  // namespace pictor::codecs::webp::native::vp8_arithmetic_decoder
