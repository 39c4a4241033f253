#include "vellum/compute/pool_simd/ops/kernels/convolve_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../page_end_bytes.hpp"
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
using vellum::test::PageEndBytes;

// Weights of one trial: small, large enough that sums overflow to +-inf, and
// +-inf sums meeting (NaN), all divided by nothing (the rows take them as given).
std::vector<float> trial_weights(int S, int trial, std::mt19937& g) {
    std::uniform_real_distribution<float> small(-3.0f, 3.0f);
    std::vector<float> k(static_cast<std::size_t>(S * S));
    for (auto& x : k) {
        switch (trial % 4) {
            case 0: x = small(g); break;
            case 1: x = small(g) * 40.0f; break;
            case 2: x = 3e38f; break;
            default: x = g() % 2 ? 3e38f : -3e38f; break;
        }
    }
    return k;
}

// Float rows and output bytes each ending where an unreadable page begins: a read
// past a row's last sample or a write past the row's last byte stops the test.
// Every width from S (narrower rows have no interior) to 70, 1 to 4 channels, against
// the scalar rows (the CPU's steps one sample at a time).
TEST(SimdConvolveRowsAvx512, ByteRowsEqualTheScalarRowsAtPageEnds) {
    if (!avx512_convolve_rows_supported()) GTEST_SKIP() << "no AVX-512 VBMI on this processor";
    std::mt19937 g(512);
    for (const int S : {3, 5})
        for (std::size_t step = 1; step <= 4; ++step)
            for (std::size_t width = static_cast<std::size_t>(S); width <= 70; ++width)
                for (int trial = 0; trial < 4; ++trial) {
                    const std::size_t n = width * step;
                    const std::vector<float> k = trial_weights(S, trial, g);
                    const float bias = 0.5f + static_cast<float>(g() % 9) - 4.0f;
                    std::vector<std::vector<std::uint8_t>> bytes(static_cast<std::size_t>(S), std::vector<std::uint8_t>(n));
                    std::vector<std::unique_ptr<PageEndBytes>> floats;
                    std::array<const std::uint8_t*, 5> byte_rows{};
                    std::array<const float*, 5> float_rows{};
                    for (int r = 0; r < S; ++r) {
                        for (auto& b : bytes[r]) b = static_cast<std::uint8_t>(g());
                        floats.push_back(std::make_unique<PageEndBytes>(n * sizeof(float)));
                        float* f = reinterpret_cast<float*>(floats.back()->data());
                        bytes_to_floats_avx512(bytes[r].data(), f, n);
                        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(f[i], static_cast<float>(bytes[r][i]));
                        byte_rows[r] = bytes[r].data();
                        float_rows[r] = f;
                    }
                    const std::size_t begin = (S / 2) * step, end = n - (S / 2) * step;
                    std::vector<std::uint8_t> want(n, 0xA5);
                    PageEndBytes got(n);
                    std::memset(got.data(), 0xA5, n);
                    const auto& scalar = scalar_convolve_rows();
                    (S == 3 ? scalar.bytes3 : scalar.bytes5)(byte_rows.data(), want.data(), begin, end, step, k.data(),
                                                             bias);
                    (S == 3 ? conv_row3f_avx512 : conv_row5f_avx512)(float_rows.data(), got.data(), begin, end, step,
                                                                     k.data(), bias);
                    ASSERT_EQ(std::memcmp(want.data(), got.data(), n), 0)
                        << "S " << S << " step " << step << " width " << width << " trial " << trial;
                }
}

// The conversion alone, n from 0 to 70 bytes ending at a page end.
TEST(SimdConvolveRowsAvx512, BytesToFloatsReadsExactlyItsBytes) {
    if (!avx512_convolve_rows_supported()) GTEST_SKIP() << "no AVX-512 VBMI on this processor";
    for (std::size_t n = 0; n <= 70; ++n) {
        PageEndBytes in(n), out(n * sizeof(float));
        for (std::size_t i = 0; i < n; ++i) in.data()[i] = static_cast<std::uint8_t>(255 - 3 * i);
        bytes_to_floats_avx512(in.data(), reinterpret_cast<float*>(out.data()), n);
        for (std::size_t i = 0; i < n; ++i) {
            float f;
            std::memcpy(&f, out.data() + 4 * i, 4);
            ASSERT_EQ(f, static_cast<float>(in.data()[i])) << n << " " << i;
        }
    }
}

// i32 rows against the existing scalar rows: sums below 0, of 2^31 and more, NaN
// and +-inf, rows and outputs at page ends, widths 1 to 70.
TEST(SimdConvolveRowsAvx512, I32RowsEqualTheScalarRowsAtPageEnds) {
    if (!avx512_convolve_rows_supported()) GTEST_SKIP() << "no AVX-512 VBMI on this processor";
    std::mt19937 g(31);
    for (const int S : {3, 5})
        for (std::uint32_t width = 1; width <= 70; ++width)
            for (int trial = 0; trial < 4; ++trial) {
                const std::size_t bytes = std::size_t{width} * 4;
                std::vector<std::unique_ptr<PageEndBytes>> rows;
                std::vector<const std::uint8_t*> ptr;
                for (int r = 0; r < S; ++r) {
                    rows.push_back(std::make_unique<PageEndBytes>(bytes));
                    for (std::uint32_t x = 0; x < width; ++x) {
                        const std::int32_t v = static_cast<std::int32_t>(g()) >> (g() % 2 ? 0 : 16);
                        std::memcpy(rows.back()->data() + 4 * x, &v, 4);
                    }
                    ptr.push_back(rows.back()->data());
                }
                const std::vector<float> k = trial_weights(S, trial, g);
                std::vector<std::uint8_t> want(bytes, 0x3C);
                PageEndBytes got(bytes);
                std::memset(got.data(), 0x3C, bytes);
                const auto& scalar = scalar_convolve_rows();
                (S == 3 ? scalar.i32_3 : scalar.i32_5)(ptr.data(), want.data(), width, k.data(), 0.5f);
                (S == 3 ? conv_i32_3_avx512 : conv_i32_5_avx512)(ptr.data(), got.data(), width, k.data(), 0.5f);
                ASSERT_EQ(std::memcmp(want.data(), got.data(), bytes), 0)
                    << "S " << S << " width " << width << " trial " << trial;
            }
}

}  // namespace
