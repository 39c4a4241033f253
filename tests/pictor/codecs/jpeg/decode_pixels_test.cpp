// The pixel stages of the decoder: inverse DCT, chroma upsampling and cropping, and the
// YCbCr to RGB conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "pictor/codecs/jpeg/decode/idct.hpp"
#include "pictor/codecs/jpeg/decode/upsample.hpp"
#include "pictor/codecs/jpeg/kernels/ycc_to_rgb.hpp"
#include "pictor/cpu_clones.hpp"

using namespace pictor::codecs::jpeg::decode;
using Block = std::array<std::int32_t, 64>;
using Bytes = std::vector<std::uint8_t>;

namespace {

Block islow(Block coefficients) {
    Block ws{};
    idct::jpeg_idct_islow(coefficients, ws);
    return coefficients;
}

Block with(std::initializer_list<std::pair<int, std::int32_t>> entries) {
    Block b{};
    for (const auto& [i, v] : entries) b[i] = v;
    return b;
}

Block uniform(std::int32_t v) {
    Block b;
    b.fill(v);
    return b;
}

}  // namespace

TEST(JpegIdct, KnownBlocks) {
    // Every row equals row 0 in these blocks.
    struct Case { const char* name; Block in; std::array<std::int32_t, 8> row0; };
    const Case cases[] = {
        {"all zero", Block{}, {128, 128, 128, 128, 128, 128, 128, 128}},
        {"DC 8", with({{0, 8}}), {129, 129, 129, 129, 129, 129, 129, 129}},
        {"DC -1032", with({{0, -1032}}), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"DC 1016", with({{0, 1016}}), {255, 255, 255, 255, 255, 255, 255, 255}},
        {"horizontal 1000", with({{1, 1000}}), {255, 255, 226, 162, 94, 30, 0, 0}},
    };
    for (const Case& c : cases) {
        const Block out = islow(c.in);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out[x], c.row0[x]) << c.name << " column " << x;
        for (int y = 1; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                EXPECT_EQ(out[8 * y + x], out[x]) << c.name;
            }
        }
    }
    // The same value at natural index 8 gives every column 255 255 226 163 94 30 0 0: the
    // passes round at different points.
    const Block vertical = islow(with({{8, 1000}}));
    const std::array<std::int32_t, 8> col = {255, 255, 226, 163, 94, 30, 0, 0};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(vertical[8 * y + x], col[y]) << y << "," << x;
    }
}

TEST(JpegIdct, ExtremeInputsStayInRange) {
    // Values near the 32-bit limits in every position pattern: sums saturate and products
    // wrap as the fixed-point rules say (the sanitizer build checks that no signed overflow
    // happens), and every sample is clamped.
    const std::int32_t extremes[] = {2147483647, -2147483647 - 1, 1073741824, -1073741825};
    for (std::int32_t v : extremes) {
        for (const Block& in : {uniform(v), with({{0, v}}), with({{1, v}, {8, v}}), with({{63, v}, {7, v / -2}})}) {
            const Block out = islow(in);
            for (int i = 0; i < 64; ++i) {
                ASSERT_GE(out[i], 0);
                ASSERT_LE(out[i], 255);
            }
        }
    }
}

TEST(JpegIdct, EntryPointsAgree) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> small(-60, 60);
    std::uniform_int_distribution<int> table(1, 40);
    for (int trial = 0; trial < 200; ++trial) {
        Block q{}, quantised{}, dequantised{};
        const bool left_only = trial % 2 == 0;
        for (int i = 0; i < 64; ++i) {
            q[i] = table(rng);
            quantised[i] = (left_only && i % 8 >= 4) || (rng() % 3 == 0) ? 0 : small(rng);
            dequantised[i] = quantised[i] * q[i];
        }
        const Block ref = islow(dequantised);
        // Written into a plane at (3, 2) with stride 16, bytes around the block untouched.
        Bytes a(16 * 11, 7), b(16 * 11, 7);
        Block ws{};
        idct::jpeg_idct_islow_dequantized_to_u8_safe(quantised, q, ws, a, 16, 3, 2, !left_only);
        idct::jpeg_idct_islow_to_u8_safe(dequantised, ws, b, 16, 3, 2);
        EXPECT_EQ(a, b) << trial;
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool inside = y >= 2 && y < 10 && x >= 3 && x < 11;
                const std::uint8_t want = inside ? static_cast<std::uint8_t>(ref[8 * (y - 2) + (x - 3)]) : 7;
                ASSERT_EQ(a[16 * y + x], want) << trial << " at " << x << "," << y;
            }
        }
    }
}

TEST(JpegIdct, EveryInstructionSetGivesTheReferenceSamples) {
    // The byte-writing transform has a form per instruction set (16-bit multiply-adds where
    // the processor has them and every input of a pass lies within the range where the
    // wrapping arithmetic is exact, 32-bit lanes elsewhere). Blocks with values on both sides
    // of that range's edge (+-12000, in either pass), sparse and dense, through both forms,
    // must give the reference transform's samples.
    std::mt19937 rng(11);
    struct Range { const char* name; std::int32_t bound; };
    const Range ranges[] = {{"photo", 700}, {"strong", 4000}, {"edge", 12000}, {"past edge", 12600},
                            {"large", 300000}};
    for (bool baseline : {false, true}) {
        pictor::cpu::force_baseline_for_tests(baseline);
        for (const Range& range : ranges) {
            std::uniform_int_distribution<std::int32_t> value(-range.bound, range.bound);
            for (int trial = 0; trial < 300; ++trial) {
                Block q{}, dequantised{};
                const bool left_only = trial % 3 == 0;
                const int density = 1 + trial % 4;  // 1: every coefficient set, 4: one in four
                for (int i = 0; i < 64; ++i) {
                    q[i] = 1;
                    const bool zero = (left_only && i % 8 >= 4) || static_cast<int>(rng() % density) != 0;
                    dequantised[i] = zero ? 0 : value(rng);
                }
                // Values at the very edge of the exact range in both directions.
                if (trial % 5 == 0) dequantised[trial % 4] = trial % 2 == 0 ? 12000 : -12000;
                const Block ref = islow(dequantised);
                Bytes out(64, 0);
                Block ws{};
                idct::jpeg_idct_islow_dequantized_to_u8_safe(dequantised, q, ws, out, 8, 0, 0, !left_only);
                for (int i = 0; i < 64; ++i) {
                    ASSERT_EQ(out[i], ref[i]) << range.name << " trial " << trial << " sample " << i
                                              << (baseline ? " (baseline)" : "");
                }
            }
        }
    }
    pictor::cpu::force_baseline_for_tests(false);
}

TEST(JpegIdct, DcOnlySampleMatchesTheTransform) {
    for (std::int32_t d : {0, 1, 3, 4, 5, -4, -5, 8, 100, -1032, -1031, 1016, 1015, 65535, -65535}) {
        const Block full = islow(with({{0, d}}));
        EXPECT_EQ(idct::dc_only_sample(d), full[0]) << d;
        const std::int32_t s = ((d + 4) >> 3) + 128;
        EXPECT_EQ(idct::dc_only_sample(d), s < 0 ? 0 : (s > 255 ? 255 : s)) << d;
    }
}

TEST(JpegUpsample, TriangleFiltersAndReplication) {
    struct Case { const char* name; Bytes in; std::size_t w, h; unsigned fh, fv; Bytes out; };
    const Case cases[] = {
        {"h2v1 width 1", {50}, 1, 1, 2, 1, {50, 50}},
        {"h2v1 row", {0, 100, 40}, 3, 1, 2, 1, {0, 25, 75, 85, 55, 40}},
        // h2v2 width 1, height 1: c = 4 * 50 = 200; (4c + 8) >> 4 = 50 and (4c + 7) >> 4 = 50.
        {"h2v2 one sample", {50}, 1, 1, 2, 2, {50, 50, 50, 50}},
        {"h2v2 biases", {1}, 1, 1, 2, 2, {1, 1, 1, 1}},
        // Height 1: near and far row are the same row for both outputs.
        {"h2v2 single row", {0, 16}, 2, 1, 2, 2, {0, 4, 12, 16, 0, 4, 12, 16}},
        {"h2v2 column", {0, 16}, 1, 2, 2, 2, {0, 0, 4, 4, 12, 12, 16, 16}},
        {"1x2 replicates", {1, 2, 3, 4}, 2, 2, 1, 2, {1, 2, 1, 2, 3, 4, 3, 4}},
        {"4x1 replicates", {1, 9}, 2, 1, 4, 1, {1, 1, 1, 1, 9, 9, 9, 9}},
        {"3x3 replicates", {5}, 1, 1, 3, 3, {5, 5, 5, 5, 5, 5, 5, 5, 5}},
        {"1x1 copies", {1, 2, 3}, 3, 1, 1, 1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upsample::fancy_upsample(c.in, c.w, c.h, c.fh, c.fv), c.out) << c.name;
    }
    // Constant planes stay constant under every method.
    for (unsigned fh = 1; fh <= 4; ++fh) {
        for (unsigned fv = 1; fv <= 4; ++fv) {
            const Bytes flat(15, 201);
            const Bytes out = upsample::fancy_upsample(flat, 5, 3, fh, fv);
            EXPECT_EQ(out, Bytes(15 * fh * fv, 201)) << fh << "x" << fv;
        }
    }
}

TEST(JpegUpsample, TriangleWeightsOnPlanesOfEveryEdgeShape) {
    // h2v2: 9/16 nearest, 3/16 vertical, 3/16 horizontal, 1/16 diagonal; h2v1: 3/4 nearest,
    // 1/4 horizontal; against direct sums, at widths where the edge samples are one, two,
    // or apart from the samples between them.
    std::mt19937 rng(3);
    for (const std::size_t w : {1u, 2u, 3u, 7u, 17u}) {
        const std::size_t h = 5;
        Bytes in(w * h);
        for (auto& v : in) v = static_cast<std::uint8_t>(rng());
        const auto at = [&](long x, long y) {
            x = std::clamp<long>(x, 0, long(w) - 1);
            y = std::clamp<long>(y, 0, long(h) - 1);
            return int{in[y * w + x]};
        };
        const Bytes out = upsample::fancy_upsample(in, w, h, 2, 2);
        const Bytes wide = upsample::fancy_upsample(in, w, h, 2, 1);
        for (long oy = 0; oy < long(2 * h); ++oy) {
            for (long ox = 0; ox < long(2 * w); ++ox) {
                const long x = ox / 2, y = oy / 2;
                const long dx = ox % 2 ? 1 : -1, dy = oy % 2 ? 1 : -1;
                const int sum = 9 * at(x, y) + 3 * at(x, y + dy) + 3 * at(x + dx, y) + at(x + dx, y + dy);
                ASSERT_EQ(out[oy * 2 * w + ox], (sum + (ox % 2 ? 7 : 8)) >> 4) << w << ": " << ox << "," << oy;
                if (oy < long(h)) {
                    const int row_sum = 3 * at(x, oy) + at(x + dx, oy);
                    ASSERT_EQ(wide[oy * 2 * w + ox], (row_sum + (ox % 2 ? 2 : 1)) >> 2) << w << ": " << ox << "," << oy;
                }
            }
        }
    }
}

TEST(JpegUpsample, CropTakesTheVisibleCorner) {
    const Bytes plane = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(upsample::crop_component(plane, 4, 3, 2), (Bytes{1, 2, 3, 5, 6, 7}));
    EXPECT_EQ(upsample::crop_component(plane, 4, 1, 3), (Bytes{1, 5, 9}));
}

TEST(JpegColor, EveryInstructionSetGivesTheFormulaForEveryTriple) {
    // Every (Y, Cb, Cr) triple through each form of the conversion (16-bit multiply-adds where
    // the processor has them, 32-bit lanes elsewhere), in rows whose lengths leave tails of
    // every size after the 16-pixel groups, against the fixed-point formulas.
    const auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    Bytes y(256), cb(256), cr(256), out(3 * 256 + 1);
    for (int i = 0; i < 256; ++i) y[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    for (bool baseline : {false, true}) {
        pictor::cpu::force_baseline_for_tests(baseline);
        for (int b = 0; b < 256; ++b) {
            for (int r = 0; r < 256; ++r) {
                std::fill(cb.begin(), cb.end(), static_cast<std::uint8_t>(b));
                std::fill(cr.begin(), cr.end(), static_cast<std::uint8_t>(r));
                const std::size_t n = 256 - static_cast<std::size_t>((b + r) % 17);
                out.assign(out.size(), 0xEE);
                pictor::codecs::jpeg::kernels::ycc_to_rgb_batch(std::span(y).first(n), cb, cr, out);
                const int db = b - 128, dr = r - 128;
                for (std::size_t i = 0; i < n; ++i) {
                    const int l = y[i];
                    const Bytes want = {clamp(l + ((91881 * dr + 32768) >> 16)),
                                        clamp(l + ((-22554 * db - 46802 * dr + 32768) >> 16)),
                                        clamp(l + ((116130 * db + 32768) >> 16))};
                    if (out[3 * i] != want[0] || out[3 * i + 1] != want[1] || out[3 * i + 2] != want[2]) {
                        pictor::cpu::force_baseline_for_tests(false);
                        FAIL() << "Y " << l << " Cb " << b << " Cr " << r << (baseline ? " (baseline)" : "");
                    }
                }
                ASSERT_EQ(out[3 * n], 0xEE) << n;
            }
        }
    }
    pictor::cpu::force_baseline_for_tests(false);
}

TEST(JpegColor, YccToRgb) {
    struct Case { std::uint8_t y, cb, cr, r, g, b; };
    const Case cases[] = {
        {0, 128, 128, 0, 0, 0},     {255, 128, 128, 255, 255, 255}, {128, 128, 255, 255, 37, 128},
        {128, 0, 128, 128, 172, 0}, {76, 85, 255, 254, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes out(3);
        pictor::codecs::jpeg::kernels::ycc_to_rgb_batch(Bytes{c.y}, Bytes{c.cb}, Bytes{c.cr}, out);
        EXPECT_EQ(out, (Bytes{c.r, c.g, c.b})) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
    }
    // Unequal lengths convert the shortest common prefix; bytes past 3n stay untouched.
    std::mt19937 rng(11);
    for (std::size_t n : {1u, 7u, 8u, 9u, 15u, 17u, 33u}) {
        Bytes y(n + 2), cb(n + 1), cr(n);
        for (auto* v : {&y, &cb, &cr}) for (auto& s : *v) s = static_cast<std::uint8_t>(rng());
        Bytes out(3 * n + 2, 0xEE);
        pictor::codecs::jpeg::kernels::ycc_to_rgb_batch(y, cb, cr, out);
        for (std::size_t i = 0; i < n; ++i) {
            const int cbv = cb[i] - 128, crv = cr[i] - 128;
            const auto clamp = [](int v) { return std::clamp(v, 0, 255); };
            EXPECT_EQ(out[3 * i], clamp(y[i] + ((91881 * crv + 32768) >> 16)));
            EXPECT_EQ(out[3 * i + 1], clamp(y[i] + ((-22554 * cbv - 46802 * crv + 32768) >> 16)));
            EXPECT_EQ(out[3 * i + 2], clamp(y[i] + ((116130 * cbv + 32768) >> 16)));
        }
        EXPECT_EQ(out[3 * n], 0xEE);
        EXPECT_EQ(out[3 * n + 1], 0xEE);
    }
}
