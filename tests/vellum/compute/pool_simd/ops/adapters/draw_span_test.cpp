#include "vellum/compute/pool_simd/ops/adapters/draw_span.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vellum/draw/canvas.hpp"

namespace {

namespace ad = vellum::compute::pool_simd::ops::adapters;

std::vector<std::uint8_t> filled(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return v;
}

// Clipping and counts, on a 20 x 3 image: only the listed pixels of the row change.
TEST(SimdDrawSpan, ClipsToTheRowAndCounts) {
    struct Case {
        std::size_t bpp;
        std::int64_t first, last;
        std::uint64_t y;
        std::int64_t px_lo, px_hi;  // pixels written (px_lo > px_hi: none)
        std::uint64_t blocks, tail;
    } cases[] = {
        {1, -5, 3, 1, 0, 3, 1, 0},       // starts left of the image
        {1, -9, -1, 1, 1, 0, 0, 0},      // ends left of it
        {1, 20, 30, 1, 1, 0, 0, 0},      // starts at the width
        {1, 5, 4, 1, 1, 0, 0, 0},        // reversed
        {1, 0, 19, 3, 1, 0, 0, 0},       // below the last row
        {3, 16, 19, 0, 16, 19, 1, 0},    // 4 RGB pixels at the row's end
        {3, 2, 5, 2, 2, 5, 1, 0},        // 4 RGB pixels inside the row
        {2, 0, 19, 2, 0, 19, 2, 8},      // 40 bytes: two blocks and 8 tail bytes
        {4, -100, 100, 0, 0, 19, 5, 0},  // the whole row
        {3, 0, 0, 1, 0, 0, 1, 0},
    };
    const std::uint32_t w = 20, h = 3, ink = 0x44332211u;
    for (const Case& c : cases) {
        const auto before = filled(std::size_t{w} * h * c.bpp);
        auto bytes = before;
        auto got = ad::simd_draw_span(bytes, w, h, c.first, c.last, c.y, c.bpp, ink, false);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->blocks, c.blocks) << c.bpp << " " << c.first << ".." << c.last;
        EXPECT_EQ(got->tail, c.tail) << c.bpp << " " << c.first << ".." << c.last;
        const std::uint8_t ch[4] = {0x11, static_cast<std::uint8_t>(c.bpp == 2 ? 0x44 : 0x22), 0x33, 0x44};
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::size_t row = i / (w * c.bpp), px = i % (w * c.bpp) / c.bpp;
            const bool inside = row == c.y && static_cast<std::int64_t>(px) >= c.px_lo &&
                                static_cast<std::int64_t>(px) <= c.px_hi;
            EXPECT_EQ(bytes[i], inside ? ch[i % c.bpp] : before[i]) << c.bpp << " byte " << i;
        }
    }
}

// The blend flag mixes only 3-byte pixels, as the CPU canvas does.
TEST(SimdDrawSpan, BlendsOnlyThreeBytePixels) {
    struct Case {
        std::size_t bpp;
        std::uint32_t ink;
        std::uint8_t old, want0;
    } cases[] = {
        {3, 0x00FFFFFFu, 40, 40},   // alpha 0 keeps the pixel
        {3, 0xFFFFFFFFu, 40, 255},  // alpha 255 stores the ink
        {3, 0x80FFFFFFu, 0, 128},   // alpha 128 over black
        {3, 0x80102030u, 200, vellum::draw::mix_byte(200, 0x30, 0x80)},
        {4, 0x00FFFFFFu, 40, 255},  // ignored on 4-byte pixels
        {1, 0x00000099u, 40, 0x99},
        {2, 0x00000099u, 40, 0x99},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(16 * c.bpp, c.old);
        auto got = ad::simd_draw_span(bytes, 16, 1, 0, 15, 0, c.bpp, c.ink, true);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(bytes[0], c.want0) << c.bpp << " ink " << c.ink;
        EXPECT_EQ(bytes[15 * c.bpp], c.want0) << c.bpp << " ink " << c.ink;
    }
}

TEST(SimdDrawSpan, RefusesRowsItCannotWrite) {
    struct Case {
        std::uint32_t w, h;
        std::size_t bytes, bpp;
        std::string error;
    } cases[] = {
        {20, 2, 39, 1, "SIMD draw row buffer shape mismatch"},
        {5, 2, 10, 1, "SIMD draw row has no vector block"},
        {5, 1, 15, 3, "SIMD draw row has no vector block"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(c.bytes, 7);
        auto got = ad::simd_draw_span(bytes, c.w, c.h, 0, 1, c.h - 1, c.bpp, 0, false);
        ASSERT_FALSE(got.has_value()) << c.error;
        EXPECT_EQ(got.error().to_string(), "internal error: " + c.error);
        EXPECT_EQ(bytes, std::vector<std::uint8_t>(c.bytes, 7)) << c.error;
    }
}

TEST(SimdPutPixel, WritesOnePixelWithOneBlock) {
    struct Case {
        std::uint32_t w, h;
        std::size_t bpp;
        std::uint32_t x, y;
        bool written;
    } cases[] = {
        {20, 2, 3, 19, 1, true},   // the buffer's last pixel: block at the end
        {20, 2, 3, 0, 0, true},
        {2, 2, 1, 1, 1, true},     // a buffer shorter than a block
        {3, 1, 2, 2, 0, true},
        {2, 2, 1, 2, 0, false},    // outside
        {2, 2, 4, 0, 2, false},
    };
    for (const Case& c : cases) {
        const auto before = filled(std::size_t{c.w} * c.h * c.bpp);
        auto bytes = before;
        auto got = ad::simd_put_pixel_native(bytes, c.w, c.h, c.bpp, c.x, c.y, 0xD4C3B2A1u);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.written);
        auto want = before;
        if (c.written) {
            const std::uint8_t ch[4] = {0xA1, static_cast<std::uint8_t>(c.bpp == 2 ? 0xD4 : 0xB2), 0xC3, 0xD4};
            const std::size_t at = (std::size_t{c.y} * c.w + c.x) * c.bpp;
            for (std::size_t k = 0; k < c.bpp; ++k) want[at + k] = ch[k];
        }
        EXPECT_EQ(bytes, want) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    }
}

}  // namespace
