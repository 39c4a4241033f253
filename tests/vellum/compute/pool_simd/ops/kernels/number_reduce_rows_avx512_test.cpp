#include "vellum/compute/pool_simd/ops/kernels/number_reduce_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "../../page_end_bytes.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

// Its own namespace: the test files of this directory share one unity unit.
namespace number_reduce_avx512 {

using namespace vellum::compute::pool_simd::ops::kernels;
using PageEndBytes = vellum::test::PageEndBytes;

// Words equal, or both NaN for floats: which NaN a sum of NaNs of both signs
// carries is the compiler's choice of operand order in the scalar rows.
bool agree(NumberKind kind, std::uint32_t a, std::uint32_t b) {
    const auto nan = [](std::uint32_t w) { return (w & 0x7F800000u) == 0x7F800000u && (w & 0x007FFFFFu) != 0; };
    return a == b || (kind != NumberKind::I && nan(a) && nan(b));
}

// Mostly ordinary numbers of many sizes, often the values that break sums:
// NaN, infinities, signed zeros, subnormals, the largest finite ones; for "I"
// the ends of the 32-bit range, so the sample-type sums wrap.
std::uint32_t sample(NumberKind kind, std::mt19937& g) {
    const std::uint32_t pick = g() % 16;
    if (kind == NumberKind::I) {
        if (pick == 0) return 0x7FFFFFFFu;
        if (pick == 1) return 0x80000000u;
        if (pick < 6) return g();
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(g() % 2001) - 1000);
    }
    constexpr float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  0.0f,
                                  -0.0f,
                                  std::numeric_limits<float>::denorm_min(),
                                  -1e-40f,
                                  std::numeric_limits<float>::max(),
                                  -std::numeric_limits<float>::max()};
    if (pick == 0) return std::bit_cast<std::uint32_t>(specials[g() % std::size(specials)]);
    if (pick == 1) return g();  // any bit pattern, NaNs with payloads included
    const float m = static_cast<float>(static_cast<double>(g()) / 4294967296.0 - 0.5);
    return std::bit_cast<std::uint32_t>(std::ldexp(m, static_cast<int>(g() % 60) - 30));
}

// Every factor up to 5 and 7 wide, 1..5 tall, and row lengths 1..130 words: the
// source ends where an unreadable page begins (its last box's last word is the
// last readable one), the output too, so a load, gather or store past either
// stops the test. The scalar rows (themselves checked against the CPU's sums)
// give the expected words.
TEST(SimdNumberReduceAvx512, MatchesTheScalarRowsUpToThePageEnd) {
    if (!avx512_vbmi_processor()) GTEST_SKIP() << "no AVX-512 VBMI";
    std::mt19937 g(7676);
    const auto& scalar = scalar_number_resample_rows();
    for (const NumberKind kind : {NumberKind::F, NumberKind::I})
        for (const std::uint32_t fx : {1u, 2u, 3u, 4u, 5u, 7u})
            for (const std::uint32_t fy : {1u, 2u, 3u, 4u, 5u})
                for (std::uint32_t w = fx; w <= 130; w += (w < 40 ? 1 : 7)) {
                    const std::uint32_t count = w / fx;
                    // The boxes need not fill the row (w % fx words after them)
                    // but the guarded source ends with the last box's last word.
                    const std::size_t words = std::size_t{w} * (fy - 1) + std::size_t{count} * fx;
                    PageEndBytes src(words * 4), out(std::size_t{count} * 4);
                    auto* s = reinterpret_cast<std::uint32_t*>(src.data());
                    for (std::size_t i = 0; i < words; ++i) s[i] = sample(kind, g);
                    std::vector<std::uint32_t> want(count);
                    scalar.number_reduce(kind, s, w, fx, fy, count, want.data());
                    auto* got = reinterpret_cast<std::uint32_t*>(out.data());
                    avx512_number_reduce(kind, s, w, fx, fy, count, got);
                    for (std::uint32_t b = 0; b < count; ++b)
                        ASSERT_TRUE(agree(kind, got[b], want[b]))
                            << "kind " << int(kind) << " fx " << fx << " fy " << fy << " w " << w << " box " << b
                            << ": " << std::hex << got[b] << " vs " << want[b];
                }
}

// Words checked without the scalar rows: "F" boxes of ones average to one, and
// 2 x 2 boxes of the largest float to infinity (the group overflows in f32
// before it is widened); "I" groups of four times 2^30 wrap to 0, and averages
// round half away from zero (1, 2 in a 2 x 1 box is 1.5 -> 2; -1, -2 is -2).
TEST(SimdNumberReduceAvx512, KnownAverages) {
    if (!avx512_vbmi_processor()) GTEST_SKIP() << "no AVX-512 VBMI";
    for (const std::uint32_t count : {1u, 15u, 16u, 17u, 33u}) {
        std::vector<std::uint32_t> ones(std::size_t{count} * 4, std::bit_cast<std::uint32_t>(1.0f));
        std::vector<std::uint32_t> got(count + 1, 0xA5A5A5A5u);
        avx512_number_reduce(NumberKind::F, ones.data(), std::size_t{count} * 2, 2, 2, count, got.data());
        for (std::uint32_t b = 0; b < count; ++b) EXPECT_EQ(std::bit_cast<float>(got[b]), 1.0f) << b;
        EXPECT_EQ(got[count], 0xA5A5A5A5u);

        std::vector<std::uint32_t> huge(std::size_t{count} * 4, std::bit_cast<std::uint32_t>(std::numeric_limits<float>::max()));
        avx512_number_reduce(NumberKind::F, huge.data(), std::size_t{count} * 2, 2, 2, count, got.data());
        for (std::uint32_t b = 0; b < count; ++b)
            EXPECT_EQ(std::bit_cast<float>(got[b]), std::numeric_limits<float>::infinity()) << b;

        std::vector<std::uint32_t> big(std::size_t{count} * 4, 0x40000000u);
        avx512_number_reduce(NumberKind::I, big.data(), std::size_t{count} * 2, 2, 2, count, got.data());
        for (std::uint32_t b = 0; b < count; ++b) EXPECT_EQ(std::bit_cast<std::int32_t>(got[b]), 0) << b;

        std::vector<std::uint32_t> halves(std::size_t{count} * 2);
        for (std::uint32_t b = 0; b < count; ++b) {
            const bool neg = b % 2 == 1;
            halves[2 * b] = static_cast<std::uint32_t>(neg ? -1 : 1);
            halves[2 * b + 1] = static_cast<std::uint32_t>(neg ? -2 : 2);
        }
        avx512_number_reduce(NumberKind::I, halves.data(), std::size_t{count} * 2, 2, 1, count, got.data());
        for (std::uint32_t b = 0; b < count; ++b)
            EXPECT_EQ(std::bit_cast<std::int32_t>(got[b]), b % 2 == 1 ? -2 : 2) << b;
    }
}

}  // namespace number_reduce_avx512

}  // namespace

#endif
