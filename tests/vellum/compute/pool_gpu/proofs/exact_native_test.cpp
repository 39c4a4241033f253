// The exact-sum word decided from the CPU's own double sum against the 128-bit
// model of the shader's exact path.
#include "vellum/compute/pool_gpu/proofs/exact_native.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include "tests/vellum/compute/pool_gpu/proofs/proof_helpers.hpp"

namespace {

using namespace vellum::compute::pool_gpu;

using proof_test::bits32;

struct Row {
    std::vector<std::uint32_t> s;
    std::vector<double> w;
    std::uint64_t separate = 0;
    OrderedTaps taps() const { return OrderedTaps{s.data(), 1, s.size(), w.data(), separate}; }
};

std::optional<std::uint32_t> native_word(const Row& r) {
    double acc = 0.0, magnitudes = 0.0;
    if (!native_sum_with_bound(r.taps(), acc, magnitudes)) return std::nullopt;
    return exact_native_word(acc, magnitudes, r.s.size());
}

TEST(GpuExactNative, RandomRowsGiveTheModelsWord) {
    std::mt19937_64 rng(8383);
    std::uniform_real_distribution<double> weight(-0.3, 1.0);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    int decided = 0;
    const int rows = 100000;
    for (int i = 0; i < rows; ++i) {
        Row r;
        const std::size_t n = 1 + rng() % 32;
        const int spread = static_cast<int>(rng() % 4) * 12;  // sample exponents over 0 to 36 bits
        for (std::size_t t = 0; t < n; ++t) {
            r.w.push_back(rng() % 16 == 0 ? 0.0 : weight(rng));
            float v = sample(rng) * std::ldexp(1.0f, static_cast<int>(rng() % (spread + 1)) - spread / 2);
            // Some rows meet the subnormal range and exact ties between f32 words.
            if (rng() % 64 == 0) v = std::bit_cast<float>(static_cast<std::uint32_t>(rng() & 0x807fffffu));
            if (rng() % 64 == 0) v = std::ldexp(1.0f, -24) * (rng() % 2 ? 1.0f : -1.0f);
            r.s.push_back(bits32(v));
        }
        if (rng() % 8 == 0) std::fill(r.w.begin(), r.w.end(), 1.0);
        r.separate = rng() % 2 ? 16 * (n / 16) : 0;
        const auto native = native_word(r);
        if (!native || !exact_taps_span_fits(r.taps())) continue;
        ++decided;
        const auto model = exact_taps_model_word(r.taps());
        ASSERT_TRUE(model.has_value()) << "row " << i;
        ASSERT_EQ(*native, *model) << "row " << i;
    }
    // Most rows are decided natively (rows with a subnormal sample span too many
    // bits): the comparison above is the test.
    EXPECT_GT(decided, rows / 2);
}

TEST(GpuExactNative, RowsTheNativeSumLeavesToTheModel) {
    const float tiny = std::ldexp(1.0f, -24);
    struct Case {
        const char* name;
        Row row;
        bool native_decides;
        std::uint32_t model;  // the 128-bit model's word
    };
    const Case cases[] = {
        // 1 + 2^-24 is a tie between two f32 words: rounds to even in the model;
        // the CPU's double sum cannot tell which side the exact sum lies.
        {"tie between f32 words", {{bits32(1.0f), bits32(tiny)}, {1.0, 1.0}, 0}, false, 0x3f800000u},
        // 2^-40 above it the double sum is exact and far from the tie.
        {"just above the tie", {{bits32(1.0f), bits32(tiny), bits32(std::ldexp(1.0f, -40))}, {1.0, 1.0, 1.0}, 0},
         true, 0x3f800001u},
        // Terms that cancel exactly: the model keeps the running sign, -0.
        {"cancellation from below", {{bits32(-1.0f), bits32(1.0f)}, {0.5, 0.5}, 0}, false, 0x80000000u},
        {"cancellation from above", {{bits32(1.0f), bits32(-1.0f)}, {0.5, 0.5}, 0}, false, 0u},
        {"zero weights", {{bits32(1.0f), bits32(2.0f)}, {0.0, 0.0}, 0}, false, 0u},
        {"plain", {{bits32(3.0f), bits32(-1.0f)}, {0.5, 0.25}, 0}, true, bits32(1.25f)},
        {"separate products", {{bits32(3.0f), bits32(-1.0f)}, {0.5, 0.25}, 2}, true, bits32(1.25f)},
        {"subnormal f32 result", {{bits32(std::ldexp(1.0f, -140)), 0u}, {0x1p-5, 0.5}, 0}, true, 0x00000010u},
        {"below the smallest f32", {{bits32(std::ldexp(1.0f, -140)), 0u}, {0x1p-30, 0.5}, 0}, true, 0u},
        // Far below any f32 the model alone decides (the sign of a zero word).
        {"tiny positive sum", {{bits32(std::ldexp(1.0f, -100))}, {0x1p-900}, 0}, false, 0u},
        {"tiny negative sum", {{bits32(std::ldexp(-1.0f, -100))}, {0x1p-900}, 0}, false, 0x80000000u},
        {"above the largest f32", {{bits32(std::numeric_limits<float>::max())}, {2.0}, 0}, true, 0x7f800000u},
    };
    for (const Case& c : cases) {
        const auto native = native_word(c.row);
        EXPECT_EQ(native.has_value(), c.native_decides) << c.name;
        const auto model = exact_taps_model_word(c.row.taps());
        ASSERT_TRUE(model.has_value()) << c.name;
        EXPECT_EQ(*model, c.model) << c.name;
        if (native) {
            EXPECT_EQ(*native, *model) << c.name;
        }
    }
}

TEST(GpuExactNative, ExponentSpanAndSpecials) {
    struct Case {
        const char* name;
        Row row;
        bool fits;
    };
    const Case cases[] = {
        {"46 bits", {{bits32(1.0f), bits32(std::ldexp(1.0f, -46))}, {1.0, 1.0}, 0}, true},
        {"47 bits", {{bits32(1.0f), bits32(std::ldexp(1.0f, -47))}, {1.0, 1.0}, 0}, false},
        {"weights spread", {{bits32(1.0f), bits32(1.0f)}, {1.0, 0x1p-60}, 0}, false},
        {"zeros do not count", {{bits32(1.0f), 0u, 0x80000000u}, {1.0, 0x1p-60, 1.0}, 0}, true},
        {"subnormal weight", {{bits32(1.0f)}, {std::numeric_limits<double>::denorm_min()}, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(exact_taps_span_fits(c.row.taps()), c.fits) << c.name;
    // Special samples stop the native sum and the model alike.
    const Row inf{{0x7f800000u, bits32(1.0f)}, {0.5, 0.5}, 0};
    double acc = 0.0, magnitudes = 0.0;
    EXPECT_FALSE(native_sum_with_bound(inf.taps(), acc, magnitudes));
    EXPECT_FALSE(exact_taps_model_word(inf.taps()));
    // A non-finite sum decides nothing.
    EXPECT_FALSE(exact_native_word(INFINITY, INFINITY, 1));
    EXPECT_FALSE(exact_native_word(std::numeric_limits<double>::quiet_NaN(), 1.0, 1));
}

}  // namespace
