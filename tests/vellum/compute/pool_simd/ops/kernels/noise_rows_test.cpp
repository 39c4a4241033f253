#include "vellum/compute/pool_simd/ops/kernels/noise_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/noise_draw.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
namespace fx = vellum::ops::effects;

std::vector<std::pair<std::string, const NoiseRows*>> noise_row_sets() {
    std::vector<std::pair<std::string, const NoiseRows*>> s = {{"scalar", &scalar_noise_rows()}};
#if VELLUM_HAS_VECTOR_NOISE_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) s.emplace_back("vector", &vector_noise_rows());
#else
    s.emplace_back("vector", &vector_noise_rows());
#endif
#endif
    return s;
}

// Values as the generator gives them (p in (-1, 1), r in (0, 1)), plus the
// edges of that range: r just above 0 (the largest magnitudes), r near 1 (the
// smallest), p = 0 and p near +-1.
struct NoiseValues {
    std::vector<double> p, r, ln_r;
    void add(double pv, double rv) {
        p.push_back(pv);
        r.push_back(rv);
        ln_r.push_back(std::log(rv));
    }
};

NoiseValues noise_values(std::size_t n, std::mt19937_64& g) {
    NoiseValues v;
    const double edges[][2] = {{0.5, std::numeric_limits<double>::denorm_min()},
                               {-0.999999, 1e-300},
                               {1e-9, 0.9999999999},
                               {0.0, 0.25},
                               {-0.3, std::nextafter(1.0, 0.0)},
                               {0.7071, 0.5}};
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (std::size_t i = 0; v.p.size() < n; ++i) {
        if (i % 5 == 0) {
            const auto& e = edges[(i / 5) % std::size(edges)];
            v.add(e[0], e[1]);
            continue;
        }
        const double p = d(g), q = d(g), r = p * p + q * q;
        if (r < 1.0 && r > 0.0) v.add(p, r);
    }
    return v;
}

// Every byte equals the scalar rule at sigmas from 0 to past the clamp, for
// counts around the 8-value block (the bytes past n stay untouched), and the
// block count is ceil(n / 8).
TEST(SimdNoiseRows, BytesEqualTheScalarRule) {
    std::mt19937_64 g(5);
    const double sigmas[] = {0.0, 1.100000023841858, 10.0, 50.0, 127.5, 1e6, 1e300};
    for (const auto& [name, rows] : noise_row_sets())
        for (const std::size_t n : {1, 2, 7, 8, 9, 15, 16, 17, 100})
            for (const double s : sigmas) {
                const NoiseValues v = noise_values(n, g);
                std::vector<std::uint8_t> out(n + 9, 0x5A);
                const std::uint64_t blocks = rows->to_bytes(v.p.data(), v.r.data(), v.ln_r.data(), n, s, out.data());
                EXPECT_EQ(blocks, (n + 7) / 8) << name;
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(out[i], fx::noise_byte({v.p[i], v.r[i]}, s))
                        << name << " n " << n << " sigma " << s << " i " << i << " p " << v.p[i] << " r " << v.r[i];
                for (std::size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A) << name;
            }
}

// The clamp's edges: 128 exactly for sigma 0, and values landing on, just
// below and past 0 and 255, negative zero among them.
TEST(SimdNoiseRows, ClampEdgesMatchTheScalarRule) {
    // With r = 1/2 the byte is sqrt(-2 ln r / r) * p * s + 128: p aims it at
    // each target (before the clamp) for s = 1, and at its mirror for s = -1.
    const double r = 0.5, ln_r = std::log(r), g1 = std::sqrt(ln_r * -2.0 / r);
    std::vector<double> ps, rs, ls;
    std::vector<double> targets = {-128.0, -127.999, 126.999, 127.0, 127.5, 128.0, -128.5, -0.0, 0.0};
    for (const double t : targets) {
        ps.push_back(t / g1);
        rs.push_back(r);
        ls.push_back(ln_r);
    }
    for (const auto& [name, rows] : noise_row_sets())
        for (const double s : {1.0, 0.0, -1.0}) {
            std::vector<std::uint8_t> out(ps.size());
            rows->to_bytes(ps.data(), rs.data(), ls.data(), ps.size(), s, out.data());
            for (std::size_t i = 0; i < ps.size(); ++i)
                EXPECT_EQ(out[i], fx::noise_byte({ps[i], rs[i]}, s)) << name << " target " << targets[i] << " s " << s;
            if (s == 0.0) {
                for (const std::uint8_t b : out) EXPECT_EQ(b, 128) << name;
            }
        }
}

}  // namespace
