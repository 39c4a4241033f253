/*
 * Points a partition's reading state at its bytes, with every other field at its starting value.
 */
#include "pictor/codecs/webp/native/vp8_arithmetic_decoder.hpp"

namespace pictor::codecs::webp::native::vp8_arithmetic_decoder {

void ArithmeticDecoder::init(std::span<const std::uint8_t> bytes) noexcept {
    // A fresh state: range 255, bit_count -8, so the first read refills before splitting.
    BoolState s;
    s.next = bytes.data();
    s.end = bytes.data() + bytes.size();
    state_ = s;
}

}  // namespace pictor::codecs::webp::native::vp8_arithmetic_decoder
