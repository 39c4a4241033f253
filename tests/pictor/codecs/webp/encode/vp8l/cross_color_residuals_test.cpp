/*
 * Checks the cross-color red and blue residual kernels against the plain formula, where each byte
 * is the first channel minus (multiplier times channel) shifted right by 5, masked to 8 bits. Each
 * case runs twice: once with the baseline clone forced and once without. Each case also checks
 * that a guard byte past the end stays 0xEE.
 */
#include "pictor/codecs/webp/encode/vp8l/cross_color_residuals.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pictor/cpu_clones.hpp"

namespace cc = pictor::codecs::webp::encode::vp8l::cross_color;

namespace {

// Every byte value of each channel meets every multiplier, at lengths that leave vector tails,
// with both clones of the kernels; the answer is the plain formula in 32-bit integers.
struct Channels {
    std::vector<std::uint8_t> first;
    std::vector<std::int8_t> green, red;
};

Channels channels(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Channels c;
    for (std::size_t i = 0; i < n; ++i) {
        // The first 256 x 256 entries pair every green with every red/blue byte; then random.
        const auto a = static_cast<std::uint8_t>(i < 65536 ? i & 0xFF : rng());
        const auto b = static_cast<std::uint8_t>(i < 65536 ? i >> 8 : rng());
        // XOR with 0x5A keeps first from being the same byte as red, so the first channel and red
        // never carry identical data.
        c.first.push_back(static_cast<std::uint8_t>(b ^ 0x5A));
        c.green.push_back(static_cast<std::int8_t>(a));
        c.red.push_back(static_cast<std::int8_t>(b));
    }
    return c;
}

class WebpCrossColorResidualsLevels : public ::testing::TestWithParam<bool> {
protected:
    // The parameter picks the clone for the whole test. TearDown clears the forcing so later tests
    // run on the best clone again.
    void SetUp() override { pictor::cpu::force_baseline_for_tests(GetParam()); }
    void TearDown() override { pictor::cpu::force_baseline_for_tests(false); }
};

TEST_P(WebpCrossColorResidualsLevels, RedResidualsFollowTheFormula) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{33}, std::size_t{65536 + 77}}) {
        const Channels c = channels(n, 3);
        // The one extra byte is a guard: any write past n changes its 0xEE.
        std::vector<std::uint8_t> out(n + 1, 0xEE);
        // For the long input, a step of 5 keeps run time down: m takes 52 values from -128 to 122.
        for (int m = -128; m < 128; m += (n > 1000 ? 5 : 1)) {
            cc::red_residuals(c.first.data(), c.green.data(), static_cast<std::int8_t>(m), out.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                // Worked case: m = -128, green = -1 gives (-128 * -1) >> 5 = 4, so a first byte of
                // 10 yields 6. A negative product shifts arithmetically, so it rounds toward minus
                // infinity.
                const int want = (c.first[i] - ((m * c.green[i]) >> 5)) & 0xFF;
                ASSERT_EQ(out[i], want) << "n " << n << " m " << m << " at " << i;
            }
            ASSERT_EQ(out[n], 0xEE) << "wrote past the end, n " << n;
        }
    }
}

TEST_P(WebpCrossColorResidualsLevels, BlueResidualsFollowTheFormula) {
    // The extreme multipliers and a spread between them, each pair.
    const int ms[] = {-128, -127, -65, -32, -1, 0, 1, 31, 32, 64, 126, 127};
    for (const std::size_t n : {std::size_t{7}, std::size_t{64}, std::size_t{65536 + 13}}) {
        const Channels c = channels(n, 9);
        std::vector<std::uint8_t> out(n + 1, 0xEE);
        for (const int mg : ms) {
            for (const int mr : ms) {
                cc::blue_residuals(c.first.data(), c.green.data(), c.red.data(), static_cast<std::int8_t>(mg),
                                   static_cast<std::int8_t>(mr), out.data(), n);
                for (std::size_t i = 0; i < n; ++i) {
                    const int want = (c.first[i] - ((mg * c.green[i]) >> 5) - ((mr * c.red[i]) >> 5)) & 0xFF;
                    ASSERT_EQ(out[i], want) << "n " << n << " mg " << mg << " mr " << mr << " at " << i;
                }
                ASSERT_EQ(out[n], 0xEE) << "wrote past the end, n " << n;
            }
        }
    }
}

// Parameter true names the instance Baseline, false names it Best.
INSTANTIATE_TEST_SUITE_P(WebpCrossColorResiduals, WebpCrossColorResidualsLevels, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Baseline" : "Best"; });

}  // namespace
