#include "vellum/compute/pool_simd/ops/adapters/crop_expand.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vellum::compute::pool_simd::ops::adapters::native_fill_row;

// Byte i is fill[i mod p] (grey and alpha: bytes 0 and 3); every length up to
// three blocks, so each phase of the 3-byte pattern meets a block boundary.
// Pixels of one repeated byte (in the bytes each size uses) take a plain fill.
TEST(SimdFillRow, PatternBlocksAndTailsForEveryPixelSize) {
    for (const std::uint32_t pixel : {0x44332211u, 0x77777777u, 0x77123477u, 0x00777777u})
        for (std::size_t p = 1; p <= 4; ++p)
            for (std::size_t n = 0; n <= 50; ++n) {
                std::uint8_t fill[4];
                for (std::size_t k = 0; k < 4; ++k) fill[k] = static_cast<std::uint8_t>(pixel >> (8 * k));
                std::vector<std::uint8_t> row(n + 1, 0xEE);
                const auto counts = native_fill_row({row.data(), n}, pixel, p);
                ASSERT_TRUE(counts);
                EXPECT_EQ(counts->blocks, (n + 15) / 16);
                EXPECT_EQ(counts->tail, n % 16);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t want = p == 2 ? fill[i % 2 == 0 ? 0 : 3] : fill[i % p];
                    ASSERT_EQ(row[i], want) << "pixel " << pixel << " p " << p << " n " << n << " i " << i;
                }
                EXPECT_EQ(row[n], 0xEE);
            }
    std::vector<std::uint8_t> row(8, 0xEE);
    EXPECT_FALSE(native_fill_row(row, 0x44332211u, 0));
    EXPECT_FALSE(native_fill_row(row, 0x44332211u, 5));
    EXPECT_EQ(row, std::vector<std::uint8_t>(8, 0xEE));
}

}  // namespace
