/*
 * Codes multi-bit values as a series of probability-128 booleans and moves finished bytes out of
 * the coder. flush takes the byte above the pending bits from value_ and settles any carry against
 * the held run of 0xff bytes. finish pads with zero booleans and drains what is left.
 */
#include "pictor/codecs/webp/encode/vp8/bool_encoder.hpp"

namespace pictor::codecs::webp::encode::vp8 {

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
    // bits is the finished byte plus a possible carry in bit 8; subtracting it back leaves only
    // the lower pending bits in value_.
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
