// The alpha row helpers of the resize passes: the vector way back from
// premultiplied colour against the division for every (colour, alpha) pair on
// every clone; the opaque check, the premultiplied row and the in-place way back
// against the general helpers on rows of random, all-0, all-255 and mixed alpha
// (1..41 pixels and longer rows, two and four bytes, buffers exactly as long as
// the row); and whole "RGBA" and "LA" resizes through each pass kind against the
// naive reference, on images whose rows are opaque but for a pixel or two.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../../one_thread.hpp"
#include "pictor/cpu_clones.hpp"
#include "naive_resize_check.hpp"
#include "test_images.hpp"
#include "vellum/ops/premultiply.hpp"
#include "vellum/ops/resize/alpha_rows.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
namespace ar = vellum::ops::resize::alpha_rows;
namespace pm = vellum::ops::premultiply;
using vellum::ops::vlm_resize::ResampleFilter;

enum class AlphaKind { Random, Zero, Opaque, Mixed };
constexpr AlphaKind KINDS[] = {AlphaKind::Random, AlphaKind::Zero, AlphaKind::Opaque, AlphaKind::Mixed};

const char* kind_name(AlphaKind k) {
    switch (k) {
        case AlphaKind::Random: return "random alpha";
        case AlphaKind::Zero: return "alpha 0";
        case AlphaKind::Opaque: return "alpha 255";
        default: return "mixed alpha";
    }
}

// Random colour; alpha as `kind` says. Mixed: opaque but for one or two pixels of
// random alpha below 255 somewhere (the first and the last pixel included).
std::vector<std::uint8_t> alpha_row(std::mt19937& rng, std::size_t pixels, std::size_t ch, AlphaKind kind) {
    std::vector<std::uint8_t> v(pixels * ch);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t& a = v[i * ch + ch - 1];
        if (kind == AlphaKind::Zero) a = 0;
        if (kind == AlphaKind::Opaque || kind == AlphaKind::Mixed) a = 255;
    }
    if (kind == AlphaKind::Mixed && pixels > 0) {
        const std::size_t spots[] = {rng() % pixels, rng() % 3 == 0 ? pixels - 1 : rng() % pixels};
        for (std::size_t at : spots) v[at * ch + ch - 1] = static_cast<std::uint8_t>(rng() % 255);
    }
    return v;
}

std::vector<std::size_t> widths() {
    std::vector<std::size_t> w;
    for (std::size_t n = 1; n <= 41; ++n) w.push_back(n);
    for (std::size_t n : {127u, 128u, 129u, 300u, 517u}) w.push_back(n);
    return w;
}

// Every (c, a) pair in every colour place of four-byte pixels and in the colour
// byte of two-byte ones, against the division in double, with each clone; and the
// run-time check that picks the vector form agrees.
TEST(AlphaRows, VectorWayBackEqualsTheDivisionForEveryPair) {
    EXPECT_TRUE(ar::vector_form_checked());
    for (std::size_t ch : {2u, 4u}) {
        const std::size_t n = 65536 + 5;  // a tail past the vector loops
        std::vector<std::uint8_t> px(n * ch);
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<std::uint8_t>(i >> 8), a = static_cast<std::uint8_t>(i);
            for (std::size_t k = 0; k + 1 < ch; ++k) px[i * ch + k] = static_cast<std::uint8_t>(c + 77 * k);
            px[i * ch + ch - 1] = a;
        }
        std::vector<std::uint8_t> want = px;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k + 1 < ch; ++k)
                want[i * ch + k] = pm::unpremultiply_byte_f64(px[i * ch + k], px[i * ch + ch - 1]);
        for (bool baseline : {false, true}) {
            SCOPED_TRACE(std::to_string(ch) + " channels" + (baseline ? ", baseline clone" : ""));
            pictor::cpu::force_baseline_for_tests(baseline);
            std::vector<std::uint8_t> vec = px, skipping = px;
            ar::unpremultiply_vector(vec.data(), n, ch);
            ar::unpremultiply(skipping.data(), n, ch);
            pictor::cpu::force_baseline_for_tests(false);
            EXPECT_EQ(vec, want);
            EXPECT_EQ(skipping, want);
        }
    }
}

// Every (c, a) pair in every colour place (the 16-bit fields hold bytes 0 and 2
// of a four-byte pixel together and byte 1 alone), with each clone, against the
// integer formula; alpha is kept.
TEST(AlphaRows, VectorPremultiplyEqualsTheFormulaForEveryPair) {
    for (std::size_t ch : {2u, 4u}) {
        const std::size_t n = 65536 + 7;
        std::vector<std::uint8_t> px(n * ch);
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<std::uint8_t>(i >> 8), a = static_cast<std::uint8_t>(i);
            for (std::size_t k = 0; k + 1 < ch; ++k) px[i * ch + k] = static_cast<std::uint8_t>(c * (k + 1) + 31 * k);
            px[i * ch + ch - 1] = a;
        }
        std::vector<std::uint8_t> want = px;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k + 1 < ch; ++k)
                want[i * ch + k] = static_cast<std::uint8_t>((px[i * ch + k] * px[i * ch + ch - 1] + 127) / 255);
        for (bool baseline : {false, true}) {
            SCOPED_TRACE(std::to_string(ch) + " channels" + (baseline ? ", baseline clone" : ""));
            pictor::cpu::force_baseline_for_tests(baseline);
            std::vector<std::uint8_t> out(n * ch, 0xEE), scratch(n * ch, 0xEE);
            ar::premultiply_vector(px.data(), out.data(), n, ch);
            const std::uint8_t* row = ar::premultiplied(px.data(), n, ch, scratch.data());
            pictor::cpu::force_baseline_for_tests(false);
            EXPECT_EQ(out, want);
            EXPECT_EQ(std::vector<std::uint8_t>(row, row + n * ch), want);
        }
    }
}

TEST(AlphaRows, OpaqueOnlyWhenEveryAlphaIs255) {
    for (std::size_t ch : {2u, 4u})
        for (std::size_t n : widths())
            for (std::size_t at = 0; at < n; ++at)
                for (std::uint8_t a : {std::uint8_t{0}, std::uint8_t{254}, std::uint8_t{127}}) {
                    SCOPED_TRACE(std::to_string(ch) + " channels, " + std::to_string(n) + " pixels, at " +
                                 std::to_string(at));
                    std::vector<std::uint8_t> row(n * ch, 255);
                    ASSERT_TRUE(ar::opaque(row.data(), n, ch));
                    row[at * ch + ch - 1] = a;
                    ASSERT_FALSE(ar::opaque(row.data(), n, ch));
                    // Colour bytes of 0 do not make a row look transparent.
                    row[at * ch + ch - 1] = 255;
                    row[at * ch] = 0;
                    ASSERT_TRUE(ar::opaque(row.data(), n, ch));
                }
}

// The premultiplied row and the in-place way back equal the general helpers on
// every kind of alpha, with each clone; an opaque row is read where it lies.
TEST(AlphaRows, RowsEqualTheGeneralHelpers) {
    std::mt19937 rng(69);
    for (bool baseline : {false, true})
        for (std::size_t ch : {2u, 4u})
            for (AlphaKind kind : KINDS)
                for (std::size_t n : widths()) {
                    SCOPED_TRACE(std::to_string(ch) + " channels, " + std::to_string(n) + " pixels, " +
                                 kind_name(kind) + (baseline ? ", baseline clone" : ""));
                    const std::vector<std::uint8_t> src = alpha_row(rng, n, ch, kind);
                    std::vector<std::uint8_t> want_pm(n * ch), scratch(n * ch, 0xEE);
                    pm::premultiply_pixels_exact_to(src.data(), want_pm.data(), n, ch);
                    std::vector<std::uint8_t> want_back = src, back = src;
                    pm::unpremultiply_pixels_f64(want_back.data(), n, ch);
                    pictor::cpu::force_baseline_for_tests(baseline);
                    const std::uint8_t* got = ar::premultiplied(src.data(), n, ch, scratch.data());
                    ar::unpremultiply(back.data(), n, ch);
                    pictor::cpu::force_baseline_for_tests(false);
                    ASSERT_EQ(std::vector<std::uint8_t>(got, got + n * ch), want_pm);
                    const std::uint8_t* where = kind == AlphaKind::Opaque ? src.data() : scratch.data();
                    EXPECT_EQ(got, where);
                    ASSERT_EQ(back, want_back);
                }
}

// An image of `kind` alpha whose rows are each of a kind drawn at random for
// Mixed (some wholly opaque, some opaque but for a pixel or two, some random).
std::vector<std::uint8_t> alpha_image(std::mt19937& rng, std::uint32_t w, std::uint32_t h, std::size_t ch,
                                      AlphaKind kind) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t y = 0; y < h; ++y) {
        AlphaKind k = kind;
        if (kind == AlphaKind::Mixed)
            k = (rng() % 3 == 0) ? AlphaKind::Opaque : (rng() % 2 ? AlphaKind::Mixed : AlphaKind::Random);
        const auto row = alpha_row(rng, w, ch, k);
        px.insert(px.end(), row.begin(), row.end());
    }
    return px;
}

// Whole resizes against the naive reference: the fused halving, the quarter and
// the thumbnail shrinks (word tables, runs, wide windows), an enlargement, and
// sizes that take none of the special kernels; two and four channels, odd
// heights, the pool, one thread and the baseline clones.
TEST(AlphaRows, WholeResizesMatchTheNaiveReference) {
    using namespace vellum::ops::vlm_resize;
    struct Case {
        std::uint32_t w, h, ow, oh;
        ResampleFilter f;
    };
    const Case cases[] = {
        {38, 23, 19, 11, ResampleFilter::Bilinear},  {41, 17, 20, 8, ResampleFilter::Bilinear},
        {44, 29, 11, 7, ResampleFilter::Lanczos},    {97, 33, 17, 5, ResampleFilter::Lanczos},
        {13, 9, 26, 19, ResampleFilter::Bicubic},    {23, 7, 37, 13, ResampleFilter::Bilinear},
        {31, 21, 29, 5, ResampleFilter::Hamming},    {150, 9, 7, 3, ResampleFilter::Box},
    };
    std::mt19937 rng(6969);
    for (const Case& c : cases)
        for (std::size_t ch : {2u, 4u})
            for (AlphaKind kind : KINDS) {
                SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " -> " + std::to_string(c.ow) + "x" +
                             std::to_string(c.oh) + ", " + std::to_string(ch) + " channels, " + kind_name(kind));
                const DynamicImage src = image8(c.w, c.h, ch, alpha_image(rng, c.w, c.h, ch, kind));
                resize_test::expect_resize_matches_naive(src, c.ow, c.oh, c.f, std::nullopt, true);
            }
}

}  // namespace
