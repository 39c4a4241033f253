// The word-level binary64 library (the shaders' twin) against host IEEE arithmetic
// and against the 128-bit proof model.
#include "vellum/compute/pool_gpu/proofs/binary64_words.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "vellum/compute/pool_gpu/proofs/binary64_model.hpp"

namespace {

using namespace vellum::compute::pool_gpu;

// Compared as bit patterns, so a mismatch in the last bit or in the sign of a zero fails; callers
// add +0.0 first where the sign of zero is not under test.
std::uint64_t dbits(double d) { return std::bit_cast<std::uint64_t>(d); }
// The low word comes first: w[0] is bits 0 to 31 and w[1] bits 32 to 63, the order b64::to_bits
// gives.
double from_words(std::array<std::uint32_t, 2> w) { return std::bit_cast<double>(std::uint64_t{w[1]} << 32 | w[0]); }

// Random operands through each word primitive, checked against native 64-bit and 128-bit results
// and the proof model's helpers, which give 0 for shifts of 128 or more.
TEST(GpuBinary64Words, MultiplyShiftAndCompareMatchWideIntegers) {
    std::mt19937_64 rng(21);
    auto to_u128 = [](const b64::U128& a) {
        // Word 0 is the least significant, matching from_words.
        return u128{a[3]} << 96 | u128{a[2]} << 64 | u128{a[1]} << 32 | u128{a[0]};
    };
    for (int i = 0; i < 100000; ++i) {
        const auto a = static_cast<std::uint32_t>(rng()), b = static_cast<std::uint32_t>(rng());
        const auto m = b64::mul32(a, b);
        ASSERT_EQ(std::uint64_t{m[1]} << 32 | m[0], std::uint64_t{a} * b);
        const b64::U128 x{static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()),
                          static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng() >> (rng() % 33))};
        // Shift counts up to 139 include counts of 128 and more.
        const auto s = static_cast<std::uint32_t>(rng() % 140);
        ASSERT_EQ(to_u128(b64::shl128(x, s)), u128_shl(to_u128(x), s));
        ASSERT_EQ(to_u128(b64::shr128(x, s)), u128_shr(to_u128(x), s));
        ASSERT_EQ(b64::bitlen128(x), u128_bit_length(to_u128(x)));
        // shr128_even is only checked for counts 1 to 127; a zero shift has nothing to round.
        if (s > 0 && s < 128) {
            ASSERT_EQ(to_u128(b64::shr128_even(x, s)), u128_shr_round_even(to_u128(x), s));
        }
        const b64::U128 y{static_cast<std::uint32_t>(rng()), 0, static_cast<std::uint32_t>(rng()), 0};
        ASSERT_EQ(b64::lt128(x, y), to_u128(x) < to_u128(y));
        const auto sum = b64::add128(x, y);
        ASSERT_EQ(to_u128(sum.v), to_u128(x) + to_u128(y));
        // A wrapped sum smaller than x means the addition carried out of 128 bits.
        ASSERT_EQ(sum.carry, to_u128(x) + to_u128(y) < to_u128(x) ? 1u : 0u);
        // 52 random bits with bit 52 set: a normal double's 53-bit significand. With a 24-bit sig
        // the product fits in 77 bits.
        const std::uint64_t mant = (rng() >> 11) | (std::uint64_t{1} << 52);
        const auto sig = static_cast<std::uint32_t>(rng() & 0xffffff);
        ASSERT_EQ(to_u128(b64::mul_sig_mant(sig, static_cast<std::uint32_t>(mant), static_cast<std::uint32_t>(mant >> 32))),
                  u128{sig} * mant);
    }
}

// One case as the device test runs it: state + sample * weight.
struct Outcome {
    // The accumulated state read back as a double.
    double result;
    // The state rounded once to an f32 word.
    std::uint32_t f32;
    // The product alone, rounded once to a double.
    double product;
};
// The sample's f32 fields are decoded by hand. Field 0 gives a subnormal without the hidden bit at
// exponent -149; otherwise the hidden bit is set and the exponent is field - 150. For 1.0f the
// field is 127, so sig 0x800000 at 2^-23 gives 1.
Outcome evaluate(double acc, std::uint32_t s, double w, bool separate) {
    const std::uint64_t ab = dbits(acc), wb = dbits(w);
    const b64::B64 st = b64::from_bits(static_cast<std::uint32_t>(ab), static_cast<std::uint32_t>(ab >> 32));
    const b64::B64 wt = b64::from_bits(static_cast<std::uint32_t>(wb), static_cast<std::uint32_t>(wb >> 32));
    const std::uint32_t field = (s >> 23) & 0xff;
    const std::uint32_t sig = field == 0 ? (s & 0x7fffff) : ((s & 0x7fffff) | 0x800000);
    const std::int32_t sexp = field == 0 ? -149 : static_cast<std::int32_t>(field) - 150;
    // If either significand is zero the product is zero, so mul_sig_mant is skipped.
    const b64::U128 p = (sig == 0 || (wt.lo | wt.hi) == 0) ? b64::U128{} : b64::mul_sig_mant(sig, wt.lo, wt.hi);
    const std::int32_t e = sexp + wt.exp;
    // The product is negative when exactly one factor is.
    const std::uint32_t neg = (s >> 31) ^ wt.neg;
    const b64::B64 r = b64::add_product(st, p, e, neg, separate);
    std::uint32_t f;
    // to_f32 takes a 128-bit magnitude, so the 64-bit state is padded with two zero words.
    if (r.kind == b64::FINITE) f = b64::to_f32({r.lo, r.hi, 0, 0}, r.neg, r.exp);
    else if (r.kind == b64::INF) f = (r.neg << 31) | 0x7f800000u;
    else f = 0x7fc00000u;
    // Rounding the product by itself matches the host's w * sv, the first step of a separate add.
    return {from_words(b64::to_bits(r)), f, from_words(b64::to_bits(b64::round(p, e, neg)))};
}

TEST(GpuBinary64Words, OrderedAddAndRoundingsMatchTheHost) {
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    for (int i = 0; i < 100000; ++i) {
        // Accumulators and weights across the whole range, subnormals included.
        const double acc = (rng() % 16 == 0) ? 0.0
                                              : std::ldexp(unit(rng), static_cast<int>(rng() % 2140) - 1100) *
                                                    ((rng() & 1) ? -1.0 : 1.0);
        // Weights from 2^-1000 to below 2^1000, either sign.
        const double w = std::ldexp(unit(rng), static_cast<int>(rng() % 2000) - 1000) * ((rng() & 1) ? -1.0 : 1.0);
        std::uint32_t s = static_cast<std::uint32_t>(rng());
        // Clearing bit 30 turns exponent field 0xff into 0x7f, so infinities and NaNs become
        // finite samples.
        if (((s >> 23) & 0xff) == 0xff) s &= 0xbfffffffu;  // finite samples only
        const bool separate = (rng() & 1) != 0;
        const Outcome o = evaluate(acc, s, w, separate);
        const double sv = static_cast<double>(std::bit_cast<float>(s));
        const double prod = w * sv;
        const double want = separate ? acc + prod : std::fma(w, sv, acc);
        // A NaN here only comes from an infinite product meeting an infinite accumulator of the
        // other sign.
        if (std::isnan(want)) {
            // Opposite infinities (an accumulator past the range): the library's NaN.
            ASSERT_TRUE(std::isnan(o.result));
            ASSERT_EQ(o.f32, 0x7fc00000u);
            continue;
        }
        // Adding +0.0 turns -0 into +0 on both sides, so the sign of a zero result is not
        // compared.
        ASSERT_EQ(dbits(o.result + 0.0), dbits(want + 0.0)) << acc << " " << w << " " << sv << " " << separate;
        if (want != 0.0) {
            ASSERT_EQ(o.f32, std::bit_cast<std::uint32_t>(static_cast<float>(want))) << want;
        } else {
            ASSERT_EQ(o.f32, 0u);  // the shader stores +0
        }
        ASSERT_EQ(dbits(o.product + 0.0), dbits(prod + 0.0)) << w << " * " << sv;
    }
}

TEST(GpuBinary64Words, AgreesWithTheProofModel) {
    // The proof model decides with 128-bit integers; the words must give the same state.
    std::mt19937_64 rng(5);
    // Magnitudes of 0 to 64 bits over exponents -1250 to 1049 cover subnormal, normal and
    // overflowing results.
    for (int i = 0; i < 50000; ++i) {
        const std::uint64_t m = rng() >> (rng() % 64);
        const std::int32_t s = static_cast<std::int32_t>(rng() % 2300) - 1250;
        const std::uint32_t neg = rng() & 1;
        const auto model = gpu_f64_ordered_round(m, s, neg != 0);
        ASSERT_TRUE(model);
        const b64::B64 w = b64::round({static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32), 0, 0}, s, neg);
        if (model->kind == F64Kind::Infinity) {
            ASSERT_EQ(w.kind, b64::INF);
            continue;
        }
        ASSERT_EQ(w.kind, b64::FINITE);
        ASSERT_EQ(std::uint64_t{w.hi} << 32 | w.lo, static_cast<std::uint64_t>(model->magnitude));
        // A zero magnitude's exponent is not compared.
        if (model->magnitude != 0) {
            ASSERT_EQ(w.exp, model->exponent);
        }
        // s / 8 (truncating) narrows the exponent to about -156 to 131, around the f32 range, so
        // subnormal and overflowing f32 words both occur.
        const auto f_model = gpu_f64_u128_integer_to_f32(m, neg != 0, s / 8);
        ASSERT_TRUE(f_model);
        if (m != 0) {
            const b64::U128 words{static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32), 0, 0};
            ASSERT_EQ(b64::to_f32(words, neg, s / 8), *f_model);
        }
    }
}

}  // namespace

namespace {

TEST(GpuBinary64Words, LongRowsAccumulateAsTheCpuDoes) {
    // A Box row of n taps over samples in [0.5, 1): the running state through
    // thousands of separate and fused products stays the CPU's double sum.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(0.5f, 1.0f);
    // 1/n is inexact for 700, 800 and 1000 and exact for 4096, so rounding differs across the
    // runs.
    for (std::uint32_t n : {700u, 800u, 1000u, 4096u}) {
        for (bool separate : {true, false}) {
            const double w = 1.0 / n;
            const std::uint64_t wb = std::bit_cast<std::uint64_t>(w);
            const b64::B64 wt = b64::from_bits(static_cast<std::uint32_t>(wb), static_cast<std::uint32_t>(wb >> 32));
            b64::B64 st{};
            double acc = 0.0;
            for (std::uint32_t t = 0; t < n; ++t) {
                const float s = d(rng);
                const std::uint32_t sb = std::bit_cast<std::uint32_t>(s);
                // Samples in [0.5, 1) are positive normal floats, so the hidden bit is always set
                // and the product's sign is 0.
                const b64::U128 p = b64::mul_sig_mant((sb & 0x7fffff) | 0x800000, wt.lo, wt.hi);
                st = b64::add_product(st, p, static_cast<std::int32_t>((sb >> 23) & 0xff) - 150 + wt.exp, 0, separate);
                if (separate) {
                    const double prod = w * static_cast<double>(s);
                    acc = acc + prod;
                } else {
                    acc = std::fma(w, static_cast<double>(s), acc);
                }
                // Each tap is checked, not just the final sum, so the first tap where the two sums
                // part is the one reported.
                ASSERT_EQ(from_words(b64::to_bits(st)), acc) << n << " tap " << t;
            }
        }
    }
}

}  // namespace
