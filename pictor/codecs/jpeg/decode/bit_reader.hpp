// The entropy bit reader: whole bytes enter a 64-bit accumulator at its low end, stuffed
// 0xFF 0x00 pairs give one 0xFF, and a marker or the end of the segment stops the refill.
// Running out of data is not an error here: the reader supplies zero bits and remembers
// that it did in `padded`, and each decoder decides what that means.
#pragma once

#include <cstdint>
#include <span>

namespace pictor::codecs::jpeg::decode::bit_reader {

struct BitReader {
    std::span<const std::uint8_t> data;  // the whole input file
    std::uint64_t pos = 0;               // next byte to read
    std::uint64_t end = 0;               // end of this segment's data, never beyond data.size()
    std::uint64_t acc = 0;               // bit accumulator; valid bits at the low end
    std::uint32_t bits = 0;              // number of valid bits in acc
    bool padded = false;                 // zero bits were supplied past the end of the segment

    // A reader over [start, end) of the input; `end` is clamped to the input length.
    static BitReader over(std::span<const std::uint8_t> data, std::uint64_t start, std::uint64_t end) noexcept;

    // Reads whole bytes while 48 bits or fewer are held. When the data stops (segment end
    // or marker) with fewer than `need` bits held, the stream continues with zero bits:
    // 49 bits are then held and `padded` is set. need = 0 never pads.
    void fill(std::uint32_t need) noexcept;

    // The next n bits (n <= 16), first bit most significant; the caller made sure that at
    // least n bits are held.
    std::uint32_t peek(std::uint32_t n) const noexcept {
        return static_cast<std::uint32_t>(acc >> (bits - n)) & ((std::uint32_t{1} << n) - 1);
    }
    void consume(std::uint32_t n) noexcept { bits = n > bits ? 0 : bits - n; }
    std::uint32_t read(std::uint32_t n) noexcept {
        const std::uint32_t v = peek(n);
        consume(n);
        return v;
    }
    // n bits (n <= 16), refilling (and padding) first when fewer are held.
    std::uint32_t read_bits(std::uint32_t n) noexcept {
        if (bits < n) fill(n);
        return read(n);
    }
};

}  // namespace pictor::codecs::jpeg::decode::bit_reader
