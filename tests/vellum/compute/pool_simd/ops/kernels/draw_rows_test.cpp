/*
 * Checks the span and block row drawers of the scalar set, and of the vector set when it is
 * compiled in and the processor supports it, against a byte-by-byte model. ink_pattern spreads a
 * 32-bit ink over pixels of bpp bytes and takes its top byte as alpha. model_row then stores or
 * mixes that pattern over offsets [lo, hi) of a copy of the row and leaves every other byte as it
 * was. Spans also return block and tail counts, which are checked against fixed values.
 */
#include "vellum/compute/pool_simd/ops/kernels/draw_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

struct DrawSet {
    std::string name;
    const DrawRows* rows;
};

std::vector<DrawSet> draw_sets() {
    std::vector<DrawSet> s = {{"scalar", &scalar_draw_rows()}};
#if VELLUM_HAS_VECTOR_DRAW_ROWS
    if (vector_rows_supported()) s.push_back({"vector", &vector_draw_rows()});
#endif
    return s;
}

// Adding 127 before dividing by 255 rounds to nearest: a = 128, s = 255, d = 0 gives (32640 + 127)
// / 255 = 128.
std::uint8_t mix_model(unsigned d, unsigned s, unsigned a) {
    return static_cast<std::uint8_t>((a * s + (255 - a) * d + 127) / 255);
}

// The bytes a span must leave: offsets [lo, hi) inked (or mixed), every other byte as it was.
std::vector<std::uint8_t> model_row(std::vector<std::uint8_t> row, std::size_t lo, std::size_t hi, std::uint32_t ink,
                                    std::size_t bpp, bool blend) {
    const InkPattern p = ink_pattern(ink, bpp);
    // The channel comes from i % bpp, the offset from the row's start and not from lo, so a span
    // keeps to the pixel grid wherever it begins.
    for (std::size_t i = lo; i < hi; ++i) row[i] = blend ? mix_model(row[i], p.bytes[i % bpp], p.alpha) : p.bytes[i % bpp];
    return row;
}

// A fixed seed gives each case the same starting row for every set, so sets are compared on equal
// input.
std::vector<std::uint8_t> random_row(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> row(n);
    for (auto& b : row) b = static_cast<std::uint8_t>(rng());
    return row;
}

TEST(SimdDrawRows, InkPatternPlacesTheLayoutsChannels) {
    struct Case {
        std::size_t bpp;
        std::vector<std::uint8_t> first;
    } cases[] = {
        {1, {0x11, 0x11, 0x11, 0x11}},
        {2, {0x11, 0x44, 0x11, 0x44}},  // grey and alpha: ink bytes 0 and 3
        {3, {0x11, 0x22, 0x33, 0x11}},
        {4, {0x11, 0x22, 0x33, 0x44, 0x11}},
    };
    for (const Case& c : cases) {
        // The ink 0x44332211 holds 0x11 in its low byte up to 0x44 in its top byte, so each
        // expected byte shows which ink byte lands there.
        const InkPattern p = ink_pattern(0x44332211u, c.bpp);
        EXPECT_EQ(p.alpha, 0x44);
        for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(p.bytes[i], c.first[i]) << c.bpp << " byte " << i;
    }
}

TEST(SimdDrawRows, SpansWriteOnlyTheirBytesWithTheCounts) {
    struct Case {
        std::size_t stride, lo, hi, bpp;
        std::uint64_t blocks, tail;
    } cases[] = {
        {60, 0, 12, 3, 1, 0},    // 4 RGB pixels: one masked block
        {60, 48, 60, 3, 1, 0},   // the same at the row's end: the row's last 16 bytes
        {60, 3, 43, 1, 2, 8},    // 40 bytes: two blocks and an 8-byte tail
        {16, 0, 16, 4, 1, 0},    // exactly one block
        {16, 15, 16, 1, 1, 0},   // the row's last byte
        {17, 1, 2, 1, 1, 0},
        {50, 2, 50, 2, 3, 0},
        {64, 4, 64, 4, 3, 12},
        {1000, 999, 1000, 1, 1, 0},
        {1000, 0, 999, 3, 62, 7},
    };
    // In these cases a span of L bytes reports L / 16 blocks and L % 16 tail bytes, or one block
    // and no tail when L is below 16. For example, 999 bytes give 62 blocks and a 7-byte tail.
    for (const DrawSet& set : draw_sets())
        for (const Case& c : cases)
            for (bool blend : {false, true}) {
                // Blending is checked only for three-byte pixels.
                if (blend && c.bpp != 3) continue;
                const auto before = random_row(c.stride, static_cast<std::uint32_t>(c.stride * 31 + c.lo));
                auto row = before;
                const std::uint32_t ink = 0x80C04020u;
                const DrawCounts got = set.rows->span(row.data(), c.stride, c.lo, c.hi, ink_pattern(ink, c.bpp), blend);
                EXPECT_EQ(row, model_row(before, c.lo, c.hi, ink, c.bpp, blend))
                    << set.name << " " << c.stride << " " << c.lo << ".." << c.hi << " blend " << blend;
                EXPECT_EQ(got.blocks, c.blocks) << set.name << " " << c.lo << ".." << c.hi;
                EXPECT_EQ(got.tail, c.tail) << set.name << " " << c.lo << ".." << c.hi;
            }
}

TEST(SimdDrawRows, EverySpanOfShortRowsMatchesTheModel) {
    for (const DrawSet& set : draw_sets())
        for (std::size_t bpp = 1; bpp <= 4; ++bpp)
            for (std::size_t stride : {std::size_t{16}, std::size_t{17}, std::size_t{33}, std::size_t{48}}) {
                // Strides that bpp does not divide are skipped, so every span covers whole pixels.
                // Blend alternates on three-byte pixels by the parity of lo + hi.
                if (stride % bpp) continue;
                for (std::size_t lo = 0; lo < stride; lo += bpp)
                    for (std::size_t hi = lo + bpp; hi <= stride; hi += bpp) {
                        const auto before = random_row(stride, static_cast<std::uint32_t>(lo * 977 + hi));
                        const bool blend = bpp == 3 && (lo + hi) % 2 == 0;
                        auto row = before;
                        set.rows->span(row.data(), stride, lo, hi, ink_pattern(0x7F10E0A5u, bpp), blend);
                        ASSERT_EQ(row, model_row(before, lo, hi, 0x7F10E0A5u, bpp, blend))
                            << set.name << " bpp " << bpp << " stride " << stride << " " << lo << ".." << hi;
                    }
            }
}

// The block mix equals the integer division for every alpha and old byte, on
// each ink byte of a spread of values; alpha 0 keeps, 255 stores.
TEST(SimdDrawRows, BlendEqualsTheIntegerDivision) {
    for (const DrawSet& set : draw_sets())
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned s : {0u, 1u, 2u, 64u, 127u, 128u, 200u, 254u, 255u}) {
                std::vector<std::uint8_t> row(258), want(258);
                // Old bytes i * 7 + a vary along the row and with alpha. The 258 bytes are 86
                // three-byte pixels and reach past sixteen 16-byte blocks into a tail.
                for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + a);
                // Alpha goes in the top byte and s in all three colour bytes, so every channel
                // mixes with the same s.
                const std::uint32_t ink = a << 24 | s << 16 | s << 8 | s;
                for (std::size_t i = 0; i < row.size(); ++i) want[i] = mix_model(row[i], s, a);
                set.rows->span(row.data(), row.size(), 0, row.size(), ink_pattern(ink, 3), true);
                ASSERT_EQ(row, want) << set.name << " alpha " << a << " ink " << s;
            }
    // The named cases: alpha 128 over black with ink 255 gives 128.
    for (const DrawSet& set : draw_sets()) {
        std::vector<std::uint8_t> row(48, 0);
        // The span covers only offsets 0 to 2, so row[3] must stay 0 even though it shares a block
        // with them.
        set.rows->span(row.data(), 48, 0, 3, ink_pattern(0x80FFFFFFu, 3), true);
        EXPECT_EQ(row[0], 128) << set.name;
        EXPECT_EQ(row[3], 0) << set.name;
    }
}

TEST(SimdDrawRows, BlockStoreKeepsLanesOutsideTheRange) {
    for (const DrawSet& set : draw_sets()) {
        const auto before = random_row(32, 5);
        auto row = before;
        // Only offsets 10 to 12 may change. Since 10 % 3 is 1, row[10] takes ink byte 1, which is
        // 0x02.
        set.rows->block(row.data(), 8, 10, 13, ink_pattern(0x00030201u, 3), false);
        EXPECT_EQ(row, model_row(before, 10, 13, 0x00030201u, 3, false)) << set.name;
        // The pattern follows the pixel grid from the row's start, not the block's.
        EXPECT_EQ(row[10], 0x02) << set.name;
    }
}

}  // namespace
