/*
 * Checks the linear-gradient fills and the mode-based generator. Each of the four layouts fills a
 * 256x256 buffer in which row y holds a value derived from y. When SSE2 is built, the SSE2 fill
 * must match the portable fill byte for byte. Generated images for modes "1", "L", "F" and "I"
 * must carry known samples, and every other mode fails with NotImplementedError. The helpers
 * `filled` and `word_at` build a pre-filled buffer and read 4-byte pixels in little-endian order.
 */
#include "vellum/compute/pool_simd/ops/adapters/linear_gradient.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace vellum::compute::pool_simd::ops::adapters;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageRgba8;

// Lists the four layouts, so each test covers both the one-byte and the four-byte pixel sizes.
constexpr GradientLayout ALL_LAYOUTS[] = {GradientLayout::Bilevel, GradientLayout::Byte, GradientLayout::Int32,
                                          GradientLayout::Float32};

// Runs `fill` over a buffer sized for a 256x256 image in `layout`, stores the block count that
// `fill` returns in `blocks`, and hands back the bytes. The 0xA5 start value exposes any byte the
// fill leaves unwritten, unless the expected value there happens to be 0xA5.
std::vector<std::uint8_t> filled(GradientLayout layout, std::uint64_t (*fill)(GradientLayout, std::span<std::uint8_t>),
                                 std::uint64_t& blocks) {
    // Start from a pattern the fill must overwrite everywhere.
    std::vector<std::uint8_t> out(256 * 256 * gradient_bytes_per_pixel(layout), 0xA5);
    blocks = fill(layout, out);
    return out;
}

// Reads pixel (x, y) of a 256-wide buffer with four bytes per pixel as a little-endian word. For
// example, x = 3, y = 255 starts at byte (255 * 256 + 3) * 4 = 261132.
std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t x, std::size_t y) {
    const std::size_t i = (y * 256 + x) * 4;
    return std::uint32_t{bytes[i]} | std::uint32_t{bytes[i + 1]} << 8 | std::uint32_t{bytes[i + 2]} << 16 |
           std::uint32_t{bytes[i + 3]} << 24;
}

TEST(SimdLinearGradient, PortableFillWritesEveryRowValue) {
    for (GradientLayout layout : ALL_LAYOUTS) {
        std::uint64_t blocks = 0;
        const auto bytes = filled(layout, &fill_linear_gradient_portable, blocks);
        const std::size_t bpp = gradient_bytes_per_pixel(layout);
        // The fill counts one block per 16 bytes: 65536 / 16 = 4096 for one-byte layouts, and
        // 262144 / 16 = 16384 for four-byte layouts.
        EXPECT_EQ(blocks, bytes.size() / 16);
        for (std::size_t y = 0; y < 256; ++y) {
            for (std::size_t x = 0; x < 256; ++x) {
                if (bpp == 1) {
                    // Bilevel is 0 on row 0 and 255 on every later row, while Byte stores y
                    // itself.
                    const std::uint8_t want =
                        layout == GradientLayout::Bilevel ? (y == 0 ? 0 : 255) : static_cast<std::uint8_t>(y);
                    ASSERT_EQ(bytes[y * 256 + x], want) << "layout " << int(layout) << " at " << x << "," << y;
                } else {
                    std::uint32_t want = static_cast<std::uint32_t>(y);
                    // Float32 stores the bits of float(y). The memcpy moves those bits into
                    // `want`, so they compare as a plain word just as Int32's y does.
                    if (layout == GradientLayout::Float32) {
                        const float f = static_cast<float>(y);
                        std::memcpy(&want, &f, 4);
                    }
                    ASSERT_EQ(word_at(bytes, x, y), want) << "layout " << int(layout) << " at " << x << "," << y;
                }
            }
        }
    }
}

#if defined(__SSE2__)
// The two fills must agree on both the written bytes and the block count for every layout.
TEST(SimdLinearGradient, Sse2AndPortableTwinsWriteTheSameBytes) {
    for (GradientLayout layout : ALL_LAYOUTS) {
        std::uint64_t portable_blocks = 0, sse2_blocks = 0;
        const auto portable = filled(layout, &fill_linear_gradient_portable, portable_blocks);
        const auto sse2 = filled(layout, &fill_linear_gradient_sse2, sse2_blocks);
        EXPECT_EQ(portable, sse2) << "layout " << int(layout);
        EXPECT_EQ(portable_blocks, sse2_blocks);
    }
}
#endif

TEST(SimdLinearGradient, GeneratedImagesHaveTheDocumentedSamples) {
    // Mode "1" follows the Bilevel rule. Byte 0 (row 0) is 0, while byte 256 (the first pixel of
    // row 1) and the last byte are 255.
    auto one = simd_linear_gradient_generate("1");
    ASSERT_TRUE(one);
    const auto* l1 = one->get_if<ImageLuma8>();
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(l1->width(), 256u);
    EXPECT_EQ(l1->height(), 256u);
    EXPECT_EQ(l1->as_raw()[0], 0);
    EXPECT_EQ(l1->as_raw()[256], 255);
    EXPECT_EQ(l1->as_raw()[256 * 256 - 1], 255);

    auto l = simd_linear_gradient_generate("L");
    ASSERT_TRUE(l);
    ASSERT_NE(l->get_if<ImageLuma8>(), nullptr);
    // The pixel at x = 17, y = 200 holds 200, as the Byte rule gives.
    EXPECT_EQ(l->get_if<ImageLuma8>()->as_raw()[200 * 256 + 17], 200);

    auto f = simd_linear_gradient_generate("F");
    ASSERT_TRUE(f);
    const auto* rf = f->get_if<ImageRgba8>();
    ASSERT_NE(rf, nullptr);
    // "F" comes back as an Rgba8 image. Its raw bytes are copied into a vector so that `word_at`
    // can read them.
    const std::vector<std::uint8_t> fb(rf->as_raw().begin(), rf->as_raw().end());
    // Row 128 holds the Float32 bit pattern for y = 128, and every pixel of row 0 is zero.
    EXPECT_EQ(word_at(fb, 0, 128), 0x43000000u);
    for (std::size_t x = 0; x < 256; ++x) ASSERT_EQ(word_at(fb, x, 0), 0u);

    auto i = simd_linear_gradient_generate("I");
    ASSERT_TRUE(i);
    const auto* ri = i->get_if<ImageRgba8>();
    ASSERT_NE(ri, nullptr);
    const std::vector<std::uint8_t> ib(ri->as_raw().begin(), ri->as_raw().end());
    // "I" follows the Int32 rule, so pixel (3, 255) reads 255.
    EXPECT_EQ(word_at(ib, 3, 255), 255u);
}

TEST(SimdLinearGradient, OtherModesAreUnsupported) {
    // Modes are matched exactly: lowercase "l", the empty mode, other band layouts and "I;16" all
    // fail.
    for (const char* mode : {"RGB", "LA", "", "l", "I;16"}) {
        auto r = simd_linear_gradient_generate(mode);
        ASSERT_FALSE(r) << mode;
        EXPECT_EQ(r.error().kind(), vellum::error::VlmError::Kind::NotImplementedError);
        // Checks that `text()` is non-null before it is dereferenced on the next line.
        ASSERT_NE(r.error().text(), nullptr);
        EXPECT_EQ(*r.error().text(),
                  "SIMD LinearGradient is unsupported for the validated image layout/parameters");
    }
}

}  // namespace
