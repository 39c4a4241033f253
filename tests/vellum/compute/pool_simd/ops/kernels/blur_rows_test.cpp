#include "vellum/compute/pool_simd/ops/kernels/blur_rows.hpp"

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

}  // namespace
