#include "vellum/ops/generators.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace vellum::ops::generators;

// The iteration at which the orbit of c first leaves |z|^2 <= 100 (z starts at c).
std::uint64_t escape_iteration(double cr, double ci) {
    double zr = cr, zi = ci;
    for (std::uint64_t k = 1;; ++k) {
        if (zr * zr + zi * zi > 100.0) return k;
        const double nzr = cr + (zr * zr - zi * zi);
        zi = ci + 2.0 * zr * zi;
        zr = nzr;
    }
}

// low 8 bits of k * 255 / quality in wrapping signed 32-bit arithmetic, done in 64 bits.
std::uint8_t wrapped_escape_value(std::uint64_t k, std::int64_t quality) {
    std::int64_t product = static_cast<std::int64_t>((k * 255) & 0xFFFFFFFFu);
    if (product >= (std::int64_t{1} << 31)) product -= std::int64_t{1} << 32;
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(product / quality) & 0xFF);
}

TEST(Mandelbrot, EscapeValuesOfSmallQualities) {
    EXPECT_EQ(mandelbrot_value(11.0, 0.0, 2), 127);  // escapes at once
    EXPECT_EQ(mandelbrot_value(2.0, 0.0, 2), 126);   // at the third step: 382 & 0xFF
    EXPECT_EQ(mandelbrot_value(0.0, 0.0, 2), 0);     // never
}

TEST(Mandelbrot, EscapeValueWrapsInThirtyTwoBits) {
    // Just outside the cusp of the set the orbit lingers for about ten million
    // steps, so k * 255 passes 2^31 and the quotient is taken of the wrapped value.
    const double cr = 0.25 + 1e-13;
    const std::uint64_t k = escape_iteration(cr, 0.0);
    ASSERT_GT(k * 255, std::uint64_t{1} << 31);
    const std::int32_t quality = 1'000'000'000;
    ASSERT_LT(k, static_cast<std::uint64_t>(quality));
    const std::uint8_t expected = wrapped_escape_value(k, quality);
    ASSERT_NE(expected, static_cast<std::uint8_t>(k * 255 / quality));  // wrapping matters here
    EXPECT_EQ(mandelbrot_value(cr, 0.0, quality), expected);
}

TEST(Mandelbrot, ImageRowsAndLimits) {
    auto row = mandelbrot(3, 1, {0.0, 0.0, 11.0, 4.0}, 2);
    ASSERT_TRUE(row);
    auto bytes = row->tobytes();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0, 255, 127}));

    auto big = mandelbrot(20000, 20000, {0.0, 0.0, 1.0, 1.0}, 5);
    ASSERT_FALSE(big);
    auto reversed = mandelbrot(4, 4, {1.0, 0.0, 0.0, 1.0}, 5);
    ASSERT_FALSE(reversed);
    ASSERT_NE(reversed.error().text(), nullptr);
    EXPECT_EQ(*reversed.error().text(), "unrecognized argument value");
}

}  // namespace
