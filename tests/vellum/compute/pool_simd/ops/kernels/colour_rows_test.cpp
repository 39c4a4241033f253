#include "vellum/compute/pool_simd/ops/kernels/colour_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

// Per-pixel models of the rows (the adapters' tests hold the rows to the CPU
// kernel itself; these hold every row set, the NEON one under emulation included).
std::uint8_t luma(int r, int g, int b) { return static_cast<std::uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16); }

std::uint8_t clamp_trunc(double p) {
    if (!(p > 0.0)) return 0;
    if (p >= 255.0) return 255;
    return static_cast<std::uint8_t>(p);
}

std::vector<const ColourRows*> row_sets() {
    std::vector<const ColourRows*> s = {&scalar_colour_rows()};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    if (vector_rows_supported()) s.push_back(&vector_colour_rows());
#endif
    return s;
}

std::vector<std::uint8_t> random_bytes(std::size_t n, std::mt19937& g) {
    std::vector<std::uint8_t> b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(g());
    return b;
}

// The model of one converted pixel (YCbCr aside).
std::vector<std::uint8_t> model_pixel(const std::uint8_t* p, std::size_t c, ColourTarget t, bool padding) {
    const bool grey = c < 3;
    const int r = p[0], g = grey ? p[0] : p[1], b = grey ? p[0] : p[2];
    const std::uint8_t a = c == 2 ? p[1] : c == 4 && !padding ? p[3] : 255;
    const std::uint8_t l = grey ? p[0] : luma(r, g, b);
    switch (t) {
        case ColourTarget::L: return {l};
        case ColourTarget::LA: return {l, a};
        case ColourTarget::RGB: return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
        case ColourTarget::RGBA: return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), a};
        case ColourTarget::CMYK:
            if (grey) return {0, 0, 0, std::uint8_t(255 - l)};
            return {std::uint8_t(255 - r), std::uint8_t(255 - g), std::uint8_t(255 - b), 0};
        case ColourTarget::I: return {l, 0, 0, 0};
        case ColourTarget::F: {
            const float f = static_cast<float>(299 * r + 587 * g + 114 * b) / 1000.0f;
            std::uint8_t bytes[4];
            std::memcpy(bytes, &f, 4);
            return {bytes[0], bytes[1], bytes[2], bytes[3]};
        }
        default: return {};
    }
}

// Every source width and target, lengths across the 16-pixel groups, with guard
// bytes after the output that must stay untouched.
TEST(SimdColourRows, ConversionsMatchThePixelModel) {
    std::mt19937 gen(5);
    const ColourTarget targets[] = {ColourTarget::L,    ColourTarget::LA, ColourTarget::RGB, ColourTarget::RGBA,
                                    ColourTarget::CMYK, ColourTarget::I,  ColourTarget::F};
    for (const ColourRows* rows : row_sets())
        for (std::size_t c = 1; c <= 4; ++c)
            for (const bool padding : {false, true})
                for (const ColourTarget t : targets)
                    for (const std::size_t n : {0, 1, 5, 15, 16, 17, 31, 33, 100}) {
                        const auto in = random_bytes(n * c, gen);
                        const std::size_t d = colour_target_channels(t);
                        std::vector<std::uint8_t> out(n * d + 16, 0xa5);
                        ColourPlan plan;
                        plan.target = t;
                        plan.source = c;
                        plan.padding_alpha = padding && c == 4;
                        rows->convert(in.data(), out.data(), n, plan);
                        for (std::size_t i = 0; i < n; ++i) {
                            const auto want = model_pixel(in.data() + c * i, c, t, plan.padding_alpha);
                            ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin() + d * i))
                                << "source " << c << " target " << int(t) << " n " << n << " pixel " << i;
                        }
                        for (std::size_t k = n * d; k < out.size(); ++k) ASSERT_EQ(out[k], 0xa5) << "guard " << k;
                    }
}

// YCbCr through integer forms: the sum of three forms >> 6 (+128 for the chroma),
// low byte kept. Arbitrary forms are enough to hold the rows to the model.
TEST(SimdColourRows, YcbcrFollowsItsForms) {
    std::mt19937 gen(6);
    ColourPlan plan;
    plan.target = ColourTarget::YCbCr;
    plan.source = 3;
    plan.mul = {1253258, 2460221, 477779, -707400, -1388789, 2097152, -1755274, -340881};
    plan.add = {32768, 0, -5000, 32768, 1, 32767, -7, 99};
    auto form = [&](std::size_t k, int v) { return v == 0 ? 0 : (v * plan.mul[k] + plan.add[k]) >> 16; };
    for (const ColourRows* rows : row_sets())
        for (const std::size_t n : {1, 16, 19, 64}) {
            const auto in = random_bytes(3 * n, gen);
            std::vector<std::uint8_t> out(3 * n);
            rows->convert(in.data(), out.data(), n, plan);
            for (std::size_t i = 0; i < n; ++i) {
                const int r = in[3 * i], g = in[3 * i + 1], b = in[3 * i + 2];
                const int y = (form(0, r) + form(1, g) + form(2, b)) >> 6;
                const int cb = ((form(3, r) + form(4, g) + form(5, b)) >> 6) + 128;
                const int cr = ((form(5, r) + form(6, g) + form(7, b)) >> 6) + 128;
                EXPECT_EQ(out[3 * i], std::uint8_t(y));
                EXPECT_EQ(out[3 * i + 1], std::uint8_t(cb));
                EXPECT_EQ(out[3 * i + 2], std::uint8_t(cr));
            }
        }
}

TEST(SimdColourRows, SaturationMatchesTheDoubleModel) {
    std::mt19937 gen(7);
    for (const ColourRows* rows : row_sets())
        for (std::size_t c = 1; c <= 4; ++c)
            for (const double f : {0.0, 0.37, 1.0, 2.9, -1.5, 1e300, -1e300})
                for (const std::size_t n : {1, 15, 16, 17, 50}) {
                    const auto in = random_bytes(n * c, gen);
                    std::vector<std::uint8_t> out(n * c);
                    rows->saturate(in.data(), out.data(), n, c, f);
                    const std::size_t colour = c == 2 || c == 4 ? c - 1 : c;
                    for (std::size_t i = 0; i < n; ++i) {
                        const std::uint8_t* p = in.data() + c * i;
                        const int g = c < 3 ? p[0] : luma(p[0], p[1], p[2]);
                        for (std::size_t k = 0; k < c; ++k) {
                            const std::uint8_t want = k < colour ? clamp_trunc(double(g) + double(p[k] - g) * f) : p[k];
                            ASSERT_EQ(out[c * i + k], want) << c << " " << f << " " << i << " " << k;
                        }
                    }
                }
}

TEST(SimdColourRows, SixteenBitClipAndThreeBandExpansion) {
    std::mt19937 gen(8);
    std::vector<std::uint8_t> tables(768);
    for (auto& v : tables) v = static_cast<std::uint8_t>(gen());
    for (const ColourRows* rows : row_sets())
        for (const std::size_t n : {1, 7, 8, 9, 16, 23, 40}) {
            std::vector<std::uint16_t> wide(n);
            for (auto& v : wide) v = static_cast<std::uint16_t>(gen() % 3 == 0 ? gen() % 256 : gen());
            std::vector<std::uint8_t> bytes(2 * n), narrow(n + 1, 0x5a);
            std::memcpy(bytes.data(), wide.data(), 2 * n);
            rows->clip16(bytes.data(), narrow.data(), n);
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(narrow[i], wide[i] > 255 ? 255 : wide[i]) << i;
            EXPECT_EQ(narrow[n], 0x5a);
            std::vector<std::uint8_t> rgb(3 * n + 1, 0x5a);
            rows->expand3(narrow.data(), rgb.data(), n, tables.data());
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(rgb[3 * i + k], tables[256 * k + narrow[i]]);
            EXPECT_EQ(rgb[3 * n], 0x5a);
        }
}

}  // namespace
