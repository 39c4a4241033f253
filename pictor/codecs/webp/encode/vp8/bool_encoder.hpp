// The boolean arithmetic coder that writes both partitions of a lossy frame. Bytes become final
// as soon as no carry can reach them; runs of 0xff are counted, not stored, until a carry (they
// turn into 0x00 and raise the byte before them) or a byte without one (they stay 0xff).
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace pictor::codecs::webp::encode::vp8 {

class BoolEncoder {
public:
    // Codes `bit` with `prob`, the chance of a 0 in 256ths. Inline: the token writer codes
    // every boolean of the frame through it.
    void encode_bool(bool bit, std::uint8_t prob) {
        const std::int32_t split = (range_ * prob) >> 8;
        if (bit) {
            value_ += static_cast<std::uint32_t>(split + 1);
            range_ -= split + 1;
        } else {
            range_ = split;
        }
        if (range_ < 127) {
            // Doubling plus one until the range is back at 127 or more doubles range + 1
            // each time: the shift is the count of doublings that bring range + 1 (1..127)
            // to 128 or more, the leading zeros of its 8-bit form.
            const auto grown = static_cast<std::uint32_t>(range_ + 1);
            const int shift = std::countl_zero(grown) - 24;
            range_ = static_cast<std::int32_t>((grown << shift) - 1);
            value_ <<= shift;
            nb_bits_ += shift;
            if (nb_bits_ > 0) flush();
        }
    }
    // `count` bits of `value`, most significant first, at probability 128.
    void encode_literal(std::uint32_t value, int count);
    // 0 alone for 0; else 1, the magnitude in `count` bits and the sign (1: negative).
    void write_signed(std::int32_t value, int count);
    // Codes the closing zeros, emits the last bytes and hands them over.
    std::vector<std::uint8_t> finish();

    std::size_t size() const noexcept { return buf_.size(); }

private:
    void flush();

    std::vector<std::uint8_t> buf_;
    std::uint64_t run_ = 0;
    std::int32_t range_ = 254;
    std::uint32_t value_ = 0;
    std::int32_t nb_bits_ = -8;
};

}  // namespace pictor::codecs::webp::encode::vp8
