// The vectorised HSV -> RGB and YCbCr -> RGB row kernels against the single-pixel
// formulas: all 2^24 "YCbCr" pixels with every clone (a strided subset under the
// sanitizers); every pair of the last two bytes for a spread of first bytes, in
// place and into a separate buffer, with the baseline and the widest clones; and whole
// conversions of random images (the HSV/YCbCr storage and another layout) with
// odd sides, on one thread and on the pool.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/color.hpp"
#include "vellum/color/inverse_rows.hpp"
#include "vellum/compute/parallel.hpp"

namespace {

using namespace vellum::color;
using Pixel = std::array<std::uint8_t, 3>;

struct Kernel {
    const char* name;
    void (*rows)(const std::uint8_t*, std::uint8_t*, std::size_t);
    Pixel (*single)(std::uint8_t, std::uint8_t, std::uint8_t) noexcept;
    ImageRgb8 (*whole)(const DynamicImage&);
};

const Kernel KERNELS[] = {
    {"HSV", inverse_rows::hsv_to_rgb_rows, inverse_rows::hsv_pixel, hsv_to_rgb},
    {"YCbCr", inverse_rows::ycbcr_to_rgb_rows, inverse_rows::ycbcr_pixel, ycbcr_to_rgb},
    // The kernels kept for tables whose 16-bit or clamped forms fail: still exact.
    {"YCbCr clamped", inverse_rows::ycbcr_to_rgb_rows_clamped, inverse_rows::ycbcr_pixel, nullptr},
    {"YCbCr by halves", inverse_rows::ycbcr_to_rgb_rows_by_halves, inverse_rows::ycbcr_pixel, nullptr},
};

TEST(InverseRows, YccTablesHaveExactHalfForms) {
    // Without the forms the kernel falls back to the lookups: make sure the fast
    // path is the one the product runs, and that it is the table entry for entry.
    const auto& forms = inverse_rows::ycc_forms();
    ASSERT_TRUE(forms.has_value());
    const YccTables& t = ycc_tables();
    const std::int32_t* tables[4] = {t.r_cr, t.g_cb, t.g_cr, t.b_cb};
    for (std::size_t k = 0; k < 4; ++k)
        for (std::int32_t i = 0; i < 256; ++i)
            ASSERT_EQ(inverse_rows::forms_at((*forms)[k], i), tables[k][i]) << "table " << k << " entry " << i;
}

TEST(InverseRows, YccTablesHaveExactClampedForms) {
    // The product's kernel sums the two forms clamped at zero: each table, entry
    // for entry, including 128 and the entries next to it where the halves meet.
    const auto& forms = inverse_rows::ycc_clamped_forms();
    ASSERT_TRUE(forms.has_value());
    const YccTables& t = ycc_tables();
    const std::int32_t* tables[4] = {t.r_cr, t.g_cb, t.g_cr, t.b_cb};
    for (std::size_t k = 0; k < 4; ++k) {
        // The direction of each table is what the kernel assumes.
        EXPECT_EQ(tables[k][0] > 0, inverse_rows::YCC_SHRINKS[k]) << "table " << k;
        // The kernel makes one product per table.
        EXPECT_EQ((*forms)[k].neg_mul, (*forms)[k].pos_mul) << "table " << k;
        for (std::int32_t i = 0; i < 256; ++i)
            ASSERT_EQ(inverse_rows::clamped_at((*forms)[k], inverse_rows::YCC_SHRINKS[k], i), tables[k][i])
                << "table " << k << " entry " << i;
    }
}

TEST(InverseRows, YccTablesHaveExact16BitForms) {
    // The product's kernel runs on 16-bit lanes only when these hold.
    const auto& forms = inverse_rows::ycc_narrow_forms();
    ASSERT_TRUE(forms.has_value());
    const YccTables& t = ycc_tables();
    const std::int32_t* tables[4] = {t.r_cr, t.g_cb, t.g_cr, t.b_cb};
    for (std::size_t k = 0; k < 4; ++k)
        for (std::int32_t i = 0; i < 256; ++i)
            ASSERT_EQ(inverse_rows::narrow_at((*forms)[k], inverse_rows::YCC_SHRINKS[k], i), tables[k][i])
                << "table " << k << " entry " << i;
}

TEST(InverseRows, EveryYcbcrPixelMatchesTheSinglePixelFormulaWithEveryClone) {
    using pictor::cpu::Level;
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::uint32_t Y_STEP = 15;  // instrumented code is many times slower
#else
    constexpr std::uint32_t Y_STEP = 1;
#endif
    std::vector<std::uint32_t> ys;
    for (std::uint32_t y = 0; y < 256; y += Y_STEP) ys.push_back(y);
    if (ys.back() != 255) ys.push_back(255);
    std::vector<std::uint8_t> src(3 * 65536), want(3 * 65536), got(3 * 65536);
    for (const std::uint32_t y : ys) {
        for (std::size_t i = 0; i < 65536; ++i) {
            src[3 * i] = static_cast<std::uint8_t>(y);
            src[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
            src[3 * i + 2] = static_cast<std::uint8_t>(i);
            const Pixel v = inverse_rows::ycbcr_pixel(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
            std::copy(v.begin(), v.end(), want.begin() + static_cast<std::ptrdiff_t>(3 * i));
        }
        for (const Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
            pictor::cpu::cap_level_for_tests(cap);
            std::fill(got.begin(), got.end(), 0x5a);
            // Two calls, so that each clone also runs a tail shorter than its vectors.
            inverse_rows::ycbcr_to_rgb_rows(src.data(), got.data(), 65531);
            inverse_rows::ycbcr_to_rgb_rows(src.data() + 3 * 65531, got.data() + 3 * 65531, 5);
            pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
            if (got == want) continue;
            std::size_t i = 0;
            while (got[i] == want[i]) ++i;
            i /= 3;
            FAIL() << "level " << static_cast<int>(cap) << " ycbcr " << y << "," << (i >> 8) << "," << (i & 255)
                   << ": got " << int{got[3 * i]} << "," << int{got[3 * i + 1]} << "," << int{got[3 * i + 2]}
                   << " want " << int{want[3 * i]} << "," << int{want[3 * i + 1]} << "," << int{want[3 * i + 2]};
        }
    }
}

TEST(InverseRows, SinglePixelFormulasOnKnownValues) {
    struct Case {
        const Kernel* k;
        Pixel in, want;
    };
    const Case cases[] = {
        {&KERNELS[0], {0, 0, 200}, {200, 200, 200}},    // no saturation: grey
        {&KERNELS[0], {0, 255, 255}, {255, 0, 0}},      // red
        {&KERNELS[0], {85, 255, 255}, {0, 255, 0}},     // green (h = 2)
        {&KERNELS[0], {170, 255, 255}, {0, 0, 255}},    // blue (h = 4)
        {&KERNELS[0], {255, 255, 255}, {255, 0, 0}},    // h = 6 wraps to red
        {&KERNELS[0], {43, 128, 100}, {99, 100, 50}},   // just into sector 1
        {&KERNELS[1], {128, 128, 128}, {128, 128, 128}},
        {&KERNELS[1], {0, 128, 255}, {178, 0, 0}},      // clamped below
        {&KERNELS[1], {255, 255, 0}, {75, 255, 255}},   // clamped above
        {&KERNELS[1], {76, 85, 255}, {254, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.k->single(c.in[0], c.in[1], c.in[2]), c.want)
            << c.k->name << " " << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
}

TEST(InverseRows, MatchSinglePixelFormulaOverAllPairs) {
    for (const bool baseline : {false, true}) {
        pictor::cpu::force_baseline_for_tests(baseline);
        for (const Kernel& k : KERNELS) {
            for (const std::uint8_t first : {0, 1, 2, 63, 127, 128, 129, 200, 254, 255}) {
                for (const bool in_place : {false, true}) {
                    SCOPED_TRACE(std::string(k.name) + " first=" + std::to_string(first) +
                                 (in_place ? " in place" : "") + (baseline ? " baseline" : ""));
                    // 65,536 pixels (every pair) plus 3 so a vector tail is left over.
                    const std::size_t n = 65536 + 3;
                    std::vector<std::uint8_t> src(n * 3), out(n * 3, 0x5a);
                    for (std::size_t i = 0; i < n; ++i) {
                        src[3 * i] = first;
                        src[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
                        src[3 * i + 2] = static_cast<std::uint8_t>(i);
                    }
                    if (in_place) {
                        out = src;
                        k.rows(out.data(), out.data(), n);
                    } else {
                        k.rows(src.data(), out.data(), n);
                    }
                    for (std::size_t i = 0; i < n; ++i) {
                        const Pixel want =
                            k.single(first, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i));
                        const Pixel got = {out[3 * i], out[3 * i + 1], out[3 * i + 2]};
                        ASSERT_EQ(got, want) << "pixel " << i;
                    }
                }
            }
        }
    }
    pictor::cpu::force_baseline_for_tests(false);
}

TEST(InverseRows, WholeImagesMatchThePerPixelFormula) {
    std::mt19937 rng(69);
    // 331 x 211 is more than one pool chunk of pixels; the small ones are odd.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {7, 3}, {33, 17}, {331, 211}};
    for (const Kernel& k : KERNELS) {
        if (!k.whole) continue;  // a kernel the whole conversion does not pick
        for (const std::uint32_t c : {3u, 4u}) {
            for (const auto& [w, h] : sizes) {
                std::vector<std::uint8_t> b(std::size_t{w} * h * c);
                // Edge values often, so grey, saturated and clamped pixels occur.
                for (auto& v : b)
                    v = rng() % 3 == 0 ? static_cast<std::uint8_t>(rng() % 2 * 255) : static_cast<std::uint8_t>(rng());
                const DynamicImage in = c == 3 ? DynamicImage(*ImageRgb8::from_raw(w, h, b))
                                               : DynamicImage(*ImageRgba8::from_raw(w, h, b));
                std::vector<std::uint8_t> want;
                for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
                    const Pixel v = k.single(b[c * i], b[c * i + 1], b[c * i + 2]);
                    want.insert(want.end(), v.begin(), v.end());
                }
                for (const bool one : {false, true}) {
                    SCOPED_TRACE(std::string(k.name) + " " + std::to_string(w) + "x" + std::to_string(h) + "x" +
                                 std::to_string(c) + (one ? " one thread" : " pool"));
                    ImageRgb8 out(1, 1);
                    if (one) {
                        // A loop started inside a pool task runs inline: the whole
                        // kernel on one thread.
                        vellum::compute::parallel::parallel_for(0, 1, 1,
                                                                [&](std::size_t, std::size_t) { out = k.whole(in); });
                    } else {
                        out = k.whole(in);
                    }
                    ASSERT_EQ(out.width(), w);
                    ASSERT_EQ(out.height(), h);
                    const auto bytes = out.as_raw();
                    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), want);
                }
            }
        }
    }
}

}  // namespace
