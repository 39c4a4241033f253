// The row routines of the whole-pixel moves against a reference written from the
// index maps, for every pixel size (the odd sizes take one wide copy per pixel,
// or are widened in the vector tiles), widths and heights around the unrolled
// groups, the tiles and the bands, result rows written in any split, and the
// moves of large images on the pool and on one thread; at each instruction level
// (the 512-bit tiles, the 256-bit tiles, the pixel-by-pixel copies), where the
// processor has it.
//
// The sources are exactly as long as their pixels, so that a read past the last
// pixel shows under the address sanitizer (and, in the table of sizes, ends at an
// unreadable page, so that it stops the test without it too); the results sit
// between guard bytes that must survive.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../compute/pool_simd/page_end_bytes.hpp"
#include "../one_thread.hpp"
#include "pictor/cpu_clones.hpp"
#include "vellum/ops/transpose.hpp"
#include "vellum/raster/dynamic.hpp"
#include "vellum/raster/pixel_moves.hpp"
#include "vellum/raster/samples.hpp"

namespace {

namespace moves = vellum::raster::pixel_moves;
using namespace vellum::raster::dynamic;

constexpr std::size_t GUARD = 32;
constexpr std::uint8_t GUARD_BYTE = 0xC3;

std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

struct Map {
    bool swap, flip_x, flip_y;
};

// out(x, y) = src(sx, sy) by the definitions in pixel_moves.hpp.
std::vector<std::uint8_t> reference(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h,
                                    std::size_t px, Map m) {
    const std::uint32_t ow = m.swap ? h : w, oh = m.swap ? w : h;
    std::vector<std::uint8_t> out(std::size_t{ow} * oh * px);
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < ow; ++x) {
            std::uint32_t sx, sy;
            if (m.swap) {
                sx = m.flip_x ? w - 1 - y : y;
                sy = m.flip_y ? h - 1 - x : x;
            } else {
                sx = m.flip_x ? w - 1 - x : x;
                sy = m.flip_y ? h - 1 - y : y;
            }
            std::memcpy(&out[(std::size_t{y} * ow + x) * px], &src[(std::size_t{sy} * w + sx) * px], px);
        }
    return out;
}

// Result rows [y0, y1) of the move into `dst` (guards around it).
void run(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, std::size_t px, Map m,
         std::uint32_t y0, std::uint32_t y1) {
    if (m.swap)
        moves::swap_axes_rows(src, dst, w, h, px, m.flip_x, m.flip_y, y0, y1);
    else
        moves::flip_rows(src, dst, w, h, px, m.flip_x, m.flip_y, y0, y1);
}

const Map MAPS[] = {
    {false, true, false}, {false, false, true}, {false, true, true}, {false, false, false},
    {true, false, false}, {true, true, false},  {true, false, true}, {true, true, true},
};

std::string describe(std::uint32_t w, std::uint32_t h, std::size_t px, Map m) {
    return std::to_string(w) + "x" + std::to_string(h) + " px " + std::to_string(px) + " swap " +
           std::to_string(m.swap) + " fx " + std::to_string(m.flip_x) + " fy " + std::to_string(m.flip_y) +
           " level " + pictor::cpu::level_name(pictor::cpu::level());
}

// Runs body() with the cloned kernels capped to each level in turn (a processor
// with less runs what it has), then lifts the cap.
template <class F>
void at_each_level(F&& body) {
    using pictor::cpu::Level;
    for (Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        body();
    }
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
}

TEST(PixelMoves, EveryPixelSizeAndMapFollowsTheReference) {
    // 5 is no layout's size: the copy of a size given at run time.
    const std::size_t sizes[] = {1, 2, 3, 4, 5, 6, 8, 12, 16};
    // The last three hold whole vector tiles (up to 16 columns by 64 rows) and
    // bands (up to 128 columns) with every kind of edge.
    const std::pair<std::uint32_t, std::uint32_t> shapes[] = {
        {1, 1},   {2, 1},   {1, 2},   {3, 2},  {4, 3},  {5, 5},    {6, 2},    {7, 3},     {9, 4},
        {31, 33}, {32, 32}, {33, 31}, {65, 7}, {7, 65}, {17, 129}, {130, 67}, {129, 131},
    };
    at_each_level([&] {
        std::uint32_t seed = 1;
        for (std::size_t px : sizes)
            for (auto [w, h] : shapes)
                for (const Map& m : MAPS) {
                    const std::vector<std::uint8_t> src = noise(std::size_t{w} * h * px, seed++);
                    const std::vector<std::uint8_t> want = reference(src, w, h, px, m);
                    const vellum::test::PageEndBytes guarded(src.size());
                    std::memcpy(guarded.data(), src.data(), src.size());
                    std::vector<std::uint8_t> got(want.size() + 2 * GUARD, GUARD_BYTE);
                    run(guarded.data(), got.data() + GUARD, w, h, px, m, 0, m.swap ? w : h);
                    const std::string what = describe(w, h, px, m);
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin() + GUARD)) << what;
                    for (std::size_t i = 0; i < GUARD; ++i) {
                        ASSERT_EQ(got[i], GUARD_BYTE) << what;
                        ASSERT_EQ(got[got.size() - 1 - i], GUARD_BYTE) << what;
                    }
                }
    });
}

// The pool hands out bands of result rows in any order; each band writes its own
// rows only, so bands run one by one in reverse give the whole move's bytes, and a
// band leaves the rows around it untouched.
TEST(PixelMoves, BandsInAnyOrderWriteOnlyTheirRows) {
    const std::uint32_t w = 37, h = 29;
    at_each_level([&] {
        for (std::size_t px : {1, 2, 3, 4, 6, 8, 12})
            for (const Map& m : MAPS) {
                const std::vector<std::uint8_t> src = noise(std::size_t{w} * h * px, 99);
                const std::vector<std::uint8_t> want = reference(src, w, h, px, m);
                const std::uint32_t rows = m.swap ? w : h;
                const std::size_t row_bytes = want.size() / rows;
                std::vector<std::uint8_t> got(want.size(), GUARD_BYTE);
                for (std::uint32_t y1 = rows; y1 > 0;) {
                    const std::uint32_t y0 = y1 >= 5 ? y1 - 5 : 0;
                    run(src.data(), got.data(), w, h, px, m, y0, y1);
                    const std::string what = describe(w, h, px, m) + " band " + std::to_string(y0);
                    EXPECT_TRUE(std::equal(want.begin() + y0 * row_bytes, want.end(), got.begin() + y0 * row_bytes))
                        << what;
                    for (std::size_t i = 0; i < y0 * row_bytes; ++i) ASSERT_EQ(got[i], GUARD_BYTE) << what;
                    y1 = y0;
                }
            }
    });
}

// Large enough for the pool's bands (and several tiles a band): every method, on
// the pool and on one thread, for an odd pixel size and a power of two.
TEST(PixelMoves, LargeMovesAreTheSameOnThePoolAndOnOneThread) {
    const std::uint32_t w = 1031, h = 517;
    const std::vector<std::uint8_t> rgb = noise(std::size_t{w} * h * 3, 5);
    const std::vector<std::uint8_t> rgba = noise(std::size_t{w} * h * 4, 6);
    const DynamicImage images[] = {DynamicImage(*ImageRgb8::from_raw(w, h, rgb)),
                                   DynamicImage(*ImageRgba8::from_raw(w, h, rgba))};
    const Map by_method[] = {{false, true, false}, {false, false, true}, {true, true, false}, {false, true, true},
                             {true, false, true},  {true, false, false}, {true, true, true}};
    for (const DynamicImage& img : images) {
        const std::size_t px = img.channel_count();
        const std::vector<std::uint8_t>& src = px == 3 ? rgb : rgba;
        for (std::uint8_t method = 0; method <= 6; ++method) {
            const std::vector<std::uint8_t> want = reference(src, w, h, px, by_method[method]);
            auto pooled = vellum::ops::transpose::transpose_image(img, method);
            auto one = vellum_test::on_one_thread([&] { return vellum::ops::transpose::transpose_image(img, method); });
            ASSERT_TRUE(pooled && one);
            const auto a = pooled->as_bytes(), b = one->as_bytes();
            EXPECT_TRUE(std::equal(want.begin(), want.end(), a.begin(), a.end())) << int(method) << " px " << px;
            EXPECT_TRUE(std::equal(want.begin(), want.end(), b.begin(), b.end())) << int(method) << " px " << px;
        }
    }
}

// The four axis-swapping methods of every layout, large enough for the pool,
// into arrays made for overwriting poisoned two ways: every byte comes from the
// source pixel the method names.
TEST(PixelMoves, SwapsOfEveryLayoutWriteEveryByte) {
    const std::uint32_t w = 517, h = 509;
    struct Poisoned {
        explicit Poisoned(int byte) { vellum::raster::samples::poison_overwrite_for_tests(byte); }
        ~Poisoned() { vellum::raster::samples::poison_overwrite_for_tests(-1); }
    };
    const Map by_method[] = {{false, true, false}, {false, false, true}, {true, true, false}, {false, true, true},
                             {true, false, true},  {true, false, false}, {true, true, true}};
    auto image = [&](auto tag, std::uint32_t seed) {
        using B = decltype(tag);
        const std::vector<std::uint8_t> bytes = noise(B::sample_len(w, h) * sizeof(typename B::Subpixel), seed);
        std::vector<typename B::Subpixel> raw(B::sample_len(w, h));
        std::memcpy(raw.data(), bytes.data(), bytes.size());
        return DynamicImage(*B::from_raw(w, h, std::move(raw)));
    };
    const DynamicImage images[] = {image(ImageLuma8{}, 1),   image(ImageLumaA8{}, 2), image(ImageRgb8{}, 3),
                                   image(ImageRgba8{}, 4),   image(ImageLuma16{}, 5), image(ImageLumaA16{}, 6),
                                   image(ImageRgb16{}, 7),   image(ImageRgba16{}, 8), image(ImageRgb32F{}, 9),
                                   image(ImageRgba32F{}, 10)};
    for (const DynamicImage& img : images) {
        const auto src = img.as_bytes();
        const std::size_t px = src.size() / (std::size_t{w} * h);
        const std::vector<std::uint8_t> source(src.begin(), src.end());
        for (std::uint8_t method : {2, 4, 5, 6}) {
            const std::vector<std::uint8_t> want = reference(source, w, h, px, by_method[method]);
            for (int poison : {0x00, 0xFF}) {
                const Poisoned p(poison);
                auto got = vellum::ops::transpose::transpose_image(img, method);
                ASSERT_TRUE(got);
                const auto bytes = got->as_bytes();
                EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin(), bytes.end()))
                    << "pixel " << px << ", method " << int(method) << ", poison " << poison;
            }
        }
    }
}

}  // namespace
