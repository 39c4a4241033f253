// A face lends one RasterScratch to every render: grids, row lists, profile
// and sweep lists keep their capacity and contents from render to render.
// Whatever came before, a render through a used scratch must equal the same
// render through a fresh one.
#include "outline_builder.hpp"

#include "lettrine/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace lettrine;
using lettrine_test::make_outline;
using lettrine_test::Pt;
using lettrine_test::rect;

namespace {

struct Job {
    font::LoadedOutline outline;
    std::uint8_t mode;
};

api::GlyphBitmap render_with(const Job& job, grays::RasterScratch& scratch) {
    const auto& o = job.outline;
    auto r = render::render_loaded_outline(o, o.left, o.bottom, o.top, job.mode, std::nullopt, scratch);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? *r : api::GlyphBitmap{};
}

// Star-shaped polygons with conic and cubic stretches, from a few pixels to
// a few hundred, so that consecutive renders switch between the dense grid
// and the row lists and between short and long profile lists.
std::vector<Pt> random_shape(std::mt19937& rng, double size) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int k = 3 + static_cast<int>(rng() % 12);
    std::vector<Pt> c;
    for (int i = 0; i < k; ++i) {
        const double ang = 2 * M_PI * (i + 0.6 * unit(rng)) / k, r = size * (0.3 + 0.7 * unit(rng));
        const auto x = static_cast<std::int32_t>(std::lround((size + r * std::cos(ang)) * 64));
        const auto y = static_cast<std::int32_t>(std::lround((size + r * std::sin(ang)) * 64));
        const unsigned kind = rng() % 6;
        if (i > 0 && kind == 0 && c.back().tag == 1 && i + 2 < k) {
            c.push_back({x, y, 2});
            c.push_back({x + 40, y - 30, 2});
        } else {
            c.push_back({x, y, static_cast<std::uint8_t>(i > 0 && kind < 3 ? 0 : 1)});
        }
    }
    return c;
}

}  // namespace

TEST(ScratchReuse, EveryRenderEqualsAFreshScratchRender) {
    std::mt19937 rng(2718);
    const std::int32_t flag_sets[] = {0,
                                      font::kOutlineEvenOdd,
                                      font::kOutlineOverlap,
                                      font::kOutlineIgnoreDropouts,
                                      font::kOutlineSmartDropouts | font::kOutlineIncludeStubs,
                                      font::kOutlineHighPrecision,
                                      font::kOutlineSinglePass};
    std::vector<Job> jobs;
    for (int n = 0; n < 120; ++n) {
        const double size = std::vector<double>{3, 8, 14, 30, 60, 140}[rng() % 6];
        std::vector<std::vector<Pt>> contours;
        for (int c = 1 + static_cast<int>(rng() % 3); c > 0; --c) contours.push_back(random_shape(rng, size));
        if (rng() % 4 == 0) contours.push_back(rect(0, 0, 30, static_cast<std::int32_t>(size * 128)));  // a sliver
        const std::int32_t flags = flag_sets[rng() % std::size(flag_sets)];
        auto o = make_outline(contours, flags);
        if (flags == font::kOutlineIgnoreDropouts) o.contour_modes = {5, 0, 2};
        jobs.push_back({std::move(o), static_cast<std::uint8_t>(rng() % 4)});
    }
    grays::RasterScratch shared;
    for (std::size_t n = 0; n < jobs.size(); ++n) {
        grays::RasterScratch fresh;
        const auto want = render_with(jobs[n], fresh);
        const auto got = render_with(jobs[n], shared);
        ASSERT_EQ(got.buffer, want.buffer) << "render " << n << " mode " << int(jobs[n].mode);
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.rows, want.rows);
        ASSERT_NE(std::count(want.buffer.begin(), want.buffer.end(), 0), static_cast<std::ptrdiff_t>(want.buffer.size()))
            << "render " << n << " drew nothing";
    }
}

TEST(ScratchReuse, AFailedRenderLeavesNothingBehind) {
    // A render that stops at a malformed contour has already collected cells
    // and profiles; the next render must not see them. The good outline
    // leaves the middle empty, where the bad one's first contour lies; at
    // the larger scale the cells go to the row lists instead of the grid.
    for (std::int32_t k : {1, 8}) {
        grays::RasterScratch shared;
        const Job good{make_outline({rect(0, 0, 320 * k, 320 * k),
                                     {{960 * k, 960 * k, 1}, {1280 * k, 960 * k, 0}, {1280 * k, 1280 * k, 1}}}),
                       0};
        auto bad = make_outline(
            {rect(400 * k, 400 * k, 880 * k, 880 * k), {{0, 0, 1}, {64, 64, 0}, {128, 0, 2}, {200, 300, 1}}});
        for (std::uint8_t mode : {0, 1, 2, 3}) {
            auto r = render::render_loaded_outline(bad, bad.left, bad.bottom, bad.top, mode, std::nullopt, shared);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind(), error::FontError::Kind::InvalidGlyphOutline);
            grays::RasterScratch fresh;
            const Job job{good.outline, mode};
            EXPECT_EQ(render_with(job, shared).buffer, render_with(job, fresh).buffer) << k << " " << int(mode);
        }
    }
}
