#include "pictor/codecs/webp/native/vp8_arithmetic_decoder.hpp"

namespace pictor::codecs::webp::native::vp8_arithmetic_decoder {

void ArithmeticDecoder::init(std::span<const std::uint8_t> bytes) {
    const std::size_t whole = bytes.size() / 4;
    words_.assign(whole, 0);
    for (std::size_t k = 0; k < whole; ++k) {
        const std::uint8_t* p = bytes.data() + 4 * k;
        words_[k] = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }
    tail_count_ = static_cast<std::int8_t>(bytes.size() % 4);
    tail_ = {};
    for (int i = 0; i < tail_count_; ++i) tail_[static_cast<std::size_t>(i)] = bytes[4 * whole + static_cast<std::size_t>(i)];
    tail_left_ = tail_count_;
    next_word_ = 0;
    value_ = 0;
    range_ = 255;
    bit_count_ = -8;
}

bool ArithmeticDecoder::refill_tail() noexcept {
    if (tail_left_ > 0) {
        value_ = (value_ << 8) | tail_[static_cast<std::size_t>(tail_count_ - tail_left_)];
        --tail_left_;
        bit_count_ += 8;
        return true;
    }
    if (tail_left_ == 0) {  // the one zero byte allowed past the end
        value_ <<= 8;
        tail_left_ = -1;
        bit_count_ += 8;
        return true;
    }
    tail_left_ = kPastEnd;
    return false;
}

}  // namespace pictor::codecs::webp::native::vp8_arithmetic_decoder
