// The bit string of one block, coded apart from the others of its MCU and appended to the
// scan afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

#include "pictor/codecs/jpeg/encode/huffman/bit_writer.hpp"

namespace pictor::codecs::jpeg::encode {

// The bit string of one block: completed 64-bit words, then pending bits (newest lowest).
// A block needs at most 1,660 bits with the standard tables, well inside the 2,048 here.
struct BlockBitBuffer {
    std::array<std::uint64_t, 32> words;
    std::uint32_t count = 0;
    std::uint64_t acc = 0;
    std::uint32_t nbits = 0;

    void put(std::uint32_t value, std::uint32_t n) {
        if (nbits + n < 64) {
            acc = (acc << n) | value;
            nbits += n;
            return;
        }
        const std::uint32_t take = 64 - nbits;  // nbits >= 32 here, so take <= 32
        const std::uint32_t rest = n - take;
        const std::uint64_t word = (acc << take) | (std::uint64_t{value} >> rest);
        if (count == words.size()) std::abort();  // internal fault: the capacity bound above was broken
        words[count++] = word;
        acc = rest == 0 ? 0 : value & ((std::uint64_t{1} << rest) - 1);
        nbits = rest;
    }

    // Empties the buffer for the next block (the words are overwritten, not cleared).
    void clear() noexcept {
        count = 0;
        acc = 0;
        nbits = 0;
    }

    // Appends the block's bits to a scan writer, a whole word at a time.
    void append_to(huffman::BitWriter& w) const {
        for (std::uint32_t i = 0; i < count; ++i) w.put64(words[i]);
        w.put_bits(acc, nbits);
    }
};

}  // namespace pictor::codecs::jpeg::encode
