/*
 * Tests parallel_for, which splits a half-open index range into chunks of at most grain indices
 * and passes each chunk to the callback, possibly on pool threads. The tests cover exact coverage
 * of each index, chunk bounds, concurrent callers, nested loops running inline, exceptions
 * reaching the caller, and fork. visit_counts and threads_serving are the shared probes: one
 * counts visits per index, the other counts distinct threads.
 */
#include "vellum/compute/parallel.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using vellum::compute::parallel::in_parallel_task;
using vellum::compute::parallel::parallel_for;
using vellum::compute::parallel::thread_count;

namespace {

// Runs a loop over n indices and returns how often each index was visited.
std::vector<int> visit_counts(std::size_t n, std::size_t grain) {
    // Chunks may run on different threads, so each counter is atomic; make_unique
    // value-initialises them to zero. Relaxed order is enough because they are read only after
    // parallel_for returns.
    auto counts = std::make_unique<std::atomic<int>[]>(n);
    parallel_for(0, n, grain, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) counts[i].fetch_add(1, std::memory_order_relaxed);
    });
    std::vector<int> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = counts[i].load();
    return out;
}

}  // namespace

// Forks; the child must build a new pool that covers every index of a loop.
static void expect_forked_child_covers_every_index() {
    // The child reports through its exit code: 2 if some index was not visited exactly once, 3 if
    // the thread count is below 1. It uses _exit so that it skips the atexit handlers and stdio
    // flushes it inherited from the parent.
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        auto counts = visit_counts(10000, 10);
        for (int c : counts)
            if (c != 1) _exit(2);
        if (thread_count() < 1) _exit(3);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no normal exit status, so this is checked before the code is
    // read.
    ASSERT_TRUE(WIFEXITED(status)) << "child did not exit normally (hung or crashed)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Parallel, EveryIndexExactlyOnceForManyShapes) {
    struct Case { std::size_t n, grain; };
    // The cases include an empty range, a grain of 0, a grain equal to n, and a grain that leaves
    // a short last chunk, as with 1001 and 100.
    const Case cases[] = {{0, 1}, {1, 1}, {7, 0}, {1000, 1}, {1000, 3}, {1000, 999}, {1000, 1000}, {1001, 100}, {100000, 7}};
    for (const auto& c : cases) {
        auto counts = visit_counts(c.n, c.grain);
        for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(counts[i], 1) << "n=" << c.n << " grain=" << c.grain << " i=" << i;
    }
}

TEST(Parallel, ChunksRespectGrainAndRange) {
    std::atomic<bool> bad{false};
    // For [10, 95) with grain 20, chunks start at 10, 30, 50, 70 and 90; the last, [90, 95), is
    // only 5 long.
    parallel_for(10, 95, 20, [&](std::size_t lo, std::size_t hi) {
        if (lo < 10 || hi > 95 || hi <= lo || hi - lo > 20 || (lo - 10) % 20 != 0) bad = true;
    });
    EXPECT_FALSE(bad.load());
}

TEST(Parallel, ConcurrentCallersEachCoverTheirRange) {
    constexpr int kThreads = 8;
    constexpr std::size_t kN = 20000;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                auto counts = visit_counts(kN, 13);
                for (std::size_t i = 0; i < kN; ++i)
                    if (counts[i] != 1) { failures++; break; }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Parallel, NestedCallsRunInlineWithoutDeadlock) {
    constexpr std::size_t kOuter = 64, kInner = 500;
    auto counts = std::make_unique<std::atomic<int>[]>(kOuter * kInner);
    std::atomic<bool> inner_saw_task{true};
    // Each outer chunk holds one index; the inner parallel_for inside a task must run inline, not
    // wait on the busy pool.
    parallel_for(0, kOuter, 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t o = lo; o < hi; ++o) {
            if (!in_parallel_task()) inner_saw_task = false;
            parallel_for(0, kInner, 10, [&](std::size_t a, std::size_t b) {
                for (std::size_t i = a; i < b; ++i) counts[o * kInner + i]++;
            });
        }
    });
    for (std::size_t i = 0; i < kOuter * kInner; ++i) ASSERT_EQ(counts[i].load(), 1) << i;
    EXPECT_TRUE(inner_saw_task.load());
    // The task flag is only set inside chunks, so it is false again on the caller once the loop
    // returns.
    EXPECT_FALSE(in_parallel_task());
}

TEST(Parallel, ExceptionReachesCallerAfterOtherChunksFinish) {
    std::atomic<int> ran{0};
    EXPECT_THROW(parallel_for(0, 100, 1,
                              [&](std::size_t lo, std::size_t) {
                                  ran++;
                                  if (lo == 37) throw std::runtime_error("boom");
                              }),
                 std::runtime_error);
    // Grain 1 gives 100 chunks; all of them still run before the exception thrown at index 37 is
    // rethrown to the caller.
    EXPECT_EQ(ran.load(), 100);
    // The pool still works afterwards.
    auto counts = visit_counts(500, 7);
    for (int c : counts) ASSERT_EQ(c, 1);
}

TEST(Parallel, WorksInForkedChildAfterParentUsedIt) {
    ASSERT_GE(thread_count(), 1u);
    auto before = visit_counts(10000, 10);  // the parent's pool exists and has run work
    for (int c : before) ASSERT_EQ(c, 1);
    expect_forked_child_covers_every_index();
    auto after = visit_counts(10000, 10);
    for (int c : after) ASSERT_EQ(c, 1);
}

namespace {

// Runs a loop of `chunks` chunks, each sleeping a moment, and returns how many
// distinct threads ran its chunks.
std::size_t threads_serving(std::size_t chunks) {
    std::mutex m;
    std::set<std::thread::id> ids;
    parallel_for(0, chunks, 1, [&](std::size_t, std::size_t) {
        // The sleep keeps each chunk busy long enough for other threads to take chunks, so the
        // count reflects how many threads served the loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(m);
        ids.insert(std::this_thread::get_id());
    });
    return ids.size();
}

}  // namespace

TEST(Parallel, ConcurrentCallersShareTheWorkers) {
    if (thread_count() < 3) GTEST_SKIP() << "needs at least two workers";
    // While one thread's long loop runs, a second caller's loop is still served by
    // workers, not left to run alone on its own thread.
    std::atomic<bool> first_started{false};
    std::thread first([&] {
        parallel_for(0, 200, 1, [&](std::size_t, std::size_t) {
            first_started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    });
    while (!first_started) std::this_thread::yield();
    const std::size_t served = threads_serving(64);
    first.join();
    EXPECT_GT(served, 1u);
}

TEST(Parallel, ForkedChildWorksWhileOtherThreadsRunPoolWork) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 2; ++t)
        busy.emplace_back([&] {
            while (!stop) {
                auto counts = visit_counts(20000, 7);
                for (int c : counts) ASSERT_EQ(c, 1);
            }
        });
    // fork copies only the calling thread, so each child starts while the two busy threads may be
    // in the middle of pool work.
    for (int round = 0; round < 5; ++round) expect_forked_child_covers_every_index();
    stop = true;
    for (auto& t : busy) t.join();
}
