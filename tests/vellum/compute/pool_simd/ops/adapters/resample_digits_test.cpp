// The 8-bit resize through the 512-bit digit rows against the CPU resampler's own
// passes: each pass's rows over every filter and shrink shape, widths 1 to 130,
// one to four channels (premultiplied or not), the whole banded resize, and the
// route's refusals.
#include "vellum/compute/pool_simd/ops/adapters/resample_digits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/resample_rows_avx512.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
namespace adapters = vellum::compute::pool_simd::ops::adapters;
namespace vr = vellum::ops::vlm_resize;

bool digit_route_runs() {
    return digit_rows_available() && adapters::avx512_vbmi_rows_available();
}

constexpr vr::ResampleFilter ADAPTER_DIGIT_FILTERS[] = {vr::ResampleFilter::Bilinear, vr::ResampleFilter::Bicubic,
                                                       vr::ResampleFilter::Lanczos, vr::ResampleFilter::Box,
                                                       vr::ResampleFilter::Hamming};

// Output sizes of `in` for shrinks by about 2 to 9 (the digit rows' range and past it).
std::vector<std::uint32_t> adapter_digit_shrinks(std::uint32_t in) {
    std::vector<std::uint32_t> s;
    for (const double f : {2.1, 2.6, 3.0, 4.3, 5.78, 7.5, 9.5}) {
        const auto o = static_cast<std::uint32_t>(in / f);
        if (o >= 1 && (s.empty() || s.back() != o)) s.push_back(o);
    }
    return s;
}

std::vector<std::uint8_t> adapter_digit_bytes(std::size_t n, std::mt19937& g) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        const unsigned r = g() % 4;
        b = r == 0 ? 0 : r == 1 ? 255 : static_cast<std::uint8_t>(g());
    }
    return v;
}

// The horizontal rows against the CPU's horizontal pass over a one-row image.
void expect_adapter_digit_row(const vr::FilterCoeffs& c, std::uint32_t in, std::size_t ch, bool premultiply,
                              std::mt19937& g, DigitPlanes& planes, int& ran) {
    const auto t = digit_row_table(c, in);
    if (!t) return;
    ++ran;
    const auto out_w = static_cast<std::uint32_t>(c.tap_count.size());
    // An exact-size source: a read past it shows under the address sanitizer.
    const std::vector<std::uint8_t> row = adapter_digit_bytes(std::size_t{in} * ch, g);
    std::vector<std::uint8_t> want(std::size_t{out_w} * ch);
    vr::horizontal_pass_rows(row.data(), in, 1, out_w, ch, c, premultiply, want.data());
    std::vector<std::uint8_t> got(want.size() + 1, 0xA5);
    digit_row(*t, row.data(), ch, premultiply, got.data(), planes);
    ASSERT_EQ(got.back(), 0xA5) << "in " << in << " out " << out_w << " ch " << ch;
    got.pop_back();
    ASSERT_EQ(got, want) << "in " << in << " out " << out_w << " ch " << ch << " premultiply " << premultiply;
}

TEST(SimdResampleDigits, HorizontalRowsGiveTheCpuBytes) {
    if (!digit_rows_available()) GTEST_SKIP() << "no 512-bit digit rows on this processor";
    std::mt19937 g(852);
    DigitPlanes planes;
    for (const auto f : ADAPTER_DIGIT_FILTERS) {
        int ran = 0;
        for (std::uint32_t in = 1; in <= 130; ++in)
            for (const std::uint32_t out : adapter_digit_shrinks(in)) {
                const auto c = vr::precompute_coeffs(out, in, f);
                for (std::size_t ch = 1; ch <= 4; ++ch) {
                    expect_adapter_digit_row(*c, in, ch, false, g, planes, ran);
                    if (ch == 2 || ch == 4) expect_adapter_digit_row(*c, in, ch, true, g, planes, ran);
                }
            }
        EXPECT_GT(ran, 300) << static_cast<int>(f);  // most shapes run, not just a few
    }
    // A long row through planes left by shorter ones, and back.
    for (const std::uint32_t in : {4928u, 37u, 1000u}) {
        int ran = 0;
        const auto c = vr::precompute_coeffs(static_cast<std::uint32_t>(in / 5.78), in, vr::ResampleFilter::Lanczos);
        for (std::size_t ch = 1; ch <= 4; ++ch) expect_adapter_digit_row(*c, in, ch, ch == 4, g, planes, ran);
        EXPECT_EQ(ran, 4);
    }
}

TEST(SimdResampleDigits, VerticalRowsGiveTheCpuBytes) {
    if (!digit_rows_available()) GTEST_SKIP() << "no 512-bit digit rows on this processor";
    std::mt19937 g(567);
    for (const auto f : ADAPTER_DIGIT_FILTERS) {
        int ran = 0;
        for (std::uint32_t in = 1; in <= 130; in += 3)
            for (const std::uint32_t out : adapter_digit_shrinks(in)) {
                const auto c = vr::precompute_coeffs(out, in, f);
                const auto t = digit_column_table(*c, in);
                if (!t) continue;
                ++ran;
                for (const std::size_t len : {1u, 7u, 63u, 64u, 65u, 130u}) {
                    const std::vector<std::uint8_t> src = adapter_digit_bytes(len * in, g);
                    std::vector<std::uint8_t> want(len * out);
                    vr::vertical_pass_rows(src.data(), in, static_cast<std::uint32_t>(len), out, 1, *c, want.data());
                    std::vector<std::uint8_t> got(len * out + 1, 0xA5);
                    for (std::uint32_t y = 0; y < out; ++y) {
                        const std::uint64_t n = c->tap_count[y];
                        digit_column(src.data() + (n ? c->xmin[y] : 0) * len, len, n, t->words.data() + t->offset[y],
                                     t->groups[y], len, got.data() + y * len);
                    }
                    ASSERT_EQ(got.back(), 0xA5);
                    got.pop_back();
                    ASSERT_EQ(got, want) << "in " << in << " out " << out << " len " << len;
                }
            }
        EXPECT_GT(ran, 60) << static_cast<int>(f);
    }
}


// Both passes, banded, against the CPU's banded resize: heights that make several
// bands, alpha layouts premultiplied around the passes or not.
TEST(SimdResampleDigits, BandedResizesGiveTheCpuBytes) {
    if (!digit_route_runs()) GTEST_SKIP() << "no 512-bit digit rows on this processor";
    std::mt19937 g(4928);
    struct Case {
        std::uint32_t w, h, tw, th;
        std::size_t ch;
        bool premultiply;
        vr::ResampleFilter f;
    };
    const Case cases[] = {
        {4928, 97, 852, 17, 3, false, vr::ResampleFilter::Lanczos},
        {1000, 700, 173, 121, 4, true, vr::ResampleFilter::Lanczos},
        {1000, 700, 173, 121, 4, false, vr::ResampleFilter::Bicubic},
        {333, 1500, 61, 300, 1, false, vr::ResampleFilter::Hamming},
        {517, 389, 100, 50, 2, true, vr::ResampleFilter::Bicubic},
        {130, 9, 23, 2, 3, false, vr::ResampleFilter::Bilinear},
        // Enlargements: four-digit horizontal rows, the vertical pass on a ring of
        // rows, neighbouring rows of one window made together.
        {617, 203, 1234, 406, 3, false, vr::ResampleFilter::Bicubic},
        {301, 97, 512, 165, 4, true, vr::ResampleFilter::Bicubic},
        {100, 61, 333, 200, 2, true, vr::ResampleFilter::Lanczos},
        {77, 45, 131, 91, 1, false, vr::ResampleFilter::Lanczos},
        {13, 9, 53, 37, 4, false, vr::ResampleFilter::Bicubic},
    };
    for (const Case& k : cases) {
        const auto hc = vr::precompute_coeffs(k.tw, k.w, k.f);
        const auto vc = vr::precompute_coeffs(k.th, k.h, k.f);
        const auto t = adapters::digit_tables(*hc, k.w, *vc, k.h);
        ASSERT_TRUE(t.has_value()) << k.w << "x" << k.h;
        const std::vector<std::uint8_t> src = adapter_digit_bytes(std::size_t{k.w} * k.h * k.ch, g);
        std::vector<std::uint8_t> want(std::size_t{k.tw} * k.th * k.ch), got(want.size() + 1, 0xA5);
        vr::resize_rows_banded(src.data(), k.w, k.tw, k.th, k.ch, *hc, *vc, k.premultiply, want.data());
        adapters::convolve_digits(*t, src.data(), k.w, k.tw, k.th, k.ch, *vc, k.premultiply, got.data());
        ASSERT_EQ(got.back(), 0xA5);
        got.pop_back();
        EXPECT_EQ(got, want) << k.w << "x" << k.h << " -> " << k.tw << "x" << k.th << " ch " << k.ch;
    }
}

// The route is not taken where the other kernels are meant to run: short windows
// on both axes, a size kept, or a processor level capped below it by a test.
TEST(SimdResampleDigits, RouteLeavesShortWindowsAndCappedLevelsToTheOtherKernels) {
    if (!digit_route_runs()) GTEST_SKIP() << "no 512-bit digit rows on this processor";
    const auto lanczos_w = vr::precompute_coeffs(852, 4928, vr::ResampleFilter::Lanczos);
    const auto lanczos_h = vr::precompute_coeffs(567, 3279, vr::ResampleFilter::Lanczos);
    EXPECT_TRUE(adapters::digit_tables(*lanczos_w, 4928, *lanczos_h, 3279));
    // Bilinear halvings: two to four taps on both axes.
    const auto half_w = vr::precompute_coeffs(2464, 4928, vr::ResampleFilter::Bilinear);
    const auto half_h = vr::precompute_coeffs(1640, 3279, vr::ResampleFilter::Bilinear);
    EXPECT_FALSE(adapters::digit_tables(*half_w, 4928, *half_h, 3279));
    // The width kept: its table is the identity.
    const auto same_w = vr::precompute_coeffs(4928, 4928, vr::ResampleFilter::Lanczos);
    EXPECT_FALSE(adapters::digit_tables(*same_w, 4928, *lanczos_h, 3279));
    // Enlargements: Bicubic and Lanczos take the route, Bilinear (two taps) not.
    const auto up_w = vr::precompute_coeffs(9856, 4928, vr::ResampleFilter::Bicubic);
    const auto up_h = vr::precompute_coeffs(6558, 3279, vr::ResampleFilter::Bicubic);
    EXPECT_TRUE(adapters::digit_tables(*up_w, 4928, *up_h, 3279));
    const auto up_bilinear_w = vr::precompute_coeffs(9856, 4928, vr::ResampleFilter::Bilinear);
    const auto up_bilinear_h = vr::precompute_coeffs(6558, 3279, vr::ResampleFilter::Bilinear);
    EXPECT_FALSE(adapters::digit_tables(*up_bilinear_w, 4928, *up_bilinear_h, 3279));
    pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V3);
    EXPECT_FALSE(adapters::digit_tables(*lanczos_w, 4928, *lanczos_h, 3279));
    EXPECT_FALSE(adapters::digit_tables(*up_w, 4928, *up_h, 3279));
    pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4);
    EXPECT_TRUE(adapters::digit_tables(*lanczos_w, 4928, *lanczos_h, 3279));
}

}  // namespace
