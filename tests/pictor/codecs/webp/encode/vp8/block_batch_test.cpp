// The batch forms (sixteen blocks side by side, one per lane) must give each lane exactly
// what the per-block forms give that lane's block: the encoder's choices and bytes rest on it.
#include "pictor/codecs/webp/encode/vp8/block_batch.hpp"

#include "sample_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "pictor/codecs/webp/encode/vp8/batch_rates.hpp"
#include "pictor/codecs/webp/encode/vp8/cost.hpp"
#include "pictor/codecs/webp/encode/vp8/intra4.hpp"
#include "pictor/codecs/webp/encode/vp8/intra4_batch.hpp"
#include "pictor/codecs/webp/encode/vp8/transforms.hpp"
#include "pictor/cpu_clones.hpp"

namespace vp8 = pictor::codecs::webp::encode::vp8;
namespace batch = pictor::codecs::webp::encode::vp8::block_batch;
using pictor::codecs::webp::native::vp8_tables::kDefaultCoeffProbs;

namespace {

using Block = std::array<std::uint8_t, 16>;

// Sixteen samples drawn by the shared fixture, with `style` choosing among its sample kinds.
Block random_block(std::mt19937& rng, int style) { return vp8_test::random_samples<16>(rng, style); }

// Transposes sixteen blocks so that b.v[p][l] is sample p of block l: each lane holds one block
// and each row holds one position across all sixteen.
batch::Batch to_batch(const std::array<Block, 16>& blocks) {
    batch::Batch b;
    for (int p = 0; p < 16; ++p)
        for (int l = 0; l < 16; ++l) b.v[p][l] = blocks[static_cast<std::size_t>(l)][static_cast<std::size_t>(p)];
    return b;
}

// Undoes `to_batch` for a single lane, narrowing each value to the 16-bit form the per-block
// functions take.
vp8::Block16 lane_of(const batch::Batch& b, int l) {
    vp8::Block16 out{};
    for (int p = 0; p < 16; ++p) out[static_cast<std::size_t>(p)] = static_cast<std::int16_t>(b.v[p][l]);
    return out;
}

// The dispatch levels that the rate test caps the processor at, in turn, so that each
// implementation is compared with the table.
const std::array<pictor::cpu::Level, 3> kLevels = {pictor::cpu::Level::Baseline, pictor::cpu::Level::X86_64_V3,
                                                   pictor::cpu::Level::X86_64_V4};

}  // namespace

TEST(WebpEncodeBlockBatch, StepsMatchThePerBlockForms) {
    std::mt19937 rng(21);
    // The quantiser indices span 0 to 127 and are taken in turn by i % 6.
    const std::uint8_t indices[] = {0, 1, 30, 64, 100, 127};
    for (int i = 0; i < 600; ++i) {
        std::array<Block, 16> src{}, pred{};
        for (int l = 0; l < 16; ++l) {
            src[static_cast<std::size_t>(l)] = random_block(rng, (i + l) % 3);
            pred[static_cast<std::size_t>(l)] = random_block(rng, (i / 3 + l) % 3);
        }
        const batch::Batch bs = to_batch(src), bp = to_batch(pred);
        batch::Batch coeffs;
        // The batch transform works on source minus prediction per lane. Each lane must equal
        // `fdct4x4` of that lane's residual.
        batch::fdct(bs, bp, coeffs);
        const batch::Lanes sse = batch::sse(bs, bp), weighted = batch::weighted(bs);
        for (int l = 0; l < 16; ++l) {
            const auto& s = src[static_cast<std::size_t>(l)];
            const auto& p = pred[static_cast<std::size_t>(l)];
            vp8::Block16 residual{};
            std::uint32_t want_sse = 0;
            for (std::size_t k = 0; k < 16; ++k) {
                residual[k] = static_cast<std::int16_t>(s[k] - p[k]);
                want_sse += static_cast<std::uint32_t>(residual[k] * residual[k]);
            }
            ASSERT_EQ(lane_of(coeffs, l), vp8::fdct4x4(residual)) << i << " lane " << l;
            ASSERT_EQ(static_cast<std::uint32_t>(sse[l]), want_sse) << i << " lane " << l;
            // The weighted transform depends on the source alone, read at stride 4.
            ASSERT_EQ(static_cast<std::uint32_t>(weighted[l]), vp8::weighted_transform(s.data(), 4)) << i;
        }
        const vp8::SegmentMatrices sm = vp8::segment_matrices(indices[i % 6], -2, 3);
        // i % 5 picks the matrix: 0 gives y2, 1 gives uv, and any other value gives y1.
        const vp8::QuantMatrix& m = i % 5 == 0 ? sm.y2 : i % 5 == 1 ? sm.uv : sm.y1;
        // Coefficients of the residuals, or anything a 16-bit block holds (levels past the
        // clamp, dequantised values past the inverse transform's bound).
        batch::Batch q = coeffs;
        // Every fourth round overwrites the coefficients with arbitrary values in -32768..32767,
        // reaching the clamp and inverse-transform bounds.
        if (i % 4 == 3) {
            for (auto& v : q.v)
                for (int l = 0; l < 16; ++l) v[l] = static_cast<std::int32_t>(rng() % 65536) - 32768;
        }
        // Kept because `quantize` rewrites `q` in place. `quantize_block` likewise rewrites `c`,
        // and the two rewritten forms are compared.
        const batch::Batch unquantised = q;
        batch::Batch levels, magnitudes, rebuilt;
        // The result is true only if every rewritten value in every lane is within kIdctSmall.
        // `want_small` rebuilds the same test from the per-block results.
        const bool small = batch::quantize(q, levels, magnitudes, m);
        bool want_small = true;
        // Counts the nonzero levels at positions 1..15 of each lane. Position 0, the DC level, is
        // never counted.
        const batch::Lanes count = batch::count_ac(levels);
        for (int l = 0; l < 16; ++l) {
            vp8::Coeffs c = lane_of(unquantised, l);
            vp8::Levels want_levels{};
            vp8::quantize_block(c, want_levels, m);
            ASSERT_EQ(lane_of(q, l), c) << i << " lane " << l;
            ASSERT_EQ(lane_of(levels, l), want_levels) << i << " lane " << l;
            int nonzero_ac = 0;
            for (int n = 0; n < 16; ++n) {
                ASSERT_EQ(magnitudes.v[n][l], std::abs(want_levels[static_cast<std::size_t>(n)])) << i;
                nonzero_ac += n > 0 && want_levels[static_cast<std::size_t>(n)] != 0;
            }
            ASSERT_EQ(count[l], nonzero_ac) << i;
            for (const std::int16_t v : c) want_small = want_small && std::abs(v) <= batch::kIdctSmall;
        }
        ASSERT_EQ(small, want_small) << i;
        // The batch inverse transform is compared only in rounds where every value stayed within
        // kIdctSmall.
        if (!small) continue;
        batch::idct_add(q, bp, rebuilt);
        for (int l = 0; l < 16; ++l) {
            Block want{};
            // The reference adds the inverse transform to the lane's prediction, at stride 4, into
            // `want`.
            vp8::idct_add4x4(lane_of(q, l), pred[static_cast<std::size_t>(l)].data(), 4, want.data(), 4);
            for (int p = 0; p < 16; ++p)
                ASSERT_EQ(rebuilt.v[p][l], want[static_cast<std::size_t>(p)]) << i << " lane " << l;
        }
    }
}

TEST(WebpEncodeBlockBatch, TheTenPredictionsSideBySide) {
    std::mt19937 rng(22);
    for (int i = 0; i < 3000; ++i) {
        std::array<std::uint8_t, 8> above{};
        std::array<std::uint8_t, 4> left{};
        // Style 1 draws every edge sample from just 0 and 255 to reach the extremes. The other
        // styles draw any byte.
        const int style = i % 3;
        for (auto& v : above) v = style == 1 ? (rng() % 2 ? 255 : 0) : static_cast<std::uint8_t>(rng() % 256);
        for (auto& v : left) v = style == 1 ? (rng() % 2 ? 255 : 0) : static_cast<std::uint8_t>(rng() % 256);
        const auto corner = static_cast<std::uint8_t>(style == 1 ? (rng() % 2 ? 255 : 0) : rng() % 256);
        // Edge layout: [0] repeats left[3], [1..4] hold the left column from bottom to top, [5] is
        // the corner, [6..13] are the eight above samples and [14..15] repeat above[7].
        vp8::intra4_batch::Edge edge{};
        edge[0] = left[3];
        for (std::size_t k = 0; k < 4; ++k) edge[1 + k] = left[3 - k];
        edge[5] = corner;
        for (std::size_t k = 0; k < 8; ++k) edge[6 + k] = above[k];
        edge[14] = edge[15] = above[7];
        batch::Batch pred;
        vp8::intra4_batch::predict(pred, edge);
        // The byte form the x86-64-v3 search takes, where the processor runs it.
        std::uint8_t bytes[16][16] = {};
        // The byte form is compared only in builds with processor clones, when the running
        // processor is at least x86-64-v3.
        const bool with_bytes = PICTOR_HAS_CLONES && pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3);
#if PICTOR_HAS_CLONES
        if (with_bytes) vp8::intra4_batch::predict_bytes_avx2(bytes, edge);
#endif
        for (int lane = 0; lane < 16; ++lane) {
            // Lanes past the ten repeat DC.
            const auto mode = static_cast<std::uint8_t>(lane < 10 ? lane : 0);
            std::array<std::uint8_t, 16> want{};
            // `predict4` is the per-block reference for the mode that this lane carries.
            vp8::predict4(want, mode, above, left, corner);
            for (int p = 0; p < 16; ++p) {
                ASSERT_EQ(pred.v[p][lane], want[static_cast<std::size_t>(p)]) << i << " mode " << lane << " at " << p;
                if (with_bytes) {
                    ASSERT_EQ(bytes[p][lane], want[static_cast<std::size_t>(p)])
                        << i << " bytes, mode " << lane << " at " << p;
                }
            }
        }
    }
}

TEST(WebpEncodeBlockBatch, RatesMatchTheTableAtEveryLevel) {
    std::mt19937 rng(23);
    // One table is the default probabilities. This one is skewed: about a third of its entries are
    // 1 or 255 and the rest lie in 1..255, never 0.
    static vp8::CoeffProbs skewed{};
    for (auto& t : skewed)
        for (auto& b : t)
            for (auto& c : b)
                for (auto& p : c)
                    p = static_cast<std::uint8_t>(rng() % 3 == 0 ? (rng() % 2 ? 1 : 255) : 1 + rng() % 255);
    for (const vp8::CoeffProbs* probs : std::array<const vp8::CoeffProbs*, 2>{&kDefaultCoeffProbs, &skewed}) {
        const vp8::RateTable table(*probs);
        for (int i = 0; i < 1500; ++i) {
            batch::Batch magnitudes;
            std::array<vp8::Levels, 16> levels{};
            alignas(64) std::int32_t ctx[16];
            // Empty blocks, blocks ending at every position, magnitudes of every range
            // (past the table's last level and up to the clamp).
            for (int l = 0; l < 16; ++l) {
                // Each lane gets a context from 0 to 2.
                ctx[l] = static_cast<std::int32_t>(rng() % 3);
                // An `end` of 0..16 gives blocks from empty to full. Positions from `end` on are
                // zero.
                const int end = static_cast<int>(rng() % 17);
                for (int n = 0; n < 16; ++n) {
                    const int pick = static_cast<int>(rng() % 12);
                    int v = n >= end    ? 0
                            : pick == 0 ? static_cast<int>(rng() % 2048)
                            : pick < 3  ? static_cast<int>(rng() % 80)
                                        : static_cast<int>(rng() % 4);
                    // Every fiftieth round sets every position to 2047, overriding `end`, so all
                    // sixteen levels sit at the clamp.
                    if (i % 50 == 0) v = 2047;
                    levels[static_cast<std::size_t>(l)][static_cast<std::size_t>(n)] =
                        static_cast<std::int16_t>(rng() % 2 ? v : -v);
                    magnitudes.v[n][l] = v;
                }
            }
            // Type 0 always starts at position 1. Other types start at 0 or 1 at random.
            const int type = i % 4, first = type == 0 ? 1 : static_cast<int>(rng() % 2);
            // Every third round computes only 10 lanes, so entries 10..15 of `out` must keep their
            // sentinel.
            const int lanes = i % 3 == 0 ? 10 : 16;
            // Lanes 0..7 again in a narrow batch, and lanes 8..15 in another.
            batch::Batch8 first8, next8;
            for (int n = 0; n < 16; ++n) {
                for (int l = 0; l < 8; ++l) {
                    first8.v[n][l] = magnitudes.v[n][l];
                    next8.v[n][l] = magnitudes.v[n][8 + l];
                }
            }
            for (const auto cap : kLevels) {
                // Holds dispatch at or below `cap`, so each implementation path runs against the
                // same inputs.
                pictor::cpu::cap_level_for_tests(cap);
                alignas(64) std::int32_t out[16], narrow[16];
                // The -7 sentinel shows any write past the requested lanes.
                std::fill(std::begin(out), std::end(out), -7);
                std::fill(std::begin(narrow), std::end(narrow), -7);
                vp8::batch_rates(out, magnitudes, table, type, first, ctx, lanes);
                // The narrow batches use their default lane count. The second takes ctx + 8, so it
                // lines up with lanes 8..15 of the wide batch.
                vp8::batch_rates(narrow, first8, table, type, first, ctx);
                vp8::batch_rates(narrow + 8, next8, table, type, first, ctx + 8);
                for (int l = 0; l < 16; ++l) {
                    const std::int32_t want = l < lanes ? static_cast<std::int32_t>(table.residual(
                                                              levels[static_cast<std::size_t>(l)], first, type, ctx[l]))
                                                        : -7;
                    ASSERT_EQ(out[l], want) << i << " level " << static_cast<int>(cap) << " lane " << l;
                    const std::int32_t want_narrow = static_cast<std::int32_t>(
                        table.residual(levels[static_cast<std::size_t>(l)], first, type, ctx[l]));
                    ASSERT_EQ(narrow[l], want_narrow) << i << " narrow, level " << static_cast<int>(cap) << " lane " << l;
                }
            }
        }
    }
    // Raises the cap back to X86_64_V4, so tests that follow are not held to the last level tried.
    pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4);
}
