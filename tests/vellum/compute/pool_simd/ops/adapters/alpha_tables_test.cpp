#include "vellum/compute/pool_simd/ops/adapters/alpha_tables.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "vellum/ops/premultiply.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::adapters;
namespace pm = vellum::ops::premultiply;

// Every (colour, alpha) pair, as pixels of two and of four bytes: the table
// forms equal the CPU's byte functions, alpha is kept, and a copy into another
// buffer equals the in-place form.
TEST(SimdAlphaTables, EveryPairEqualsTheCpuBytes) {
    for (const std::size_t ch : {2u, 4u}) {
        std::vector<std::uint8_t> px(65536 * ch);
        for (std::size_t i = 0; i < 65536; ++i) {
            for (std::size_t c = 0; c + 1 < ch; ++c) px[i * ch + c] = static_cast<std::uint8_t>(i + 37 * c);
            px[i * ch + ch - 1] = static_cast<std::uint8_t>(i >> 8);
        }
        std::vector<std::uint8_t> pre(px.size(), 0xEE), un = px;
        premultiply_pixels_by_table(px.data(), pre.data(), 65536, ch);
        unpremultiply_pixels_by_table(un.data(), 65536, ch);
        for (std::size_t i = 0; i < 65536; ++i) {
            const std::uint8_t a = px[i * ch + ch - 1];
            ASSERT_EQ(pre[i * ch + ch - 1], a);
            ASSERT_EQ(un[i * ch + ch - 1], a);
            for (std::size_t c = 0; c + 1 < ch; ++c) {
                const std::uint8_t v = px[i * ch + c];
                ASSERT_EQ(pre[i * ch + c], pm::premultiply_byte_f64(v, a)) << "c=" << int(v) << " a=" << int(a);
                ASSERT_EQ(un[i * ch + c], pm::unpremultiply_byte(v, a)) << "c=" << int(v) << " a=" << int(a);
            }
        }
        std::vector<std::uint8_t> same = px;
        premultiply_pixels_by_table(same.data(), same.data(), 65536, ch);
        EXPECT_EQ(same, pre);
    }
}

// The pooled copy of a buffer larger than one chunk, with a last partial chunk,
// equals the byte-by-byte form.
TEST(SimdAlphaTables, PremultipliedCopyCoversEveryChunk) {
    std::mt19937 g(106);
    const std::size_t pixels = 65536 * 5 + 123;
    std::vector<std::uint8_t> px(pixels * 4);
    for (auto& b : px) b = static_cast<std::uint8_t>(g());
    const auto copy = premultiplied_copy(px, 4);
    ASSERT_EQ(copy.size(), px.size());
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t c = 0; c < 4; ++c)
            ASSERT_EQ(copy[i * 4 + c], c == 3 ? px[i * 4 + 3] : pm::premultiply_byte_f64(px[i * 4 + c], px[i * 4 + 3]))
                << i;
}

}  // namespace
