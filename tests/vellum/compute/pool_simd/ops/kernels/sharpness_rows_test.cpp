/*
 * Checks every sharpness row set built for this machine against byte-exact reference models. The
 * scalar set is always tested; the vector set is added when it is compiled in, and on x86-64 only
 * if the processor reports SSE4.1. `smooth` is compared with a float model of a weighted 3×3
 * neighbourhood, and `blend` with a double linear mix. Every output buffer is prefilled with guard
 * bytes, so the tests also catch writes outside the requested range.
 */
#include "vellum/compute/pool_simd/ops/kernels/sharpness_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

// `name` only labels failure messages.
struct SharpnessRowSet {
    std::string name;
    const SharpnessRows* rows;
};

std::vector<SharpnessRowSet> sharpness_row_sets() {
    std::vector<SharpnessRowSet> s = {{"scalar", &scalar_sharpness_rows()}};
#if VELLUM_HAS_VECTOR_SHARPNESS_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) s.push_back({"vector", &vector_sharpness_rows()});
#else
    s.push_back({"vector", &vector_sharpness_rows()});
#endif
#endif
    return s;
}

// The smoothing of one byte as the header states it, one f32 rounding per step.
std::uint8_t smooth_model(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, std::size_t i,
                          std::size_t step) {
    // Each outer row contributes two 1/13 taps. The middle row's side taps also take 1/13 and its
    // centre takes 5/13, so the nine weights total 13/13. Three rows of 255 therefore sum to about
    // 255.5 and hit the upper clamp.
    const float k1 = 1.0f / 13.0f, k5 = 5.0f / 13.0f;
    const auto t = [&](const std::uint8_t* r, float kc) {
        float a = float(r[i - step]) * k1;
        a = a + float(r[i]) * kc;
        return a + float(r[i + step]) * k1;
    };
    float a = t(down, k1);
    // The 0.5 is added after the down row and before the other two. Float addition is not
    // associative, so this order is part of the model. The cast below truncates, which makes this
    // the rounding step.
    a = a + 0.5f;
    a = a + t(mid, k5);
    a = a + t(up, k1);
    // The negated comparison sends both non-positive values and NaN to 0.
    if (!(a > 0.0f)) return 0;
    return a >= 255.0f ? 255 : static_cast<std::uint8_t>(a);
}

std::uint8_t blend_model(std::uint8_t s, std::uint8_t m, double g, double f) {
    // There is no rounding term here, so the truncating cast below decides the result.
    const double p = g * double(s) + f * double(m);
    if (!(p > 0.0)) return 0;
    return p >= 255.0 ? 255 : static_cast<std::uint8_t>(p);
}

// Rows of widths around the 16-byte blocks and every step, smoothed over their
// interior, against the model; the bytes outside [begin, end) keep their guard.
TEST(SimdSharpnessRows, SmoothingEqualsTheModel) {
    // The fixed seed makes any failure reproducible.
    std::mt19937 gen(121);
    for (const auto& set : sharpness_row_sets())
        for (const std::size_t step : {1, 2, 3, 4})
            for (const std::size_t n : {3, 4, 17, 18, 40}) {
                // The first and last pixels are left out of the range passed below, so `i - step`
                // and `i + step` stay inside each row.
                const std::size_t bytes = n * step;
                std::vector<std::uint8_t> up(bytes), mid(bytes), down(bytes);
                for (auto* r : {&up, &mid, &down})
                    for (auto& b : *r) b = static_cast<std::uint8_t>(gen() % 4 == 0 ? 255 : gen() & 255);
                std::vector<std::uint8_t> s(bytes, 0xEE);
                set.rows->smooth(up.data(), mid.data(), down.data(), s.data(), step, bytes - step, step);
                for (std::size_t i = 0; i < bytes; ++i) {
                    const bool inside = i >= step && i < bytes - step;
                    ASSERT_EQ(s[i], inside ? smooth_model(up.data(), mid.data(), down.data(), i, step) : 0xEE)
                        << set.name << " step " << step << " n " << n << " i " << i;
                }
            }
}

// The f64 blend for factors whose sums round below an integer (0.3, 1.1), huge
// ones (NaN from inf - inf gives 0) and the alpha bytes kept.
TEST(SimdSharpnessRows, BlendEqualsTheModel) {
    std::mt19937 gen(18);
    const double big = std::numeric_limits<double>::max();
    for (const auto& set : sharpness_row_sets())
        for (const double f : {0.0, 0.3, 1.1, -2.5, big, -big})
            for (const auto& [channels, colour] : {std::pair<std::size_t, std::size_t>{1, 1}, {2, 1}, {3, 3}, {4, 3}, {4, 4}})
                for (const std::size_t n : {1, 15, 16, 33}) {
                    const std::size_t bytes = n * channels;
                    // `out` has one extra byte, which guards the end of the range.
                    std::vector<std::uint8_t> s(bytes), m(bytes), out(bytes + 1, 0xEE);
                    for (std::size_t i = 0; i < bytes; ++i) {
                        s[i] = static_cast<std::uint8_t>(gen());
                        m[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 3 : gen());
                    }
                    set.rows->blend(s.data(), m.data(), out.data(), bytes, 1.0 - f, f, channels, colour);
                    for (std::size_t i = 0; i < bytes; ++i)
                        ASSERT_EQ(out[i], i % channels >= colour ? m[i] : blend_model(s[i], m[i], 1.0 - f, f))
                            << set.name << " f " << f << " channels " << channels << " i " << i;
                    // A write one byte past `bytes` would overwrite this guard.
                    EXPECT_EQ(out[bytes], 0xEE);
                }
}

}  // namespace
