#include "vellum/compute/pool_simd/ops/kernels/resample_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/resample_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
namespace vr = vellum::ops::vlm_resize;

struct RowSet {
    std::string name;
    const ResampleRows* rows;
};

std::vector<RowSet> resample_sets() {
    std::vector<RowSet> s = {{"scalar", &scalar_resample_rows()}};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    if (vector_rows_supported()) s.push_back({"vector", &vector_resample_rows()});
#endif
    return s;
}

// The CPU's passes over one buffer: the reference bytes.
std::vector<std::uint8_t> cpu_both_passes(const std::vector<std::uint8_t>& src, std::uint32_t in_w,
                                          std::uint32_t in_h, std::uint32_t out_w, std::uint32_t out_h,
                                          std::size_t ch, const vr::FilterCoeffs& h, const vr::FilterCoeffs& v) {
    std::vector<std::uint8_t> inter(std::size_t{out_w} * in_h * ch), out(std::size_t{out_w} * out_h * ch);
    vr::horizontal_pass_rows(src.data(), in_w, in_h, out_w, ch, h, false, inter.data());
    vr::vertical_pass_rows(inter.data(), in_h, out_w, out_h, ch, v, out.data());
    return out;
}

// The rows' passes over the same buffer, with the source rows copied to exact-size
// heap blocks so that a read past a row's end shows under the address sanitizer.
std::vector<std::uint8_t> rows_both_passes(const ResampleRows& rows, const std::vector<std::uint8_t>& src,
                                           std::uint32_t in_w, std::uint32_t in_h, std::uint32_t out_w,
                                           std::uint32_t out_h, std::size_t ch, const vr::FilterCoeffs& h,
                                           const vr::FilterCoeffs& v) {
    const auto table = horizontal_table(h, in_w, ch);
    const auto vt = vertical_table(v, in_h);
    EXPECT_TRUE(table && vt);
    if (!table || !vt) return {};
    const AxisTaps ht = table->view();
    const std::size_t in_row = std::size_t{in_w} * ch, inter_row = std::size_t{out_w} * ch;
    std::vector<std::uint8_t> inter(inter_row * in_h), out(inter_row * out_h);
    for (std::uint32_t y = 0; y < in_h; ++y) {
        const std::vector<std::uint8_t> row(src.begin() + y * in_row, src.begin() + (y + 1) * in_row);
        rows.horizontal(row.data(), in_row, ch, ht, out_w, inter.data() + y * inter_row);
    }
    for (std::uint32_t y = 0; y < out_h; ++y) {
        const std::uint64_t n = v.tap_count[y];
        rows.vertical(n ? inter.data() + v.xmin[y] * inter_row : nullptr, inter_row, vt->pairs.data() + vt->offset[y],
                      n, inter_row, out.data() + y * inter_row);
    }
    return out;
}

// Every filter, channel count and a spread of sizes (block multiples, tails,
// single pixels, up- and downscales) against the CPU passes, both row sets.
TEST(SimdResampleRows, BothPassesGiveTheCpuBytes) {
    std::mt19937 g(76);
    const std::uint32_t sizes[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 33, 40};
    for (const auto& [name, rows] : resample_sets()) {
        SCOPED_TRACE(name);
        for (int f = 1; f <= 5; ++f) {
            const auto filter = static_cast<vr::ResampleFilter>(f);
            for (std::size_t ch = 1; ch <= 4; ++ch)
                for (int trial = 0; trial < 6; ++trial) {
                    const std::uint32_t in_w = sizes[g() % 11], in_h = sizes[g() % 11];
                    const std::uint32_t out_w = sizes[g() % 11], out_h = sizes[g() % 11];
                    std::vector<std::uint8_t> src(std::size_t{in_w} * in_h * ch);
                    for (auto& b : src) b = static_cast<std::uint8_t>(g() % 3 == 0 ? 255 * (g() % 2) : g());
                    const auto h = vr::build_coeffs(out_w, in_w, vr::filter_from_resample(filter).kernel,
                                                    vr::filter_from_resample(filter).support);
                    const auto v = vr::build_coeffs(out_h, in_h, vr::filter_from_resample(filter).kernel,
                                                    vr::filter_from_resample(filter).support);
                    ASSERT_EQ(rows_both_passes(*rows, src, in_w, in_h, out_w, out_h, ch, h, v),
                              cpu_both_passes(src, in_w, in_h, out_w, out_h, ch, h, v))
                        << "filter " << f << " ch " << ch << " " << in_w << "x" << in_h << " -> " << out_w << "x"
                        << out_h;
                }
        }
    }
}

// Sums below 0 and above 255 clamp; a half rounds up (2^21 added before the
// flooring shift); a row without taps is zero; a tail of every length 0..40 is
// written without touching the byte after it.
TEST(SimdResampleRows, ClampsRoundsAndLeavesBytesPastTheRow) {
    constexpr std::int32_t ONE = 1 << 22;
    for (const auto& [name, rows] : resample_sets()) {
        SCOPED_TRACE(name);
        for (std::size_t len = 0; len <= 40; ++len) {
            std::vector<std::uint8_t> r0(len, 200), r1(len, 100);
            for (std::size_t i = 0; i < len; ++i) r1[i] = static_cast<std::uint8_t>(i * 7);
            std::vector<std::uint8_t> both(r0);
            both.insert(both.end(), r1.begin(), r1.end());
            struct Case {
                std::int32_t w0, w1;
            };
            for (const Case c : {Case{ONE, 0}, Case{2 * ONE, -ONE / 2}, Case{-ONE, ONE / 4}, Case{ONE / 2, ONE / 2},
                                 Case{ONE / 2 + 1, 0}}) {
                std::vector<std::uint8_t> out(len + 1, 0xA5);
                const vr::FilterCoeffs col{{0}, {2}, {0}, {c.w0, c.w1}};
                const auto vt = vertical_table(col, 2);
                ASSERT_TRUE(vt);
                rows->vertical(both.data(), len, vt->pairs.data(), 2, len, out.data());
                for (std::size_t i = 0; i < len; ++i) {
                    const std::int64_t s = std::int64_t{c.w0} * r0[i] + std::int64_t{c.w1} * r1[i];
                    ASSERT_EQ(out[i], vellum::ops::resize::fixed_point::clip8(s)) << "len " << len << " byte " << i;
                }
                EXPECT_EQ(out[len], 0xA5);
            }
            std::vector<std::uint8_t> zero(len + 1, 0xA5);
            rows->vertical(nullptr, len, nullptr, 0, len, zero.data());
            EXPECT_TRUE(std::all_of(zero.begin(), zero.begin() + static_cast<std::ptrdiff_t>(len),
                                    [](std::uint8_t b) { return b == 0; }));
            EXPECT_EQ(zero[len], 0xA5);
        }
        // 100 x 0.5 + 1 x 0.5 = 50.5 rounds to 51; a negative lobe clamps to 0.
        const std::uint8_t row[4] = {100, 1, 255, 0};
        vr::FilterCoeffs c{{0, 2}, {2, 2}, {0, 2}, {ONE / 2, ONE / 2, -ONE, ONE / 8}};
        const auto table = horizontal_table(c, 4, 1);
        ASSERT_TRUE(table);
        std::uint8_t out[3] = {0, 0, 0xA5};
        rows->horizontal(row, 4, 1, table->view(), 2, out);
        EXPECT_EQ(out[0], 51);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], 0xA5);
    }
}

}  // namespace

namespace {

// Column sums of 1 to 600 rows (past the 257 rows added in 16-bit lanes) over
// every tail length, added to what the sums held, against plain sums; nothing
// past `len` is written.
TEST(SimdResampleRows, ColumnSumsOfTallAndShortBoxes) {
    std::mt19937 g(5);
    for (const auto& [name, rows] : resample_sets()) {
        SCOPED_TRACE(name);
        for (const std::size_t height : {1u, 2u, 256u, 257u, 258u, 600u})
            for (const std::size_t len : {1u, 15u, 16u, 17u, 40u}) {
                const std::size_t stride = len + 3;
                std::vector<std::uint8_t> src(stride * height);
                for (auto& b : src) b = g() % 4 == 0 ? 255 : static_cast<std::uint8_t>(g());
                std::vector<std::uint32_t> sums(len + 1, 0xDEADBEEF);
                for (std::size_t i = 0; i < len; ++i) sums[i] = static_cast<std::uint32_t>(i * 1000);
                rows->column_sums(src.data(), stride, height, len, sums.data());
                for (std::size_t i = 0; i < len; ++i) {
                    auto want = static_cast<std::uint32_t>(i * 1000);
                    for (std::size_t r = 0; r < height; ++r) want += src[r * stride + i];
                    ASSERT_EQ(sums[i], want) << "height " << height << " len " << len << " column " << i;
                }
                EXPECT_EQ(sums[len], 0xDEADBEEF);
            }
    }
}

}  // namespace

namespace {

// Tables the vector rows cannot take exactly are refused, so the CPU runs them: a
// tap outside the source, offsets past the weights, a window wider than MAX_TAPS,
// and weights whose sums could leave 32 bits.
TEST(SimdResampleTables, RefuseWhatTheRowsCannotSumExactly) {
    constexpr std::int64_t ONE = 1 << 22;
    const vr::FilterCoeffs good{{0, 1}, {2, 2}, {0, 2}, {ONE / 2, ONE / 2, ONE / 2, ONE / 2}};
    for (std::size_t ch = 1; ch <= 4; ++ch) EXPECT_TRUE(horizontal_table(good, 3, ch));
    EXPECT_TRUE(vertical_table(good, 3));
    struct Case {
        const char* name;
        vr::FilterCoeffs c;
        std::uint32_t in;
    };
    const Case cases[] = {
        {"tap past the source", good, 2},
        {"offset past the weights", {{0, 1}, {2, 2}, {0, 3}, {ONE / 2, ONE / 2, ONE / 2, ONE / 2}}, 3},
        {"sizes disagree", {{0, 1}, {2}, {0, 2}, {ONE / 2, ONE / 2, ONE / 2, ONE / 2}}, 3},
        {"sum past 32 bits", {{0}, {2}, {0}, {ONE * 2, ONE * 2}}, 3},
        {"too many taps", {{0}, {MAX_TAPS + 1}, {0}, std::vector<std::int64_t>(MAX_TAPS + 1, 1)},
         static_cast<std::uint32_t>(MAX_TAPS + 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(vertical_table(k.c, k.in));
        for (std::size_t ch = 1; ch <= 4; ++ch) EXPECT_FALSE(horizontal_table(k.c, k.in, ch));
    }
    EXPECT_FALSE(horizontal_table(good, 3, 0));
    EXPECT_FALSE(horizontal_table(good, 3, 5));
}

// The weight parts put back together give every weight: w = a x 2^9 + b with
// 0 <= b < 512 (one weight per output row here, so the missing second tap of
// each pair is 0).
TEST(SimdResampleTables, WeightPartsJoinToTheWeights) {
    const std::vector<std::int64_t> ws = {0, 1, -1, 511, 512, -512, 4194304, -4194303, 8388607, 123456, -98765};
    vr::FilterCoeffs c;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        c.xmin.push_back(0);
        c.tap_count.push_back(1);
        c.weight_offset.push_back(i);
    }
    c.weights = ws;
    const auto vt = vertical_table(c, 1);
    ASSERT_TRUE(vt);
    for (std::size_t i = 0; i < ws.size(); ++i) {
        const std::uint32_t a_pack = vt->pairs[vt->offset[i]], b_pack = vt->pairs[vt->offset[i] + 1];
        const auto a = static_cast<std::int16_t>(a_pack & 0xFFFF);
        const auto b = static_cast<std::int16_t>(b_pack & 0xFFFF);
        EXPECT_EQ(a_pack >> 16, 0u);
        EXPECT_EQ(b_pack >> 16, 0u);
        EXPECT_GE(b, 0);
        EXPECT_LT(b, 512);
        EXPECT_EQ(std::int64_t{a} * 512 + b, ws[i]) << "weight " << i;
    }
}

}  // namespace
