/*
 * Tests each available set of colour rows against per-pixel models written in plain scalar code:
 * mode conversions, YCbCr integer forms, saturation, 16-bit clipping with three-band table
 * expansion, and 3D table interpolation. Every test loops over the row sets from colour_row_sets,
 * fills inputs from an mt19937 with a fixed seed so failures reproduce, calls one ColourRows
 * member on a whole row, and compares each output byte with the model. Several tests also fill the
 * output with a marker byte and check that the bytes past the row keep it.
 */
#include "vellum/compute/pool_simd/ops/kernels/colour_rows.hpp"

#include <gtest/gtest.h>

#include <array>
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

// A negative or NaN product gives 0, because !(p > 0.0) is true for both; at or above 255 it
// clamps. Anything else truncates toward zero, so 118.5 becomes 118, not 119.
std::uint8_t clamp_trunc(double p) {
    if (!(p > 0.0)) return 0;
    if (p >= 255.0) return 255;
    return static_cast<std::uint8_t>(p);
}

// The scalar set is always tested. The vector set is added only when it is compiled in and
// vector_rows_supported() holds at run time, so hosts without it test the scalar rows alone.
std::vector<const ColourRows*> colour_row_sets() {
    std::vector<const ColourRows*> s = {&scalar_colour_rows()};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    if (vector_rows_supported()) s.push_back(&vector_colour_rows());
#endif
    return s;
}

// Keeps the low byte of each generator output.
std::vector<std::uint8_t> random_bytes(std::size_t n, std::mt19937& g) {
    std::vector<std::uint8_t> b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(g());
    return b;
}

// The model of one converted pixel (YCbCr aside).
std::vector<std::uint8_t> model_pixel(const std::uint8_t* p, std::size_t c, ColourTarget t, bool padding) {
    // One- and two-channel sources are grey, so r, g and b all take the first byte.
    const bool grey = c < 3;
    const int r = p[0], g = grey ? p[0] : p[1], b = grey ? p[0] : p[2];
    // Alpha is the second byte of a two-channel source and the fourth byte of an unpadded
    // four-channel one; in every other case it is 255.
    const std::uint8_t a = c == 2 ? p[1] : c == 4 && !padding ? p[3] : 255;
    // Grey sources take their byte directly instead of going through luma. Luma's weights sum to
    // 65536, with 32768 added for rounding, so white (255, 255, 255) gives exactly 255.
    const std::uint8_t l = grey ? p[0] : luma(r, g, b);
    switch (t) {
        case ColourTarget::L: return {l};
        case ColourTarget::LA: return {l, a};
        case ColourTarget::RGB: return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
        case ColourTarget::RGBA: return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), a};
        case ColourTarget::CMYK:
            // A grey source puts all its ink in K, so grey 55 gives {0, 0, 0, 200}. A colour
            // source inverts each channel and leaves K at 0.
            if (grey) return {0, 0, 0, std::uint8_t(255 - l)};
            return {std::uint8_t(255 - r), std::uint8_t(255 - g), std::uint8_t(255 - b), 0};
        case ColourTarget::I: return {l, 0, 0, 0};
        case ColourTarget::F: {
            // The rows must produce the same float bits, since the comparison is bytewise; white
            // gives 255000 / 1000 = 255.0f.
            const float f = static_cast<float>(299 * r + 587 * g + 114 * b) / 1000.0f;
            std::uint8_t bytes[4];
            std::memcpy(bytes, &f, 4);
            return {bytes[0], bytes[1], bytes[2], bytes[3]};
        }
        // YCbCr is left out of the target list, and the form-based tests below cover it.
        default: return {};
    }
}

// Every source width and target, lengths across the 16-pixel groups, with guard
// bytes after the output that must stay untouched.
TEST(SimdColourRows, ConversionsMatchThePixelModel) {
    std::mt19937 gen(5);
    const ColourTarget targets[] = {ColourTarget::L,    ColourTarget::LA, ColourTarget::RGB, ColourTarget::RGBA,
                                    ColourTarget::CMYK, ColourTarget::I,  ColourTarget::F};
    for (const ColourRows* rows : colour_row_sets())
        for (std::size_t c = 1; c <= 4; ++c)
            for (const bool padding : {false, true})
                for (const ColourTarget t : targets)
                    for (const std::size_t n : {0, 1, 5, 15, 16, 17, 31, 33, 100}) {
                        const auto in = random_bytes(n * c, gen);
                        const std::size_t d = colour_target_channels(t);
                        // 16 guard bytes of 0xa5 follow the n * d output bytes.
                        std::vector<std::uint8_t> out(n * d + 16, 0xa5);
                        ColourPlan plan;
                        plan.target = t;
                        plan.source = c;
                        // Padding only applies to a four-channel source; the model is given the
                        // plan's value, so both follow the same flag.
                        plan.padding_alpha = padding && c == 4;
                        rows->convert(in.data(), out.data(), n, plan);
                        for (std::size_t i = 0; i < n; ++i) {
                            const auto want = model_pixel(in.data() + c * i, c, t, plan.padding_alpha);
                            ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin() + d * i))
                                << "source " << c << " target " << int(t) << " n " << n << " pixel " << i;
                        }
                        // With n = 0 the whole buffer is guard, which checks that an empty row
                        // writes nothing.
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
    // A zero channel contributes 0 whatever its add, and other values shift arithmetically. For
    // example, form(0, 255) = (255 * 1253258 + 32768) >> 16 = 319613558 >> 16 = 4876.
    auto form = [&](std::size_t k, int v) { return v == 0 ? 0 : (v * plan.mul[k] + plan.add[k]) >> 16; };
    for (const ColourRows* rows : colour_row_sets())
        for (const std::size_t n : {1, 16, 19, 64}) {
            const auto in = random_bytes(3 * n, gen);
            std::vector<std::uint8_t> out(3 * n);
            rows->convert(in.data(), out.data(), n, plan);
            for (std::size_t i = 0; i < n; ++i) {
                const int r = in[3 * i], g = in[3 * i + 1], b = in[3 * i + 2];
                const int y = (form(0, r) + form(1, g) + form(2, b)) >> 6;
                const int cb = ((form(3, r) + form(4, g) + form(5, b)) >> 6) + 128;
                // Cr reuses form 5, the one Cb applies to blue, for red, so eight forms serve nine
                // products.
                const int cr = ((form(5, r) + form(6, g) + form(7, b)) >> 6) + 128;
                // Only the low byte is compared; nothing is clamped.
                EXPECT_EQ(out[3 * i], std::uint8_t(y));
                EXPECT_EQ(out[3 * i + 1], std::uint8_t(cb));
                EXPECT_EQ(out[3 * i + 2], std::uint8_t(cr));
            }
        }
}

// The vector rows take multipliers below 2^22 in magnitude as 16-bit weight
// pairs and fall back to 32-bit products beyond: both sides of that limit, forms
// whose value at 0 is not 0 (adds outside [0, 2^16)), every byte in each channel
// and both source widths.
TEST(SimdColourRows, YcbcrFormsAtTheProductLimits) {
    constexpr std::int32_t lim = 1 << 22;
    // The first plan sits just inside the limit and uses adds outside [0, 2^16), such as 65536,
    // -65537 and 131072. The second puts exactly 2^22 in the first multiplier. The third uses
    // -2^22 - 1.
    const std::vector<std::pair<std::array<std::int32_t, 8>, std::array<std::int32_t, 8>>> plans = {
        {{lim - 1, -lim, lim - 128, -lim + 1, 127, -1, -127, 128}, {0, 65535, 65536, -1, -65536, -65537, 131072, 7}},
        {{lim, 1253258, 2460221, 477779, -707400, -1388789, 2097152, -1755274}, {32768, 0, -5000, 32768, 1, 32767, -7, 99}},
        {{-lim - 1, 1, 2, 3, -4, -5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // The model computes in 64 bits, so it cannot overflow for any multiplier here.
    auto form = [](std::int32_t mul, std::int32_t add, int v) -> std::int64_t {
        return v == 0 ? 0 : (std::int64_t{v} * mul + add) >> 16;
    };
    // With 259 pixels, the patterns i, 255 - i and i * 7 + 3 reach every byte value in each
    // channel, and 259 leaves a partial group at the end.
    constexpr std::size_t n = 259;
    for (const auto& [mul, add] : plans)
        for (const std::size_t c : {std::size_t{3}, std::size_t{4}})
            for (const bool narrow : {false, true})
            for (const ColourRows* rows : colour_row_sets()) {
                ColourPlan plan;
                plan.target = ColourTarget::YCbCr;
                plan.source = c;
                plan.mul = mul;
                plan.add = add;
                // The narrow pass runs only for plans that fit_ycbcr_narrow accepts; the others
                // are skipped, not failed.
                if (narrow && !fit_ycbcr_narrow(plan)) continue;
                std::vector<std::uint8_t> in(c * n);
                for (std::size_t i = 0; i < n; ++i) {
                    in[c * i] = static_cast<std::uint8_t>(i);
                    in[c * i + 1] = static_cast<std::uint8_t>(255 - i);
                    in[c * i + 2] = static_cast<std::uint8_t>(i * 7 + 3);
                    // The fourth byte is filled but the model ignores it, so a row that reads it
                    // as colour fails.
                    if (c == 4) in[c * i + 3] = static_cast<std::uint8_t>(i * 13);
                }
                std::vector<std::uint8_t> out(3 * n, 0xA5);
                rows->convert(in.data(), out.data(), n, plan);
                for (std::size_t i = 0; i < n; ++i) {
                    const int r = in[c * i], g = in[c * i + 1], b = in[c * i + 2];
                    const std::int64_t y = (form(mul[0], add[0], r) + form(mul[1], add[1], g) + form(mul[2], add[2], b)) >> 6;
                    const std::int64_t cb =
                        ((form(mul[3], add[3], r) + form(mul[4], add[4], g) + form(mul[5], add[5], b)) >> 6) + 128;
                    const std::int64_t cr =
                        ((form(mul[5], add[5], r) + form(mul[6], add[6], g) + form(mul[7], add[7], b)) >> 6) + 128;
                    ASSERT_EQ(out[3 * i], std::uint8_t(y & 0xff)) << mul[0] << " c" << c << " px " << i << " " << narrow;
                    ASSERT_EQ(out[3 * i + 1], std::uint8_t(cb & 0xff)) << mul[0] << " c" << c << " px " << i;
                    ASSERT_EQ(out[3 * i + 2], std::uint8_t(cr & 0xff)) << mul[0] << " c" << c << " px " << i;
                }
            }
}

TEST(SimdColourRows, SaturationMatchesTheDoubleModel) {
    std::mt19937 gen(7);
    for (const ColourRows* rows : colour_row_sets())
        for (std::size_t c = 1; c <= 4; ++c)
            for (const double f : {0.0, 0.37, 1.0, 2.9, -1.5, 1e300, -1e300})
                for (const std::size_t n : {1, 15, 16, 17, 50}) {
                    const auto in = random_bytes(n * c, gen);
                    std::vector<std::uint8_t> out(n * c);
                    rows->saturate(in.data(), out.data(), n, c, f);
                    // Alpha is the last channel of two- and four-channel pixels and passes
                    // through, so 1 -> 1, 2 -> 1, 3 -> 3 and 4 -> 3 colour channels.
                    const std::size_t colour = c == 2 || c == 4 ? c - 1 : c;
                    for (std::size_t i = 0; i < n; ++i) {
                        const std::uint8_t* p = in.data() + c * i;
                        const int g = c < 3 ? p[0] : luma(p[0], p[1], p[2]);
                        for (std::size_t k = 0; k < c; ++k) {
                            // For example, grey 100, sample 150 and f = 0.37 give 118.5, which
                            // truncates to 118.
                            const std::uint8_t want = k < colour ? clamp_trunc(double(g) + double(p[k] - g) * f) : p[k];
                            ASSERT_EQ(out[c * i + k], want) << c << " " << f << " " << i << " " << k;
                        }
                    }
                }
}

TEST(SimdColourRows, SixteenBitClipAndThreeBandExpansion) {
    std::mt19937 gen(8);
    // Three tables of 256 entries, one per output band.
    std::vector<std::uint8_t> tables(768);
    for (auto& v : tables) v = static_cast<std::uint8_t>(gen());
    for (const ColourRows* rows : colour_row_sets())
        for (const std::size_t n : {1, 7, 8, 9, 16, 23, 40}) {
            std::vector<std::uint16_t> wide(n);
            // About a third of the values are below 256, so both the pass-through and the
            // clip-to-255 paths run.
            for (auto& v : wide) v = static_cast<std::uint16_t>(gen() % 3 == 0 ? gen() % 256 : gen());
            std::vector<std::uint8_t> bytes(2 * n), narrow(n + 1, 0x5a);
            // The samples are copied in host byte order, which is the order clip16 reads them in.
            std::memcpy(bytes.data(), wide.data(), 2 * n);
            rows->clip16(bytes.data(), narrow.data(), n);
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(narrow[i], wide[i] > 255 ? 255 : wide[i]) << i;
            // The byte just past the n narrow outputs must keep its 0x5a.
            EXPECT_EQ(narrow[n], 0x5a);
            std::vector<std::uint8_t> rgb(3 * n + 1, 0x5a);
            rows->expand3(narrow.data(), rgb.data(), n, tables.data());
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(rgb[3 * i + k], tables[256 * k + narrow[i]]);
            EXPECT_EQ(rgb[3 * n], 0x5a);
        }
}

// The 3D table rows against a per-pixel model of the trilinear fixed-point steps,
// random i16 entries over the whole range, 3- and 4-channel tables.
TEST(SimdColourRows, TableInterpolationMatchesThePixelModel) {
    std::mt19937 gen(9);
    // s is a Q15 weight. The blend is cut back to int16 through uint16, so wraparound follows
    // 16-bit arithmetic; for example, a = 0, b = 32767, s = 16384 gives 16383.
    auto lerp = [](std::int32_t a, std::int32_t b, std::int32_t s) {
        return static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>((a * (32768 - s) + b * s) >> 15)));
    };
    for (const ColourRows* rows : colour_row_sets())
        for (const std::size_t ch : {3u, 4u})
            for (const std::uint32_t size : {2u, 5u, 33u}) {
                // Entries are random int16 values held as int32, followed by one extra zero entry.
                std::vector<std::int32_t> table(std::size_t{size} * size * size * ch + 1, 0);
                for (std::size_t i = 0; i + 1 < table.size(); ++i)
                    table[i] = static_cast<std::int16_t>(gen());
                Lut3dPlan plan;
                plan.table = table.data();
                // The scale is (size - 1) / 255 in Q18, truncated. For size 33 it is 32896, and
                // byte 255 maps to 8388480, which is cell 31 with fraction 262016. Truncation
                // keeps the cell below size - 1, so the +1 corners stay inside the table.
                const auto scale = static_cast<std::uint32_t>((static_cast<double>(size - 1) / 255.0) * 262144.0);
                plan.scale[0] = plan.scale[1] = plan.scale[2] = scale;
                plan.channels = ch;
                // Channels are interleaved, and the first axis varies fastest.
                plan.step[0] = ch;
                plan.step[1] = size * ch;
                plan.step[2] = std::size_t{size} * size * ch;
                // With a three-channel table, the fourth input byte must come out unchanged
                // (checked below). With four channels, every output byte comes from the table.
                plan.keep_alpha = true;
                const std::size_t n = 37;
                const auto in = random_bytes(4 * n, gen);
                std::vector<std::uint8_t> out(4 * n);
                rows->lut3d(in.data(), 4, out.data(), 4, n, plan);
                for (std::size_t x = 0; x < n; ++x) {
                    const std::uint8_t* p = in.data() + 4 * x;
                    // The top bits of each Q18 position select the cell, and the low 18 bits,
                    // shifted down by 3, become a Q15 fraction.
                    const std::uint32_t i1 = p[0] * scale, i2 = p[1] * scale, i3 = p[2] * scale;
                    const auto f1 = static_cast<std::int32_t>((i1 & 0x3FFFF) >> 3);
                    const auto f2 = static_cast<std::int32_t>((i2 & 0x3FFFF) >> 3);
                    const auto f3 = static_cast<std::int32_t>((i3 & 0x3FFFF) >> 3);
                    const std::size_t base = (i1 >> 18) * plan.step[0] + (i2 >> 18) * plan.step[1] + (i3 >> 18) * plan.step[2];
                    for (std::size_t c = 0; c < ch; ++c) {
                        const std::int32_t* t = table.data() + base + c;
                        auto T = [&](std::size_t a, std::size_t b, std::size_t d) {
                            return t[a * plan.step[0] + b * plan.step[1] + d * plan.step[2]];
                        };
                        // The model blends along axis 1, then axis 2, on the face at axis-3 offset
                        // 0 (l) and at offset 1 (r), then blends those two along axis 3.
                        const std::int32_t l = lerp(lerp(T(0, 0, 0), T(1, 0, 0), f1), lerp(T(0, 1, 0), T(1, 1, 0), f1), f2);
                        const std::int32_t r = lerp(lerp(T(0, 0, 1), T(1, 0, 1), f1), lerp(T(0, 1, 1), T(1, 1, 1), f1), f2);
                        // Entries count in sixteenths, rounded and then clamped, so an
                        // interpolated 4080 gives (4080 + 8) >> 4 = 255.
                        const std::int32_t z = (lerp(l, r, f3) + 8) >> 4;
                        ASSERT_EQ(out[4 * x + c], z < 0 ? 0 : z > 255 ? 255 : z) << ch << " " << size << " " << x;
                    }
                    if (ch == 3) {
                        ASSERT_EQ(out[4 * x + 3], p[3]);
                    }
                }
            }
}

}  // namespace
