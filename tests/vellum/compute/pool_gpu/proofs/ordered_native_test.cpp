// The native double path of the ordered replay against the software binary64
// model, step by step and over whole rows of taps, word for word.
#include "vellum/compute/pool_gpu/proofs/ordered_native.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "vellum/compute/pool_gpu/proofs/binary64_model.hpp"
#include "tests/vellum/compute/pool_gpu/proofs/proof_helpers.hpp"

namespace {

using namespace vellum::compute::pool_gpu;

std::uint64_t bits64(double d) { return std::bit_cast<std::uint64_t>(d); }
using proof_test::bits32;

using proof_test::value_of;

// A double as a model state; a zero takes the sign given (the two may differ there).
OrderedF64 state_of(double d, bool zero_negative) {
    if (std::isnan(d)) return OrderedF64{0, 0, false, F64Kind::NaN};
    if (std::isinf(d)) return OrderedF64{0, 0, d < 0, F64Kind::Infinity};
    if (d == 0.0) return OrderedF64{0, 0, zero_negative, F64Kind::Finite};
    int e = 0;
    const double frac = std::frexp(std::fabs(d), &e);
    return OrderedF64{static_cast<std::uint64_t>(std::ldexp(frac, 53)), e - 53, d < 0, F64Kind::Finite};
}

// One model step as the replay takes it: a zero weight or sample leaves the state.
OrderedF64 model_step(const OrderedF64& state, double w, float v, bool separate) {
    const std::uint32_t s = bits32(v);
    const std::uint32_t field = (s >> 23) & 0xff;
    const std::uint32_t significand = field == 0 ? s & 0x7fffff : (s & 0x7fffff) | 0x800000u;
    if (w == 0.0 || significand == 0) return state;
    const std::int64_t s_exp = field == 0 ? -149 : static_cast<std::int64_t>(field) - 150;
    int e = 0;
    const double frac = std::frexp(std::fabs(w), &e);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(frac, 53));
    const auto next = gpu_f64_ordered_add_product(state, static_cast<u128>(significand) * mantissa,
                                                  s_exp + e - 53, ((s >> 31) != 0) != (w < 0), separate);
    EXPECT_TRUE(next.has_value());
    return next ? *next : OrderedF64{0, 0, false, F64Kind::NaN};
}

// The agreement the native path relies on: the same value where native arithmetic
// ends finite and nonzero, zeros (of either sign) together, the same infinity, NaN
// together.
::testing::AssertionResult agree(const OrderedF64& model, double native) {
    if (native_ordered_decides(native)) {
        if (model.kind == F64Kind::Finite && bits64(value_of(model)) == bits64(native))
            return ::testing::AssertionSuccess();
    } else if (native == 0.0) {
        if (model.kind == F64Kind::Finite && model.magnitude == 0) return ::testing::AssertionSuccess();
    } else if (std::isinf(native)) {
        if (model.kind == F64Kind::Infinity && model.negative == (native < 0)) return ::testing::AssertionSuccess();
    } else if (model.kind == F64Kind::NaN) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "native " << native << " (0x" << std::hex << bits64(native)
                                         << ") model " << value_of(model) << " kind "
                                         << static_cast<int>(model.kind);
}

// Random operands over the whole range: zeros of both signs, subnormals, ordinary
// magnitudes, values next to overflow.
double random_double(std::mt19937_64& rng) {
    const bool neg = (rng() & 1) != 0;
    double d;
    switch (rng() % 8) {
        case 0: d = 0.0; break;
        case 1: d = std::bit_cast<double>(rng() & ((std::uint64_t{1} << 52) - 1)); break;  // subnormal
        case 2: d = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, 1000 + static_cast<int>(rng() % 24)); break;
        case 3: d = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, -1022 + static_cast<int>(rng() % 60)); break;
        default: d = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, static_cast<int>(rng() % 80) - 40); break;
    }
    return neg ? -d : d;
}
double random_weight(std::mt19937_64& rng) {
    double w = random_double(rng);
    while (w != 0.0 && !std::isnormal(w)) w = random_double(rng);  // the replays refuse subnormal weights
    return w;
}
float random_sample(std::mt19937_64& rng) {
    const bool neg = (rng() & 1) != 0;
    std::uint32_t s;
    switch (rng() % 8) {
        case 0: s = 0; break;
        case 1: s = static_cast<std::uint32_t>(rng() & 0x7fffff); break;                                    // subnormal
        case 2: s = (static_cast<std::uint32_t>(250 + rng() % 5) << 23) | static_cast<std::uint32_t>(rng() & 0x7fffff); break;  // near the largest
        default: s = (static_cast<std::uint32_t>(97 + rng() % 60) << 23) | static_cast<std::uint32_t>(rng() & 0x7fffff); break;
    }
    return std::bit_cast<float>(s | (neg ? 0x80000000u : 0u));
}

TEST(GpuOrderedNative, StepsAgreeWithTheModelOnRandomOperands) {
    std::mt19937_64 rng(83);
    for (int i = 0; i < 1000000; ++i) {
        double state = random_double(rng);
        if (rng() % 64 == 0) state = (rng() & 1) ? INFINITY : -INFINITY;
        const double w = random_weight(rng);
        const float v = random_sample(rng);
        const bool separate = (rng() & 1) != 0;
        // A zero native state may stand for a model zero of either sign.
        const OrderedF64 model = model_step(state_of(state, (rng() & 1) != 0), w, v, separate);
        const double native = native_ordered_step(state, w, static_cast<double>(v), separate);
        ASSERT_TRUE(agree(model, native)) << state << " + " << w << " * " << v << (separate ? " separate" : " fused");
    }
}

TEST(GpuOrderedNative, StepsWhereOnlyTheSignOfZeroDiffers) {
    struct Case {
        const char* name;
        double state;
        bool model_zero_negative;
        double w;
        float v;
        bool separate;
        double native;       // the host's IEEE result, bits compared
        bool model_negative;  // the model's result is a zero of this sign
    };
    const Case cases[] = {
        // An exact cancellation gives +0 in both, whatever the running sign.
        {"cancellation from below, separate", -0.5, false, 0.5, 1.0f, true, 0.0, false},
        {"cancellation from below, fused", -0.5, false, 0.5, 1.0f, false, 0.0, false},
        {"cancellation from above", 0.5, false, -0.5, 1.0f, false, 0.0, false},
        {"-0 state and a zero product", 0.0, true, 0.5, 0.0f, false, 0.0, true},
        {"fused product below the smallest subnormal", 0.0, false, -0x1p-1000, 0x1p-149f, false, -0.0, true},
        {"separate product below the smallest subnormal", 0.0, false, -0x1p-1000, 0x1p-149f, true, 0.0, true},
    };
    for (const Case& c : cases) {
        const OrderedF64 model = model_step(state_of(c.state, c.model_zero_negative), c.w, c.v, c.separate);
        const double native = native_ordered_step(c.state, c.w, static_cast<double>(c.v), c.separate);
        EXPECT_EQ(bits64(native), bits64(c.native)) << c.name;
        EXPECT_EQ(model.kind, F64Kind::Finite) << c.name;
        EXPECT_EQ(model.magnitude, 0u) << c.name;
        EXPECT_EQ(model.negative, c.model_negative) << c.name;
        EXPECT_FALSE(native_ordered_decides(native)) << c.name;
        EXPECT_TRUE(agree(model, native)) << c.name;
    }
}

TEST(GpuOrderedNative, OverflowAndInfinitiesGoToTheModel) {
    const double big = std::numeric_limits<double>::max();
    EXPECT_FALSE(native_ordered_decides(native_ordered_step(big, 0x1p1000, 0x1p100f, true)));
    EXPECT_TRUE(agree(model_step(state_of(big, false), 0x1p1000, 0x1p100f, true),
                      native_ordered_step(big, 0x1p1000, 0x1p100f, true)));
    EXPECT_FALSE(native_ordered_decides(native_ordered_step(-INFINITY, 1.0, 1.0f, false)));
    EXPECT_FALSE(native_ordered_decides(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(native_ordered_decides(std::numeric_limits<double>::denorm_min()));
    EXPECT_TRUE(native_ordered_decides(-big));
    // The largest value plus a quarter of its last unit stays.
    const double stays = native_ordered_step(big, 0x1p969, 1.0f, false);
    EXPECT_EQ(stays, big);
    EXPECT_TRUE(agree(model_step(state_of(big, false), 0x1p969, 1.0f, false), stays));
    // Half a unit is a tie away from its odd last bit, and more than half carries:
    // both into infinity.
    EXPECT_TRUE(std::isinf(native_ordered_step(big, 0x1p970, 1.0f, false)));
    EXPECT_TRUE(agree(model_step(state_of(big, false), 0x1p970, 1.0f, false), native_ordered_step(big, 0x1p970, 1.0f, false)));
    const double over = native_ordered_step(big, 0x1p970, 1.5f, false);
    EXPECT_TRUE(std::isinf(over));
    EXPECT_TRUE(agree(model_step(state_of(big, false), 0x1p970, 1.5f, false), over));
}

// Rows of taps with the replay's separate prefix: the word from native arithmetic
// (with the model where it does not decide) equals the model's word, or both refuse.
TEST(GpuOrderedNative, RowsGiveTheModelsWord) {
    std::mt19937_64 rng(1983);
    std::uniform_real_distribution<double> unit(-0.25, 1.0);
    int undecided = 0;
    for (int i = 0; i < 50000; ++i) {
        const std::uint64_t n = 1 + rng() % 40;
        std::vector<double> w(n);
        std::vector<std::uint32_t> s(n);
        const int style = static_cast<int>(rng() % 4);
        for (std::uint64_t t = 0; t < n; ++t) {
            w[t] = style == 0 ? random_weight(rng) : unit(rng);
            if (style == 1 && rng() % 4 == 0) w[t] = 0.0;
            s[t] = bits32(random_sample(rng));
            // Rows that cancel: each value once with each sign, equal weights.
            if (style == 3) {
                w[t] = 0.25;
                s[t] = t % 2 ? s[t - 1] ^ 0x80000000u : s[t];
            }
        }
        const bool horizontal = (rng() & 1) != 0;
        const OrderedTaps taps{s.data(), 1, n, w.data(), horizontal ? 16 * (n / 16) : 0};
        const double acc = ordered_taps_native_sum(taps);
        if (!native_ordered_decides(acc)) ++undecided;
        const auto word = ordered_taps_word(taps, acc);
        const auto model = ordered_taps_model_word(taps);
        ASSERT_EQ(word, model) << "row " << i;
        if (native_ordered_decides(acc)) {
            ASSERT_TRUE(word.has_value());
            EXPECT_EQ(*word, bits32(static_cast<float>(acc)));
        }
    }
    // The table reaches the model's own cases too (cancelling rows end at zero).
    EXPECT_GT(undecided, 500);
}

TEST(GpuOrderedNative, StridedTapsAndTheSignOfAnUnderflowedProduct) {
    // A vertical run reads every third word. A negative product below the smallest
    // subnormal, rounded on its own, is -0: the CPU's +0 + -0 is +0 while the
    // model's zero state takes the product's -0, so the word comes from the model.
    const std::vector<std::uint32_t> col{bits32(0x1p-149f), 7, 7, 0u, 7, 7};
    const std::vector<double> w{-0x1p-1000, 0.5};
    const OrderedTaps separate{col.data(), 3, 2, w.data(), 2};
    const double acc = ordered_taps_native_sum(separate);
    EXPECT_EQ(bits64(acc), 0u);
    EXPECT_EQ(ordered_taps_word(separate, acc), std::optional<std::uint32_t>(0x80000000u));
    // Fused, the product rounds to -0 in both, but the zero sample after it turns
    // IEEE's -0 into +0 and leaves the model's -0.
    const OrderedTaps fused{col.data(), 3, 2, w.data(), 0};
    EXPECT_EQ(bits64(native_ordered_step(0.0, w[0], 0x1p-149, false)), 0x8000000000000000u);
    EXPECT_EQ(bits64(ordered_taps_native_sum(fused)), 0u);
    EXPECT_EQ(ordered_taps_word(fused, ordered_taps_native_sum(fused)), std::optional<std::uint32_t>(0x80000000u));
    // Rows whose sum ends nonzero take the native word.
    const std::vector<std::uint32_t> row{bits32(3.0f), bits32(-1.0f)};
    const std::vector<double> half{0.5, 0.25};
    const OrderedTaps plain{row.data(), 1, 2, half.data(), 0};
    EXPECT_EQ(ordered_taps_word(plain, ordered_taps_native_sum(plain)), std::optional<std::uint32_t>(bits32(1.25f)));
    // A special sample is not the model's to decide.
    const std::vector<std::uint32_t> inf{0x7f800000u, 0};
    EXPECT_FALSE(ordered_taps_model_word(OrderedTaps{inf.data(), 1, 2, half.data(), 0}));
}

}  // namespace
