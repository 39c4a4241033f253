// The vertical pass of the 8-bit resize on synthetic tables: symmetric windows
// (mirrored rows summed before one product, odd and even heights, pairs left over
// after the sweeps of four), nearly symmetric ones, and windows of few taps whose
// weights are small multiples of a power of two, against the 64-bit sums of each
// output row, in every clone.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pictor/cpu_clones.hpp"
#include "test_images.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::vlm_resize;
using pictor::cpu::Level;

TEST(VerticalPass, SymmetricAndSmallWeightWindowsMatchTheRowSums) {
    std::mt19937 rng(23);
    for (std::size_t taps : {2u, 4u, 8u, 9u, 10u, 11u, 13u, 18u, 24u, 25u})
        for (int kind = 0; kind < 3; ++kind)  // mirrored, nearly mirrored, multiples of 2^19
            for (std::size_t ch : {1u, 3u, 4u}) {
                std::vector<std::int64_t> w(taps);
                for (std::size_t t = 0; t < (taps + 1) / 2; ++t) {
                    const std::int64_t v = kind == 2 ? (t % 2 == 0 ? std::int64_t(rng() % 3) - 1 : 0) * (1 << 19)
                                                     : (t % 3 == 1 ? 0 : std::int64_t(rng() % 300000) - 100000);
                    w[t] = w[taps - 1 - t] = v;
                }
                if (kind == 1) w[1] -= 1;
                if (kind == 2) w[0] = 1 << 19;
                const std::uint32_t out_w = 7 + static_cast<std::uint32_t>(rng() % 9), out_h = 5;
                const std::uint64_t step = 1 + rng() % 3;
                FilterCoeffs c;
                for (std::uint32_t y = 0; y < out_h; ++y) {
                    c.xmin.push_back(y * step);
                    c.tap_count.push_back(taps);
                    c.weight_offset.push_back(c.weights.size());
                    c.weights.insert(c.weights.end(), w.begin(), w.end());
                }
                ASSERT_TRUE(vellum::ops::resize::fixed_point::fits_i32(c));
                const std::uint32_t in_h = static_cast<std::uint32_t>((out_h - 1) * step + taps);
                const std::size_t row = std::size_t{out_w} * ch;
                const auto inter = random_bytes(rng, in_h * row, ch, false);
                std::vector<std::uint8_t> want(out_h * row);
                for (std::uint32_t y = 0; y < out_h; ++y)
                    for (std::size_t i = 0; i < row; ++i) {
                        std::int64_t s = 0;
                        for (std::size_t t = 0; t < taps; ++t) s += w[t] * inter[(y * step + t) * row + i];
                        want[y * row + i] = vellum::ops::resize::fixed_point::clip8(s);
                    }
                for (Level cap : {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4}) {
                    SCOPED_TRACE(std::to_string(taps) + " taps, kind " + std::to_string(kind) + ", ch " +
                                 std::to_string(ch) + ", level " + std::to_string(int(cap)));
                    pictor::cpu::cap_level_for_tests(cap);
                    std::vector<std::uint8_t> got(want.size() + 1, 0xEE);
                    vertical_pass_rows(inter.data(), in_h, out_w, out_h, ch, c, got.data());
                    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                    EXPECT_EQ(got.back(), 0xEE);
                    got.pop_back();
                    EXPECT_EQ(got, want);
                }
            }
}

}  // namespace
