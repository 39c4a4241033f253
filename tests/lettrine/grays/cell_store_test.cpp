// The cell rasteriser keeps the cells of a small clip box in a dense grid
// and those of a large one in sorted row lists. Both must give the same
// bytes: each outline here is walked into either store with the same clip
// box, origin and target, and the two sweeps are compared byte for byte.
#include "../render/outline_builder.hpp"

#include "lettrine/grays/cell_grid.hpp"
#include "lettrine/grays/cell_rows.hpp"
#include "lettrine/grays/edge_renderer.hpp"
#include "lettrine/render/outline_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

using namespace lettrine;
using lettrine_test::make_outline;
using lettrine_test::Pt;
using lettrine_test::rect;

namespace {

// Where a pass writes: a target `height` rows of `pitch` bytes (plus
// `extra` bytes), pixels `stride` bytes apart from `offset` on.
struct Layout {
    std::int64_t height, pitch, stride, offset, extra;
};

template <class Cells>
std::vector<std::uint8_t> sweep_into(Cells& cells, grays::RasterScratch& scratch, const font::LoadedOutline& o,
                                     const grays::ClipBox& clip, const Layout& l, std::int64_t origin_x,
                                     std::int64_t origin_y) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(l.height * l.pitch + l.extra), 0);
    grays::Target target{bytes, l.height, l.pitch, l.stride, l.offset};
    grays::EdgeRenderer<Cells> edges(cells, scratch.cubic_arcs, clip, origin_x, origin_y);
    auto identity = [](const font::OutlinePoint& p) { return render::WalkPoint{p.x, p.y}; };
    EXPECT_TRUE(render::walk_outline(o, identity, edges));
    if (o.flags & font::kOutlineEvenOdd) {
        cells.template sweep<true>(target);
    } else {
        cells.template sweep<false>(target);
    }
    return bytes;
}

// The two stores' bytes for one outline; the clip box must suit the grid.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> both_stores(const font::LoadedOutline& o,
                                                                            const grays::ClipBox& clip,
                                                                            const Layout& l,
                                                                            std::int64_t origin_x = 0,
                                                                            std::int64_t origin_y = 0) {
    EXPECT_TRUE(grays::CellGrid::fits(clip));
    grays::RasterScratch scratch;
    grays::CellGrid grid(scratch, clip);
    auto dense = sweep_into(grid, scratch, o, clip, l, origin_x, origin_y);
    grays::CellRows rows(scratch, clip);
    auto listed = sweep_into(rows, scratch, o, clip, l, origin_x, origin_y);
    return {dense, listed};
}

// A contour of lines, conics and cubics around a 24 x 18 pixel box,
// reaching past every side of it.
std::vector<Pt> random_contour(std::mt19937& rng) {
    std::uniform_int_distribution<std::int32_t> x(-8 * 64, 32 * 64), y(-8 * 64, 26 * 64), kind(0, 9);
    std::vector<Pt> c{{x(rng), y(rng), 1}};
    const int segments = 2 + static_cast<int>(rng() % 7);
    for (int s = 0; s < segments; ++s) {
        const int k = kind(rng);
        if (k < 4) {
            c.push_back({x(rng), y(rng), 1});
        } else if (k < 8) {
            c.push_back({x(rng), y(rng), 0});
            if (k < 6) c.push_back({x(rng), y(rng), 1});
        } else {
            // A cubic starts from an on-curve point.
            if (c.back().tag == 0) c.push_back({x(rng), y(rng), 1});
            c.push_back({x(rng), y(rng), 2});
            c.push_back({x(rng), y(rng), 2});
            c.push_back({x(rng), y(rng), 1});
        }
    }
    return c;
}

}  // namespace

TEST(CellStores, GridAndRowListsAgreeOnRandomOutlines) {
    std::mt19937 rng(4096);
    const grays::ClipBox clip{0, 24, 0, 18};
    // Grey (one byte a pixel) and a horizontal sub-pixel pass (every third
    // byte, rows padded).
    const Layout grey{18, 24, 1, 0, 0}, subpixel{18, 76, 3, 2, 0};
    for (int n = 0; n < 300; ++n) {
        std::vector<std::vector<Pt>> contours;
        for (int c = 1 + static_cast<int>(rng() % 3); c > 0; --c) contours.push_back(random_contour(rng));
        for (std::int32_t flags : {0, font::kOutlineEvenOdd}) {
            const auto o = make_outline(contours, flags, false);
            for (const Layout& l : {grey, subpixel}) {
                const auto [dense, listed] = both_stores(o, clip, l, n % 5 ? 0 : 21);
                ASSERT_EQ(dense, listed) << "outline " << n << " flags " << flags << " stride " << l.stride;
            }
        }
    }
}

TEST(CellStores, GridAndRowListsAgreeWhereTheTargetIsOverhung) {
    // A clip box not starting at the origin, over a target whose rows are
    // narrower than the box (rows run into their neighbours, the first and
    // last rows fall partly outside the buffer): every byte is written by
    // the same pixel in both stores, and none outside the buffer.
    const auto o = make_outline({rect(0, 0, 900, 900), {{-300, 200, 1}, {1300, 500, 0}, {200, 1000, 1}}}, 0, false);
    for (const grays::ClipBox clip : {grays::ClipBox{2, 12, 3, 13}, grays::ClipBox{-2, 8, -3, 7},
                                      grays::ClipBox{0, 12, 0, 14}}) {
        const Layout narrow{10, 10, 1, 0, 0};
        const auto [dense, listed] = both_stores(o, clip, narrow);
        EXPECT_EQ(dense, listed) << clip.x_min << "," << clip.y_min;
        EXPECT_NE(std::count(dense.begin(), dense.end(), 0), static_cast<std::ptrdiff_t>(dense.size()));
    }
}

TEST(CellStores, EdgesLeftOfTheClipCollectInOneColumn) {
    // A band from left of the clip box to right of it covers every pixel of
    // its rows through the left column alone (its right edge is dropped);
    // one entirely right of the box covers nothing.
    const grays::ClipBox clip{4, 10, 0, 6};
    const Layout l{6, 6, 1, -4, 4};
    const auto left = make_outline({rect(-640, 0, 20 * 64, 6 * 64)}, 0, false);
    auto [dense, listed] = both_stores(left, clip, l);
    EXPECT_EQ(dense, listed);
    EXPECT_EQ(std::vector<std::uint8_t>(dense.begin(), dense.begin() + 36), std::vector<std::uint8_t>(36, 255));
    const auto right = make_outline({rect(10 * 64, 0, 20 * 64, 6 * 64)}, 0, false);
    std::tie(dense, listed) = both_stores(right, clip, l);
    EXPECT_EQ(dense, listed);
    EXPECT_EQ(dense, std::vector<std::uint8_t>(40, 0));
}

TEST(CellStores, GridFitsSmallBoxesOnly) {
    EXPECT_TRUE(grays::CellGrid::fits({0, 24, 0, 18}));
    EXPECT_FALSE(grays::CellGrid::fits({0, 50, 0, 50}));  // 51 columns x 50 rows
    EXPECT_FALSE(grays::CellGrid::fits({0, 0, 0, 10}));
    EXPECT_FALSE(grays::CellGrid::fits({0, 10, 5, 5}));
    // The column left of the clip must itself be a 32-bit column.
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    EXPECT_FALSE(grays::CellGrid::fits({lowest, lowest + 8, 0, 8}));
    EXPECT_TRUE(grays::CellGrid::fits({lowest + 1, lowest + 9, 0, 8}));
}
