#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../page_end_bytes.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/vlm_resize.hpp"

// The rows exist only on x86-64; the tables come from the CPU resampler, which
// the AArch64 kernel-test build does not link.
#if defined(__x86_64__) && defined(__GNUC__)

namespace {

// Its own namespace: the test files of this directory share one unity unit.
namespace number_rows_avx512 {

using namespace vellum::compute::pool_simd::ops::kernels;
namespace vr = vellum::ops::vlm_resize;
using PageEndBytes = vellum::test::PageEndBytes;

// Two results agree when their words are equal or, for floats, when both are NaN:
// where NaNs of both signs meet in one sum, which of them the result carries is
// the compiler's choice of operand order (the scalar rows themselves give the
// other one when built at another optimisation level).
bool agree(NumberKind kind, std::uint32_t a, std::uint32_t b) {
    const auto nan = [](std::uint32_t w) { return (w & 0x7F800000u) == 0x7F800000u && (w & 0x007FFFFFu) != 0; };
    return a == b || (kind != NumberKind::I && nan(a) && nan(b));
}

// The f64 of a stored word.
double as_f64(NumberKind kind, std::uint32_t w) {
    return kind == NumberKind::I ? static_cast<double>(std::bit_cast<std::int32_t>(w))
                                 : static_cast<double>(std::bit_cast<float>(w));
}

// Equal bits, or both NaN.
bool same_f64(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a != a && b != b);
}

// The CPU's own f64 table of one axis, flattened as the adapters do.
struct Axis {
    std::vector<std::uint64_t> first, count, offset;
    std::vector<double> weights;
    std::uint64_t tallest = 0;
    NumberTaps view() const { return {first.data(), count.data(), offset.data(), weights.data()}; }
};

Axis table(std::uint32_t out, std::uint32_t in, vr::ResampleFilter f) {
    const auto fk = vellum::ops::resize::float_resize::float_filter_kernel(f);
    const auto c = vr::precompute_coeffs_f64(out, in, fk.kernel, fk.support);
    Axis a;
    for (std::uint32_t i = 0; i < out; ++i) {
        const std::uint64_t n = c->tap_count[i];
        a.first.push_back(n == 0 ? 0 : c->xmin[i]);
        a.count.push_back(n);
        a.offset.push_back(a.weights.size());
        a.weights.insert(a.weights.end(), c->rows[i].begin(), c->rows[i].begin() + static_cast<std::ptrdiff_t>(n));
        a.tallest = std::max(a.tallest, n);
    }
    return a;
}

// Mostly ordinary numbers, with zeros of both signs, NaN, infinities, the largest
// finite values (whose sums overflow), subnormals and, for "I", the range's ends.
std::uint32_t random_word(NumberKind kind, std::mt19937& g) {
    if (kind == NumberKind::I) {
        const std::int32_t pool[] = {0, -1, 1, 2147483647, -2147483647 - 1, 1 << 30, -(1 << 30) - 7};
        return g() % 4 == 0 ? std::bit_cast<std::uint32_t>(pool[g() % 7]) : static_cast<std::uint32_t>(g());
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float pool[] = {0.0f,  -0.0f,    std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3.4028235e38f,
                          -3.4028235e38f, 1e-45f, -1e-45f, 1e30f};
    if (g() % 6 == 0) return std::bit_cast<std::uint32_t>(pool[g() % 10]);
    return std::bit_cast<std::uint32_t>(std::uniform_real_distribution<float>(-300, 300)(g));
}

constexpr vr::ResampleFilter FILTERS[] = {vr::ResampleFilter::Lanczos, vr::ResampleFilter::Bilinear,
                                          vr::ResampleFilter::Bicubic, vr::ResampleFilter::Box,
                                          vr::ResampleFilter::Hamming};
constexpr NumberKind KINDS[] = {NumberKind::F, NumberKind::I, NumberKind::FBox};

// Source sizes 1 to 130 and the output sizes they go to: shrinks by 2.1 to 9.5
// (windows of up to 57 taps, so "F" sums that split three whole 16s) and
// enlargements.
std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> s;
    for (const std::uint32_t in : {1u, 2u, 7u, 9u, 16u, 33u, 64u, 97u, 130u})
        for (const double scale : {1 / 2.1, 1 / 3.7, 1 / 5.78, 1 / 9.5, 1.6, 3.0}) {
            const auto out = static_cast<std::uint32_t>(std::max(1.0, in * scale + 0.5));
            if (out != in) s.push_back({in, out});
        }
    return s;
}

std::string where(NumberKind kind, vr::ResampleFilter f, std::uint32_t in, std::uint32_t out) {
    return "kind " + std::to_string(static_cast<int>(kind)) + " filter " + std::to_string(static_cast<int>(f)) + " " +
           std::to_string(in) + " -> " + std::to_string(out);
}

// `lines` lines at a time (each count up to 8) of `in` words through table
// `taps` against the scalar rows (the CPU's per-sample sums,
// number_resample_rows_test.cpp), as words and as f64; every source and result
// line ends at an unreadable page.
void expect_horizontal_matches(NumberKind kind, const NumberTaps& taps, std::uint32_t in, std::uint32_t out,
                               std::mt19937& g, const std::string& what,
                               std::initializer_list<std::size_t> lines = {8, 3}) {
    const NumberResampleRows& scalar = scalar_number_resample_rows();
    const Avx512NumberPlan plan = avx512_number_plan(kind, taps, in, out);
    for (const std::size_t n : lines) {
        std::vector<std::unique_ptr<PageEndBytes>> src, got;
        const std::uint32_t* in_p[8];
        std::uint32_t* out_p[8];
        for (std::size_t r = 0; r < n; ++r) {
            src.push_back(std::make_unique<PageEndBytes>(std::size_t{in} * 4));
            got.push_back(std::make_unique<PageEndBytes>(std::size_t{out} * 4));
            auto* p = reinterpret_cast<std::uint32_t*>(src[r]->data());
            for (std::uint32_t x = 0; x < in; ++x) p[x] = random_word(kind, g);
            in_p[r] = p;
            out_p[r] = reinterpret_cast<std::uint32_t*>(got[r]->data());
        }
        std::vector<double> scratch(8 * std::size_t{in});
        avx512_number_horizontal(kind, in_p, n, in, taps, plan, out, out_p, scratch.data());
        // The same lines as f64, each line ending at an unreadable page too.
        std::vector<std::unique_ptr<PageEndBytes>> got64;
        double* out64[8];
        for (std::size_t r = 0; r < n; ++r) {
            got64.push_back(std::make_unique<PageEndBytes>(std::size_t{out} * 8));
            out64[r] = reinterpret_cast<double*>(got64[r]->data());
        }
        avx512_number_horizontal_f64(kind, in_p, n, in, taps, plan, out, out64, scratch.data());
        std::vector<double> scalar_scratch(4 * std::size_t{in});
        std::vector<std::uint32_t> want(out);
        for (std::size_t r = 0; r < n; ++r) {
            std::uint32_t* w = want.data();
            scalar.horizontal(kind, &in_p[r], 1, in, taps, out, &w, scalar_scratch.data());
            for (std::uint32_t i = 0; i < out; ++i) {
                ASSERT_TRUE(agree(kind, out_p[r][i], want[i]))
                    << out_p[r][i] << " for " << want[i] << " " << what << " lines " << n << " line " << r
                    << " output " << i;
                ASSERT_TRUE(same_f64(as_f64(kind, out_p[r][i]), out64[r][i]))
                    << out64[r][i] << " for word " << out_p[r][i] << " " << what << " line " << r << " output " << i;
            }
        }
    }
}

// Eight, five and one lines at a time, every kind, filter and size of the table.
TEST(SimdNumberResampleRowsAvx512, HorizontalRowsEqualTheScalarRows) {
    if (!avx512_number_rows_supported()) GTEST_SKIP() << "no AVX-512 with byte permutes";
    std::mt19937 g(5120);
    for (const NumberKind kind : KINDS)
        for (const vr::ResampleFilter f : FILTERS)
            for (const auto& [in, out] : sizes()) {
                const Axis a = table(out, in, f);
                expect_horizontal_matches(kind, a.view(), in, out, g, where(kind, f, in, out), {8, 5, 1});
            }
}

// Lines longer than the streaming buffer: shrinks whose windows slide through it
// (the buffer refilled and its live samples moved to the front many times per
// line), shrinks whose blocks of windows outgrow it and enlargements.
TEST(SimdNumberResampleRowsAvx512, LongLinesEqualTheScalarRows) {
    if (!avx512_number_rows_supported()) GTEST_SKIP() << "no AVX-512 with byte permutes";
    std::mt19937 g(5122);
    for (const NumberKind kind : KINDS)
        for (const vr::ResampleFilter f : FILTERS)
            for (const std::uint32_t in : {AVX512_NUMBER_STREAM + 1, 300u, 641u, 1601u})
                for (const double scale : {1 / 2.1, 1 / 5.78, 1 / 9.5, 1 / 37.0, 1.6}) {
                    const auto out = static_cast<std::uint32_t>(std::max(1.0, in * scale + 0.5));
                    const Axis a = table(out, in, f);
                    expect_horizontal_matches(kind, a.view(), in, out, g, where(kind, f, in, out));
                }
}

// The common shrinks do stream (so the test above reaches that path); windows
// that go back, or blocks wider than the buffer, do not.
TEST(SimdNumberResampleRowsAvx512, PlanStreamsOnlyWindowsMovingAlongTheLine) {
    const Axis lanczos = table(173, 1000, vr::ResampleFilter::Lanczos);
    EXPECT_TRUE(avx512_number_plan(NumberKind::F, lanczos.view(), 1000, 173).stream);
    EXPECT_FALSE(avx512_number_plan(NumberKind::F, lanczos.view(), AVX512_NUMBER_STREAM, 173).stream);
    const Axis wide = table(27, 1000, vr::ResampleFilter::Lanczos);  // blocks of windows span ~600 samples
    EXPECT_FALSE(avx512_number_plan(NumberKind::F, wide.view(), 1000, 27).stream);
    Axis back = lanczos;
    std::swap(back.first[40], back.first[41]);
    EXPECT_FALSE(avx512_number_plan(NumberKind::F, back.view(), 1000, 173).stream);
}

// Tables no resize makes: windows that skip samples (the buffer restarts past
// what it holds), windows that go back, and blocks whose outputs have from zero
// to 70 taps (split and fused runs of every length side by side, outputs
// without taps). Weights of both signs, zero among them.
TEST(SimdNumberResampleRowsAvx512, UnevenTablesEqualTheScalarRows) {
    if (!avx512_number_rows_supported()) GTEST_SKIP() << "no AVX-512 with byte permutes";
    std::mt19937 g(5123);
    const std::uint32_t in = 900, out = 61;
    std::uniform_real_distribution<double> weight(-1.5, 1.5);
    for (int shape = 0; shape < 3; ++shape) {
        Axis a;
        for (std::uint32_t i = 0; i < out; ++i) {
            std::uint64_t first = 0, count = 0;
            if (shape == 0) first = 14u * i, count = 5;                              // gaps between windows
            if (shape == 1) first = (i * 97u) % 800u, count = 1 + i % 40;            // back and forth
            if (shape == 2) count = (i * 37u) % 71u, first = count ? 10u * i : 0u;   // 0 to 70 taps, moving on
            a.first.push_back(first);
            a.count.push_back(count);
            a.offset.push_back(a.weights.size());
            for (std::uint64_t k = 0; k < count; ++k) a.weights.push_back(k % 9 == 4 ? 0.0 : weight(g));
        }
        for (const NumberKind kind : KINDS)
            expect_horizontal_matches(kind, a.view(), in, out, g, "shape " + std::to_string(shape));
    }
}

// Down the columns, widths 1 to 130 (the 32-column blocks and the masked last
// eight), the rows of a window ending at an unreadable page and the output row
// too, against the scalar rows.
TEST(SimdNumberResampleRowsAvx512, VerticalRowsEqualTheScalarRows) {
    if (!avx512_number_rows_supported()) GTEST_SKIP() << "no AVX-512 with byte permutes";
    const NumberResampleRows& scalar = scalar_number_resample_rows();
    std::mt19937 g(5121);
    for (const NumberKind kind : KINDS)
        for (const vr::ResampleFilter f : FILTERS)
            for (const auto& [in, out] : sizes())
                for (const std::uint32_t width : {1u, 7u, 8u, 9u, 31u, 32u, 33u, 47u, 130u}) {
                    const Axis a = table(out, in, f);
                    const PageEndBytes src(std::size_t{in} * width * 4);
                    auto* s = reinterpret_cast<std::uint32_t*>(src.data());
                    for (std::size_t i = 0; i < std::size_t{in} * width; ++i) s[i] = random_word(kind, g);
                    const PageEndBytes got(std::size_t{width} * 4);
                    auto* o = reinterpret_cast<std::uint32_t*>(got.data());
                    std::vector<std::uint32_t> want(width);
                    std::vector<const std::uint32_t*> rows(a.tallest);
                    const PageEndBytes got64(std::size_t{width} * 4);
                    auto* o64 = reinterpret_cast<std::uint32_t*>(got64.data());
                    std::vector<double> s64(std::size_t{in} * width);
                    for (std::size_t i = 0; i < s64.size(); ++i) s64[i] = as_f64(kind, s[i]);
                    std::vector<const double*> rows64(a.tallest);
                    for (std::uint32_t y = 0; y < out; ++y) {
                        for (std::uint64_t k = 0; k < a.count[y]; ++k) rows[k] = s + (a.first[y] + k) * width;
                        avx512_number_vertical(kind, rows.data(), a.weights.data() + a.offset[y], a.count[y], width,
                                               o);
                        // The rows as the f64 of their words give the same words.
                        for (std::uint64_t k = 0; k < a.count[y]; ++k) rows64[k] = s64.data() + (a.first[y] + k) * width;
                        avx512_number_vertical_f64(kind, rows64.data(), a.weights.data() + a.offset[y], a.count[y],
                                                   width, o64);
                        scalar.vertical(kind, s + a.first[y] * width, width, a.weights.data() + a.offset[y],
                                        a.count[y], width, want.data());
                        for (std::uint32_t x = 0; x < width; ++x) {
                            ASSERT_TRUE(agree(kind, o[x], want[x]))
                                << o[x] << " for " << want[x] << " " << where(kind, f, in, out) << " width " << width << " row " << y << " column " << x;
                            ASSERT_TRUE(agree(kind, o64[x], o[x])) << o64[x] << " from f64 rows for " << o[x] << " "
                                                                   << where(kind, f, in, out) << " width " << width;
                        }
                    }
                }
}

// Rows given in any order of memory (a ring's slots wrap), and a row without taps:
// the sums follow the list, and n = 0 stores the kind's zero.
TEST(SimdNumberResampleRowsAvx512, VerticalRowsFollowTheListAndStoreZeroSums) {
    if (!avx512_number_rows_supported()) GTEST_SKIP() << "no AVX-512 with byte permutes";
    const std::uint32_t width = 37;
    std::vector<std::uint32_t> a(width), b(width), got(width + 1, 0xA5A5A5A5u);
    for (std::uint32_t x = 0; x < width; ++x) {
        a[x] = std::bit_cast<std::uint32_t>(static_cast<float>(x) + 0.25f);
        b[x] = std::bit_cast<std::uint32_t>(-2.0f * static_cast<float>(x));
    }
    const std::uint32_t* rows[2] = {b.data(), a.data()};  // b lies before a in the list only
    const double w[2] = {0.5, 3.0};
    avx512_number_vertical(NumberKind::F, rows, w, 2, width, got.data());
    for (std::uint32_t x = 0; x < width; ++x) {
        const double want = std::fma(3.0, static_cast<double>(x) + 0.25, std::fma(0.5, -2.0 * x, 0.0));
        ASSERT_EQ(got[x], std::bit_cast<std::uint32_t>(static_cast<float>(want))) << x;
    }
    EXPECT_EQ(got[width], 0xA5A5A5A5u);
    for (const NumberKind kind : KINDS) {
        avx512_number_vertical(kind, nullptr, nullptr, 0, width, got.data());
        for (std::uint32_t x = 0; x < width; ++x) ASSERT_EQ(got[x], 0u);
        EXPECT_EQ(got[width], 0xA5A5A5A5u);
    }
}

}  // namespace number_rows_avx512
}  // namespace

#endif
