// The horizontal "F" / "I" pass across lines against the one-line sum, word for
// word, in every instruction-set clone, on data with NaN payloads that meet in one
// window (in the separately rounded taps and in the fused ones).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "pictor/cpu_clones.hpp"
#include "test_images.hpp"
#include "vellum/ops/resize/float_lines.hpp"
#include "vellum/ops/resize/float_resize.hpp"

namespace {

namespace fl = vellum::ops::resize::float_lines;
using vellum::ops::resize::float_runs::Kind;
using vellum::ops::resize::float_runs::round_to_i32;
using vellum::ops::vlm_resize::FilterCoeffsF64;
using pictor::cpu::Level;

// One output word of one line, the way a plain loop over the taps sums it: from
// +0.0, the first 16 * floor(n / 16) products ("F" only) rounded and added, a NaN
// sum kept; the rest fused, where a NaN sample gives its NaN even onto a NaN sum.
std::uint32_t line_word(Kind kind, const double* w, std::uint64_t n, const std::uint32_t* s) {
    const std::uint64_t separate = kind == Kind::F ? 16 * (n / 16) : 0;
    double acc = 0.0;
    for (std::uint64_t k = 0; k < n; ++k) {
        const double v = kind == Kind::F ? double(std::bit_cast<float>(s[k])) : double(std::bit_cast<std::int32_t>(s[k]));
        if (k < separate) {
            const double prod = w[k] * v;
            if (!std::isnan(acc)) acc = acc + prod;
        } else {
            acc = std::isnan(v) ? v : std::fma(w[k], v, acc);
        }
    }
    if (kind == Kind::F) return std::bit_cast<std::uint32_t>(static_cast<float>(acc));
    return std::bit_cast<std::uint32_t>(round_to_i32(acc));
}

// A table of the window shapes that matter: no taps, one, under 16 (all fused), 16
// (all rounded), 17 and 37 (rounded and a fused tail), windows that overlap and
// that start at the line's first sample.
FilterCoeffsF64 shapes_table(std::mt19937& rng, std::uint32_t width) {
    FilterCoeffsF64 c;
    const std::uint64_t counts[] = {0, 1, 5, 15, 16, 17, 31, 32, 37, 3, 0, 16};
    std::uniform_real_distribution<double> d(-0.3, 1.1);
    for (std::size_t p = 0; p < std::size(counts); ++p) {
        const std::uint64_t n = counts[p];
        c.tap_count.push_back(n);
        c.xmin.push_back(n == 0 ? 0 : (rng() % (width - n + 1)));
        std::vector<double> w(n);
        for (double& x : w) x = d(rng);
        c.rows.push_back(std::move(w));
    }
    c.xmin[1] = 0;
    return c;
}

// "F" words: ordinary values, +-inf, -0, subnormals, 1e30, and quiet, signalling and
// negative NaNs with distinct payloads (`nans` of them in 64 words on average).
std::vector<std::uint32_t> line_words(std::mt19937& rng, Kind kind, std::size_t n, unsigned nans) {
    std::vector<std::uint32_t> v(n);
    const std::uint32_t specials[] = {0x7F800000u, 0xFF800000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x7149F2CAu,
                                      0xF149F2CAu, 0x7F7FFFFFu};
    for (auto& x : v) {
        if (kind == Kind::I) {
            const unsigned pick = rng() % 8;
            x = pick == 0 ? 0x7FFFFFFFu : pick == 1 ? 0x80000000u : static_cast<std::uint32_t>(rng());
            continue;
        }
        const unsigned pick = rng() % 64;
        if (pick < nans)
            x = (rng() % 2 ? 0x7F800000u : 0xFF800000u) | (1u + rng() % 0x7FFFFFu);
        else if (pick < nans + 8)
            x = specials[pick - nans];
        else
            x = std::bit_cast<std::uint32_t>(std::uniform_real_distribution<float>(-500.0f, 500.0f)(rng));
    }
    return v;
}

const Level kLineLevels[] = {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4};

TEST(FloatLines, SumsAcrossLinesMatchTheOneLineSumWordForWord) {
    std::mt19937 rng(4177);
    const std::uint32_t width = 53;
    for (Kind kind : {Kind::F, Kind::I})
        for (unsigned nans : {0u, 3u, 12u})
            for (std::size_t count : {std::size_t{1}, std::size_t{5}, std::size_t{15}, fl::LANES}) {
                const FilterCoeffsF64 c = shapes_table(rng, width);
                const auto positions = static_cast<std::uint32_t>(c.tap_count.size());
                std::vector<std::vector<std::uint32_t>> lines;
                for (std::size_t r = 0; r < count; ++r) lines.push_back(line_words(rng, kind, width, nans));
                // Samples [lo, hi) interleaved: every window lies inside, and the
                // positions from p0 on are summed.
                const std::size_t lo = 0, hi = width;
                const std::uint32_t p0 = 1;
                for (Level cap : kLineLevels) {
                    SCOPED_TRACE(std::string(kind == Kind::F ? "F" : "I") + " NaNs " + std::to_string(nans) +
                                 " lines " + std::to_string(count) + " level " + std::to_string(int(cap)));
                    pictor::cpu::cap_level_for_tests(cap);
                    std::vector<const std::uint8_t*> src;
                    for (const auto& l : lines) src.push_back(reinterpret_cast<const std::uint8_t*>(l.data()));
                    std::vector<double> lanes(fl::LANES * (hi - lo));
                    fl::interleave(kind, src.data(), count, lo, hi, lanes.data());
                    std::vector<std::vector<std::uint32_t>> got(count,
                                                                std::vector<std::uint32_t>(positions, 0xDEADBEEFu));
                    std::vector<std::uint8_t*> dst;
                    for (auto& g : got) dst.push_back(reinterpret_cast<std::uint8_t*>(g.data()));
                    fl::sum_positions(kind, c, p0, positions, lanes.data(), lo, dst.data(), count);
                    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                    for (std::size_t r = 0; r < count; ++r) {
                        EXPECT_EQ(got[r][0], 0xDEADBEEFu);  // before p0: untouched
                        for (std::uint32_t p = p0; p < positions; ++p)
                            EXPECT_EQ(got[r][p], line_word(kind, c.rows[p].data(), c.tap_count[p],
                                                           lines[r].data() + c.xmin[p]))
                                << "line " << r << " position " << p << " taps " << c.tap_count[p];
                    }
                }
            }
}

// The interleaved samples start at `lo`: windows are found relative to it, and the
// lanes past the given lines repeat the last one (never read into an output).
TEST(FloatLines, InterleavedStretchStartsAtItsFirstSample) {
    std::mt19937 rng(12);
    const std::uint32_t width = 90;
    FilterCoeffsF64 c;
    for (std::uint64_t p = 0; p < 4; ++p) {
        c.xmin.push_back(40 + 7 * p);
        c.tap_count.push_back(20);
        c.rows.emplace_back(20, 0.05 * double(p + 1));
    }
    const auto a = line_words(rng, Kind::F, width, 2), b = line_words(rng, Kind::F, width, 2);
    const std::uint8_t* src[2] = {reinterpret_cast<const std::uint8_t*>(a.data()),
                                  reinterpret_cast<const std::uint8_t*>(b.data())};
    const std::size_t lo = 40, hi = 40 + 7 * 3 + 20;
    std::vector<double> lanes(fl::LANES * (hi - lo));
    fl::interleave(Kind::F, src, 2, lo, hi, lanes.data());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(lanes[fl::LANES - 1]), std::bit_cast<std::uint64_t>(lanes[1]));
    std::vector<std::uint32_t> oa(4), ob(4);
    std::uint8_t* dst[2] = {reinterpret_cast<std::uint8_t*>(oa.data()), reinterpret_cast<std::uint8_t*>(ob.data())};
    fl::sum_positions(Kind::F, c, 0, 4, lanes.data(), lo, dst, 2);
    for (std::uint32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(oa[p], line_word(Kind::F, c.rows[p].data(), 20, a.data() + c.xmin[p])) << p;
        EXPECT_EQ(ob[p], line_word(Kind::F, c.rows[p].data(), 20, b.data() + c.xmin[p])) << p;
    }
}

// A window wider than one interleaved stretch, summed line by line, word for word
// as the one-line sum, on data where NaNs meet.
TEST(FloatLines, WindowWiderThanAStretchIsSummedLineByLine) {
    std::mt19937 rng(808);
    const std::uint32_t width = fl::MAX_SPAN + 300;
    FilterCoeffsF64 c;
    c.xmin = {0, 5};
    c.tap_count = {width, fl::MAX_SPAN + 17};
    for (std::uint64_t n : c.tap_count) {
        std::vector<double> w(n);
        for (double& x : w) x = std::uniform_real_distribution<double>(-0.001, 0.003)(rng);
        c.rows.push_back(std::move(w));
    }
    for (Kind kind : {Kind::F, Kind::I})
        for (Level cap : kLineLevels) {
            pictor::cpu::cap_level_for_tests(cap);
            const auto a = line_words(rng, kind, width, 1), b = line_words(rng, kind, width, 0);
            const std::uint8_t* src[2] = {reinterpret_cast<const std::uint8_t*>(a.data()),
                                          reinterpret_cast<const std::uint8_t*>(b.data())};
            std::vector<std::uint32_t> oa(2, 0xDEADBEEFu), ob(2, 0xDEADBEEFu);
            std::uint8_t* dst[2] = {reinterpret_cast<std::uint8_t*>(oa.data()),
                                    reinterpret_cast<std::uint8_t*>(ob.data())};
            for (std::uint32_t p = 0; p < 2; ++p) fl::window_line_by_line(kind, c, p, src, dst, 2);
            pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
            for (std::uint32_t p = 0; p < 2; ++p) {
                SCOPED_TRACE("position " + std::to_string(p) + " level " + std::to_string(int(cap)));
                EXPECT_EQ(oa[p], line_word(kind, c.rows[p].data(), c.tap_count[p], a.data() + c.xmin[p]));
                EXPECT_EQ(ob[p], line_word(kind, c.rows[p].data(), c.tap_count[p], b.data() + c.xmin[p]));
            }
        }
}

// Whole resizes of lines wider than a stretch: positions split over several
// stretches, and a shrink to one pixel whose window is the whole line, against
// the naive reference.
TEST(FloatLines, WideLinesResizeAsTheNaiveReference) {
    using namespace resize_test;
    namespace float_resize = vellum::ops::resize::float_resize;
    using vellum::ops::vlm_resize::ResampleFilter;
    std::mt19937 rng(61);
    struct Case {
        std::uint32_t w, h, ow, oh;
        ResampleFilter f;
    } cases[] = {
        {3 * fl::MAX_SPAN + 77, 3, 1, 3, ResampleFilter::Lanczos},   // one window of every sample
        {3 * fl::MAX_SPAN + 77, 19, 40, 19, ResampleFilter::Bicubic},  // windows of about 2500 taps
        {2 * fl::MAX_SPAN + 5, 2, 2 * fl::MAX_SPAN - 100, 2, ResampleFilter::Bilinear},  // short windows
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::to_string(cs.w) + " -> " + std::to_string(cs.ow));
        const auto fk = float_resize::float_filter_kernel(cs.f);
        const auto v = random_floats(rng, std::size_t{cs.w} * cs.h);
        const auto f = float_resize::resize_f(words_image(cs.w, cs.h, v), cs.ow, cs.oh, cs.f);
        ASSERT_TRUE(f);
        const auto want = naive::resize_f(v, cs.w, cs.h, cs.ow, cs.oh, fk.kernel, fk.support, false, true);
        EXPECT_EQ(words_of<std::uint32_t>(*f), words_of<std::uint32_t>(words_image(cs.ow, cs.oh, want)));
        std::vector<std::int32_t> iv(v.size());
        for (auto& x : iv) x = std::int32_t(rng());
        const auto i = float_resize::resize_i(words_image(cs.w, cs.h, iv), cs.ow, cs.oh, cs.f);
        ASSERT_TRUE(i);
        EXPECT_EQ(words_of<std::int32_t>(*i),
                  naive::resize_i(iv, cs.w, cs.h, cs.ow, cs.oh, fk.kernel, fk.support, cs.w, cs.h));
    }
}

}  // namespace
