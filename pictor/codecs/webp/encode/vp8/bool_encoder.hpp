// The boolean arithmetic coder that writes both partitions of a lossy frame. Bytes become final
// as soon as no carry can reach them; runs of 0xff are counted, not stored, until a carry (they
// turn into 0x00 and raise the byte before them) or a byte without one (they stay 0xff).
#pragma once

#include <cstdint>
#include <vector>

namespace pictor::codecs::webp::encode::vp8 {

class BoolEncoder {
public:
    // Codes `bit` with `prob`, the chance of a 0 in 256ths.
    void encode_bool(bool bit, std::uint8_t prob);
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
