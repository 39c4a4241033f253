// The rows of the nearest-neighbour resize against the index map read pixel by
// pixel: every pixel size, enlargements by whole and broken factors, shrinks and
// region maps, at every instruction level, whole ranges of rows, and whole
// resizes of every layout into poisoned arrays. The source row is exactly as
// long as its pixels (a read past it shows under the address sanitizer) and the
// result rows sit between guard bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/resize/layout_paths.hpp"
#include "vellum/ops/resize/nearest.hpp"
#include "vellum/ops/resize/nearest_rows.hpp"
#include "vellum/raster/dynamic.hpp"
#include "vellum/raster/samples.hpp"

namespace {

namespace nr = vellum::ops::resize::nearest_rows;
namespace nearest = vellum::ops::resize::nearest;
using pictor::cpu::Level;

constexpr std::size_t GUARD = 64;
constexpr std::uint8_t GUARD_BYTE = 0xA5;

struct MapCase {
    const char* name;
    std::uint32_t in_w;
    std::vector<std::uint32_t> cols;
    bool enlarges;  // the blocks serve it at the vector level
};

std::vector<MapCase> map_cases() {
    std::vector<MapCase> cases = {
        {"x2", 37, nearest::column_map(37, 74), true},
        {"x2 wide", 300, nearest::column_map(300, 600), true},
        {"x3", 23, nearest::column_map(23, 69), true},
        {"x1.5", 40, nearest::column_map(40, 60), true},
        {"x1.01", 200, nearest::column_map(200, 202), false},
        {"x2.7", 51, nearest::column_map(51, 138), true},
        {"x16", 5, nearest::column_map(5, 80), true},
        {"1 to 7", 1, nearest::column_map(1, 7), true},
        {"2 to 3", 2, nearest::column_map(2, 3), true},
        {"shrink 2", 100, nearest::column_map(100, 50), false},
        {"shrink 3.3", 99, nearest::column_map(99, 30), false},
        {"same", 45, nearest::column_map(45, 45), false},
        {"box", 80, nearest::box_map(80, 131, 12.25f, 70.5f), true},
        {"box past the edge", 30, nearest::box_map(30, 47, -3.5f, 33.0f), true},
    };
    // Not monotonic: each pixel once, in a shuffled order.
    std::vector<std::uint32_t> shuffled(64);
    for (std::uint32_t i = 0; i < 64; ++i) shuffled[i] = (i * 37) % 64;
    cases.push_back({"shuffled", 64, shuffled, false});
    return cases;
}

TEST(NearestRows, EveryPixelSizeAndMapFollowsTheIndexMap) {
    std::mt19937 rng(11);
    for (const MapCase& mc : map_cases())
        for (std::size_t px : {1, 2, 3, 4, 6, 8, 12, 16}) {
            std::vector<std::uint8_t> row(std::size_t{mc.in_w} * px);
            for (auto& b : row) b = static_cast<std::uint8_t>(rng());
            const std::size_t n = mc.cols.size() * px;
            std::vector<std::uint8_t> want(n);
            for (std::size_t x = 0; x < mc.cols.size(); ++x)
                std::memcpy(&want[x * px], &row[std::size_t{mc.cols[x]} * px], px);
            const nr::RowPlan plan(mc.cols, mc.in_w, px);
            for (Level cap : {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4}) {
                const std::string what =
                    std::string(mc.name) + ", pixel " + std::to_string(px) + ", level " + std::to_string(int(cap));
                std::vector<std::uint8_t> out(2 * GUARD + n, GUARD_BYTE);
                pictor::cpu::cap_level_for_tests(cap);
                plan.fill(row.data(), out.data() + GUARD);
                pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                ASSERT_EQ(std::memcmp(out.data() + GUARD, want.data(), n), 0) << what;
                for (std::size_t i = 0; i < GUARD; ++i) {
                    ASSERT_EQ(out[i], GUARD_BYTE) << what;
                    ASSERT_EQ(out[GUARD + n + i], GUARD_BYTE) << what;
                }
            }
        }
}

// Whole resizes row by row: runs of equal source rows (filled once, then copied),
// single rows, a range that starts inside a run (as a band of the pool may), and
// the gaps between result rows left alone.
TEST(NearestRows, RowRangesRepeatTheirSourceRows) {
    const std::uint32_t in_w = 29, in_h = 7, out_w = 61;
    const std::vector<std::uint32_t> cols = nearest::column_map(in_w, out_w);
    const std::vector<std::uint32_t> row_maps[] = {nearest::row_map(in_h, 40), nearest::row_map(in_h, 3),
                                                   std::vector<std::uint32_t>{6, 6, 0, 1, 1, 1, 1, 1, 1, 2, 6}};
    for (std::size_t px : {1, 3, 4, 12}) {
        std::vector<std::uint8_t> src(std::size_t{in_w} * in_h * px);
        for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
        const nr::RowPlan plan(cols, in_w, px);
        const std::size_t in_row = std::size_t{in_w} * px, n = std::size_t{out_w} * px, stride = n + 3;
        for (const auto& rows : row_maps)
            for (std::size_t y0 : {std::size_t{0}, std::size_t{4}}) {
                const std::string what = "pixel " + std::to_string(px) + ", " + std::to_string(rows.size()) +
                                         " rows from " + std::to_string(y0);
                std::vector<std::uint8_t> out(stride * rows.size(), GUARD_BYTE);
                const std::size_t y1 = rows.size();
                nr::fill_rows(plan, src.data(), in_row, rows.data(), out.data(), stride, y0, y1);
                for (std::size_t y = 0; y < rows.size(); ++y) {
                    const std::uint8_t* got = out.data() + y * stride;
                    for (std::size_t x = 0; x < out_w; ++x) {
                        const std::uint8_t* want = src.data() + rows[y] * in_row + std::size_t{cols[x]} * px;
                        if (y < y0 || y >= y1)
                            for (std::size_t k = 0; k < px; ++k) ASSERT_EQ(got[x * px + k], GUARD_BYTE) << what;
                        else ASSERT_EQ(std::memcmp(got + x * px, want, px), 0) << what << ", row " << y;
                    }
                    for (std::size_t i = n; i < stride; ++i) ASSERT_EQ(got[i], GUARD_BYTE) << what;
                }
            }
    }
}

// The blocks, not the pixel-by-pixel copy, serve enlargements where the
// processor runs the vector level (so the test above checks them there); a
// doubling of other than 3-byte pixels runs its own loop.
TEST(NearestRows, EnlargementsTakeTheBlocksAtTheVectorLevel) {
    if (pictor::cpu::level() != Level::X86_64_V4) GTEST_SKIP() << "no x86-64-v4 clones here";
    for (const MapCase& mc : map_cases())
        for (std::size_t px : {1, 2, 3, 4, 6, 8, 12, 16})
            if (mc.enlarges && !(std::string(mc.name).starts_with("x2") && px != 3)) {
                EXPECT_TRUE(nr::RowPlan(mc.cols, mc.in_w, px).permuted()) << mc.name << " " << px;
            }
}

namespace layouts {

using namespace vellum::raster::dynamic;

struct Poisoned {
    explicit Poisoned(int byte) { vellum::raster::samples::poison_overwrite_for_tests(byte); }
    ~Poisoned() { vellum::raster::samples::poison_overwrite_for_tests(-1); }
};

template <typename B>
DynamicImage noisy(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(B::sample_len(w, h) * sizeof(typename B::Subpixel));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    std::vector<typename B::Subpixel> raw(B::sample_len(w, h));
    std::memcpy(raw.data(), bytes.data(), bytes.size());
    return DynamicImage(*B::from_raw(w, h, std::move(raw)));
}

std::vector<DynamicImage> every_layout(std::uint32_t w, std::uint32_t h) {
    return {noisy<ImageLuma8>(w, h, 1),   noisy<ImageLumaA8>(w, h, 2), noisy<ImageRgb8>(w, h, 3),
            noisy<ImageRgba8>(w, h, 4),   noisy<ImageLuma16>(w, h, 5), noisy<ImageLumaA16>(w, h, 6),
            noisy<ImageRgb16>(w, h, 7),   noisy<ImageRgba16>(w, h, 8), noisy<ImageRgb32F>(w, h, 9),
            noisy<ImageRgba32F>(w, h, 10)};
}

}  // namespace layouts

// Whole resizes of every layout into arrays made for overwriting, poisoned two
// ways: every byte comes from the source pixel the maps name.
TEST(NearestRows, WholeResizesOfEveryLayoutWriteEveryByte) {
    const std::uint32_t w = 130, h = 70;
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{260, 140}, {195, 301}, {61, 33}, {130, 9}};
    for (const DynamicImage& img : layouts::every_layout(w, h)) {
        const std::size_t px = img.as_bytes().size() / (std::size_t{w} * h);
        for (auto [ow, oh] : sizes) {
            const auto cols = nearest::column_map(w, ow), rows = nearest::row_map(h, oh);
            std::vector<std::uint8_t> want(std::size_t{ow} * oh * px);
            for (std::uint32_t y = 0; y < oh; ++y)
                for (std::uint32_t x = 0; x < ow; ++x)
                    std::memcpy(&want[(std::size_t{y} * ow + x) * px],
                                &img.as_bytes()[(std::size_t{rows[y]} * w + cols[x]) * px], px);
            for (int poison : {0x00, 0xFF}) {
                const layouts::Poisoned p(poison);
                const DynamicImage got = vellum::ops::resize::layout_paths::nearest_copy(img, cols, rows);
                const auto bytes = got.as_bytes();
                EXPECT_EQ(got.tag(), img.tag());
                EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin(), bytes.end()))
                    << "pixel " << px << ", " << ow << "x" << oh << ", poison " << poison;
            }
        }
    }
}

}  // namespace
