#include "pictor/codecs/webp/encode/vp8/checkpoint_encoder.hpp"

#include <gtest/gtest.h>

namespace enc = pictor::codecs::webp::encode;
namespace vp8 = enc::vp8;

namespace {

// Checks the boolean count n costs: one at each multiple of 8, one more per further doubling
// up to 2^max_exponent.
std::uint64_t boolean_checks(std::uint64_t n, int max_exponent) {
    if (n % 8 != 0) return 0;
    std::uint64_t c = 1;
    for (int k = 4; k <= max_exponent && n % (std::uint64_t{1} << k) == 0; ++k) ++c;
    return c;
}

template <int MaxExponent>
void expect_units(std::uint64_t count) {
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    vp8::CheckpointEncoder<enc::Checked, MaxExponent> e{enc::Checked{&token}};
    vp8::BoolEncoder plain;
    std::uint64_t want = 0;
    for (std::uint64_t i = 1; i <= count; ++i) {
        const bool bit = (i * 2654435761U >> 7) % 3 == 0;
        const auto p = static_cast<std::uint8_t>(1 + i % 254);
        ASSERT_TRUE(e.encode_bool(bit, p).has_value());
        plain.encode_bool(bit, p);
        want += boolean_checks(i, MaxExponent);
    }
    auto out = e.finish();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, plain.finish());  // the checks change no byte
    want += out->size() / 1024;       // one per KiB emitted
    EXPECT_EQ(token.tick(), want) << count;
}

}  // namespace

TEST(WebpCheckpointEncoder, UnitsOfBooleansAndBytes) {
    EXPECT_EQ(boolean_checks(8, 18), 1U);
    EXPECT_EQ(boolean_checks(16, 18), 2U);
    EXPECT_EQ(boolean_checks(24, 18), 1U);
    EXPECT_EQ(boolean_checks(32, 18), 3U);
    EXPECT_EQ(boolean_checks(std::uint64_t{1} << 21, 18), 16U);
    EXPECT_EQ(boolean_checks(std::uint64_t{1} << 21, 21), 19U);
    expect_units<18>(32);
    expect_units<18>(std::uint64_t{1} << 19);
    expect_units<21>(std::uint64_t{1} << 19);
}

TEST(WebpCheckpointEncoder, FailsAtTheCheckThatRunsOut) {
    const pictor::WorkBudgetToken token(2, pictor::ResourceLimit::EncodeWorkUnits);
    vp8::CheckpointEncoder<enc::Checked, 21> e{enc::Checked{&token}};
    for (int i = 1; i <= 15; ++i) ASSERT_TRUE(e.encode_bool(true, 128).has_value()) << i;
    // The 16th boolean costs two units: the budget of 2 is spent at the 8th and the 16th's first.
    auto r = e.encode_bool(true, 128);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
    EXPECT_EQ(r.error().observed(), 3U);
}
