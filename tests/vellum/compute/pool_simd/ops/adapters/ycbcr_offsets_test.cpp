#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/kernels/colour_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "tests/vellum/compute/pool_simd/ops/kernels/ycbcr_offsets_check.hpp"
#include "vellum/ops/convert_rows.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
using ycbcr_offsets_check::expect_offset_rows_match;


ColourPlan process_offset_plan() {
    ColourPlan plan;
    plan.target = ColourTarget::YCbCr;
    const auto& forms = vellum::ops::convert_rows::ycbcr_forms();
    if (!forms) return plan;
    for (std::size_t k = 0; k < 8; ++k) {
        plan.mul[k] = (*forms)[k].mul;
        plan.add[k] = (*forms)[k].add;
    }
    return plan;
}


TEST(SimdYcbcrOffsets, ProcessTablesHaveTheFormAndTheRowsGiveTheirSums) {
    ColourPlan plan = process_offset_plan();
    ASSERT_TRUE(fit_ycbcr_offsets(plan));
    ASSERT_TRUE(plan.offsets);
    expect_offset_rows_match(plan);
}

// The check over every entry is what makes a form safe: a form with any one
// field of one table moved is refused (one taken on trust would be such a form),
// and a failed fit leaves the plan without the form.
TEST(SimdYcbcrOffsets, CheckRefusesAFormWithOneFieldMoved) {
    ColourPlan plan = process_offset_plan();
    ASSERT_TRUE(fit_ycbcr_offsets(plan));
    EXPECT_TRUE(ycbcr_offsets_hold(plan));
    for (std::size_t k = 0; k < 8; ++k) {
        ColourPlan moved = plan;
        moved.base[k] = static_cast<std::uint16_t>(moved.base[k] + 1);
        EXPECT_FALSE(ycbcr_offsets_hold(moved)) << "base " << k;
        moved = plan;
        moved.slope[k] = static_cast<std::int16_t>(moved.slope[k] + 1);
        EXPECT_FALSE(ycbcr_offsets_hold(moved)) << "slope " << k;
        moved = plan;
        moved.ones[k] ^= 1;
        EXPECT_FALSE(ycbcr_offsets_hold(moved)) << "ones " << k;
    }
    ColourPlan wide = plan;
    wide.mul[0] = 127 << 16;  // whole part past the 16-bit products' reach
    EXPECT_FALSE(fit_ycbcr_offsets(wide));
    EXPECT_FALSE(wide.offsets);
}

}  // namespace
