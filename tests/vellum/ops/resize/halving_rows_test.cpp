// The "F" resize that halves both ways, one output row at a time: the row kernel
// against the plain per-word sums of the two passes (every window shape, every
// tail length, the source ending on an unreadable page), and whole resizes that
// take it against the same resizes with the kernels capped below it (the general
// passes), on awkward data, on the pool and on one thread.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "guarded_lines.hpp"
#include "pictor/cpu_clones.hpp"
#include "test_images.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/resize/float_runs.hpp"

namespace halving_rows_test {

namespace fr = vellum::ops::resize::float_runs;
using resize_test::GuardedLines;
using pictor::cpu::Level;
using vellum::ops::vlm_resize::ResampleFilter;

// Float words: ordinary values, -0, subnormals, the largest floats (sums past the
// float range), any bit pattern, and with `nan` quiet and signalling NaNs with
// payloads of their own and infinities.
std::vector<std::uint32_t> halving_words(std::mt19937& rng, std::size_t n, bool nan) {
    std::vector<std::uint32_t> v(n);
    const std::uint32_t specials[] = {0x80000000u, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu,
                                      0x00400000u, 0x7149F2CAu, 0xF149F2CAu};
    const std::uint32_t nans[] = {0x7FC00000u, 0x7FC12345u, 0x7F800001u, 0xFFC00077u, 0x7F800000u, 0xFF800000u};
    for (auto& w : v) {
        const unsigned pick = rng() % 16;
        if (pick < 3)
            w = specials[rng() % std::size(specials)];
        else if (pick < 5)
            w = static_cast<std::uint32_t>(rng());  // any exponent, NaN patterns included
        else if (nan && pick == 5)
            w = nans[rng() % std::size(nans)];
        else
            w = std::bit_cast<std::uint32_t>(std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng));
        if (!nan && (w & 0x7F800000u) == 0x7F800000u) w = 0x3F800000u;  // no NaN nor infinity
    }
    return v;
}

// fma(w[0], s[0], +0.0), then fma(w[t], s[t], sum) for each further tap, rounded to float.
std::uint32_t chain(const double* w, std::size_t taps, const std::uint32_t* const* s) {
    double acc = 0.0;
    for (std::size_t t = 0; t < taps; ++t) acc = std::fma(w[t], double(std::bit_cast<float>(*s[t])), acc);
    return std::bit_cast<std::uint32_t>(static_cast<float>(acc));
}

std::vector<double> halving_weights(std::mt19937& rng, std::size_t taps, bool unit) {
    std::vector<double> w(taps, 1.0);
    if (!unit)
        for (auto& x : w) x = std::uniform_real_distribution<double>(-0.4, 1.2)(rng);
    return w;
}

// Output counts 1 .. 67 and 130.
std::vector<std::size_t> halving_counts() {
    std::vector<std::size_t> n;
    for (std::size_t i = 1; i <= 67; ++i) n.push_back(i);
    n.push_back(130);
    return n;
}

const Level kHalvingLevels[] = {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4};

TEST(HalvingRows, MatchThePlainSumsOfBothPassesWordForWord) {
    std::mt19937 rng(4417);
    for (const std::size_t taps : {std::size_t{2}, std::size_t{4}, std::size_t{8}, std::size_t{12}})
        for (int data = 0; data < 3; ++data)
            // Every count up to 67: every tail after the blocks of eight (AVX-512)
            // and of four (AVX2), counts where the last whole block stops early (its
            // next samples past the run), and more than one stretch of the AVX2
            // rows' blocks (130).
            for (const std::size_t n : halving_counts()) {
                const std::size_t len = 2 * (n - 1) + taps, old_n = taps - 2;
                const auto hw = halving_weights(rng, taps, data == 2);
                const auto vw = halving_weights(rng, taps, data == 2);
                GuardedLines lines(len);
                ASSERT_TRUE(lines.ok());
                std::vector<std::uint32_t> src[2];
                for (std::size_t r = 0; r < 2; ++r) {
                    src[r] = halving_words(rng, len, data == 1);
                    std::memcpy(lines.line(r), src[r].data(), 4 * len);
                }
                // The older lines' words (one word past n: must stay as it is).
                std::vector<std::vector<std::uint32_t>> older(old_n);
                for (auto& o : older) o = halving_words(rng, n + 1, data == 1);
                // What the two passes give: each new line's word, then the column sum.
                std::vector<std::uint32_t> new_words[2], want(n);
                for (std::size_t r = 0; r < 2; ++r)
                    for (std::size_t j = 0; j < n; ++j) {
                        const std::uint32_t* s[12];
                        for (std::size_t t = 0; t < taps; ++t) s[t] = &src[r][2 * j + t];
                        new_words[r].push_back(chain(hw.data(), taps, s));
                    }
                for (std::size_t j = 0; j < n; ++j) {
                    const std::uint32_t* s[12];
                    for (std::size_t i = 0; i < old_n; ++i) s[i] = &older[i][j];
                    s[old_n] = &new_words[0][j];
                    s[old_n + 1] = &new_words[1][j];
                    want[j] = chain(vw.data(), taps, s);
                }
                for (Level cap : kHalvingLevels) {
                    SCOPED_TRACE("taps " + std::to_string(taps) + " n " + std::to_string(n) + " data " +
                                 std::to_string(data) + " level " + std::to_string(int(cap)));
                    pictor::cpu::cap_level_for_tests(cap);
                    const bool has = fr::has_halving_rows(taps);
                    const bool wide = pictor::cpu::at_least(Level::X86_64_V3);
                    // The AVX-512 rows and the AVX2 rows; at the baseline the resize
                    // takes the two passes.
                    EXPECT_EQ(has, wide && PICTOR_HAS_CLONES);
                    if (!has) {
                        pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                        continue;
                    }
                    // The older lines handed over as the resize hands them (plain order
                    // in, halving_rows' own order kept in between), read back the same way.
                    auto ring = older;
                    std::vector<float*> ring_at;
                    for (auto& o : ring) ring_at.push_back(reinterpret_cast<float*>(o.data()));
                    fr::halving_rows_order(taps, ring_at.data(), n);
                    std::vector<std::uint32_t> got(n + 1, 0xDEADBEEFu);
                    const std::uint8_t* const line_at[2] = {lines.line(0), lines.line(1)};
                    fr::halving_rows(taps, hw.data(), vw.data(), line_at, ring_at.data(),
                                     reinterpret_cast<std::uint8_t*>(got.data()), n, line_at);
                    fr::halving_rows_order(taps, ring_at.data(), n);
                    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                    EXPECT_EQ(got[n], 0xDEADBEEFu);  // nothing written past the row
                    got.pop_back();
                    EXPECT_EQ(got, want);
                    for (std::size_t i = 0; i < old_n; ++i) {
                        // The two oldest lines now hold the new words, the others are kept.
                        std::vector<std::uint32_t> expect =
                            i < 2 ? new_words[i] : std::vector<std::uint32_t>(older[i].begin(), older[i].begin() + n);
                        expect.push_back(older[i][n]);
                        EXPECT_EQ(ring[i], expect) << "older line " << i;
                    }
                }
            }
}

// Whole halvings (ops_scale by 0.5 and resize to half): the same words with the
// row kernel as with the two general passes (the kernels capped below it), on the
// pool and on one thread; widths whose horizontal run leaves every tail length,
// heights split over the pool unevenly, windows of 2, 4, 8 and 12 taps.
TEST(HalvingRows, WholeHalvingsMatchTheTwoPassesAtEveryLevel) {
    using namespace resize_test;
    namespace float_resize = vellum::ops::resize::float_resize;
    std::mt19937 rng(8123);
    struct Case {
        std::uint32_t w, h;
        ResampleFilter f;
    } cases[] = {
        {20, 22, ResampleFilter::Bilinear}, {22, 22, ResampleFilter::Bilinear}, {24, 22, ResampleFilter::Bilinear},
        {26, 22, ResampleFilter::Bilinear}, {28, 22, ResampleFilter::Bilinear}, {30, 22, ResampleFilter::Bilinear},
        {32, 22, ResampleFilter::Bilinear}, {34, 22, ResampleFilter::Bilinear},
        {64, 600, ResampleFilter::Bilinear},   // 300 rows: chunks of the pool, the last one short
        {98, 1002, ResampleFilter::Bilinear},  // 501 rows
        {66, 530, ResampleFilter::Box},        // 2 taps: no older lines
        {90, 404, ResampleFilter::Bicubic},    // 8 taps: six older lines turning round
        {76, 420, ResampleFilter::Lanczos},    // 12 taps
        {50, 44, ResampleFilter::Hamming},
        {400, 40, ResampleFilter::Bilinear},   // wide lines, few rows
    };
    for (const Case& c : cases)
        for (bool nan : {false, true}) {
            const auto words = halving_words(rng, std::size_t{c.w} * c.h, nan);
            std::vector<float> v(words.size());
            std::memcpy(v.data(), words.data(), 4 * words.size());
            const auto image = words_image(c.w, c.h, v);
            pictor::cpu::cap_level_for_tests(Level::Baseline);
            const auto want = float_resize::resize_f(image, c.w / 2, c.h / 2, c.f);
            pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
            ASSERT_TRUE(want);
            for (Level cap : kHalvingLevels)
                for (bool one : {false, true}) {
                    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (nan ? " with NaN" : "") +
                                 " level " + std::to_string(int(cap)) + (one ? " one thread" : " pool"));
                    pictor::cpu::cap_level_for_tests(cap);
                    vellum::error::VlmResult<DynamicImage> got =
                        std::unexpected(vellum::error::VlmError::internal_error("-"));
                    const auto work = [&] { got = float_resize::resize_f(image, c.w / 2, c.h / 2, c.f); };
                    if (one)
                        vellum::compute::parallel::parallel_for(0, 1, 1, [&](std::size_t, std::size_t) { work(); });
                    else
                        work();
                    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                    ASSERT_TRUE(got);
                    EXPECT_EQ(words_of<std::uint32_t>(*got), words_of<std::uint32_t>(*want));
                }
        }
}

// The same on finite data against the naive two-pass reference (an oracle that
// shares no code with either path).
TEST(HalvingRows, FiniteHalvingsMatchTheNaiveResize) {
    using namespace resize_test;
    namespace float_resize = vellum::ops::resize::float_resize;
    std::mt19937 rng(515);
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{34, 300}, {52, 66}, {40, 402}};
    for (const auto& [w, h] : sizes)
        for (ResampleFilter f : {ResampleFilter::Bilinear, ResampleFilter::Box, ResampleFilter::Lanczos}) {
            const auto v = random_floats(rng, std::size_t{w} * h);
            const auto fk = float_resize::float_filter_kernel(f);
            const auto want = naive::resize_f(v, w, h, w / 2, h / 2, fk.kernel, fk.support, false, false);
            const auto got = float_resize::resize_f(words_image(w, h, v), w / 2, h / 2, f);
            ASSERT_TRUE(got);
            EXPECT_EQ(words_of<std::uint32_t>(*got), words_of<std::uint32_t>(words_image(w / 2, h / 2, want)))
                << w << "x" << h << " filter " << int(f);
        }
}

}  // namespace halving_rows_test
