#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/kernels/colour_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "tests/vellum/compute/pool_simd/ops/kernels/ycbcr_offsets_check.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
using ycbcr_offsets_check::expect_offset_rows_match;


// Tables shaped like the conversion's: weights of either sign below 0.6, adds
// that keep entry 0 apart (negative weights round toward zero, adds above 2^16).
ColourPlan random_offset_plan(std::mt19937& gen) {
    ColourPlan plan;
    plan.target = ColourTarget::YCbCr;
    std::uniform_real_distribution<double> weight(-0.6, 0.6);
    std::uniform_int_distribution<std::int32_t> add(0, 65535);
    for (std::size_t k = 0; k < 8; ++k) {
        const double w = weight(gen);
        plan.mul[k] = static_cast<std::int32_t>(std::lround(w * 64.0 * 65536.0));
        plan.add[k] = add(gen) + (w < 0 ? 65536 : 0);
    }
    return plan;
}


// Tables other than the process's take the general rows (every table's product
// and ones flag from the plan).
TEST(SimdYcbcrOffsetRows, OtherTablesThatFitGiveTheirSums) {
    std::mt19937 gen(5);
    int fitted = 0;
    for (int t = 0; t < 12; ++t) {
        ColourPlan plan = random_offset_plan(gen);
        if (!fit_ycbcr_offsets(plan)) continue;
        ++fitted;
        expect_offset_rows_match(plan);
    }
    EXPECT_GT(fitted, 0);
}

}  // namespace
