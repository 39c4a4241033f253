#include "vellum/compute/pool_simd/ops/kernels/blur_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/blur_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

struct BlurRowSet {
    std::string name;
    const BlurRows* rows;
};

std::vector<BlurRowSet> blur_row_sets() {
    std::vector<BlurRowSet> s = {{"scalar", &scalar_blur_rows()}};
#if VELLUM_HAS_VECTOR_BLUR_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) s.push_back({"vector", &vector_blur_rows()});
#else
    s.push_back({"vector", &vector_blur_rows()});
#endif
#endif
    if (const BlurRows* wide = avx512_blur_rows()) s.push_back({"avx512", wide});
    return s;
}

// One column pass from the definition in blur_rows.hpp, in 32-bit wrapping sums.
std::uint8_t model(const std::vector<std::uint8_t>& in, std::size_t row_bytes, std::size_t i, std::uint32_t rows,
                   std::uint64_t ri, std::uint32_t ww, std::uint32_t fw, std::int64_t y) {
    const auto c = [&](std::int64_t j) -> std::uint32_t {
        j = std::clamp<std::int64_t>(j, 0, std::int64_t{rows} - 1);
        return in[static_cast<std::size_t>(j) * row_bytes + i];
    };
    const std::int64_t r = static_cast<std::int64_t>(ri);
    std::uint32_t acc = 0;
    // Rows beyond the image (clamped) counted by multiplication, as a long window would.
    const std::int64_t lo = y - r, hi = y + r;
    const std::int64_t below = std::max<std::int64_t>(0, std::min<std::int64_t>(hi + 1, 0) - lo);
    const std::int64_t above = std::max<std::int64_t>(0, hi - std::max<std::int64_t>(lo - 1, std::int64_t{rows} - 1));
    acc += c(0) * static_cast<std::uint32_t>(below) + c(rows - 1) * static_cast<std::uint32_t>(above);
    for (std::int64_t j = std::max<std::int64_t>(lo, 0); j <= std::min<std::int64_t>(hi, rows - 1); ++j) acc += c(j);
    return static_cast<std::uint8_t>((acc * ww + (c(y - r - 1) + c(y + r + 1)) * fw + (1u << 23)) >> 24);
}

// Column ranges of a table of widths, heights and radii (0, small, past the
// height, and huge with wrapping sums) against the model; bytes outside the
// range keep their guard value.
TEST(SimdBlurRows, ColumnPassesEqualTheWindowModel) {
    std::mt19937 g(130);
    for (const auto& set : blur_row_sets())
        for (const std::size_t row_bytes : {1, 5, 16, 17, 33, 40})
            for (const std::uint32_t rows : {1u, 2u, 3u, 7u, 20u})
                for (const std::uint64_t ri : {0ull, 1ull, 2ull, 5ull, 30ull, 4000000000ull}) {
                    const std::uint32_t ww = ri > 1000 ? 0u : static_cast<std::uint32_t>(16777216 / (2 * ri + 1) - 7);
                    const std::uint32_t fw = ri > 1000 ? 8388608u : static_cast<std::uint32_t>((16777216 - ww * (2 * ri + 1)) / 2);
                    std::vector<std::uint8_t> in(row_bytes * rows);
                    for (auto& b : in) b = static_cast<std::uint8_t>(g());
                    std::vector<std::uint8_t> out(in.size(), 0xC3);
                    const std::size_t begin = row_bytes > 2 ? 1 : 0, end = row_bytes;
                    set.rows->box_columns(in.data(), out.data(), row_bytes, begin, end, rows, ri, ww, fw);
                    for (std::uint32_t y = 0; y < rows; ++y)
                        for (std::size_t i = 0; i < row_bytes; ++i) {
                            const std::uint8_t want =
                                i < begin ? 0xC3 : model(in, row_bytes, i, rows, ri, ww, fw, y);
                            ASSERT_EQ(out[y * row_bytes + i], want)
                                << set.name << " row bytes " << row_bytes << " rows " << rows << " ri " << ri
                                << " at " << i << "," << y;
                        }
                }
}

// One pass along rows of 1 to 4 channels: the direct sums (radius up to 4) and the
// prefix differences (larger radii, windows past both ends, huge radii with
// wrapping sums) against the same window model, each channel a line of its own.
TEST(SimdBlurRows, RowPassesEqualTheWindowModel) {
    std::mt19937 g(131);
    for (const auto& set : blur_row_sets())
        for (const std::size_t ch : {1, 2, 3, 4})
            for (const std::uint32_t n : {1u, 2u, 5u, 6u, 17u, 40u, 300u})
                for (const std::uint64_t ri : {0ull, 1ull, 4ull, 5ull, 7ull, 30ull, 4000000000ull}) {
                    const std::uint32_t ww = ri > 1000 ? 0u : static_cast<std::uint32_t>(16777216 / (2 * ri + 1) - 7);
                    const std::uint32_t fw = ri > 1000 ? 8388608u : static_cast<std::uint32_t>((16777216 - ww * (2 * ri + 1)) / 2);
                    std::vector<std::uint8_t> in(n * ch);
                    for (auto& b : in) b = static_cast<std::uint8_t>(g() % 3 == 0 ? 255 : g());
                    std::vector<std::uint8_t> out(in.size() + 1, 0xC3);
                    std::vector<std::uint8_t> pad(ri <= 4 ? (n + 2 * ri + 2) * ch : 0);
                    std::vector<std::uint32_t> prefix(ri <= 4 ? 0 : (n + 1) * ch);
                    set.rows->box_row(in.data(), out.data(), n, ch, ri, ww, fw, pad.data(), prefix.data());
                    for (std::uint32_t x = 0; x < n; ++x)
                        for (std::size_t c = 0; c < ch; ++c)
                            ASSERT_EQ(out[x * ch + c], model(in, ch, c, n, ri, ww, fw, x))
                                << set.name << " ch " << ch << " n " << n << " ri " << ri << " at " << x;
                    EXPECT_EQ(out.back(), 0xC3);
                }
}

// Weights of a radius as the blur computes them: ww = 2^24 / (2 r + 1) truncated,
// fw half of what the whole samples leave over.
struct Weights {
    std::uint64_t ri;
    std::uint32_t ww, fw;
};

Weights weights_of(float r) {
    Weights w;
    w.ri = static_cast<std::uint64_t>(r);
    w.ww = static_cast<std::uint32_t>(16777216.0f / (r + r + 1.0f));
    w.fw = static_cast<std::uint32_t>((16777216 - std::uint64_t{w.ww} * (2 * w.ri + 1)) >> 1);
    return w;
}

// Radii of the 16-bit kernels: 0 with and without edge weight, whole radii (edge
// weight of a few units), fractional ones (edge weight near ww / 2) and the
// largest radius whose sums stay below 2^15.
const float SUMS16_RADII[] = {0.0f, 0.3f, 0.5f, 1.0f, 1.375f, 2.0f, 3.0f, 4.5f, 5.0f, 17.25f, 49.49f, 63.0f, 63.9f};

// A high-multiply form (sum + add) * mul >> 16 equal to the rule on every window
// sum of a whole radius (fw = 0), searched near ww / 2^8; mul 0 where none is.
struct Divide {
    std::uint16_t add = 0, mul = 0;
};

Divide divide_form(const Weights& w) {
    if (w.fw != 0) return {};
    const std::uint32_t top = static_cast<std::uint32_t>(255 * (2 * w.ri + 1));
    for (std::uint32_t mul = w.ww >> 8; mul <= (w.ww >> 8) + 2 && mul <= 0xFFFF; ++mul)
        for (std::uint32_t add = 0; add <= 2 * w.ri + 1 && top + add <= 0xFFFF; ++add) {
            bool all = mul != 0;
            for (std::uint32_t a = 0; a <= top && all; ++a)
                all = ((a + add) * mul) >> 16 == (std::uint64_t{a} * w.ww + (1u << 23)) >> 24;
            if (all) return {static_cast<std::uint16_t>(add), static_cast<std::uint16_t>(mul)};
        }
    return {};
}

// The weights' rule and, where the radius has one, the high-multiply form.
std::vector<Divide> rules_of(const Weights& w) {
    std::vector<Divide> r = {Divide{}};
    if (const Divide d = divide_form(w); d.mul != 0) r.push_back(d);
    return r;
}

// Samples mostly 255 so the largest sums and edges are reached, the rest random.
std::vector<std::uint8_t> heavy_samples(std::mt19937& g, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(g() % 2 == 0 ? 255 : g());
    return v;
}

// One pass along rows of 1 to 4 channels through the running 16-bit sums, every
// width from 1 to 40 and a long row, against the window model; the kernel reads
// an exactly sized padded copy (no slack past either end) and writes n bytes.
TEST(SimdBlurRows, RowScansEqualTheWindowModel) {
    std::mt19937 g(132);
    std::vector<std::uint32_t> widths;
    for (std::uint32_t n = 1; n <= 40; ++n) widths.push_back(n);
    widths.push_back(1001);
    for (const auto& set : blur_row_sets())
        for (const std::size_t ch : {1, 2, 3, 4})
            for (const float r : SUMS16_RADII)
                for (const std::uint32_t n : widths) {
                    const Weights w = weights_of(r);
                    const std::vector<std::uint8_t> in = heavy_samples(g, n * ch);
                    const std::size_t side = (w.ri + 1) * ch;
                    std::vector<std::uint8_t> padded(in.size() + 2 * side);
                    // Pixel x of the padded row is in's pixel clamp(x - ri - 1, 0, n - 1).
                    for (std::size_t p = 0; p < padded.size() / ch; ++p) {
                        const std::int64_t x = std::clamp<std::int64_t>(
                            static_cast<std::int64_t>(p) - static_cast<std::int64_t>(w.ri) - 1, 0, std::int64_t{n} - 1);
                        for (std::size_t c = 0; c < ch; ++c) padded[p * ch + c] = in[static_cast<std::size_t>(x) * ch + c];
                    }
                    for (const Divide d : rules_of(w)) {
                        std::vector<std::uint8_t> out(in.size() + 1, 0xC3);
                        set.rows->box_row_scan(padded.data() + side, out.data(), in.size(), ch,
                                               static_cast<std::uint32_t>(w.ri), w.ww, w.fw, d.add, d.mul);
                        for (std::uint32_t x = 0; x < n; ++x)
                            for (std::size_t c = 0; c < ch; ++c)
                                ASSERT_EQ(out[x * ch + c], model(in, ch, c, n, w.ri, w.ww, w.fw, x))
                                    << set.name << " ch " << ch << " n " << n << " r " << r << " mul " << d.mul
                                    << " at " << x;
                        EXPECT_EQ(out.back(), 0xC3);
                    }
                }
}

// A pass down the columns as the adapter drives the 16-bit steps: the sums of the
// first row's window from add_row, then one step per row over clamped rows;
// every width from 1 to 40 (partial blocks of the sums) and odd heights.
TEST(SimdBlurRows, ColumnStepsEqualTheWindowModel) {
    std::mt19937 g(133);
    for (const auto& set : blur_row_sets())
        for (const float r : SUMS16_RADII)
            for (const std::uint32_t rows : {1u, 3u, 7u, 21u})
                for (std::size_t row_bytes = 1; row_bytes <= 40; ++row_bytes) {
                    const Weights w = weights_of(r);
                    const std::vector<std::uint8_t> in = heavy_samples(g, row_bytes * rows);
                    const std::int64_t ri = static_cast<std::int64_t>(w.ri), last = std::int64_t{rows} - 1;
                    const auto row = [&](std::int64_t y) {
                        return in.data() + static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, last)) * row_bytes;
                    };
                    for (const Divide d : rules_of(w)) {
                        std::vector<std::uint16_t> acc(row_bytes + 1, 0xBEEF);
                        for (std::int64_t q = -ri; q <= ri; ++q)
                            set.rows->add_row(acc.data(), row(q), row_bytes, q == -ri);
                        std::vector<std::uint8_t> out(row_bytes + 1);
                        for (std::int64_t y = 0; y <= last; ++y) {
                            out.assign(row_bytes + 1, 0xC3);
                            set.rows->box_column_step(row(y - ri - 1), row(y - ri), row(y + ri + 1), acc.data(),
                                                      out.data(), row_bytes, w.ww, w.fw, d.add, d.mul);
                            for (std::size_t i = 0; i < row_bytes; ++i)
                                ASSERT_EQ(out[i], model(in, row_bytes, i, rows, w.ri, w.ww, w.fw, y))
                                    << set.name << " row bytes " << row_bytes << " rows " << rows << " r " << r
                                    << " mul " << d.mul << " at " << i << "," << y;
                            ASSERT_EQ(out.back(), 0xC3);
                            ASSERT_EQ(acc.back(), 0xBEEF);
                        }
                    }
                }
}

// The direct column step of radii up to 2, on the same rows as the running-sum
// steps: every width from 1 to 40 (partial blocks), odd heights, clamped rows.
TEST(SimdBlurRows, DirectColumnStepsEqualTheWindowModel) {
    std::mt19937 g(134);
    std::size_t checked = 0;
    for (const auto& set : blur_row_sets())
        for (const float r : SUMS16_RADII)
            for (const std::uint32_t rows : {1u, 3u, 7u, 21u})
                for (std::size_t row_bytes = 1; row_bytes <= 40; ++row_bytes) {
                    const Weights w = weights_of(r);
                    if (w.ri > 2) continue;
                    const std::vector<std::uint8_t> in = heavy_samples(g, row_bytes * rows);
                    const std::int64_t ri = static_cast<std::int64_t>(w.ri), last = std::int64_t{rows} - 1;
                    const auto row = [&](std::int64_t y) {
                        return in.data() + static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, last)) * row_bytes;
                    };
                    for (const Divide d : rules_of(w))
                        for (std::int64_t y = 0; y <= last; ++y) {
                            const std::uint8_t* win[7];
                            for (std::int64_t q = 0; q < 2 * ri + 3; ++q) win[q] = row(y - ri - 1 + q);
                            std::vector<std::uint8_t> out(row_bytes + 1, 0xC3);
                            set.rows->box_column_direct(win, static_cast<std::uint32_t>(ri), out.data(), row_bytes,
                                                        w.ww, w.fw, d.add, d.mul);
                            for (std::size_t i = 0; i < row_bytes; ++i)
                                ASSERT_EQ(out[i], model(in, row_bytes, i, rows, w.ri, w.ww, w.fw, y))
                                    << set.name << " row bytes " << row_bytes << " rows " << rows << " r " << r
                                    << " mul " << d.mul << " at " << i << "," << y;
                            ASSERT_EQ(out.back(), 0xC3);
                            ++checked;
                        }
                }
    EXPECT_GT(checked, 0u);  // the radius table holds radii up to 2
}

}  // namespace
