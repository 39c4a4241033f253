#include "vellum/compute/pool_simd/ops/adapters/right_angle_walk.hpp"

#include <gtest/gtest.h>

#include "tests/vellum/compute/pool_simd/quarter_turn_pixel.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

namespace ad = vellum::compute::pool_simd::ops::adapters;
using vellum::compute::pool_simd::ops::kernels::RotateCounts;
using vellum::compute::pool_simd::ops::kernels::RotateRowJob;
using vellum::compute::pool_simd::ops::kernels::rotate_rows;

constexpr std::uint8_t GUARD = 0xEE;

// A quarter turn of a w x h source that keeps the size, as the adapter sets it up.
RotateRowJob quarter_job(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h, std::size_t p,
                         bool q90, const std::uint8_t* fill) {
    RotateRowJob j{};
    j.src = src.data(), j.width = w, j.height = h, j.pixel = p, j.out_w = w, j.fill = fill;
    j.quarter_90 = q90;
    const double half_wh = (double(w) - h) * 0.5, half_hw = (double(h) - w) * 0.5;
    j.right_u = static_cast<std::int64_t>(q90 ? std::floor(half_wh) : std::ceil(half_wh));
    j.right_v = static_cast<std::int64_t>(q90 ? std::ceil(half_hw) : std::floor(half_hw));
    return j;
}

std::size_t bands_of(std::uint32_t h, std::size_t rows) { return (std::size_t{h} + rows - 1) / rows; }

// Staged bands of any height, walked in one call or split in two as the worker
// pool splits them, give the bytes and counts of the in-place walk, write nothing
// past the image and nothing past the staging rows.
TEST(SimdRightAngleWalk, StagedBandsMatchTheInPlaceWalk) {
    const std::uint8_t fill[4] = {1, 2, 3, 4};
    const auto fn = rotate_rows().right_angle;
    for (std::size_t p = 1; p <= 4; ++p)
        for (std::uint32_t w = 1; w <= 70; ++w)
            for (const std::uint32_t h : {1u, 3u, 5u, 9u, 17u})
                for (const bool q90 : {true, false}) {
                    std::vector<std::uint8_t> src(std::size_t{w} * h * p);
                    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 13 + 5);
                    const RotateRowJob job = quarter_job(src, w, h, p, q90, fill);
                    const std::size_t n = std::size_t{w} * h * p;
                    std::vector<std::uint8_t> want(n + 16, GUARD);
                    const RotateCounts wc = ad::right_angle_bands(fn, job, h, ad::RIGHT_BAND_ROWS, 0,
                                                                  bands_of(h, ad::RIGHT_BAND_ROWS), want.data(), nullptr);
                    for (const std::size_t rows : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                                                   ad::RIGHT_BAND_ROWS}) {
                        const std::size_t bands = bands_of(h, rows);
                        for (const std::size_t split : {bands, bands / 2}) {
                            const std::size_t stage_bytes = std::min<std::size_t>(rows, h) * w * p;
                            std::vector<std::uint8_t> stage(stage_bytes + 16, GUARD);
                            std::vector<std::uint8_t> got(n + 16, GUARD);
                            RotateCounts gc =
                                ad::right_angle_bands(fn, job, h, rows, 0, split, got.data(), stage.data());
                            const RotateCounts rest =
                                ad::right_angle_bands(fn, job, h, rows, split, bands, got.data(), stage.data());
                            gc.blocks += rest.blocks;
                            gc.tail += rest.tail;
                            ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin()))
                                << "p=" << p << " " << w << "x" << h << " q90=" << q90 << " rows=" << rows
                                << " split=" << split;
                            EXPECT_EQ(gc.blocks, wc.blocks);
                            EXPECT_EQ(gc.tail, wc.tail);
                            for (std::size_t b = stage_bytes; b < stage.size(); ++b) ASSERT_EQ(stage[b], GUARD);
                        }
                    }
                    for (std::size_t b = n; b < want.size(); ++b) ASSERT_EQ(want[b], GUARD);
                }
}

// The in-place walk writes every result pixel: the source's pixel where the
// turned image covers it, the fill elsewhere, with floor(16 / p) pixels per block
// in each strip of eight groups and the rest one by one.
TEST(SimdRightAngleWalk, InPlaceWalkWritesEveryPixel) {
    const std::uint8_t fill[4] = {9, 8, 7, 6};
    const auto fn = rotate_rows().right_angle;
    for (std::size_t p = 1; p <= 4; ++p)
        for (const auto& [w, h] : {std::pair{70u, 9u}, {9u, 70u}, {41u, 41u}})
            for (const bool q90 : {true, false}) {
                std::vector<std::uint8_t> src(std::size_t{w} * h * p);
                for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7 + 1);
                const RotateRowJob j = quarter_job(src, w, h, p, q90, fill);
                std::vector<std::uint8_t> out(src.size(), GUARD);
                const RotateCounts c = ad::right_angle_bands(fn, j, h, 4, 0, bands_of(h, 4), out.data(), nullptr);
                const std::uint32_t k = static_cast<std::uint32_t>(16 / p), strip = 8 * k;
                const std::uint32_t per_row = w / strip * 8 + w % strip / k;
                EXPECT_EQ(c.blocks, std::uint64_t{per_row} * h);
                EXPECT_EQ(c.tail, std::uint64_t{w % strip % k} * h);
                for (std::uint32_t y = 0; y < h; ++y)
                    for (std::uint32_t x = 0; x < w; ++x) {
                        for (std::size_t b = 0; b < p; ++b)
                            ASSERT_EQ(out[(std::size_t{y} * w + x) * p + b],
                                      vellum_test::quarter_turn_byte(src, fill, w, h, p, q90, j.right_u, j.right_v, x, y, b))
                                << w << "x" << h << " p=" << p << " q90=" << q90 << " at " << x << "," << y;
                    }
            }
}

// Staged bands hold at most the staging bytes and at most a full band; rows too
// wide for the fewest staged rows are written in place.
TEST(SimdRightAngleWalk, StageRowsFollowTheRowWidth) {
    EXPECT_EQ(ad::right_stage_rows(0), ad::RIGHT_BAND_ROWS);
    EXPECT_EQ(ad::right_stage_rows(1), ad::RIGHT_BAND_ROWS);
    EXPECT_EQ(ad::right_stage_rows(12000), ad::RIGHT_STAGE_BYTES / 12000);
    EXPECT_EQ(ad::right_stage_rows(ad::RIGHT_STAGE_BYTES / ad::RIGHT_STAGE_MIN_ROWS), ad::RIGHT_STAGE_MIN_ROWS);
    EXPECT_EQ(ad::right_stage_rows(ad::RIGHT_STAGE_BYTES / ad::RIGHT_STAGE_MIN_ROWS + 1), 0u);
    EXPECT_EQ(ad::right_stage_rows(std::size_t{1} << 40), 0u);
    for (const std::size_t row_bytes : {std::size_t{3}, std::size_t{4000}, std::size_t{12000}, std::size_t{65536}})
        EXPECT_LE(ad::right_stage_rows(row_bytes) * row_bytes, ad::RIGHT_STAGE_BYTES);
}

}  // namespace
