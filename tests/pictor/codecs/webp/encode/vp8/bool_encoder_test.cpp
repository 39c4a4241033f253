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

// A stream that keeps its interval straddling one half: sixteen 0xff bytes are held back.
// Ending inside the lower half writes them as 0xff; a last 1 that crosses the half carries
// through them: they become 0x00 and the byte before them goes from 0x7f to 0x80.
TEST(WebpBoolEncoder, CarryThroughHeldBackRun) {
    const auto straddling = [] {
        BoolEncoder enc;
        enc.encode_bool(false, 200);
        enc.encode_bool(true, 163);
        for (int i = 0; i < 19; ++i) {
            enc.encode_bool(false, 4);
            enc.encode_bool(true, 169);
        }
        enc.encode_bool(false, 4);
        return enc;
    };
    BoolEncoder low = straddling();
    low.encode_bool(false, 128);
    std::vector<std::uint8_t> want(20, 0xff);
    want[0] = 0x7f;
    want[17] = 0xf8;
    want[18] = want[19] = 0x00;
    EXPECT_EQ(low.finish(), want);
    BoolEncoder high = straddling();
    high.encode_bool(true, 171);
    want.assign(20, 0x00);
    want[0] = 0x80;
    EXPECT_EQ(high.finish(), want);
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
