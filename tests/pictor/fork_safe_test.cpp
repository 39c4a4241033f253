// Built once, waited for within a process, taken over by a child whose parent forked
// in the middle of the build; locks taken across fork() in rank order.
#include "pictor/fork_safe.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/pictor/fork_child.hpp"

namespace {

using pictor::fork_safe::ForkRank;
using pictor::fork_safe::OnceFlag;
using pictor::fork_safe::OnceValue;
using pictor_test::run_in_child;

// Where a build stops in the parent until the test opens it; in a forked child (another
// process) it never stops, so the child's own build runs through.
class BuildGate {
public:
    void pass() {
        if (::getpid() != parent_) return;
        entered_.store(true);
        entered_.notify_all();
        open_.wait(false);
    }
    void wait_until_entered() { entered_.wait(false); }
    void open() {
        open_.store(true);
        open_.notify_all();
    }

private:
    const pid_t parent_ = ::getpid();
    std::atomic<bool> entered_{false};
    std::atomic<bool> open_{false};
};

TEST(ForkSafe, ChildTakesOverABuildTheForkCutShort) {
    auto cell = std::make_unique<OnceValue<int>>();
    BuildGate gate;
    std::atomic<int> builds{0};
    auto build = [&] {
        builds.fetch_add(1);
        gate.pass();
        return 42;
    };
    std::thread first([&] { EXPECT_EQ(cell->get(build), 42); });
    gate.wait_until_entered();
    // The child finds the build begun by a thread it does not have: it builds again
    // (the counter it inherited was 1) instead of waiting for ever.
    const int child = run_in_child([&] { return cell->get(build) == 42 && builds.load() == 2 ? 0 : 1; });
    gate.open();
    first.join();
    EXPECT_EQ(child, 0) << "-1: the child waited for the parent's build";
    EXPECT_EQ(builds.load(), 1);
    EXPECT_EQ(cell->get(build), 42);
    EXPECT_EQ(builds.load(), 1);
}

TEST(ForkSafe, ConcurrentFirstUsersWaitForTheOneBuild) {
    auto cell = std::make_unique<OnceValue<int>>();
    BuildGate gate;
    std::atomic<int> builds{0}, returned{0};
    auto build = [&] {
        gate.pass();
        return builds.fetch_add(1) + 7;
    };
    std::vector<std::thread> users;
    std::vector<const int*> seen(8, nullptr);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        users.emplace_back([&, i] {
            seen[i] = &cell->get(build);
            returned.fetch_add(1);
        });
    }
    gate.wait_until_entered();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(returned.load(), 0) << "a user returned before the build ended";
    gate.open();
    for (auto& t : users) t.join();
    EXPECT_EQ(builds.load(), 1);
    for (const int* p : seen) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, seen[0]);
        EXPECT_EQ(*p, 7);
    }
}

TEST(ForkSafe, ABuildThatThrowsLeavesTheValueUnbuilt) {
    auto cell = std::make_unique<OnceValue<int>>();
    int tries = 0;
    auto build = [&] {
        if (++tries == 1) throw std::runtime_error("first try fails");
        return 5;
    };
    EXPECT_THROW(cell->get(build), std::runtime_error);
    EXPECT_EQ(cell->get(build), 5);
    EXPECT_EQ(cell->get(build), 5);
    EXPECT_EQ(tries, 2);
}

TEST(ForkSafe, AChildRunsTheAfterForkStepInsteadOfBuildingAgain) {
    auto flag = std::make_unique<OnceFlag>();
    BuildGate gate;
    std::atomic<int> builds{0}, after_forks{0};
    auto build = [&] {
        builds.fetch_add(1);
        gate.pass();
    };
    auto after_fork = [&] { after_forks.fetch_add(1); };
    std::thread first([&] { flag->call(build, after_fork); });
    gate.wait_until_entered();
    const int child = run_in_child([&] {
        flag->call(build, after_fork);
        flag->call(build, after_fork);
        return flag->done() && builds.load() == 1 && after_forks.load() == 1 ? 0 : 1;
    });
    gate.open();
    first.join();
    EXPECT_EQ(child, 0);
    EXPECT_TRUE(flag->done());
    EXPECT_EQ(builds.load(), 1);
    EXPECT_EQ(after_forks.load(), 0);
}

TEST(ForkSafe, NestedBuildsCutShortAreTakenOverTogether) {
    auto outer = std::make_unique<OnceValue<int>>();
    auto inner = std::make_unique<OnceValue<int>>();
    BuildGate gate;
    auto build_inner = [&] {
        gate.pass();
        return 3;
    };
    auto build_outer = [&] { return 10 * inner->get(build_inner) + 1; };
    std::thread first([&] { EXPECT_EQ(outer->get(build_outer), 31); });
    gate.wait_until_entered();
    const int child =
        run_in_child([&] { return outer->get(build_outer) == 31 && inner->get(build_inner) == 3 ? 0 : 1; });
    gate.open();
    first.join();
    EXPECT_EQ(child, 0);
}

// Two locks held across every fork of this program: fork() must take the leaf before
// the allocator's, since a leaf's holder may go on to take the allocator's.
constinit pictor::fork_safe::Permanent<std::mutex> leaf_test_lock;
constinit pictor::fork_safe::Permanent<std::mutex> allocator_test_lock;
[[maybe_unused]] const bool test_locks_held_across_fork =
    pictor::fork_safe::hold_across_fork<leaf_test_lock>(ForkRank::Leaf) &&
    pictor::fork_safe::hold_across_fork<allocator_test_lock>(ForkRank::Allocator);

TEST(ForkSafe, HeldLocksAreFreeInTheChildAndTakenInRankOrder) {
    ASSERT_TRUE(test_locks_held_across_fork);
    // A fork taking the locks in the wrong order would never return: give up loudly.
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 2000 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (finished.load()) return;
        std::fputs("fork() deadlocked on the locks it holds across the fork\n", stderr);
        std::abort();
    });
    std::atomic<bool> holding{false}, forked{false};
    std::thread holder([&] {
        {
            std::lock_guard leaf(*leaf_test_lock);
            holding.store(true);
            holding.notify_all();
            // The fork starts meanwhile and waits for the leaf; this thread then needs
            // the allocator's lock before it lets the leaf go.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::lock_guard allocator(*allocator_test_lock);
        }
        forked.wait(false);  // no thread allocates while the process forks
    });
    holding.wait(false);
    const int child = run_in_child([] {
        const bool free = leaf_test_lock->try_lock() && allocator_test_lock->try_lock();
        return free ? 0 : 1;
    });
    forked.store(true);
    forked.notify_all();
    holder.join();
    finished.store(true);
    watchdog.join();
    EXPECT_EQ(child, 0) << "the child inherited a held lock";
    EXPECT_TRUE(leaf_test_lock->try_lock());
    leaf_test_lock->unlock();
}

}  // namespace
