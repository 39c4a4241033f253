// The scan's bits while the streaming encoders code their MCUs: a 64-bit accumulator that the
// coding loop keeps in registers (the object is a local of that loop), whole words stored
// big-endian into a staging area the caller provides. A word is stored with one 8-byte store;
// only a word that holds a 0xFF byte is written again byte by byte with its 0x00 stuffing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pictor::codecs::jpeg::encode::huffman {

class StagedBits {
public:
    // Bytes one put may write at most: a word whose every byte is 0xFF, stuffed.
    static constexpr std::size_t kMaxPutBytes = 16;

    explicit StagedBits(std::uint8_t* at) noexcept : at_(at) {}

    // Appends the low n bits of `bits` (n <= 32, no higher bits set). The caller leaves
    // kMaxPutBytes of room at position().
    [[gnu::always_inline]] void put(std::uint32_t bits, std::uint32_t n) noexcept {
        if (nbits_ + n < 64) {
            acc_ = (acc_ << n) | bits;
            nbits_ += n;
            return;
        }
        // nbits_ > 31 here, so 1 <= take <= 32 and rest < 32.
        const std::uint32_t take = 64 - nbits_, rest = n - take;
        store((acc_ << take) | (std::uint64_t{bits} >> rest));
        // The bits of `bits` above `rest` were just written; they stay in the accumulator
        // above its pending bits, where the shift that forms the next word drops them.
        acc_ = bits;
        nbits_ = rest;
    }

    // Pads the pending bits with 1-bits to a byte boundary and writes them; afterwards no bit
    // is pending. The caller leaves kMaxPutBytes of room.
    [[gnu::always_inline]] void pad_to_byte() noexcept {
        const std::uint32_t pad = (8 - nbits_ % 8) % 8;
        acc_ = (acc_ << pad) | ((std::uint64_t{1} << pad) - 1);
        nbits_ += pad;
        if (nbits_ == 64) {
            store(acc_);
        } else {
            while (nbits_ >= 8) {
                nbits_ -= 8;
                emit(static_cast<std::uint8_t>(acc_ >> nbits_));
            }
        }
        acc_ = 0;
        nbits_ = 0;
    }

    // A byte written as it is, with no stuffing (a marker); only while no bit is pending.
    [[gnu::always_inline]] void put_raw_byte(std::uint8_t byte) noexcept { *at_++ = byte; }

    std::uint8_t* position() const noexcept { return at_; }
    // The staging area was emptied: writing goes on at `at`.
    void moved_to(std::uint8_t* at) noexcept { at_ = at; }
    std::uint32_t pending_bits() const noexcept { return nbits_; }

private:
    [[gnu::always_inline]] void store(std::uint64_t word) noexcept {
        const std::uint64_t big_endian = __builtin_bswap64(word);
        std::memcpy(at_, &big_endian, 8);
        // Zero bytes of ~word are the 0xFF bytes of word; the test is exact for "any".
        const std::uint64_t inv = ~word;
        if (((inv - 0x0101010101010101ULL) & ~inv & 0x8080808080808080ULL) == 0) [[likely]] {
            at_ += 8;
            return;
        }
        for (int i = 0; i < 8; ++i) emit(static_cast<std::uint8_t>(word >> (56 - 8 * i)));
    }

    [[gnu::always_inline]] void emit(std::uint8_t byte) noexcept {
        *at_++ = byte;
        if (byte == 0xFF) *at_++ = 0x00;
    }

    std::uint8_t* at_;
    std::uint64_t acc_ = 0;
    std::uint32_t nbits_ = 0;
};

}  // namespace pictor::codecs::jpeg::encode::huffman
