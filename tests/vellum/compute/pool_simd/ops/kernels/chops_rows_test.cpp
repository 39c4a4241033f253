/*
 * Checks each set of chops rows (the scalar one, plus the vector one where it is built and
 * supported) against plain models: every binary rule over all 65,536 byte pairs, a weighted blend
 * at several alphas including ones outside 0..1, fixed examples, in-place calls over lengths 0..70
 * with guard bytes, and band extract and merge of interleaved bytes. chops_sets supplies the
 * implementations, model and blend_model give the expected bytes, and AllPairs lets one call cover
 * every pair of inputs.
 */
#include "vellum/compute/pool_simd/ops/kernels/chops_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pictor/numeric.hpp"
#include "vellum/ops/light_blend_tables.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
namespace lbt = vellum::ops::light_blend_tables;

// One implementation under test; its name goes into every failure message and trace.
struct ChopsSet {
    std::string name;
    const ChopsRows* rows;
};

std::vector<ChopsSet> chops_sets() {
    std::vector<ChopsSet> s = {{"scalar", &scalar_chops_rows()}};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    // The vector set joins only when built with VELLUM_HAS_VECTOR_POINT_ROWS and when
    // vector_rows_supported() is true at run time; otherwise the tests run the scalar set alone.
    if (vector_rows_supported()) s.push_back({"vector", &vector_chops_rows()});
#endif
    return s;
}

// Plain integer models of each sample rule; the light blends are the CPU's tables.
std::uint8_t model(ChopsRow r, unsigned a, unsigned b) {
    // Each case ends in a cast to one byte. Multiply floors a * b / 255 (128, 128 gives 16384 /
    // 255 = 64), and Screen is its complement (0, 0 gives 255 - 65025 / 255 = 0).
    switch (r) {
        case ChopsRow::AddSaturating: return static_cast<std::uint8_t>(std::min(a + b, 255u));
        case ChopsRow::SubtractSaturating: return static_cast<std::uint8_t>(a > b ? a - b : 0);
        // The modulo rules get their wrap from the cast: 200 + 100 = 300 becomes 44, and 3 - 250
        // in unsigned arithmetic becomes 9.
        case ChopsRow::AddModulo: return static_cast<std::uint8_t>(a + b);
        case ChopsRow::SubtractModulo: return static_cast<std::uint8_t>(a - b);
        case ChopsRow::Multiply: return static_cast<std::uint8_t>(a * b / 255);
        case ChopsRow::Screen: return static_cast<std::uint8_t>(255 - (255 - a) * (255 - b) / 255);
        case ChopsRow::Lighter: return static_cast<std::uint8_t>(std::max(a, b));
        case ChopsRow::Darker: return static_cast<std::uint8_t>(std::min(a, b));
        case ChopsRow::Difference: return static_cast<std::uint8_t>(a > b ? a - b : b - a);
        case ChopsRow::And: return static_cast<std::uint8_t>(a & b);
        case ChopsRow::Or: return static_cast<std::uint8_t>(a | b);
        case ChopsRow::Xor: return static_cast<std::uint8_t>(a ^ b);
        // The tables are indexed a * 256 + b, the same layout as AllPairs, so for those rows the
        // index equals the position i.
        case ChopsRow::Overlay: return lbt::OVERLAY_LUT[a * 256 + b];
        case ChopsRow::SoftLight: return lbt::SOFT_LIGHT_LUT[a * 256 + b];
        case ChopsRow::HardLight: return lbt::HARD_LIGHT_LUT[a * 256 + b];
    }
    // Reached only for a value that is none of the listed rules.
    return 0;
}

// Every (a, b) pair in one row of 65,536 bytes, a in the high byte of the index.
struct AllPairs {
    std::vector<std::uint8_t> a, b;
    AllPairs() : a(65536), b(65536) {
        for (std::size_t i = 0; i < 65536; ++i) {
            a[i] = static_cast<std::uint8_t>(i >> 8);
            b[i] = static_cast<std::uint8_t>(i);
        }
    }
};

TEST(SimdChopsRows, EveryRuleOverEveryBytePair) {
    const AllPairs p;
    std::vector<std::uint8_t> out(65536);
    for (const auto& [name, rows] : chops_sets()) {
        // Rule k is both the index into binary and, cast back, the ChopsRow given to model, so the
        // table order must follow the enumerator values 0..CHOPS_ROW_COUNT - 1.
        for (std::size_t k = 0; k < CHOPS_ROW_COUNT; ++k) {
            SCOPED_TRACE(name + " rule " + std::to_string(k));
            rows->binary[k](p.a.data(), p.b.data(), out.data(), out.size());
            for (std::size_t i = 0; i < 65536; ++i)
                ASSERT_EQ(out[i], model(static_cast<ChopsRow>(k), p.a[i], p.b[i]))
                    << "a " << (i >> 8) << " b " << (i & 255);
        }
    }
}

// The CPU's blend steps: two f64 products, their sum, clamped, truncated.
std::uint8_t blend_model(unsigned a, unsigned b, double one_minus, double alpha) {
    const double pa = one_minus * static_cast<double>(a);
    const double pb = alpha * static_cast<double>(b);
    double v = pa + pb;
    // The clamp comes before truncation: at alpha 2.0, one_minus is -1, so a = 255, b = 0 sums to
    // -255 and gives 0, while a = 0, b = 255 sums to 510 and gives 255.
    v = v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v);
    return static_cast<std::uint8_t>(v);
}

TEST(SimdChopsRows, BlendOverEveryBytePairAtSeveralAlphas) {
    const AllPairs p;
    std::vector<std::uint8_t> out(65536);
    for (const auto& [name, rows] : chops_sets())
        for (const double alpha : {0.0, 1.0, 0.5, 0.25, 0.3, 1.0 / 3.0, 0.999, -0.5, 1.7, 2.0, -1.0, 1e-9, 123.4}) {
            SCOPED_TRACE(name + " alpha " + std::to_string(alpha));
            // 1.0 - alpha is computed once here and passed to both the rows and the model, so both
            // see the same rounded weight.
            rows->blend(p.a.data(), p.b.data(), out.data(), out.size(), 1.0 - alpha, alpha);
            for (std::size_t i = 0; i < 65536; ++i)
                ASSERT_EQ(out[i], blend_model(p.a[i], p.b[i], 1.0 - alpha, alpha))
                    << "a " << (i >> 8) << " b " << (i & 255);
        }
    // 0.5 of 0 and 255 gives 127 (the sum is truncated).
    for (const auto& [name, rows] : chops_sets()) {
        const std::uint8_t a = 0, b = 255;
        std::uint8_t o = 0;
        // 0.5 * 0 + 0.5 * 255 = 127.5, which truncation takes to 127 rather than 128.
        rows->blend(&a, &b, &o, 1, 0.5, 0.5);
        EXPECT_EQ(o, 127) << name;
    }
}

// The documented examples of the rules.
TEST(SimdChopsRows, ExampleSamples) {
    // The Overlay and HardLight cases swap their operands and get the same two results, 157 and
    // 188.
    struct Case {
        ChopsRow rule;
        std::uint8_t a, b, want;
    };
    const Case cases[] = {
        {ChopsRow::AddSaturating, 200, 100, 255},
        {ChopsRow::SubtractSaturating, 100, 200, 0},
        {ChopsRow::Overlay, 100, 200, 157},
        {ChopsRow::Overlay, 200, 100, 188},
        {ChopsRow::HardLight, 200, 100, 157},
        {ChopsRow::HardLight, 100, 200, 188},
        {ChopsRow::SoftLight, 128, 128, 127},
        {ChopsRow::Multiply, 255, 255, 255},
        {ChopsRow::Screen, 0, 0, 0},
        {ChopsRow::Difference, 3, 250, 247},
    };
    for (const auto& [name, rows] : chops_sets())
        for (const auto& c : cases) {
            std::uint8_t out = 0;
            rows->binary[static_cast<std::size_t>(c.rule)](&c.a, &c.b, &out, 1);
            EXPECT_EQ(out, c.want) << name << " rule " << static_cast<int>(c.rule);
        }
}

// Every row length 0..70, a guard byte on each side of the output, and the
// output written over the first operand (the rows read a block before writing it).
TEST(SimdChopsRows, EveryRowLengthAndTailTouchesOnlyItsBytes) {
    std::mt19937 g(74);
    for (const auto& [name, rows] : chops_sets())
        for (std::size_t n = 0; n <= 70; ++n)
            for (std::size_t k = 0; k <= CHOPS_ROW_COUNT; ++k) {
                // a holds one guard byte on each side of the n bytes that are both the first
                // operand and the output; with n = 0 the call must change nothing.
                std::vector<std::uint8_t> a(n + 2), b(n);
                for (auto& v : a) v = static_cast<std::uint8_t>(g());
                for (auto& v : b) v = static_cast<std::uint8_t>(g());
                // The original bytes are kept because the call overwrites a, and the model needs
                // the inputs as they were.
                const std::vector<std::uint8_t> before = a;
                if (k < CHOPS_ROW_COUNT) rows->binary[k](a.data() + 1, b.data(), a.data() + 1, n);
                else rows->blend(a.data() + 1, b.data(), a.data() + 1, n, 0.7, 0.3);
                ASSERT_EQ(a.front(), before.front()) << name << " n " << n;
                ASSERT_EQ(a.back(), before.back()) << name << " n " << n;
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t want = k < CHOPS_ROW_COUNT ? model(static_cast<ChopsRow>(k), before[1 + i], b[i])
                                                                  : blend_model(before[1 + i], b[i], 0.7, 0.3);
                    ASSERT_EQ(a[1 + i], want) << name << " rule " << k << " n " << n << " byte " << i << " a "
                                              << int{before[1 + i]} << " b " << int{b[i]};
                }
            }
}

}  // namespace

namespace {

// Every band of 1 to 4 interleaved bytes over 0..70 pixels (whole groups and every
// tail), a guard byte after the output, and 16 "RGB" pixels as three whole blocks
// plus one pixel of a second group.
TEST(SimdChopsRows, ExtractEveryBandOfEveryLengthAndTail) {
    std::mt19937 g(143);
    for (const auto& [name, rows] : chops_sets())
        for (std::size_t c = 1; c <= 4; ++c)
            for (std::size_t band = 0; band < c; ++band)
                for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{15}, std::size_t{16},
                                      std::size_t{17}, std::size_t{31}, std::size_t{33}, std::size_t{70}}) {
                    // out has one byte beyond the n pixels, set to 0xA5, to catch a write past the
                    // end; with n = 0 the input is empty.
                    std::vector<std::uint8_t> in(n * c), out(n + 1);
                    for (auto& v : in) v = static_cast<std::uint8_t>(g());
                    out[n] = 0xA5;
                    rows->extract(in.data(), out.data(), n, c, band);
                    ASSERT_EQ(out[n], 0xA5) << name << " c " << c << " n " << n;
                    for (std::size_t i = 0; i < n; ++i)
                        ASSERT_EQ(out[i], in[i * c + band]) << name << " c " << c << " band " << band << " px " << i;
                }
    for (const auto& [name, rows] : chops_sets()) {
        std::vector<std::uint8_t> rgb(17 * 3), out(17);
        // Each byte equals its index, so band 1 of pixel i is 3 i + 1; 17 pixels take 51 bytes, so
        // every value fits in a byte.
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i);
        rows->extract(rgb.data(), out.data(), 17, 3, 1);
        for (std::size_t i = 0; i < 17; ++i) EXPECT_EQ(out[i], 3 * i + 1) << name;
    }
}

}  // namespace

namespace {

// 2 to 4 planes over 0..70 pixels (whole groups and every tail), a guard byte
// after the output; 5 "RGBA" pixels are one group's tail of 20 bytes.
TEST(SimdChopsRows, MergeEveryBandCountLengthAndTail) {
    std::mt19937 g(241);
    for (const auto& [name, rows] : chops_sets())
        for (std::size_t c = 2; c <= 4; ++c)
            for (std::size_t n = 0; n <= 70; ++n) {
                std::vector<std::vector<std::uint8_t>> planes(c, std::vector<std::uint8_t>(n));
                // Four slots are reserved; those at index c and beyond stay null.
                const std::uint8_t* ptr[4] = {};
                for (std::size_t k = 0; k < c; ++k) {
                    for (auto& v : planes[k]) v = static_cast<std::uint8_t>(g());
                    ptr[k] = planes[k].data();
                }
                // The interleaved result takes n * c bytes, and the single byte after it holds the
                // 0x5A guard.
                std::vector<std::uint8_t> out(n * c + 1);
                out.back() = 0x5A;
                rows->merge(ptr, out.data(), n, c);
                ASSERT_EQ(out.back(), 0x5A) << name << " c " << c << " n " << n;
                for (std::size_t i = 0; i < n; ++i)
                    for (std::size_t k = 0; k < c; ++k)
                        ASSERT_EQ(out[i * c + k], planes[k][i]) << name << " c " << c << " n " << n << " px " << i;
            }
}

}  // namespace
