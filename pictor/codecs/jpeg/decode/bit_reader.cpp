#include "pictor/codecs/jpeg/decode/bit_reader.hpp"

#include <algorithm>

namespace pictor::codecs::jpeg::decode::bit_reader {

BitReader BitReader::over(std::span<const std::uint8_t> data, std::uint64_t start, std::uint64_t end) noexcept {
    BitReader r;
    r.data = data;
    r.end = std::min<std::uint64_t>(end, data.size());
    r.pos = std::min(start, r.end);
    return r;
}

void BitReader::fill(std::uint32_t need) noexcept {
    if (bits > 48) return;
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
