#include "vellum/compute/pool_simd/ops/kernels/number_run_rows.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/resize/float_runs.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
namespace fr = vellum::ops::resize::float_runs;

struct RunRowSet {
    std::string name;
    const NumberRunRows* rows;
};

std::vector<RunRowSet> run_row_sets() {
    std::vector<RunRowSet> s = {{"scalar", &scalar_number_run_rows()}};
#if VELLUM_HAS_VECTOR_NUMBER_RESAMPLE_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) {
        s.push_back({"vector", &vector_number_run_rows()});
        // The set without the fused instruction (std::fma per lane), as processors
        // below x86-64-v3 run it.
        const bool was_wide = pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3);
        pictor::cpu::cap_level_for_tests(pictor::cpu::Level::Baseline);
        s.push_back({"vector per lane", &vector_number_run_rows()});
        pictor::cpu::cap_level_for_tests(was_wide ? pictor::cpu::Level::X86_64_V4 : pictor::cpu::Level::Baseline);
    }
#else
    s.push_back({"vector", &vector_number_run_rows()});
#endif
#endif
    return s;
}

const std::pair<std::uint64_t, std::size_t> SHAPES[] = {{2, 2}, {2, 4}, {2, 8}, {2, 12}, {3, 3},
                                                        {3, 6}, {3, 12}, {4, 4}, {4, 8}};

// A random "F" word: mostly ordinary values of mixed magnitude and sign, with
// zeros of both signs, subnormals, infinities and NaN mixed in.
std::uint32_t random_f_word(std::mt19937& rng) {
    const float specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              -1e-40f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max()};
    if (rng() % 8 == 0) return std::bit_cast<std::uint32_t>(specials[rng() % std::size(specials)]);
    std::uniform_real_distribution<float> m(-1.0f, 1.0f);
    return std::bit_cast<std::uint32_t>(std::ldexp(m(rng), static_cast<int>(rng() % 60) - 30));
}

std::uint32_t random_i_word(std::mt19937& rng) {
    const std::int32_t specials[] = {0, -1, 1, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()};
    if (rng() % 6 == 0) return std::bit_cast<std::uint32_t>(specials[rng() % std::size(specials)]);
    return static_cast<std::uint32_t>(rng());
}

// Weights whose products and partial sums round differently in another order:
// mixed signs and magnitudes, not summing to one.
std::vector<double> random_weights(std::mt19937& rng, std::size_t taps) {
    std::uniform_real_distribution<double> d(-1.5, 1.5);
    std::vector<double> w(taps);
    for (auto& x : w) x = std::ldexp(d(rng), static_cast<int>(rng() % 20) - 10);
    return w;
}

// The row held in exactly `words` words of its own allocation (a read past it is
// a sanitizer fault).
std::unique_ptr<std::uint32_t[]> exact_row(const std::vector<std::uint32_t>& v) {
    auto p = std::make_unique<std::uint32_t[]>(v.size());
    std::memcpy(p.get(), v.data(), 4 * v.size());
    return p;
}

void expect_same_as_cpu(const RunRowSet& set, NumberKind kind, std::uint64_t step, std::size_t taps,
                        const std::vector<double>& w, const std::vector<std::uint32_t>& row, std::size_t n) {
    const auto src = exact_row(row);
    std::vector<std::uint32_t> want(n, 0xdeadbeefu), got(n + 1, 0xdeadbeefu);
    fr::fixed_run(kind == NumberKind::I ? fr::Kind::I : fr::Kind::F, step, taps, w.data(),
                  reinterpret_cast<const std::uint8_t*>(src.get()), reinterpret_cast<std::uint8_t*>(want.data()), n);
    set.rows->run(kind, step, taps, w.data(), src.get(), got.data(), n);
    for (std::size_t j = 0; j < n; ++j)
        ASSERT_EQ(got[j], want[j]) << set.name << " kind " << int(kind) << " step " << step << " taps " << taps
                                   << " n " << n << " output " << j;
    EXPECT_EQ(got[n], 0xdeadbeefu) << set.name << ": wrote past the last output";
}

TEST(NumberRunRows, ShapesMatchTheCpuRegisterSums) {
    for (const auto& [step, taps] : SHAPES)
        EXPECT_EQ(fr::has_fixed_run(step, taps), run_row_sets()[0].rows->has_run(step, taps));
    for (std::uint64_t step = 1; step <= 6; ++step)
        for (std::size_t taps = 1; taps <= 16; ++taps)
            for (const auto& set : run_row_sets())
                EXPECT_EQ(set.rows->has_run(step, taps), fr::has_fixed_run(step, taps)) << step << " " << taps;
}

// Random rows with specials, every shape, counts covering whole steps of four
// outputs and every tail.
TEST(NumberRunRows, RandomRowsGiveTheCpuWords) {
    std::mt19937 rng(76);
    for (const auto& set : run_row_sets())
        for (const NumberKind kind : {NumberKind::F, NumberKind::I})
            for (const auto& [step, taps] : SHAPES)
                for (const std::size_t n : {1, 2, 3, 4, 5, 7, 8, 9, 17, 64, 131}) {
                    const auto w = random_weights(rng, taps);
                    std::vector<std::uint32_t> row(step * (n - 1) + taps);
                    for (auto& x : row) x = kind == NumberKind::I ? random_i_word(rng) : random_f_word(rng);
                    expect_same_as_cpu(set, kind, step, taps, w, row, n);
                }
}

// Windows of signed zeros under negative weights: only a sum that starts by
// fusing onto +0.0 turns them into +0.0, and big-then-small samples show the tap
// order (a sum taken in another order rounds the small ones away differently).
TEST(NumberRunRows, SignedZerosAndCancellationFollowTheCpuSteps) {
    std::mt19937 rng(11);
    for (const auto& set : run_row_sets())
        for (const auto& [step, taps] : SHAPES) {
            const std::size_t n = 13;
            std::vector<double> w(taps);
            for (std::size_t t = 0; t < taps; ++t) w[t] = t % 2 ? 0.75 : -0.375 - 0.0625 * static_cast<double>(t);
            std::vector<std::uint32_t> row(step * (n - 1) + taps);
            for (std::size_t i = 0; i < row.size(); ++i) {
                const std::size_t k = (i / step) % 3;
                float f = k == 0 ? (i % 2 ? 0.0f : -0.0f) : k == 1 ? (i % 2 ? 1e30f : -1e30f) : 1.0f + static_cast<float>(i);
                if (rng() % 5 == 0) f = -0.0f;
                row[i] = std::bit_cast<std::uint32_t>(f);
            }
            expect_same_as_cpu(set, NumberKind::F, step, taps, w, row, n);
            // All zeros: every output +0.0 whatever the signs.
            std::vector<std::uint32_t> zeros(row.size(), std::bit_cast<std::uint32_t>(-0.0f));
            const auto src = exact_row(zeros);
            std::vector<std::uint32_t> got(n);
            set.rows->run(NumberKind::F, step, taps, w.data(), src.get(), got.data(), n);
            for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(got[j], 0u) << set.name << " " << step << " " << taps;
        }
}

// Huge samples that cancel next to small ones: (H - H) + s keeps s where
// (H + s) - H loses it, so any other order of the taps gives other words.
TEST(NumberRunRows, CancellingSumsShowTheTapOrder) {
    std::mt19937 rng(5);
    const double f_weights[] = {1.0, -1.0, 0.5, 3.0};
    const float f_samples[] = {0x1p40f, -0x1p40f, 1e-3f, 7.0f, -0.0f, 0x1p41f};
    const double i_weights[] = {0x1p29, -0x1p29, 1.0, 3.0};
    const std::int32_t i_samples[] = {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
                                      100, -37, 0, 1 << 30};
    for (const auto& set : run_row_sets())
        for (const NumberKind kind : {NumberKind::F, NumberKind::I})
            for (const auto& [step, taps] : SHAPES)
                for (int round = 0; round < 8; ++round) {
                    const std::size_t n = 40;
                    std::vector<double> w(taps);
                    for (auto& x : w) x = kind == NumberKind::I ? i_weights[rng() % 4] : f_weights[rng() % 4];
                    std::vector<std::uint32_t> row(step * (n - 1) + taps);
                    for (auto& x : row)
                        x = kind == NumberKind::I ? std::bit_cast<std::uint32_t>(i_samples[rng() % 6])
                                                  : std::bit_cast<std::uint32_t>(f_samples[rng() % 6]);
                    expect_same_as_cpu(set, kind, step, taps, w, row, n);
                }
}

// "I" sums at the rounding and saturation edges: halves away from zero, beyond
// the 32-bit range clamped, NaN impossible but infinities saturate.
TEST(NumberRunRows, IntegerSumsRoundHalfAwayAndSaturate) {
    for (const auto& set : run_row_sets()) {
        const std::vector<double> w = {0.5, 0.5};
        const std::vector<std::int32_t> s = {1, 2, -1, -2, 3, 0, -3, 0, std::numeric_limits<std::int32_t>::max(),
                                             std::numeric_limits<std::int32_t>::max(), 0, 0};
        std::vector<std::uint32_t> row(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) row[i] = std::bit_cast<std::uint32_t>(s[i]);
        const std::size_t n = 6;
        std::vector<std::uint32_t> got(n);
        set.rows->run(NumberKind::I, 2, 2, w.data(), row.data(), got.data(), n);
        const std::int32_t want[] = {2, -2, 2, -2, std::numeric_limits<std::int32_t>::max(), 0};
        for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(std::bit_cast<std::int32_t>(got[j]), want[j]) << set.name << j;
        expect_same_as_cpu(set, NumberKind::I, 2, 2, w, row, n);
        const std::vector<double> big = {4.0, 4.0};
        expect_same_as_cpu(set, NumberKind::I, 2, 2, big, row, n);
    }
}

}  // namespace
