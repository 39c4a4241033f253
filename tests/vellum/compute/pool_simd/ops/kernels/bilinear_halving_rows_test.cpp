#include "vellum/compute/pool_simd/ops/kernels/bilinear_halving_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vellum/ops/resize/halving.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
namespace halving = vellum::ops::resize::halving;

struct BilinearHalvingRowSet {
    std::string name;
    const BilinearHalvingRows* rows;
};

std::vector<BilinearHalvingRowSet> bilinear_halving_sets() {
    std::vector<BilinearHalvingRowSet> s = {{"scalar", &scalar_bilinear_halving_rows()}};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    if (vector_rows_supported()) s.push_back({"vector", &vector_bilinear_halving_rows()});
#endif
    return s;
}

std::vector<std::uint8_t> halving_random_bytes(std::size_t n, std::mt19937& g) {
    std::vector<std::uint8_t> b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(g() % 5 == 0 ? (g() % 2) * 255 : g());
    return b;
}

unsigned halving_window(unsigned a, unsigned b, unsigned c, unsigned d) { return (a + 3 * b + 3 * c + d + 4) / 8; }

// Every width 1 to 41 of every pixel size, from a source of exactly the bytes the
// row may read: each output byte is the (1, 3, 3, 1) / 8 window of its channel at
// the even source pixel, as a plain formula and as the CPU's halving row give it,
// and nothing is written past the output.
TEST(SimdBilinearHalvingRows, RowsTakeTheWindowsAtEvenPixels) {
    std::mt19937 g(76);
    for (const auto& [name, rows] : bilinear_halving_sets()) {
        SCOPED_TRACE(name);
        for (std::size_t ch = 1; ch <= 4; ++ch)
            for (std::size_t cols = 1; cols <= 41; ++cols) {
                SCOPED_TRACE("ch " + std::to_string(ch) + " cols " + std::to_string(cols));
                const std::vector<std::uint8_t> src = halving_random_bytes((2 * cols + 2) * ch, g);
                std::vector<std::uint8_t> out(cols * ch + 16, 0xA5);
                rows->row(src.data(), ch, cols, out.data());
                std::vector<std::uint8_t> cpu(cols * ch);
                vellum::ops::resize::small_weights::Scratch scratch;
                halving::row(src.data(), ch, cols, cpu.data(), scratch);
                for (std::size_t j = 0; j < cols * ch; ++j) {
                    const std::size_t p = j / ch, c = j % ch;
                    const unsigned want = halving_window(src[2 * p * ch + c], src[(2 * p + 1) * ch + c],
                                                 src[(2 * p + 2) * ch + c], src[(2 * p + 3) * ch + c]);
                    ASSERT_EQ(out[j], want) << "byte " << j;
                    ASSERT_EQ(out[j], cpu[j]) << "byte " << j;
                }
                for (std::size_t j = cols * ch; j < out.size(); ++j) ASSERT_EQ(out[j], 0xA5) << "byte " << j;
            }
    }
}

// Rows of lengths around the 16-byte blocks: the windows down the columns, the
// extremes (all 255 stays 255; the rounding of every remainder) included.
TEST(SimdBilinearHalvingRows, ColumnsTakeTheWindowsOfFourRows) {
    std::mt19937 g(77);
    for (const auto& [name, rows] : bilinear_halving_sets()) {
        SCOPED_TRACE(name);
        for (const std::size_t len : {1u, 7u, 8u, 15u, 16u, 17u, 31u, 33u, 41u, 1000u}) {
            SCOPED_TRACE("len " + std::to_string(len));
            std::vector<std::vector<std::uint8_t>> r;
            for (int k = 0; k < 4; ++k) r.push_back(halving_random_bytes(len, g));
            // The first bytes: every sum remainder 0..7 and the largest sum.
            for (std::size_t i = 0; i < len && i < 9; ++i) {
                r[0][i] = i == 8 ? 255 : static_cast<std::uint8_t>(i);
                r[1][i] = r[2][i] = r[3][i] = i == 8 ? 255 : 0;
            }
            std::vector<std::uint8_t> out(len + 16, 0xA5), cpu(len);
            rows->rows(r[0].data(), r[1].data(), r[2].data(), r[3].data(), out.data(), len);
            halving::rows(r[0].data(), r[1].data(), r[2].data(), r[3].data(), cpu.data(), len);
            for (std::size_t i = 0; i < len; ++i) {
                ASSERT_EQ(out[i], halving_window(r[0][i], r[1][i], r[2][i], r[3][i])) << "byte " << i;
                ASSERT_EQ(out[i], cpu[i]) << "byte " << i;
            }
            for (std::size_t i = len; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5);
            if (len >= 9) {
                for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(out[i], (i + 4) / 8);
                EXPECT_EQ(out[8], 255);
            }
        }
    }
}

}  // namespace
