/*
 * Checks that every HSV row set's convert matches the scalar set over all 2^24 colours, from 3-
 * and 4-byte pixels. It also checks known (H, S, V) bytes for chosen pixels and for grey sources.
 * hsv_row_sets lists the scalar set, plus the vector set when vector_rows_supported allows it.
 */
#include "vellum/compute/pool_simd/ops/kernels/hsv_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

std::vector<const HsvRows*> hsv_row_sets() {
    std::vector<const HsvRows*> s = {&scalar_hsv_rows()};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    if (vector_rows_supported()) s.push_back(&vector_hsv_rows());
#endif
    return s;
}

// Every row set gives the scalar set's bytes for every 24-bit colour (the
// adapters' tests hold the scalar set to the CPU conversion), from 3- and 4-byte
// pixels, in rows whose lengths end in each partial group; bytes past the row's
// output stay untouched.
TEST(SimdHsvRows, EveryRowSetMatchesTheScalarSetOnEveryColour) {
    constexpr std::size_t ROW = 4097;
    std::vector<std::uint8_t> in3(3 * ROW), in4(4 * ROW), want(3 * ROW + 8), got3(3 * ROW + 8), got4(3 * ROW + 8);
    std::size_t n = 0;
    // Colours are walked in chunks of 4097, 4096, 4095 and 4094 pixels in turn (ROW - row % 4), so
    // chunk ends fall on different partial groups. The last chunk is cut at 2^24.
    for (std::uint32_t start = 0, row = 0; start < (1u << 24); start += static_cast<std::uint32_t>(n), ++row) {
        n = std::min<std::size_t>(ROW - row % 4, (1u << 24) - start);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t c = start + static_cast<std::uint32_t>(i);
            for (std::size_t k = 0; k < 3; ++k)
                in3[3 * i + k] = in4[4 * i + k] = static_cast<std::uint8_t>(c >> (16 - 8 * k));
            in4[4 * i + 3] = static_cast<std::uint8_t>(c * 13);
        }
        // The want and got buffers carry 8 spare bytes set to 0xA5, so the equality checks also
        // prove that nothing is written past 3n.
        std::fill(want.begin(), want.end(), 0xA5);
        scalar_hsv_rows().convert(in3.data(), 3, want.data(), n);
        for (const HsvRows* rows : hsv_row_sets()) {
            std::fill(got3.begin(), got3.end(), 0xA5);
            std::fill(got4.begin(), got4.end(), 0xA5);
            rows->convert(in3.data(), 3, got3.data(), n);
            rows->convert(in4.data(), 4, got4.data(), n);
            ASSERT_EQ(got3, want) << "row from colour " << start;
            ASSERT_EQ(got4, want) << "row from colour " << start;
        }
    }
}

// Known pixels: (R, G, B) -> (H, S, V), grey sources -> (0, 0, v).
TEST(SimdHsvRows, KnownPixels) {
    struct Case {
        std::uint8_t r, g, b, h, s, v;
    };
    // For example, (10, 20, 30) gives V = 30 and S = 255 * (30 - 10) / 30 = 170.
    const Case cases[] = {{10, 20, 30, 148, 170, 30}, {200, 200, 0, 42, 255, 200}, {255, 0, 0, 0, 255, 255},
                          {0, 0, 255, 170, 255, 255}, {1, 0, 1, 212, 255, 1},      {90, 90, 90, 0, 0, 90},
                          {0, 0, 0, 0, 0, 0}};
    for (const HsvRows* rows : hsv_row_sets()) {
        for (const Case& c : cases) {
            const std::uint8_t px[3] = {c.r, c.g, c.b};
            std::uint8_t out[3] = {};
            rows->convert(px, 3, out, 1);
            EXPECT_EQ(out[0], c.h) << int{c.r} << "," << int{c.g} << "," << int{c.b};
            EXPECT_EQ(out[1], c.s);
            EXPECT_EQ(out[2], c.v);
        }
        const std::uint8_t grey[4] = {77, 9, 200, 1};
        std::uint8_t out[6] = {};
        // With 2-byte pixels, the first byte of each pixel is taken as a grey (77, then 200). With
        // 1-byte pixels, each byte is a grey (77, 9). In both cases H and S are 0.
        rows->convert(grey, 2, out, 2);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{0, 0, 77, 0, 0, 200}));
        rows->convert(grey, 1, out, 2);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{0, 0, 77, 0, 0, 9}));
    }
}

}  // namespace
