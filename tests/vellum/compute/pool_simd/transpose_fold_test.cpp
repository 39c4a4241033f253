#include "vellum/compute/pool_simd/transpose_fold.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vellum::compute::pool_simd::fold_transpose_pair;
using vellum::compute::pool_simd::fold_transposes;
using vellum::pipeline::PipelineOp;

enum : std::uint8_t { FLR, FTB, R90, R180, R270, TP, TV, NONE = 255 };

// The composition of the seven methods, first operation down the side, second
// across the top; NONE where the pair is the identity.
constexpr std::uint8_t TABLE[7][7] = {
    {NONE, R180, TP, FTB, TV, R90, R270},  // FLR
    {R180, NONE, TV, FLR, TP, R270, R90},  // FTB
    {TV, TP, R180, R270, NONE, FLR, FTB},  // R90
    {FTB, FLR, R270, NONE, R90, TV, TP},   // R180
    {TP, TV, NONE, R90, R180, FTB, FLR},   // R270
    {R270, R90, FTB, TV, FLR, NONE, R180}, // TP
    {R90, R270, FLR, TP, FTB, R180, NONE}, // TV
};

// Every pair on square and oblong images of at least 2 x 2 folds as the table says.
TEST(SimdTransposeFold, PairsFollowTheCompositionTable) {
    for (const auto& [w, h] : {std::pair{2u, 2u}, {5u, 3u}, {3u, 5u}, {2u, 9u}, {70000u, 4u}})
        for (std::uint8_t a = 0; a < 7; ++a)
            for (std::uint8_t b = 0; b < 7; ++b) {
                const auto got = fold_transpose_pair(a, b, w, h);
                EXPECT_EQ(got.value_or(NONE), TABLE[a][b]) << int{a} << " then " << int{b} << " on " << w << "x" << h;
            }
}

// One-pixel sides: several methods agree on the corners and the first in method
// order wins.
TEST(SimdTransposeFold, OnePixelSidesTakeTheFirstMatchingMethod) {
    for (std::uint8_t a = 0; a < 7; ++a)
        for (std::uint8_t b = 0; b < 7; ++b) EXPECT_EQ(fold_transpose_pair(a, b, 1, 1), std::optional<std::uint8_t>(FLR));
    struct Case {
        std::uint32_t w, h;
        std::uint8_t a, b;
        std::uint8_t expect;
    };
    const Case cases[] = {
        {1, 5, FTB, FTB, FLR}, {1, 5, R90, R90, FTB}, {1, 5, FLR, FLR, FLR}, {1, 5, R90, R270, FLR},
        {5, 1, FLR, FLR, FTB}, {5, 1, TP, TP, FTB},   {1, 5, FLR, FTB, FTB}, {1, 5, R90, TP, FLR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fold_transpose_pair(c.a, c.b, c.w, c.h).value_or(NONE), c.expect)
            << int{c.a} << " then " << int{c.b} << " on " << c.w << "x" << c.h;
    EXPECT_FALSE(fold_transpose_pair(FLR, FTB, 0, 3));
    EXPECT_FALSE(fold_transpose_pair(FLR, 7, 3, 3));
}

// A run of transposes folds until a pair has no method or another operation
// comes; the count includes the first.
TEST(SimdTransposeFold, RunsStopAtTheIdentityAndOtherOperations) {
    struct Case {
        std::vector<PipelineOp> ops;
        std::size_t start;
        std::uint8_t method;
        std::size_t count;
    };
    const auto t = [](std::uint8_t m) { return PipelineOp(PipelineOp::Transpose{m}); };
    const Case cases[] = {
        {{t(R90), t(FLR), t(R180)}, 0, TP, 3},  // R90 then FLR is TV, TV then R180 is TP
        {{t(FLR), t(FLR), t(FTB)}, 0, FLR, 1},  // an identity pair: nothing folds
        {{t(FLR), t(FTB), PipelineOp(PipelineOp::Invert{}), t(R90)}, 0, R180, 2},
        {{PipelineOp(PipelineOp::Invert{}), t(R90), t(R90)}, 1, R180, 2},
        {{t(TP)}, 0, TP, 1},
        {{PipelineOp(PipelineOp::Invert{}), t(R90)}, 0, 0, 1},  // no transpose at the start
    };
    for (const Case& c : cases) {
        const auto f = fold_transposes(c.ops, c.start, 5, 3);
        EXPECT_EQ(f.count, c.count);
        if (c.ops[c.start].get_if<PipelineOp::Transpose>()) {
            EXPECT_EQ(f.method, c.method);
        }
    }
}

}  // namespace
