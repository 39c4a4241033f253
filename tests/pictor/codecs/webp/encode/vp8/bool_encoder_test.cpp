#include "pictor/codecs/webp/encode/vp8/bool_encoder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pictor/codecs/webp/native/vp8_arithmetic_decoder.hpp"

using pictor::codecs::webp::encode::vp8::BoolEncoder;

TEST(WebpBoolEncoder, ClosingBytes) {
    EXPECT_EQ(BoolEncoder().finish(), (std::vector<std::uint8_t>{0x00, 0x00}));
    BoolEncoder one;
    one.encode_bool(true, 128);
    EXPECT_EQ(one.finish(), (std::vector<std::uint8_t>{0x80, 0x00, 0x00}));
}

// Many short streams of skewed booleans: carries into bytes already emitted (and through
// held-back 0xff bytes) happen often enough that a wrong carry fails some stream.
TEST(WebpBoolEncoder, ShortStreamsDecode) {
    std::mt19937 rng(21);
    for (int stream = 0; stream < 2000; ++stream) {
        std::vector<std::pair<bool, std::uint8_t>> coded;
        BoolEncoder enc;
        for (int i = 0; i < 60; ++i) {
            const auto p = static_cast<std::uint8_t>(rng() % 2 ? 128 : 1 + rng() % 255);
            const bool bit = rng() % 4 != 0;
            enc.encode_bool(bit, p);
            coded.emplace_back(bit, p);
        }
        const auto out = enc.finish();
        pictor::codecs::webp::native::vp8_arithmetic_decoder::ArithmeticDecoder dec;
        dec.init(out);
        for (std::size_t i = 0; i < coded.size(); ++i) {
            ASSERT_EQ(dec.read_bool(coded[i].second), coded[i].first) << stream << " " << i;
        }
    }
}

TEST(WebpBoolEncoder, RandomBooleansDecode) {
    std::mt19937 rng(7);
    std::vector<std::pair<bool, std::uint8_t>> coded;
    BoolEncoder enc;
    for (int i = 0; i < 20000; ++i) {
        const auto p = static_cast<std::uint8_t>(rng() % 256);
        const bool bit = (rng() % 256) >= p;  // mostly follows the probability
        enc.encode_bool(bit, p);
        coded.emplace_back(bit, p);
    }
    enc.encode_literal(0x5a, 7);
    enc.write_signed(-13, 6);
    const auto out = enc.finish();
    pictor::codecs::webp::native::vp8_arithmetic_decoder::ArithmeticDecoder dec;
    dec.init(out);
    for (std::size_t i = 0; i < coded.size(); ++i) ASSERT_EQ(dec.read_bool(coded[i].second), coded[i].first) << i;
    EXPECT_EQ(dec.read_literal(7), 0x5a);
    EXPECT_EQ(dec.read_optional_signed_value(6), -13);
}
