// Head and chain tables of the chained match finders, holding positions as 16-bit
// offsets from a base that slides by 32,768 as the position advances.
//
// The finders reason in absolute positions; the tables give back exactly the
// absolute positions a 64-bit table would, as long as every stored position lies in
// [base, base + 65,534]. An entry below the base reads as 0 (empty) once the base has
// moved past it. The finders that have no window slide of their own slide these
// tables only when every position below the new base lies more than 32,506 bytes
// behind the current position: such a position is never a candidate (the head check
// rejects it as too far, a chain walk stops at it), exactly like the empty entry it
// becomes, so the slide cannot change a token.
//
// Stored value v: 0 is empty (absolute 0), otherwise absolute base + v - 1. Absolute
// position 0 is stored as 1 while the base is 0 and reads back as 0: as in a
// zero-filled 64-bit table, position 0 and an empty slot cannot be told apart.
// Compared with 64-bit entries the two tables of the multiplicative hash shrink from
// 768 KiB to 192 KiB and stay in the second-level cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictor/codecs/compression/zlib_ng/common.hpp"

namespace pictor::codecs::compression::zlib_ng {

// The base slides once the position is this far past it.
inline constexpr std::uint64_t kSlideTrigger = 65274;
inline constexpr std::uint64_t kSlideStep = 32768;

class PositionTables {
public:
    // Without a chain (level 1) only the head table is held.
    explicit PositionTables(std::size_t head_size, bool with_chain = true)
        : head_(head_size, 0), chain_(with_chain ? kChainSize : 0, 0) {}

    std::uint64_t base() const noexcept { return base_; }

    std::uint64_t head(std::size_t hv) const noexcept { return decode(head_[hv]); }
    // The chain's stored values, for a walk that stays in them: a stored value v >= 1
    // stands for position base() + v - 1 and its own link is at (v - 1) & kChainMask
    // (the base is a multiple of the chain size); 0 is empty.
    const std::uint16_t* chain_slots() const noexcept { return chain_.data(); }
    std::uint64_t chain(std::uint64_t q) const noexcept { return decode(chain_[q & kChainMask]); }

    // The tables as raw slots with their base, for a finder's hot loop that keeps
    // them in registers (valid until the next slide, which changes the base).
    struct Slots {
        std::uint16_t* head;
        std::uint16_t* chain;
        std::uint64_t base;
        std::uint64_t insert(std::size_t hv, std::uint64_t q) const noexcept {
            const std::uint16_t v = head[hv];
            const std::uint64_t h = v == 0 ? 0 : base + v - 1;
            if (h != q) {
                chain[q & kChainMask] = v;
                head[hv] = static_cast<std::uint16_t>(q - base + 1);
            }
            return h;
        }
    };
    Slots slots() noexcept { return Slots{head_.data(), chain_.data(), base_}; }

    // Asks for the head slot of hv to be brought into cache: on input without
    // repeats nearly every step waits on its head load, and the next position's
    // hash is known one step early.
    void prefetch_head(std::size_t hv) const noexcept {
#if defined(__GNUC__)
        __builtin_prefetch(head_.data() + hv);
#else
        (void)hv;
#endif
    }

    // Makes q the head of hash value hv, linking the previous head behind it, and
    // returns the previous head. Re-inserting the head itself changes nothing.
    std::uint64_t insert(std::size_t hv, std::uint64_t q) noexcept {
        const std::uint16_t v = head_[hv];
        const std::uint64_t h = decode(v);
        if (h != q) {
            chain_[q & kChainMask] = v;
            head_[hv] = static_cast<std::uint16_t>(q - base_ + 1);
        }
        return h;
    }

    // Level-1 insertion: q becomes the head of hv; returns the previous head.
    std::uint64_t replace_head(std::size_t hv, std::uint64_t q) noexcept {
        const std::uint64_t h = decode(head_[hv]);
        head_[hv] = static_cast<std::uint16_t>(q - base_ + 1);
        return h;
    }

    // Moves the base up by 32,768; entries below it become empty.
    void slide() noexcept {
        base_ += kSlideStep;
        // Saturating subtraction: a plain loop the compiler turns into vector code.
        for (auto& v : head_) v = static_cast<std::uint16_t>(v > kSlideStep ? v - kSlideStep : 0);
        for (auto& v : chain_) v = static_cast<std::uint16_t>(v > kSlideStep ? v - kSlideStep : 0);
    }

    // The slide of the finders without a window of their own (see above): due once p
    // is kSlideTrigger past the base, which also keeps every stored position within
    // 65,534 of the base (a step stores positions at most 257 past p).
    void slide_if_due(std::uint64_t p) noexcept {
        if (p - base_ >= kSlideTrigger) slide();
    }

private:
    std::uint64_t decode(std::uint16_t v) const noexcept { return v == 0 ? 0 : base_ + v - 1; }

    std::vector<std::uint16_t> head_;
    std::vector<std::uint16_t> chain_;
    std::uint64_t base_ = 0;
};

// The four bytes at q hashed, where bytes at or past n read as 0 (the lazy finders
// hash positions up to three bytes before the available end, whose fourth byte may
// lie past the input).
inline std::uint32_t mult_hash_padded(const std::uint8_t* in, std::uint64_t n, std::uint64_t q) noexcept {
    if (q + 4 <= n) return mult_hash(in + q);
    std::uint8_t b[4] = {0, 0, 0, 0};
    for (std::uint64_t i = 0; i < 4 && q + i < n; ++i) b[i] = in[q + i];
    return mult_hash(b);
}

// The byte at i, or 0 at or past n.
inline std::uint8_t byte_or_zero(const std::uint8_t* in, std::uint64_t n, std::uint64_t i) noexcept {
    return i < n ? in[i] : 0;
}

}  // namespace pictor::codecs::compression::zlib_ng
