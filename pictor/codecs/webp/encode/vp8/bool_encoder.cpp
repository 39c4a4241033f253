#include "pictor/codecs/webp/encode/vp8/bool_encoder.hpp"

#include <bit>

namespace pictor::codecs::webp::encode::vp8 {

void BoolEncoder::encode_bool(bool bit, std::uint8_t prob) {
    const std::int32_t split = (range_ * prob) >> 8;
    if (bit) {
        value_ += static_cast<std::uint32_t>(split + 1);
        range_ -= split + 1;
    } else {
        range_ = split;
    }
    if (range_ < 127) {
        // Doubling plus one until the range is back at 127 or more: the shift count is the
        // number of leading bits to fill in the 8-bit range.
        int shift = 0;
        while (range_ < 127) {
            range_ = 2 * range_ + 1;
            ++shift;
        }
        value_ <<= shift;
        nb_bits_ += shift;
        if (nb_bits_ > 0) flush();
    }
}

void BoolEncoder::encode_literal(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) encode_bool(((value >> i) & 1U) != 0, 128);
}

void BoolEncoder::write_signed(std::int32_t value, int count) {
    encode_bool(value != 0, 128);
    if (value == 0) return;
    const std::uint32_t magnitude = value < 0 ? static_cast<std::uint32_t>(-value) : static_cast<std::uint32_t>(value);
    encode_literal(magnitude, count);
    encode_bool(value < 0, 128);
}

void BoolEncoder::flush() {
    const int s = nb_bits_ + 8;
    const std::uint32_t bits = value_ >> s;
    value_ -= bits << s;
    nb_bits_ -= 8;
    if ((bits & 0xff) == 0xff) {
        ++run_;
        return;
    }
    const bool carry = (bits & 0x100) != 0;
    if (carry && !buf_.empty()) ++buf_.back();
    buf_.insert(buf_.end(), run_, carry ? std::uint8_t{0x00} : std::uint8_t{0xff});
    run_ = 0;
    buf_.push_back(static_cast<std::uint8_t>(bits & 0xff));
}

std::vector<std::uint8_t> BoolEncoder::finish() {
    for (int i = 9 - nb_bits_; i > 0; --i) encode_bool(false, 128);
    nb_bits_ = 0;
    flush();
    return std::move(buf_);
}

}  // namespace pictor::codecs::webp::encode::vp8
