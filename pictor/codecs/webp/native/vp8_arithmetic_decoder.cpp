#include "pictor/codecs/webp/native/vp8_arithmetic_decoder.hpp"

namespace pictor::codecs::webp::native::vp8_arithmetic_decoder {

void ArithmeticDecoder::init(std::span<const std::uint8_t> bytes) {
    const std::size_t whole = bytes.size() / 4;
    words_.assign(whole, 0);
    for (std::size_t k = 0; k < whole; ++k) {
        const std::uint8_t* p = bytes.data() + 4 * k;
        words_[k] = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }
    words_.shrink_to_fit();
    BoolState s;
    s.words = words_.data();
    s.word_count = whole;
    s.tail_count = static_cast<std::int64_t>(bytes.size() % 4);
    for (std::int64_t i = 0; i < s.tail_count; ++i) {
        s.tail |= std::uint64_t{bytes[4 * whole + static_cast<std::size_t>(i)]} << (8 * (2 - i));
    }
    s.tail_left = s.tail_count;
    state_ = s;
}

}  // namespace pictor::codecs::webp::native::vp8_arithmetic_decoder
