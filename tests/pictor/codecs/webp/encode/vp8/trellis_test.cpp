// The trellis quantiser against an exhaustive search over the same candidate levels.
#include "pictor/codecs/webp/encode/vp8/trellis.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace vp8 = pictor::codecs::webp::encode::vp8;
namespace tables = pictor::codecs::webp::native::vp8_tables;

namespace {

// Every path of the truncated or next-up level per position, ended after each non-zero
// candidate, scored as rate * lambda + 256 * weighted distortion change; the lowest wins.
std::int64_t best_score(const vp8::Coeffs& coeffs, const vp8::QuantMatrix& m, int type, int ctx0, std::int32_t lambda,
                        vp8::Levels& best_levels) {
    const int first = type == 0 ? 1 : 0;
    const std::uint32_t threshold = std::uint32_t{m.q[1]} * m.q[1] / 4;
    int last = first;
    for (int n = 15; n >= first; --n) {
        const int c = coeffs[tables::kZigzag[n]];
        if (static_cast<std::uint32_t>(c * c) > threshold) {
            last = n < 15 ? n + 1 : n;
            break;
        }
    }
    best_levels = {};
    std::int64_t best = std::int64_t{lambda} * vp8::residual_cost(vp8::Levels{}, first, type, ctx0, tables::kDefaultCoeffProbs);
    const int span = last - first + 1;
    for (std::uint32_t pick = 0; pick < (1U << span); ++pick) {
        vp8::Levels levels{};
        std::int64_t distortion = 0;
        bool valid = true;
        for (int n = first; n <= last && valid; ++n) {
            const std::size_t j = tables::kZigzag[n];
            const int c = coeffs[j];
            const std::uint32_t coeff0 = static_cast<std::uint32_t>(std::abs(c)) + m.sharpen[j];
            const std::uint32_t level0 = std::min<std::uint32_t>((coeff0 * m.iq[j]) >> 17, 2047);
            const std::uint32_t rounded = std::min<std::uint32_t>((coeff0 * m.iq[j] + 65536) >> 17, 2047);
            const std::uint32_t level = level0 + ((pick >> (n - first)) & 1U);
            if (level > rounded) valid = false;
            levels[n] = static_cast<std::int16_t>(c < 0 ? -static_cast<int>(level) : static_cast<int>(level));
        }
        if (!valid) continue;
        // End after each position with a non-zero level.
        for (int end = first; end <= last; ++end) {
            if (levels[end] == 0) continue;
            vp8::Levels cut{};
            distortion = 0;
            for (int n = first; n <= end; ++n) {
                cut[n] = levels[n];
                const std::size_t j = tables::kZigzag[n];
                const std::int64_t coeff0 = std::abs(coeffs[j]) + m.sharpen[j];
                const std::int64_t e = std::int64_t{std::abs(cut[n])} * m.q[j];
                distortion += vp8::TRELLIS_WEIGHTS[j] * e * (e - 2 * coeff0);
            }
            const std::int64_t score =
                std::int64_t{lambda} * vp8::residual_cost(cut, first, type, ctx0, tables::kDefaultCoeffProbs) + 256 * distortion;
            if (score < best) {
                best = score;
                best_levels = cut;
            }
        }
    }
    return best;
}

}  // namespace

TEST(WebpEncodeTrellis, MatchesExhaustiveSearch) {
    std::mt19937 rng(7);
    int kept = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const int type = trial % 2 == 0 ? 3 : 0;
        const int ctx0 = trial % 3;
        const std::uint8_t index = static_cast<std::uint8_t>(10 + (trial * 7) % 90);
        const vp8::QuantMatrix m = vp8::segment_matrices(index, -2, 0).y1;
        const std::int32_t lambda = trial % 5 == 0 ? 0 : static_cast<std::int32_t>(rng() % 400);
        vp8::Coeffs coeffs{};
        // Energy in the first few zigzag positions keeps the exhaustive search small.
        for (int n = 0; n < 6; ++n) {
            const int scale = 4 * m.q[tables::kZigzag[n]];
            coeffs[tables::kZigzag[n]] = static_cast<std::int16_t>(static_cast<int>(rng() % (2 * scale + 1)) - scale);
        }
        if (type == 0) coeffs[0] = 0;
        vp8::Levels expected{};
        best_score(coeffs, m, type, ctx0, lambda, expected);
        vp8::Coeffs work = coeffs;
        vp8::Levels levels{};
        const bool any = vp8::trellis_quantize_block(work, levels, m, tables::kDefaultCoeffProbs, ctx0, type, lambda);
        EXPECT_EQ(levels, expected) << "trial " << trial;
        EXPECT_EQ(any, std::any_of(expected.begin(), expected.end(), [](auto v) { return v != 0; }));
        for (int n = 0; n < 16; ++n) {
            const std::size_t j = tables::kZigzag[n];
            if (type == 0 && n == 0) continue;
            EXPECT_EQ(work[j], levels[n] * m.q[j]) << "trial " << trial << " position " << n;
        }
        kept += any;
    }
    EXPECT_GT(kept, 10);  // the cases exercise kept levels, not only skipped blocks
}

TEST(WebpEncodeTrellis, SmallCoefficientsStillVisitTheFirstPosition) {
    // Everything below the threshold: only position 0 is tried; a large DC with lambda 0 is
    // kept because its distortion gain makes the score negative.
    const vp8::QuantMatrix m = vp8::segment_matrices(40, -2, 0).y1;
    vp8::Coeffs coeffs{};
    coeffs[0] = static_cast<std::int16_t>(m.q[0] * 3);
    ASSERT_LE(std::uint32_t(coeffs[1] * coeffs[1]), std::uint32_t{m.q[1]} * m.q[1] / 4);
    vp8::Levels levels{};
    vp8::Coeffs work = coeffs;
    EXPECT_TRUE(vp8::trellis_quantize_block(work, levels, m, tables::kDefaultCoeffProbs, 0, 3, 0));
    EXPECT_EQ(levels[0], 3);
    for (int n = 1; n < 16; ++n) EXPECT_EQ(levels[n], 0);
    // A zero block with lambda 0 has nothing to gain: skipped.
    vp8::Coeffs zero{};
    EXPECT_FALSE(vp8::trellis_quantize_block(zero, levels, m, tables::kDefaultCoeffProbs, 0, 3, 0));
}
