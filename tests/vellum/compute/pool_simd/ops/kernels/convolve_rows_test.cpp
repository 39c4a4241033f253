/*
 * Checks every available set of convolution row kernels against a scalar model of one sample's
 * sum. convolve_row_sets lists the scalar rows and, when vector rows are compiled in, the vector
 * rows too. model_sum rebuilds each sum in the kernels' own order of products and fused adds, so
 * results are compared exactly after clamping, including infinite and NaN sums. Outputs sit
 * between guard values, so a write outside the interior shows as a changed guard.
 */
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

struct ConvolveRowSet {
    std::string name;
    const ConvolveRows* rows;
};

std::vector<ConvolveRowSet> convolve_row_sets() {
    std::vector<ConvolveRowSet> s = {{"scalar", &scalar_convolve_rows()}};
#if VELLUM_HAS_VECTOR_CONVOLVE_ROWS
#if defined(__x86_64__)
    // On x86-64 the vector rows are listed only when the processor reports SSE4.1; elsewhere they
    // are listed whenever they are compiled in.
    if (pictor::cpu::has_sse41()) s.push_back({"vector", &vector_convolve_rows()});
#else
    s.push_back({"vector", &vector_convolve_rows()});
#endif
#endif
    return s;
}

// The sum of one sample, step by step as the row kernels define it.
float model_sum(int S, const std::vector<std::vector<float>>& rows, std::size_t i, std::size_t step, const float* k,
                float bias) {
    // The bias starts the sum and each row's partial is added in row order; float rounding matches
    // the kernels only while this order is kept.
    float ss = bias;
    for (int r = 0; r < S; ++r) {
        // t(dx) reads the sample dx pixels away, at step bytes per pixel: for i = 7 and step 3,
        // t(-1) reads index 4.
        auto t = [&](int dx) { return rows[r][i + static_cast<std::ptrdiff_t>(dx) * static_cast<std::ptrdiff_t>(step)]; };
        const float* kr = k + S * r;
        float x;
        // Three taps start from the centre product and fuse the left and right taps onto it. Five
        // taps start from t(-1), then fuse t(-2), t(0), t(1) and t(2).
        if (S == 3) {
            x = t(0) * kr[1];
            x = std::fma(t(-1), kr[0], x);
            x = std::fma(t(1), kr[2], x);
        } else {
            x = t(-1) * kr[1];
            x = std::fma(t(-2), kr[0], x);
            x = std::fma(t(0), kr[2], x);
            x = std::fma(t(1), kr[3], x);
            x = std::fma(t(2), kr[4], x);
        }
        ss = ss + x;
    }
    return ss;
}

// Rows of bytes and of i32 samples, filled between guards, for random weights
// (large ones give infinite and NaN sums) against the step-by-step model.
TEST(SimdConvolveRows, ByteAndI32RowsEqualTheModelInsideTheirRange) {
    std::mt19937 g(120);
    std::uniform_real_distribution<float> small(-3.0f, 3.0f);
    for (const auto& set : convolve_row_sets())
        for (const int S : {3, 5})
            for (const std::size_t step : {1, 2, 3, 4})
                for (const std::size_t width : {5, 6, 7, 8, 9, 16, 17, 33, 40}) {
                    for (int trial = 0; trial < 4; ++trial) {
                        std::vector<float> k(S * S);
                        // Trials 0 to 2 scale weights in [-3, 3) by 1, 2 or 3. Trial 3 picks plus
                        // or minus 3e38, so sums overflow to infinity and opposite infinities meet
                        // as NaN.
                        for (auto& x : k) x = trial == 3 ? (g() % 2 ? 3e38f : -3e38f) : small(g) * (trial + 1);
                        const float bias = 0.5f + static_cast<float>(g() % 7);
                        const std::size_t n = width * step;
                        std::vector<std::vector<std::uint8_t>> in(S, std::vector<std::uint8_t>(n));
                        std::vector<std::vector<float>> as_float(S, std::vector<float>(n));
                        std::vector<const std::uint8_t*> ptr(S);
                        for (int r = 0; r < S; ++r) {
                            for (std::size_t i = 0; i < n; ++i) {
                                in[r][i] = static_cast<std::uint8_t>(g());
                                as_float[r][i] = in[r][i];
                            }
                            ptr[r] = in[r].data();
                        }
                        // Sixteen guard bytes of 0x5A sit on each side of the row; the kernel
                        // writes from out + 16.
                        std::vector<std::uint8_t> out(n + 32, 0x5A);
                        // The interior skips S/2 pixels at each edge, where taps would fall
                        // outside the row: S 5, step 3 and width 9 give n 27, begin 6 and end 21.
                        const std::size_t begin = (S / 2) * step, end = n - (S / 2) * step;
                        (S == 3 ? set.rows->bytes3 : set.rows->bytes5)(ptr.data(), out.data() + 16, begin, end, step,
                                                                       k.data(), bias);
                        const std::string what = set.name + " S " + std::to_string(S) + " step " +
                                                 std::to_string(step) + " width " + std::to_string(width);
                        for (std::size_t i = 0; i < n + 32; ++i) {
                            std::uint8_t want = 0x5A;
                            if (i >= 16 + begin && i < 16 + end) {
                                const float ss = model_sum(S, as_float, i - 16, step, k.data(), bias);
                                // Clamp to [0, 255], then truncate. A NaN fails ss > 0 and becomes
                                // 0, and +inf becomes 255.
                                float v = ss > 0.0f ? ss : 0.0f;
                                v = v < 255.0f ? v : 255.0f;
                                want = static_cast<std::uint8_t>(static_cast<int>(v));
                            }
                            ASSERT_EQ(out[i], want) << what << " byte " << i;
                        }
                    }
                    // i32 samples of one pixel each.
                    std::vector<std::vector<std::int32_t>> in(S, std::vector<std::int32_t>(width));
                    std::vector<std::vector<float>> as_float(S, std::vector<float>(width));
                    std::vector<const std::uint8_t*> ptr(S);
                    for (int r = 0; r < S; ++r) {
                        for (std::size_t i = 0; i < width; ++i) {
                            // Half the samples are shifted right by 12, so smaller magnitudes are
                            // tested as well as full-range ones.
                            in[r][i] = static_cast<std::int32_t>(g()) >> (g() % 2 ? 0 : 12);
                            as_float[r][i] = static_cast<float>(in[r][i]);
                        }
                        ptr[r] = reinterpret_cast<const std::uint8_t*>(in[r].data());
                    }
                    std::vector<float> k(S * S);
                    for (auto& x : k) x = small(g);
                    std::vector<std::int32_t> out(width + 2, 77);
                    (S == 3 ? set.rows->i32_3 : set.rows->i32_5)(ptr.data(),
                                                                 reinterpret_cast<std::uint8_t*>(out.data() + 1),
                                                                 static_cast<std::uint32_t>(width), k.data(), 0.5f);
                    for (std::size_t x = 0; x < width + 2; ++x) {
                        std::int32_t want = 77;
                        if (x >= 1 + std::size_t(S / 2) && x < 1 + width - std::size_t(S / 2)) {
                            const float ss = model_sum(S, as_float, x - 1, 1, k.data(), 0.5f);
                            // Negative and NaN sums give 0, because the negated >= is true for
                            // NaN. Sums of 2^31 or more saturate, and others truncate: 3e9 gives
                            // 2147483647.
                            want = !(ss >= 0.0f) ? 0
                                   : ss >= 2147483648.0f ? std::numeric_limits<std::int32_t>::max()
                                                         : static_cast<std::int32_t>(ss);
                        }
                        ASSERT_EQ(out[x], want) << set.name << " i32 S " << S << " width " << width << " x " << x;
                    }
                }
}

}  // namespace
