// The GPU resize tables: encodings read back against the CPU's own tables, every
// limit with its message, the one-tap and boxed tables, the per-pass words.
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "vellum/ops/imageops_size.hpp"

namespace {

using namespace vellum::compute::pool_gpu;
using ErrorKind = vellum::error::VlmError::Kind;
namespace vr = vellum::ops::vlm_resize;

// A table of one output sample with the given weights.
FilterCoeffs single(std::vector<std::int64_t> weights) {
    // The single row reads from source index 0 and its slice starts at weight 0, so a tap count
    // equal to the weight count makes the shape valid; the tests below then break one field at a
    // time to reach a chosen error.
    FilterCoeffs c;
    c.xmin = {0};
    c.tap_count = {weights.size()};
    c.weight_offset = {0};
    c.weights = std::move(weights);
    return c;
}

// Falls back to an empty string when the error carries no text, so a comparison against an
// expected message never dereferences an empty optional.
std::string message(const vellum::error::VlmError& e) { return e.text() ? *e.text() : std::string(); }

// Each table must be the very object held in the CPU cache, checked by pointer equality. Its
// encoding must be three header words per output sample (xmin, tap count, start) followed by the
// weight area. For example, with 7 outputs, output 2's header sits at words 6 to 8 and the weights
// begin at word 21.
TEST(GpuResizeCoeffs, FixedPointWordsAreTheCpuTablesForEveryFilter) {
    const ResampleFilter filters[] = {ResampleFilter::Bilinear, ResampleFilter::Bicubic, ResampleFilter::Lanczos,
                                      ResampleFilter::Box, ResampleFilter::Hamming};
    // The sizes cover a strong reduction, a strong enlargement, a one-pixel output, an unchanged
    // size and an uneven pair.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{7, 300}, {300, 7}, {1, 5}, {64, 64}, {33, 17}};
    for (const ResampleFilter f : filters)
        for (const auto& [out, in] : sizes) {
            const SharedCoeffs c = gpu_resize_coefficients(out, in, f);
            // The very table of the CPU's cache, not a copy made here.
            EXPECT_EQ(c.get(), vr::precompute_coeffs(out, in, f).get());
            auto words = encode_resize_coeffs(*c);
            ASSERT_TRUE(words) << message(words.error());
            // The size check pins the layout, and the next check requires resize_coeff_word_count
            // to predict that same size without encoding.
            ASSERT_EQ(words->size(), 3 * std::size_t{out} + c->weights.size());
            EXPECT_EQ(*resize_coeff_word_count(*c), words->size());
            for (std::size_t i = 0; i < out; ++i) {
                // The start word counts from the beginning of the weight area, not from word 0.
                // Each tap is compared with the CPU slice found through weight_offset, so every
                // row's encoded weights must match the CPU weights one for one.
                const auto xmin = static_cast<std::uint32_t>((*words)[3 * i]);
                const auto count = static_cast<std::uint32_t>((*words)[3 * i + 1]);
                const auto start = static_cast<std::uint32_t>((*words)[3 * i + 2]);
                ASSERT_EQ(xmin, c->xmin[i]);
                ASSERT_EQ(count, c->tap_count[i]);
                for (std::uint32_t k = 0; k < count; ++k)
                    ASSERT_EQ((*words)[3 * out + start + k], c->weights[c->weight_offset[i] + k]);
            }
        }
}

TEST(GpuResizeCoeffs, NearestOneTapTablesFollowTheAccumulatedWalk) {
    // 3 -> 2: positions 0.75 and 2.25 read samples 0 and 2.
    const SharedCoeffs c = gpu_resize_coefficients(2, 3, ResampleFilter::Nearest);
    // Every output reads exactly one sample, so each row has one tap, its offsets run 0, 1, and
    // both weights are the same value.
    EXPECT_EQ(c->xmin, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(c->tap_count, (std::vector<std::uint64_t>{1, 1}));
    EXPECT_EQ(c->weight_offset, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(c->weights, (std::vector<std::int64_t>{4194304, 4194304}));
    // 2 -> 7: position 3 is 1/7 + 3 * 2/7, just below 1, so sample 0.
    EXPECT_EQ(gpu_resize_coefficients(7, 2, ResampleFilter::Nearest)->xmin,
              (std::vector<std::uint64_t>{0, 0, 0, 0, 1, 1, 1}));
    // Zero sizes give empty tables.
    EXPECT_TRUE(gpu_resize_coefficients(0, 3, ResampleFilter::Nearest)->xmin.empty());
    // A zero input size yields no weights at all, even though three outputs were asked for.
    EXPECT_TRUE(gpu_resize_coefficients(3, 0, ResampleFilter::Nearest)->weights.empty());
}

TEST(GpuResizeCoeffs, NearestSourceIndicesPerMode) {
    // "I" maps each position on its own: 2 -> 7 column 3 reads 1 where the walk reads 0.
    EXPECT_EQ(gpu_nearest_source_indices(2, 7, "I", false)[3], 1u);
    EXPECT_EQ(gpu_nearest_source_indices(2, 7, "1", false)[3], 0u);
    EXPECT_EQ(gpu_nearest_source_indices(2, 7, std::nullopt, true)[3], 0u);
    // For "I;16", 3 -> 2 gives samples 0 and 2, the same as the walk table above.
    EXPECT_EQ(gpu_nearest_source_indices(3, 2, "I;16", false), (std::vector<std::uint32_t>{0, 2}));
    // Large, single-output and single-input sizes: each result must hold one index per output, and
    // every index must stay below the input size.
    for (const auto& [in, out] : {std::pair{40000u, 30000u}, std::pair{5u, 1u}, std::pair{1u, 9u}}) {
        for (const char* mode : {"1", "I", "L"}) {
            const auto m = gpu_nearest_source_indices(in, out, mode, false);
            ASSERT_EQ(m.size(), out);
            for (const std::uint32_t s : m) ASSERT_LT(s, in);
        }
    }
    // A zero input gives an empty list even with four outputs requested.
    EXPECT_TRUE(gpu_nearest_source_indices(0, 4, "I", true).empty());
}

TEST(GpuResizeCoeffs, AccumulatorBoundIsCheckedPerOutputSample) {
    // 255 * 8,413,280 + 2^21 = 2,147,483,552 fits; one more does not.
    EXPECT_EQ(*resize_coeff_word_count(single({8413280})), 4u);
    // The bound is taken on the sum of absolute weights. Here 4206640 + 4206640 = 8413280 is
    // exactly the largest single weight that fits. The count is 3 header words plus 2 weights,
    // giving 5.
    EXPECT_EQ(*resize_coeff_word_count(single({4206640, -4206640})), 5u);
    // Both tables sum to 8413281 in absolute value, one past the bound, although the second has a
    // signed sum of only 1.
    for (const auto& weights : {std::vector<std::int64_t>{8413281}, std::vector<std::int64_t>{4206641, -4206640}}) {
        const auto r = resize_coeff_word_count(single(weights));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), ErrorKind::ValueError);
        EXPECT_EQ(message(r.error()), "GPU resize accumulator exceeds signed shader limits");
        // Encoding refuses the same tables, so it cannot emit words that the count check rejects.
        EXPECT_FALSE(encode_resize_coeffs(single(weights)));
    }
}

TEST(GpuResizeCoeffs, ValidationErrorsInOrder) {
    struct Case {
        FilterCoeffs table;
        ErrorKind kind;
        const char* text;
    };
    // tap_count gains a second entry while xmin and weight_offset keep one, so the per-row vectors
    // disagree in length.
    FilterCoeffs ragged = single({1});
    ragged.tap_count.push_back(1);
    // Three taps starting at offset 0 would read past the two stored weights.
    FilterCoeffs past_end = single({1, 2});
    past_end.tap_count = {3};
    // An offset of the largest u64 makes offset plus count wrap around. It must be caught as a
    // shape error rather than wrapping to a small index.
    FilterCoeffs wrapping = single({1});
    wrapping.weight_offset = {std::numeric_limits<std::uint64_t>::max()};
    // 2^32 does not fit a 32-bit word, so this is reported as a ValueError about limits, not an
    // InternalError about shape.
    FilterCoeffs far = single({1});
    far.xmin = {std::uint64_t{1} << 32};
    const Case cases[] = {
        {ragged, ErrorKind::InternalError, "GPU resize coefficient table shape is invalid"},
        {past_end, ErrorKind::InternalError, "GPU resize coefficient table shape is invalid"},
        {wrapping, ErrorKind::InternalError, "GPU resize coefficient table shape is invalid"},
        {far, ErrorKind::ValueError, "GPU resize coefficient metadata exceeds shader limits"},
        {single({std::int64_t{1} << 31}), ErrorKind::ValueError, "GPU resize coefficient exceeds signed shader limits"},
        {single({-(std::int64_t{1} << 31) - 1}), ErrorKind::ValueError,
         "GPU resize coefficient exceeds signed shader limits"},
        // The shape check comes before the magnitude checks.
        {single({INT64_MIN, 5}), ErrorKind::ValueError, "GPU resize coefficient exceeds signed shader limits"},
    };
    // Each table fails at its first broken rule, so the expected kind and message also fix which
    // check runs first.
    for (const Case& c : cases) {
        const auto r = resize_coeff_word_count(c.table);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind(), c.kind) << c.text;
        EXPECT_EQ(message(r.error()), c.text);
    }
    // Weights within i32 whose |sum| passes the bound.
    const auto big = resize_coeff_word_count(single({-(std::int64_t{1} << 31), -(std::int64_t{1} << 31)}));
    ASSERT_FALSE(big);
    EXPECT_EQ(message(big.error()), "GPU resize accumulator exceeds signed shader limits");
    // The smallest i32 weight is allowed and takes part in the sum as 2^31.
    EXPECT_FALSE(resize_coeff_word_count(single({-(std::int64_t{1} << 31)})));
}

TEST(GpuResizeCoeffs, SafetyOfWholeResizes) {
    // Non-zero sizes pass for both a wide Lanczos resize and a Nearest one.
    EXPECT_TRUE(gpu_resize_coefficients_are_safe(ResampleFilter::Lanczos, 300, 200, 17, 450));
    EXPECT_TRUE(gpu_resize_coefficients_are_safe(ResampleFilter::Nearest, 3, 2, 2, 7));
    // A zero in either of the last two sizes makes the resize unsafe.
    EXPECT_FALSE(gpu_resize_coefficients_are_safe(ResampleFilter::Bilinear, 30, 20, 0, 5));
    EXPECT_FALSE(gpu_resize_coefficients_are_safe(ResampleFilter::Bilinear, 30, 20, 5, 0));
}

TEST(GpuResizeCoeffs, SplitF64Encoding) {
    FilterCoeffsF64 c;
    c.xmin = {4, 9};
    c.tap_count = {2, 1};
    c.rows = {{0.75, -0.0}, {-3.0}};
    auto words = encode_resize_coeffs_f64(c);
    ASSERT_TRUE(words);
    // Two rows of 3 header words give 6, and three coefficients of 4 words each give 12. The
    // second row's start word is 8 because the first row's two coefficients fill words 0 to 7 of
    // the weight area.
    EXPECT_EQ(*resize_coeff_word_count_f64(c), 6u + 12u);
    const std::vector<std::int32_t> expected = {
        4, 2, 0, 9, 1, 8,
        // 0.75 = 3 * 2^51 * 2^-52: mantissa 0x18000000000000, exponent -53.
        0, 0x180000, -53, 0,
        // -0.0 loses its sign.
        0, 0, 0, 0,
        // -3.0 = 3 * 2^51 * 2^-51.
        0, 0x180000, -51, 1};
    EXPECT_EQ(*words, expected);
    FilterCoeffsF64 sub = c;
    sub.rows[1][0] = std::numeric_limits<double>::denorm_min();
    // Denormals, infinities and NaN are all refused with one message, while -0.0 above is
    // accepted.
    for (const double bad : {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        sub.rows[1][0] = bad;
        const auto r = encode_resize_coeffs_f64(sub);
        ASSERT_FALSE(r);
        EXPECT_EQ(message(r.error()), "GPU resize f64 coefficient is not a finite normal value");
    }
    FilterCoeffsF64 ragged = c;
    // A count of 3 against a row holding two values is a shape fault, so it yields an
    // InternalError.
    ragged.tap_count[0] = 3;
    const auto r = resize_coeff_word_count_f64(ragged);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::InternalError);
    EXPECT_EQ(message(r.error()), "GPU f64 resize coefficient table shape is invalid");
}

TEST(GpuResizeCoeffs, CompactBoxAxis) {
    // Both header rows span 2^23 taps, from 0 and from 2^23, and both share start 0. They
    // therefore point at the one coefficient that follows: mantissa high word 0x100000, exponent
    // -75, sign 0.
    auto words = encode_resize_compact_box_axis(1u << 24, 2);
    ASSERT_TRUE(words);
    const std::vector<std::int32_t> expected = {0, 1 << 23, 0, 1 << 23, 1 << 23, 0, 0, 0x100000, -75, 0};
    EXPECT_EQ(*words, expected);
    // Each of these input and output pairs, including a zero output, is refused with the same
    // InternalError.
    for (const auto& [in, out] : {std::pair{(1u << 23) - 1, 1u}, std::pair{1u << 24, 3u}, std::pair{5u, 0u}}) {
        const auto r = encode_resize_compact_box_axis(in, out);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), ErrorKind::InternalError);
        EXPECT_EQ(message(r.error()), "GPU compact Box coefficient geometry is invalid");
    }
}

TEST(GpuResizeCoeffs, FloatTablesNeedTilesPastTheTapLimit) {
    auto table = [](std::uint64_t taps) {
        FilterCoeffsF64 c;
        c.xmin = {0};
        c.tap_count = {taps};
        c.rows = {std::vector<double>(taps, 1.0 / static_cast<double>(taps))};
        return c;
    };
    // Up to 16384 taps per row fit without tiles; one more tap needs them.
    EXPECT_FALSE(gpu_f_resize_coefficients_need_tiles(table(16384)));
    EXPECT_TRUE(gpu_f_resize_coefficients_need_tiles(table(16385)));
    FilterCoeffsF64 bad = table(3);
    bad.rows[0][1] = std::numeric_limits<double>::denorm_min();
    // A table that the split encoding would refuse, here because of a denormal weight, also
    // reports that tiles are needed.
    EXPECT_TRUE(gpu_f_resize_coefficients_need_tiles(bad));
}

TEST(GpuResizeCoeffs, FitTablesClampBleedAndCentring) {
    // Bleed 0.5 is not used: the tables are those of bleed 0.
    const auto half = gpu_fit_coefficients(40, 30, 10, 10, ResampleFilter::Bilinear, 0.5, 0.5, 0.5);
    const auto none = gpu_fit_coefficients(40, 30, 10, 10, ResampleFilter::Bilinear, 0.0, 0.5, 0.5);
    ASSERT_TRUE(half && none);
    EXPECT_EQ(half->first, none->first);
    EXPECT_EQ(half->second, none->second);
    // Centring (-1, 2) is (0, 1): a 40 x 30 source cropped to 30 x 30 starts at 0.
    const auto out = gpu_fit_coefficients(40, 30, 10, 10, ResampleFilter::Bilinear, 0.0, -1.0, 2.0);
    const auto clamped = gpu_fit_coefficients(40, 30, 10, 10, ResampleFilter::Bilinear, 0.0, 0.0, 1.0);
    ASSERT_TRUE(out && clamped);
    EXPECT_EQ(out->first, clamped->first);
    EXPECT_EQ(out->first, vr::precompute_coeffs_boxed(10, 40, vr::kernel_triangle, 0.0f, 30.0f, 1.0));
    // With x centring 1, the box moves to the right edge and spans 10 to 40.
    const auto right = gpu_fit_coefficients(40, 30, 10, 10, ResampleFilter::Bilinear, 0.0, 1.0, 0.0);
    EXPECT_EQ(right->first, vr::precompute_coeffs_boxed(10, 40, vr::kernel_triangle, 10.0f, 40.0f, 1.0));
    // Nearest boxes walk from the box start.
    const auto near = gpu_fit_coefficients(40, 30, 10, 10, ResampleFilter::Nearest, 0.0, 1.0, 0.5);
    ASSERT_TRUE(near);
    EXPECT_EQ(near->first.xmin.front(), 11u);  // 10 + 1.5
    EXPECT_EQ(near->first.weights, std::vector<std::int64_t>(10, 4194304));
    // A zero source or destination size yields no tables.
    EXPECT_FALSE(gpu_fit_coefficients(0, 30, 10, 10, ResampleFilter::Bilinear, 0.0, 0.5, 0.5));
    EXPECT_FALSE(gpu_fit_coefficients(40, 30, 10, 0, ResampleFilter::Bilinear, 0.0, 0.5, 0.5));
}

TEST(GpuResizeCoeffs, PerPassWords) {
    struct Case {
        std::uint32_t code;
        std::optional<std::string> mode;
        bool filtered, premultiply;
    };
    const Case cases[] = {
        {1, "PA", true, false},  {3, std::nullopt, true, true}, {3, "RGBA", false, false}, {1, "LA", true, true},
        {3, "CMYK", true, false}, {3, "RGBa", true, false},     {1, "La", true, true},      {2, "RGB", true, false},
        {0, std::nullopt, true, false},
    };
    // The premultiply choice depends on the code, the mode and whether the pass filters. Among
    // these cases, no unfiltered pass and no code 0 or code 2 pass premultiplies.
    for (const Case& c : cases)
        EXPECT_EQ(gpu_resize_should_premultiply(c.code, c.mode, c.filtered), c.premultiply)
            << c.code << " " << c.mode.value_or("-");
    // Codes 0, 1 and 2 map to 1, 2 and 3 channels, and code 6 maps to 4.
    EXPECT_EQ(gpu_resize_channels(0), 1u);
    EXPECT_EQ(gpu_resize_channels(1), 2u);
    EXPECT_EQ(gpu_resize_channels(2), 3u);
    EXPECT_EQ(gpu_resize_channels(6), 4u);
    // Nearest goes through coefficient tables for "I" and for no mode, but not for "1" or "I;16B".
    EXPECT_FALSE(gpu_resize_nearest_uses_coefficients("1"));
    EXPECT_FALSE(gpu_resize_nearest_uses_coefficients("I;16B"));
    EXPECT_TRUE(gpu_resize_nearest_uses_coefficients("I"));
    EXPECT_TRUE(gpu_resize_nearest_uses_coefficients(std::nullopt));
}

}  // namespace

namespace {

TEST(GpuResizeCoeffs, FitTablesFollowTheCpuCropBox) {
    namespace isz = vellum::ops::imageops_size;
    struct Case {
        std::uint32_t sw, sh, dw, dh;
        double bleed, cx, cy;
    };
    const Case cases[] = {
        {40, 30, 10, 10, 0.0, 0.5, 0.5}, {40, 30, 13, 11, 0.1, 0.2, 0.9}, {23, 17, 9, 11, 0.25, 0.7, 0.1},
        {7, 300, 5, 5, 0.0, 0.0, 1.0},   {300, 7, 31, 2, 0.49, 0.3, 0.3}, {64, 64, 64, 32, 0.0, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        // fit_plan gives the CPU crop box as x0, x1, y0 and y1.
        const auto plan = isz::fit_plan(c.sw, c.sh, c.dw, c.dh, c.bleed, c.cx, c.cy);
        ASSERT_TRUE(plan);
        const auto t = gpu_fit_coefficients(c.sw, c.sh, c.dw, c.dh, ResampleFilter::Bicubic, c.bleed, c.cx, c.cy);
        ASSERT_TRUE(t);
        // The first table must equal the CPU boxed table over x0 to x1, built with the catrom
        // kernel and support 2.0, and the second must equal the one over y0 to y1. The cases cover
        // bleed up to 0.49, extreme aspect ratios and an unchanged width.
        EXPECT_EQ(t->first, vr::precompute_coeffs_boxed(c.dw, c.sw, vr::kernel_catrom, static_cast<float>(plan->x0),
                                                        static_cast<float>(plan->x1), 2.0))
            << c.sw << "x" << c.sh;
        EXPECT_EQ(t->second, vr::precompute_coeffs_boxed(c.dh, c.sh, vr::kernel_catrom, static_cast<float>(plan->y0),
                                                         static_cast<float>(plan->y1), 2.0))
            << c.sw << "x" << c.sh;
    }
}

}  // namespace
