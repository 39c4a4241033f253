// Tiled "F" resizes: the tile schedule, the tile coefficient words, and the run
// on the fake device (one dispatch a tile, a device lost between tiles).
#include "vellum/compute/pool_gpu/tiled_f_resize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fake_driver.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/telemetry.hpp"

namespace {

using namespace vellum_test::gpu_fake;
using namespace vellum::compute::pool_gpu;
using vellum::compute::ModeText;
using vellum::compute::PipelineOp;
using vellum::ops::vlm_resize::FilterCoeffsF64;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageRgba8;

// A table of `rows` outputs with these tap counts (weights 1 / count), starting
// at source index 5 * i.
FilterCoeffsF64 counts_table(const std::vector<std::uint64_t>& counts) {
    FilterCoeffsF64 t;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        t.xmin.push_back(5 * i);
        t.tap_count.push_back(counts[i]);
        t.rows.emplace_back(counts[i], 1.0 / static_cast<double>(counts[i]));
    }
    return t;
}

// Each expected tile reads, from the cases, as {first row, row count, first line, line count,
// first tap, store}. A row of 40,000 taps needs ceil(40000 / 16384) = 3 accumulations, at taps 0,
// 16,384 and 32,768, before its store tile. 16,384 taps need one and 16,385 need two.
TEST(GpuTiledFResize, TilesCoverEveryTapOfEveryRowOnEveryLine) {
    using T = FResizeTile;
    struct Case {
        const char* name;
        std::vector<std::uint64_t> counts;
        std::uint32_t lines;
        std::vector<T> tiles;
    };
    // In "three rows", 20,000 lines split into blocks of 10,922 and 20,000 - 10,922 = 9,078. Each
    // block repeats the tap tiles that the 20,000-tap row needs.
    const std::vector<Case> cases = {
        // 40,000 taps: three accumulations and the store.
        {"40000 taps", {40000}, 1, {{0, 1, 0, 1, 0, false}, {0, 1, 0, 1, 16384, false}, {0, 1, 0, 1, 32768, false},
                                    {0, 1, 0, 1, 0, true}}},
        {"16384 taps", {16384}, 2, {{0, 1, 0, 2, 0, false}, {0, 1, 0, 2, 0, true}}},
        {"16385 taps", {16385}, 2, {{0, 1, 0, 2, 0, false}, {0, 1, 0, 2, 16384, false}, {0, 1, 0, 2, 0, true}}},
        // Three rows take lines in blocks of 32,768 / 3 = 10,922; the longest row sets the tiles.
        {"three rows", {3, 20000, 7}, 20000, {{0, 3, 0, 10922, 0, false}, {0, 3, 0, 10922, 16384, false},
                                              {0, 3, 0, 10922, 0, true}, {0, 3, 10922, 9078, 0, false},
                                              {0, 3, 10922, 9078, 16384, false}, {0, 3, 10922, 9078, 0, true}}},
        // Ten rows: a group of 8, then one of 2.
        {"ten rows", std::vector<std::uint64_t>(10, 4), 3, {{0, 8, 0, 3, 0, false}, {0, 8, 0, 3, 0, true},
                                                            {8, 2, 0, 3, 0, false}, {8, 2, 0, 3, 0, true}}},
    };
    // The case name labels a failing comparison, since one loop checks every schedule.
    for (const Case& c : cases) EXPECT_EQ(f_resize_tiles(counts_table(c.counts), c.lines), c.tiles) << c.name;
}

TEST(GpuTiledFResize, TileWordsHoldTheHeaderRowsAndSplitWeights) {
    // Row 0 has 3 taps from source index 0, and row 1 has 16,386 taps from index 7. The long row
    // spills exactly two taps past the first 16,384-tap tile.
    FilterCoeffsF64 t;
    t.xmin = {0, 7};
    t.tap_count = {3, 16386};
    t.rows = {{0.5, -0.0, -0.25}, std::vector<double>(16386, 0.125)};
    // The first tile: header, two row records, 3 + 16,384 weights.
    auto first = f_resize_tile_words(t, true, {0, 2, 4, 9, 0, false});
    ASSERT_TRUE(first);
    // There are 6 header words and a 4-word record for each of the 2 rows. Then come 4 words per
    // weight, for row 0's 3 weights and the first 16,384 of row 1's.
    ASSERT_EQ(first->size(), 6 + 8 + 4 * (3 + 16384));
    // Header {0, 0, 4, 2, 9, 0} holds the first row, first line, row count, line count and first
    // tap after a leading word. Row records hold xmin, tap count, taps in this tile and the word
    // where their weights start: 14 = 6 + 8, and 26 = 14 + 3 * 4.
    EXPECT_EQ(std::vector<std::uint32_t>(first->begin(), first->begin() + 14),
              (std::vector<std::uint32_t>{0, 0, 4, 2, 9, 0, 0, 3, 3, 14, 7, 16386, 16384, 26}));
    // 0.5 = 2^52 * 2^-53; -0.0 is four zero words; -0.25 negative.
    EXPECT_EQ(std::vector<std::uint32_t>(first->begin() + 14, first->begin() + 26),
              (std::vector<std::uint32_t>{0, 0x100000, static_cast<std::uint32_t>(-53), 0, 0, 0, 0, 0, 0, 0x100000,
                                          static_cast<std::uint32_t>(-54), 1}));
    // The second tile of the long row: its last two taps; the short row has none left.
    auto second = f_resize_tile_words(t, false, {0, 2, 4, 9, 16384, false});
    ASSERT_TRUE(second);
    // The leading word becomes 1 when the second argument is false. Row 0 reports 0 taps, and row
    // 1 reports its 2 remaining taps, both starting at word 14.
    EXPECT_EQ(std::vector<std::uint32_t>(second->begin(), second->begin() + 14),
              (std::vector<std::uint32_t>{1, 0, 4, 2, 9, 16384, 0, 3, 0, 14, 7, 16386, 2, 14}));
    // Only the two leftover weights of row 1 follow the header and records: 2 * 4 = 8 words.
    EXPECT_EQ(second->size(), 14u + 8u);
    // Weights the shader cannot hold.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e-310}) {
        // Row 0's taps fall in this tile, so the bad value is read. NaN, infinity and the
        // subnormal 1e-310 must all be refused.
        t.rows[0][1] = bad;
        auto r = f_resize_tile_words(t, true, {0, 2, 0, 1, 0, false});
        ASSERT_FALSE(r);
        EXPECT_EQ(*r.error().text(), "GPU tiled F coefficient is invalid");
    }
}

// Each 4-byte RGBA8 pixel holds one f32 in [-100, 100), so the image carries "F" samples. Seed 4
// makes every call return the same image.
DynamicImage random_f(std::uint32_t w, std::uint32_t h) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const float v = d(rng);
        std::memcpy(bytes.data() + i, &v, 4);
    }
    return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(bytes)));
}

// Filter code 4 is the one these tests call a box.
PipelineOp box_resize(std::uint32_t w, std::uint32_t h) {
    PipelineOp::Resize r;
    r.width = w, r.height = h, r.filter = 4;
    return PipelineOp(r);
}

TEST(GpuTiledFResize, EachTileIsOneDispatchOverItsLines) {
    FakeContext f = make_fake_context();
    // Shrinking 40,000 columns to 1 gives one output row of 40,000 taps, the same schedule as the
    // "40000 taps" tile case.
    const DynamicImage src = random_f(40000, 3);
    const PipelineOp op = box_resize(1, 3);
    auto out = execute_batch_with_policy(f.gpu.get(), {&op, 1}, src, ModeText("F"), Policy::Strict);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 1u);
    EXPECT_EQ(out->height(), 3u);
    // One row of 40,000 taps on 3 lines: 3 accumulations and the store.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> grid(4, {1, 1});
    EXPECT_EQ(f.state->dispatches, grid);
    // Rows within one dispatch stay on the untiled passes.
    f.state->dispatches.clear();
    const PipelineOp small = box_resize(3, 3);
    // 48 columns to 3 gives rows of 16 taps, far below 16,384, so no tiling happens.
    ASSERT_TRUE(execute_batch_with_policy(f.gpu.get(), {&small, 1}, random_f(48, 3), ModeText("F"), Policy::Strict));
    EXPECT_EQ(f.state->dispatches.size(), 1u);
}

TEST(GpuTiledFResize, ADeviceLostBetweenTilesFailsTheBatchOrFallsBack) {
    const DynamicImage src = random_f(40000, 2);
    const PipelineOp op = box_resize(1, 2);
    const std::string lost = "GPU device unavailable during GPU tiled F resize submission: Unknown: reset";
    {
        FakeContext f = make_fake_context();
        // The fake reports the device as lost on its first poll. That happens after the first tile
        // is submitted, so the loss falls between tiles.
        f.state->lose_on_poll = std::pair{std::string("Unknown"), std::string("reset")};
        auto out = execute_batch_with_policy(f.gpu.get(), {&op, 1}, src, ModeText("F"), Policy::Strict);
        ASSERT_FALSE(out);
        EXPECT_EQ(*out.error().text(), lost);
        EXPECT_EQ(f.state->dispatches.size(), 1u);  // no tile after the first
    }
    FakeContext f = make_fake_context();
    vellum::compute::set_pipeline_telemetry_enabled(true);
    f.state->lose_on_poll = std::pair{std::string("Unknown"), std::string("reset")};
    // Under Fallback the same loss must yield a result instead of an error.
    auto out = execute_batch_with_policy(f.gpu.get(), {&op, 1}, src, ModeText("F"), Policy::Fallback);
    ASSERT_TRUE(out);
    // The CPU backend's output is the reference that the fallback result must match byte for byte.
    auto cpu = vellum::compute::backend_impl(vellum::compute::Backend::Cpu).execute_batch({&op, 1}, src, ModeText("F"));
    ASSERT_TRUE(cpu);
    const auto a = out->as_bytes(), b = cpu->as_bytes();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    auto o = vellum::compute::take_pipeline_backend_override();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->reason, lost);
    // The telemetry switch is turned off and this thread's record is cleared, so later tests start
    // without an override.
    vellum::compute::set_pipeline_telemetry_enabled(false);
    vellum::compute::clear_thread_telemetry();
}

}  // namespace
