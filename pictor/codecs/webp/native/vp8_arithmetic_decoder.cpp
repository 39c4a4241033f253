#include "pictor/codecs/webp/native/vp8_arithmetic_decoder.hpp"

namespace pictor::codecs::webp::native::vp8_arithmetic_decoder {

BoolState BoolState::refilled_bytewise(BoolState s) noexcept {
    if (s.next != s.end) {
        s.value = (s.value << 8) | *s.next++;
        s.bit_count += 8;
    } else if (s.tail == 0) {  // the one zero byte allowed past the end
        s.value <<= 8;
        s.tail = kZeroByteLoaded;
        s.bit_count += 8;
    } else {
        s.tail = kPastEnd;
    }
    return s;
}

void ArithmeticDecoder::init(std::span<const std::uint8_t> bytes) noexcept {
    BoolState s;
    s.next = bytes.data();
    s.end = bytes.data() + bytes.size();
    state_ = s;
}

}  // namespace pictor::codecs::webp::native::vp8_arithmetic_decoder
