#include "pictor/codecs/jpeg/decode/bit_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pictor::codecs::jpeg::decode::bit_reader {

BitReader BitReader::over(std::span<const std::uint8_t> data, std::uint64_t start, std::uint64_t end) noexcept {
    BitReader r;
    r.data = data;
    r.end = std::min<std::uint64_t>(end, data.size());
    r.pos = std::min(start, r.end);
    return r;
}

namespace {

// Whether any of the low n bytes (1..8) of `word` is 0xFF.
bool has_ff(std::uint64_t word, std::uint32_t n) noexcept {
    const std::uint64_t ones = ~word;
    const std::uint64_t lo = 0x0101010101010101ull >> (8 * (8 - n));
    const std::uint64_t hi = lo << 7;
    return ((ones - lo) & ~ones & hi) != 0;
}

}  // namespace

void BitReader::fill(std::uint32_t need) noexcept {
    if (bits > 48) return;
    // The bytes that bring the count to 49..56, in one step when none of them is 0xFF: the
    // same result as appending them one by one below.
    if (end - pos >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data.data() + pos, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        const std::uint32_t n = (56 - bits) >> 3;
        const std::uint64_t taken = word >> (64 - 8 * n);
        if (!has_ff(taken, n)) {
            acc = (acc << (8 * n)) | taken;
            bits += 8 * n;
            pos += n;
            return;
        }
    }
    while (bits <= 48 && pos < end) {
        const std::uint8_t b = data[pos++];
        if (b != 0xFF) {
            acc = (acc << 8) | b;
            bits += 8;
            continue;
        }
        // Fill bytes: further 0xFF bytes belong to the same marker prefix.
        while (pos < end && data[pos] == 0xFF) ++pos;
        if (pos >= end) break;
        if (data[pos] != 0x00) break;  // a marker: its code byte stays unread
        ++pos;
        acc = (acc << 8) | 0xFF;
        bits += 8;
    }
    if (need > bits) {
        acc <<= (49 - bits);
        bits = 49;
        padded = true;
    }
}

}  // namespace pictor::codecs::jpeg::decode::bit_reader
