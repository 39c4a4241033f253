/*
 * Tests for_ranges, which splits [begin, end) into chunks of `grain` items. With no runner lent,
 * the chunks run in order on the calling thread. A lent runner receives the whole loop at once and
 * chooses the order itself. backwards records each loop it is handed in the global
 * g_seen_by_runner, so a test can tell whether the runner or the caller ran it.
 */
#include "pictor/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Chunks = std::vector<std::pair<std::size_t, std::size_t>>;

Chunks g_seen_by_runner;

// A stand-in pool: records the loop it was handed and runs its chunks last first.
void backwards(std::size_t begin, std::size_t end, std::size_t grain, const pictor::parallel::RangeBody& body) {
    g_seen_by_runner.emplace_back(begin, end);
    // This is the start of the last chunk: for 0..10 by 4, (10 - 0 - 1) / 4 * 4 = 8. It assumes
    // end > begin.
    std::size_t last = begin + (end - begin - 1) / grain * grain;
    // Chunk starts step down by grain, and the loop breaks at begin before the subtraction could
    // wrap below it.
    for (std::size_t at = last;; at -= grain) {
        body(at, std::min(end, at + grain));
        if (at == begin) break;
    }
}

TEST(CodecParallel, WithoutAPoolChunksRunInOrderOnTheCaller) {
    // The ordered cases require that no runner is lent at this point.
    ASSERT_FALSE(pictor::parallel::has_runner());
    struct Case {
        std::size_t begin, end, grain;
        Chunks want;
    };
    // Empty and reversed ranges (7..7 and 8..2) produce no chunks at all.
    const Case cases[] = {
        {0, 10, 4, {{0, 4}, {4, 8}, {8, 10}}},
        {3, 9, 3, {{3, 6}, {6, 9}}},
        {0, 5, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}},  // grain 0 counts as 1
        {7, 7, 2, {}},
        {8, 2, 2, {}},
    };
    for (const Case& c : cases) {
        Chunks got;
        pictor::parallel::for_ranges(c.begin, c.end, c.grain, [&](std::size_t b, std::size_t e) { got.emplace_back(b, e); });
        EXPECT_EQ(got, c.want) << c.begin << ".." << c.end << " by " << c.grain;
    }
}

TEST(CodecParallel, ALentPoolRunsTheLoopUntilTakenBack) {
    g_seen_by_runner.clear();
    pictor::parallel::lend_runner(&backwards);
    EXPECT_EQ(pictor::parallel::lent_runner(), &backwards);
    Chunks got;
    pictor::parallel::for_ranges(0, 10, 4, [&](std::size_t b, std::size_t e) { got.emplace_back(b, e); });
    // Passing nullptr takes the runner back.
    pictor::parallel::lend_runner(nullptr);
    EXPECT_EQ(got, (Chunks{{8, 10}, {4, 8}, {0, 4}}));
    EXPECT_EQ(g_seen_by_runner, (Chunks{{0, 10}}));
    // Taken back: the next loop runs on the caller again.
    got.clear();
    pictor::parallel::for_ranges(0, 2, 1, [&](std::size_t b, std::size_t e) { got.emplace_back(b, e); });
    EXPECT_EQ(got, (Chunks{{0, 1}, {1, 2}}));
    // The count is still 1, which shows the second loop never reached backwards.
    EXPECT_EQ(g_seen_by_runner.size(), 1u);
}

}  // namespace
