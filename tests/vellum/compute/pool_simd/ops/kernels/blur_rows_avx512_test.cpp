#include "vellum/compute/pool_simd/ops/kernels/blur_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../../page_end_bytes.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

using WidePageEnd = vellum::test::PageEndBytes;

struct WideWeights {
    std::uint32_t ri, ww, fw;
    std::uint16_t add = 0, mul = 0;  // the high-multiply form, mul 0 where none
};

// The weights of a radius as the blur makes them (ww = 2^24 / (2 r + 1) in f32,
// fw half of what the whole samples leave), with the high-multiply form of a
// whole radius searched and checked on every window sum.
WideWeights wide_weights_of(float r) {
    WideWeights w;
    w.ri = static_cast<std::uint32_t>(r);
    w.ww = static_cast<std::uint32_t>(16777216.0f / (r + r + 1.0f));
    w.fw = static_cast<std::uint32_t>((16777216 - std::uint64_t{w.ww} * (2 * w.ri + 1)) >> 1);
    if (w.fw != 0) return w;
    const std::uint32_t top = 255 * (2 * w.ri + 1);
    for (std::uint32_t mul = w.ww >> 8; mul <= (w.ww >> 8) + 2 && mul <= 0xFFFF; ++mul)
        for (std::uint32_t add = 0; add <= 2 * w.ri + 1 && top + add <= 0xFFFF; ++add) {
            bool all = mul != 0;
            for (std::uint32_t a = 0; a <= top && all; ++a)
                all = ((a + add) * mul) >> 16 == (std::uint64_t{a} * w.ww + (1u << 23)) >> 24;
            if (all) {
                w.add = static_cast<std::uint16_t>(add);
                w.mul = static_cast<std::uint16_t>(mul);
                return w;
            }
        }
    return w;
}

// Radii of the blur's 16-bit rows: 0 with and without edge weight, fractional
// ones, the Gaussian's 1.375, whole radii with and without the high-multiply
// form, 50 and the largest whose sums stay below 2^15; x and y radii differ in
// the column tests by taking a different entry from the row tests.
const float WIDE_RADII[] = {0.0f, 0.5f, 1.0f, 1.375f, 2.0f, 3.0f, 4.25f, 5.0f, 7.0f, 50.0f, 63.9f};

// Samples mostly 255 (the largest sums and edges), the rest random.
void heavy_wide(std::mt19937& g, std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(g() % 2 == 0 ? 255 : g());
}

// The 512-bit row passes against the 128-bit (or scalar) set: rows of 1 to 70
// pixels of 1 to 4 bytes and a long one, each rule of each radius, the padded
// row ending at an unreadable page (and starting right after its padding), and
// a guard byte after the result.
TEST(SimdBlurRowsAvx512, RowScansEqualThe128BitRows) {
    const BlurRows* wide = avx512_blur_rows();
    if (wide == nullptr) GTEST_SKIP() << "no AVX-512 with byte permutes";
    const BlurRows& base = blur_rows();
    std::mt19937 g(512);
    std::vector<std::uint32_t> widths;
    for (std::uint32_t n = 1; n <= 70; ++n) widths.push_back(n);
    widths.push_back(1000);
    for (const std::size_t ch : {1, 2, 3, 4})
        for (const float r : WIDE_RADII)
            for (const std::uint32_t n : widths) {
                const WideWeights w = wide_weights_of(r);
                const std::size_t side = (w.ri + 1) * ch, bytes = n * ch;
                WidePageEnd padded(bytes + 2 * side);
                heavy_wide(g, padded.data() + side, bytes);
                for (std::size_t i = 0; i < side; i += ch) {
                    std::memcpy(padded.data() + i, padded.data() + side, ch);
                    std::memcpy(padded.data() + side + bytes + i, padded.data() + side + bytes - ch, ch);
                }
                for (const bool div : {false, true}) {
                    if (div && w.mul == 0) continue;
                    const std::uint16_t mul = div ? w.mul : 0;
                    std::vector<std::uint8_t> want(bytes);
                    base.box_row_scan(padded.data() + side, want.data(), bytes, ch, w.ri, w.ww, w.fw, w.add, mul);
                    WidePageEnd got(bytes);
                    wide->box_row_scan(padded.data() + side, got.data(), bytes, ch, w.ri, w.ww, w.fw, w.add, mul);
                    for (std::size_t i = 0; i < bytes; ++i)
                        ASSERT_EQ(got.data()[i], want[i])
                            << "ch " << ch << " n " << n << " r " << r << " mul " << mul << " at byte " << i;
                }
            }
}

// A pass down the columns as the adapter drives it: add_row for the first
// window, then one step per row over clamped rows, the 512-bit set against the
// 128-bit set on the same rows; rows 1 to 70 pixels wide of 1 to 4 bytes (every
// partial block of the even and odd sums), odd heights, every row ending at an
// unreadable page, and a guard after the sums and the output.
TEST(SimdBlurRowsAvx512, ColumnStepsEqualThe128BitRows) {
    const BlurRows* wide = avx512_blur_rows();
    if (wide == nullptr) GTEST_SKIP() << "no AVX-512 with byte permutes";
    const BlurRows& base = blur_rows();
    std::mt19937 g(513);
    for (const float r : WIDE_RADII)
        for (const std::uint32_t rows : {1u, 3u, 7u, 21u})
            for (std::size_t px = 1; px <= 70; ++px) {
                const std::size_t ch = 1 + px % 4, row_bytes = px * ch;
                const WideWeights w = wide_weights_of(r);
                std::vector<std::unique_ptr<WidePageEnd>> in;
                for (std::uint32_t y = 0; y < rows; ++y) {
                    in.push_back(std::make_unique<WidePageEnd>(row_bytes));
                    heavy_wide(g, in.back()->data(), row_bytes);
                }
                const std::int64_t ri = w.ri, last = std::int64_t{rows} - 1;
                const auto row = [&](std::int64_t y) { return in[std::clamp<std::int64_t>(y, 0, last)]->data(); };
                for (const bool div : {false, true}) {
                    if (div && w.mul == 0) continue;
                    const std::uint16_t mul = div ? w.mul : 0;
                    std::vector<std::uint16_t> a_base(row_bytes), a_wide(row_bytes + 1, 0xBEEF);
                    for (std::int64_t q = -ri; q <= ri; ++q) {
                        base.add_row(a_base.data(), row(q), row_bytes, q == -ri);
                        wide->add_row(a_wide.data(), row(q), row_bytes, q == -ri);
                    }
                    for (std::int64_t y = 0; y <= last; ++y) {
                        std::vector<std::uint8_t> want(row_bytes);
                        base.box_column_step(row(y - ri - 1), row(y - ri), row(y + ri + 1), a_base.data(),
                                             want.data(), row_bytes, w.ww, w.fw, w.add, mul);
                        WidePageEnd got(row_bytes);
                        wide->box_column_step(row(y - ri - 1), row(y - ri), row(y + ri + 1), a_wide.data(),
                                              got.data(), row_bytes, w.ww, w.fw, w.add, mul);
                        for (std::size_t i = 0; i < row_bytes; ++i)
                            ASSERT_EQ(got.data()[i], want[i]) << "r " << r << " width " << px << " ch " << ch
                                                              << " rows " << rows << " mul " << mul << " at " << i
                                                              << "," << y;
                        ASSERT_EQ(a_wide.back(), 0xBEEF);
                    }
                }
            }
}

// The direct column step of radii up to 2 against the 128-bit one, on rows that
// end at an unreadable page, 1 to 70 pixels of 1 to 4 bytes.
TEST(SimdBlurRowsAvx512, DirectColumnStepsEqualThe128BitRows) {
    const BlurRows* wide = avx512_blur_rows();
    if (wide == nullptr) GTEST_SKIP() << "no AVX-512 with byte permutes";
    const BlurRows& base = blur_rows();
    std::mt19937 g(514);
    for (const float r : {0.0f, 0.5f, 1.0f, 1.375f, 2.0f, 2.5f})
        for (std::size_t px = 1; px <= 70; ++px) {
            const std::size_t ch = 1 + (px * 3) % 4, row_bytes = px * ch;
            const WideWeights w = wide_weights_of(r);
            std::vector<std::unique_ptr<WidePageEnd>> in;
            for (std::uint32_t q = 0; q < 2 * w.ri + 3; ++q) {
                in.push_back(std::make_unique<WidePageEnd>(row_bytes));
                heavy_wide(g, in.back()->data(), row_bytes);
            }
            const std::uint8_t* win[7];
            for (std::size_t q = 0; q < in.size(); ++q) win[q] = in[q]->data();
            for (const bool div : {false, true}) {
                if (div && w.mul == 0) continue;
                const std::uint16_t mul = div ? w.mul : 0;
                std::vector<std::uint8_t> want(row_bytes);
                base.box_column_direct(win, w.ri, want.data(), row_bytes, w.ww, w.fw, w.add, mul);
                WidePageEnd got(row_bytes);
                wide->box_column_direct(win, w.ri, got.data(), row_bytes, w.ww, w.fw, w.add, mul);
                for (std::size_t i = 0; i < row_bytes; ++i)
                    ASSERT_EQ(got.data()[i], want[i]) << "r " << r << " width " << px << " ch " << ch << " mul " << mul
                                                      << " at " << i;
            }
        }
}

}  // namespace
