// What the YCbCr offset-form tests share: the rows of every row set against the
// plan's own table sums.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/kernels/colour_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace ycbcr_offsets_check {

using namespace vellum::compute::pool_simd::ops::kernels;

// Entry v of a table of the offset form (entry 0 is 0).
inline std::int64_t offset_table_entry(std::int32_t mul, std::int32_t add, int v) {
    return v == 0 ? 0 : (std::int64_t{v} * mul + add) >> 16;
}

// Every row set (the vector rows in both encodings where the processor has the
// wider one) gives the tables' sums for every byte in each channel, from 3- and
// 4-byte pixels, over rows whose lengths end in a partial group.
inline void expect_offset_rows_match(const ColourPlan& base) {
    std::vector<const ColourRows*> sets = {&scalar_colour_rows()};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    if (vector_rows_supported()) sets.push_back(&vector_colour_rows());
#endif
    constexpr std::size_t n = 259;
    for (const bool baseline : {false, true}) {
        pictor::cpu::force_baseline_for_tests(baseline);
        for (const std::size_t c : {std::size_t{3}, std::size_t{4}})
            for (const ColourRows* rows : sets) {
                ColourPlan plan = base;
                plan.source = c;
                std::vector<std::uint8_t> in(c * n);
                for (std::size_t i = 0; i < n; ++i) {
                    in[c * i] = static_cast<std::uint8_t>(i);
                    in[c * i + 1] = static_cast<std::uint8_t>(255 - i);
                    in[c * i + 2] = static_cast<std::uint8_t>(i * 7 + 3);
                    if (c == 4) in[c * i + 3] = static_cast<std::uint8_t>(i * 13);
                }
                std::vector<std::uint8_t> out(3 * n + 5, 0xA5);
                rows->convert(in.data(), out.data(), n, plan);
                const auto& m = plan.mul;
                const auto& a = plan.add;
                for (std::size_t i = 0; i < n; ++i) {
                    const int r = in[c * i], g = in[c * i + 1], b = in[c * i + 2];
                    const std::int64_t y = (offset_table_entry(m[0], a[0], r) + offset_table_entry(m[1], a[1], g) +
                                            offset_table_entry(m[2], a[2], b)) >>
                                           6;
                    const std::int64_t cb = ((offset_table_entry(m[3], a[3], r) + offset_table_entry(m[4], a[4], g) +
                                              offset_table_entry(m[5], a[5], b)) >>
                                             6) +
                                            128;
                    const std::int64_t cr = ((offset_table_entry(m[5], a[5], r) + offset_table_entry(m[6], a[6], g) +
                                              offset_table_entry(m[7], a[7], b)) >>
                                             6) +
                                            128;
                    ASSERT_EQ(out[3 * i], static_cast<std::uint8_t>(y & 0xff))
                        << "px " << i << " c" << c << " " << baseline;
                    ASSERT_EQ(out[3 * i + 1], static_cast<std::uint8_t>(cb & 0xff)) << "px " << i << " c" << c;
                    ASSERT_EQ(out[3 * i + 2], static_cast<std::uint8_t>(cr & 0xff)) << "px " << i << " c" << c;
                }
                for (std::size_t i = 3 * n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5);
            }
    }
    pictor::cpu::force_baseline_for_tests(false);
}

}  // namespace ycbcr_offsets_check
