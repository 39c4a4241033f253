/*
 * Checks the scalar number resample rows, and the vector rows where they are built and the CPU can
 * run them, against reference sums that the test itself computes in f64. number_resample_row_sets
 * picks the implementations. random_axis and random_word build tap tables and sample lines.
 * model_word, model_value and model_luma16 turn a reference sum into the word the CPU resampler
 * would store, and each test compares words exactly with ASSERT_EQ. Every output buffer has one
 * extra sentinel word, and the tests check that it is left untouched.
 */
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

// One implementation under test, with the name that SCOPED_TRACE prints so a failure shows which
// set produced it.
struct NumberResampleRowSet {
    std::string name;
    const NumberResampleRows* rows;
};

// The scalar set always comes first. The vector set is added only when it is compiled in; on
// x86-64 it also needs SSE4.1 at run time, while other targets add it unconditionally.
std::vector<NumberResampleRowSet> number_resample_row_sets() {
    std::vector<NumberResampleRowSet> s = {{"scalar", &scalar_number_resample_rows()}};
#if VELLUM_HAS_VECTOR_NUMBER_RESAMPLE_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) s.push_back({"vector", &vector_number_resample_rows()});
#else
    s.push_back({"vector", &vector_number_resample_rows()});
#endif
#endif
    return s;
}

// The stored word of a sum, as the CPU resampler stores it.
std::uint32_t model_word(NumberKind kind, double acc) {
    // Rounds half away from zero: 2.5 gives trunc(3.0) = 3 and -2.5 gives trunc(-3.0) = -3. NaN
    // then stores 0, and values beyond the int32 range saturate to its ends.
    if (kind == NumberKind::I) {
        const double r = acc < 0.0 ? std::trunc(acc - 0.5) : std::trunc(acc + 0.5);
        std::int32_t v = 0;
        if (std::isnan(r)) v = 0;
        else if (r <= -2147483648.0) v = std::numeric_limits<std::int32_t>::min();
        else if (r >= 2147483648.0) v = std::numeric_limits<std::int32_t>::max();
        else v = static_cast<std::int32_t>(r);
        return std::bit_cast<std::uint32_t>(v);
    }
    // The comparison is also true for -0.0, so FBox stores every zero sum as +0.0, while F keeps
    // the sign of a zero sum.
    if (kind == NumberKind::FBox && acc == 0.0) acc = 0.0;
    return std::bit_cast<std::uint32_t>(static_cast<float>(acc));
}

// Reads a stored word as a number: a signed 32-bit integer for I, a float for the other kinds.
double model_value(NumberKind kind, std::uint32_t w) {
    return kind == NumberKind::I ? static_cast<double>(std::bit_cast<std::int32_t>(w))
                                 : static_cast<double>(std::bit_cast<float>(w));
}

// Rounds half away from zero, then clamps to 0..65535. For example, -3.7 becomes trunc(-4.2) = -4
// and clamps to 0, and 65535.6 becomes 65536 and clamps to 65535.
std::uint16_t model_luma16(double v) {
    const double r = v < 0.0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5);
    return static_cast<std::uint16_t>(r < 0.0 ? 0.0 : r > 65535.0 ? 65535.0 : r);
}

// A random axis: windows of 0 to 40 taps inside `in`, weights of either sign.
struct Axis {
    // Parallel arrays indexed by output: the first source sample of its window, its tap count, and
    // the offset of its weights in `weights`. view() only points into these vectors, so the Axis
    // must outlive the view it returns.
    std::vector<std::uint64_t> first, count, offset;
    std::vector<double> weights;
    NumberTaps view() const { return {first.data(), count.data(), offset.data(), weights.data()}; }
};

Axis random_axis(std::uint32_t out, std::uint32_t in, std::mt19937& g) {
    Axis a;
    // The weights include negatives, so sums can be negative and exercise the negative rounding
    // branches.
    std::uniform_real_distribution<double> w(-0.4, 1.1);
    for (std::uint32_t i = 0; i < out; ++i) {
        // About one output in nine gets zero taps; the others get 1 to min(in, 40) taps. The start
        // is drawn from 0..in-n so the window stays inside the line, and `in` must be at least 1
        // for the modulo.
        const std::uint64_t n = g() % 9 == 0 ? 0 : 1 + g() % std::min<std::uint32_t>(in, 40);
        a.first.push_back(n == 0 ? 0 : g() % (in - n + 1));
        a.count.push_back(n);
        a.offset.push_back(a.weights.size());
        for (std::uint64_t k = 0; k < n; ++k) a.weights.push_back(w(g));
    }
    return a;
}

// For I, one word in five comes from the pool of range ends and 2^30, so sums overflow; the others
// are arbitrary bit patterns. The float pool has signed zeros, ±1e30 and infinity but no NaN, so
// reference and result words can be compared exactly.
std::uint32_t random_word(NumberKind kind, std::mt19937& g) {
    if (kind == NumberKind::I) {
        const std::int32_t pool[] = {0, -1, 1, 2147483647, -2147483647 - 1, 1 << 30};
        return g() % 5 == 0 ? std::bit_cast<std::uint32_t>(pool[g() % 6]) : static_cast<std::uint32_t>(g());
    }
    const float pool[] = {0.0f, -0.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(), 1.5f};
    return std::bit_cast<std::uint32_t>(g() % 5 == 0 ? pool[g() % 6]
                                                     : std::uniform_real_distribution<float>(-300, 300)(g));
}

// Horizontal and vertical number rows against the CPU's per-sample sums (split
// products for the first whole 16s of an "F" row sum, fused otherwise), for one
// to five lines at a time and widths around the 4- and 8-word blocks; the words
// past the outputs stay untouched.
TEST(SimdNumberResampleRows, RowsGiveTheCpuSums) {
    std::mt19937 g(1603);
    for (const auto& [name, rows] : number_resample_row_sets()) {
        SCOPED_TRACE(name);
        for (const NumberKind kind : {NumberKind::F, NumberKind::I, NumberKind::FBox})
            for (const std::uint32_t in : {1u, 3u, 8u, 17u, 40u, 61u})
                for (const std::uint32_t out : {1u, 4u, 7u, 8u, 9u, 17u}) {
                    const Axis a = random_axis(out, in, g);
                    for (std::size_t n = 1; n <= 4; ++n) {
                        std::vector<std::vector<std::uint32_t>> lines(n), got(n);
                        const std::uint32_t* in_p[4];
                        std::uint32_t* out_p[4];
                        for (std::size_t r = 0; r < n; ++r) {
                            for (std::uint32_t x = 0; x < in; ++x) lines[r].push_back(random_word(kind, g));
                            // One word more than `out`, filled with a pattern, so any store past
                            // the last output shows up at got[r][out].
                            got[r].assign(out + 1, 0xA5A5A5A5u);
                            in_p[r] = lines[r].data();
                            out_p[r] = got[r].data();
                        }
                        // Four doubles per source sample, which covers the at most four lines
                        // passed at a time here.
                        std::vector<double> scratch(4 * std::size_t{in});
                        rows->horizontal(kind, in_p, n, in, a.view(), out, out_p, scratch.data());
                        for (std::size_t r = 0; r < n; ++r) {
                            for (std::uint32_t i = 0; i < out; ++i) {
                                const std::uint64_t c = a.count[i], split = kind == NumberKind::I ? 0 : 16 * (c / 16);
                                double acc = 0.0;
                                for (std::uint64_t k = 0; k < c; ++k) {
                                    const double w = a.weights[a.offset[i] + k];
                                    const double s = model_value(kind, lines[r][a.first[i] + k]);
                                    if (k < split) {
                                        const double p = w * s;
                                        acc = acc + p;
                                    } else {
                                        acc = std::fma(w, s, acc);
                                    }
                                }
                                ASSERT_EQ(got[r][i], model_word(kind, acc)) << "line " << r << " output " << i;
                            }
                            EXPECT_EQ(got[r][out], 0xA5A5A5A5u);
                        }
                    }
                    // Down the columns: `in` rows of `out` words, every tap fused.
                    std::vector<std::uint32_t> src(std::size_t{in} * out);
                    // `in` rows of `out` words each, so the row stride and the width are both
                    // `out`, and window row k of output y starts at (first[y] + k) * out.
                    for (auto& w : src) w = random_word(kind, g);
                    for (std::uint32_t y = 0; y < out; ++y) {
                        std::vector<std::uint32_t> o(out + 1, 0xA5A5A5A5u);
                        // The pointer given is the window's first row, and the stride steps from
                        // one tap row to the next.
                        rows->vertical(kind, src.data() + a.first[y] * out, out, a.weights.data() + a.offset[y],
                                       a.count[y], out, o.data());
                        for (std::uint32_t x = 0; x < out; ++x) {
                            double acc = 0.0;
                            for (std::uint64_t k = 0; k < a.count[y]; ++k)
                                acc = std::fma(a.weights[a.offset[y] + k],
                                               model_value(kind, src[(a.first[y] + k) * out + x]), acc);
                            ASSERT_EQ(o[x], model_word(kind, acc)) << "row " << y << " column " << x;
                        }
                        EXPECT_EQ(o[out], 0xA5A5A5A5u);
                    }
                }
    }
}

// The 16-bit grey rows: products rounded before each addition, sums rounded half
// away from zero and clamped.
TEST(SimdNumberResampleRows, SixteenBitRowsGiveTheCpuSums) {
    std::mt19937 g(1616);
    for (const auto& [name, rows] : number_resample_row_sets()) {
        SCOPED_TRACE(name);
        for (const std::uint32_t in : {1u, 5u, 8u, 16u, 33u})
            for (const std::uint32_t out : {1u, 7u, 8u, 9u, 16u, 23u}) {
                const Axis a = random_axis(out, in, g);
                // A third of the samples are 0 or 65535, which reach both clamp ends; the rest are
                // the low 16 bits of a random word.
                auto sample = [&] { return static_cast<std::uint16_t>(g() % 3 == 0 ? 65535 * (g() % 2) : g()); };
                std::vector<std::uint16_t> line(in), got(out + 1, 0xA5A5);
                for (auto& s : line) s = sample();
                const std::uint16_t* in_p[1] = {line.data()};
                std::uint16_t* out_p[1] = {got.data()};
                std::vector<double> scratch(4 * std::size_t{in});
                rows->luma16_horizontal(in_p, 1, in, a.view(), out, out_p, scratch.data());
                for (std::uint32_t i = 0; i < out; ++i) {
                    double v = 0.0;
                    for (std::uint64_t k = 0; k < a.count[i]; ++k) {
                        // The product is rounded before it is added, without fma, matching the
                        // 16-bit rows.
                        const double p = a.weights[a.offset[i] + k] * static_cast<double>(line[a.first[i] + k]);
                        v = v + p;
                    }
                    ASSERT_EQ(got[i], model_luma16(v)) << "output " << i;
                }
                EXPECT_EQ(got[out], 0xA5A5);
                // A fresh block of `in` rows of `out` samples for the vertical pass, laid out like
                // the word case above.
                std::vector<std::uint16_t> src(std::size_t{in} * out);
                for (auto& s : src) s = sample();
                for (std::uint32_t y = 0; y < out; ++y) {
                    std::vector<std::uint16_t> o(out + 1, 0xA5A5);
                    rows->luma16_vertical(src.data() + a.first[y] * out, out, a.weights.data() + a.offset[y],
                                          a.count[y], out, o.data());
                    for (std::uint32_t x = 0; x < out; ++x) {
                        double v = 0.0;
                        for (std::uint64_t k = 0; k < a.count[y]; ++k) {
                            const double p =
                                a.weights[a.offset[y] + k] * static_cast<double>(src[(a.first[y] + k) * out + x]);
                            v = v + p;
                        }
                        ASSERT_EQ(o[x], model_luma16(v)) << "row " << y << " column " << x;
                    }
                    EXPECT_EQ(o[out], 0xA5A5);
                }
            }
    }
}

// Reduce rows: whole fx x fy boxes in 2 x 2 groups added in the sample type, the
// groups summed in f64; and 16-bit column sums.
TEST(SimdNumberResampleRows, ReduceRowsGiveTheCpuAverages) {
    std::mt19937 g(1717);
    for (const auto& [name, rows] : number_resample_row_sets()) {
        SCOPED_TRACE(name);
        for (const NumberKind kind : {NumberKind::F, NumberKind::I})
            for (const std::uint32_t fx : {1u, 2u, 3u, 5u})
                for (const std::uint32_t fy : {1u, 2u, 3u, 4u})
                    for (const std::uint32_t count : {1u, 3u, 4u, 5u, 9u}) {
                        // Each row is one word longer than its boxes, so the kernel must skip a
                        // trailing word per row and respect the row stride `w`.
                        const std::uint32_t w = fx * count + 1;
                        std::vector<std::uint32_t> src(std::size_t{w} * fy);
                        for (auto& s : src) s = random_word(kind, g);
                        std::vector<std::uint32_t> got(count + 1, 0xA5A5A5A5u);
                        rows->number_reduce(kind, src.data(), w, fx, fy, count, got.data());
                        auto px = [&](std::uint32_t x, std::uint32_t y) { return src[std::size_t{y} * w + x]; };
                        auto add = [&](std::uint32_t a, std::uint32_t b) {
                            if (kind == NumberKind::I) return a + b;
                            return std::bit_cast<std::uint32_t>(std::bit_cast<float>(a) + std::bit_cast<float>(b));
                        };
                        for (std::uint32_t b = 0; b < count; ++b) {
                            const std::uint32_t X = b * fx;
                            double ss = 0.0;
                            std::uint32_t yy = 0;
                            // Rows are taken in pairs and columns in pairs, and each 2 x 2 group
                            // is added in the sample type (f32 or wrapping uint32) before being
                            // widened to f64. An odd last column adds a vertical pair and an odd
                            // last row adds horizontal pairs. For fx = fy = 3, this gives a 2 x 2
                            // group, a column pair, a row pair and a single sample.
                            for (; yy + 1 < fy; yy += 2) {
                                std::uint32_t xx = 0;
                                for (; xx + 1 < fx; xx += 2)
                                    ss += model_value(kind, add(add(add(px(X + xx, yy), px(X + xx + 1, yy)),
                                                                    px(X + xx, yy + 1)),
                                                                px(X + xx + 1, yy + 1)));
                                if (xx < fx) ss += model_value(kind, add(px(X + xx, yy), px(X + xx, yy + 1)));
                            }
                            if (yy < fy) {
                                std::uint32_t xx = 0;
                                for (; xx + 1 < fx; xx += 2) ss += model_value(kind, add(px(X + xx, yy), px(X + xx + 1, yy)));
                                if (xx < fx) ss += model_value(kind, px(X + xx, yy));
                            }
                            const double area = static_cast<double>(fx * fy);
                            const std::uint32_t want =
                                kind == NumberKind::F ? std::bit_cast<std::uint32_t>(static_cast<float>((1.0 / area) * ss))
                                                      : model_word(NumberKind::I, ss / area);
                            ASSERT_EQ(got[b], want) << "fx " << fx << " fy " << fy << " box " << b;
                        }
                        EXPECT_EQ(got[count], 0xA5A5A5A5u);
                    }
        // Each sum starts at 7 and the test expects 7 plus the five column samples, so
        // luma16_column_sums must add onto `sums` rather than overwrite it. sums[len] must stay 7.
        for (const std::size_t len : {1u, 7u, 8u, 9u, 16u, 21u}) {
            std::vector<std::uint16_t> src(len * 5);
            for (auto& s : src) s = static_cast<std::uint16_t>(g());
            std::vector<std::uint32_t> sums(len + 1, 7);
            rows->luma16_column_sums(src.data(), len, 5, len, sums.data());
            for (std::size_t i = 0; i < len; ++i) {
                std::uint32_t want = 7;
                for (std::size_t r = 0; r < 5; ++r) want += src[r * len + i];
                ASSERT_EQ(sums[i], want) << "len " << len << " column " << i;
            }
            EXPECT_EQ(sums[len], 7u);
        }
    }
}

}  // namespace
