// Process-wide state that a forked child can still use: see fork_safe.hpp.
#include "pictor/fork_safe.hpp"

#include <algorithm>
#include <array>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

namespace pictor::fork_safe {

namespace {

// Counted in the child by the fork handler below.
constinit std::atomic<std::uint32_t> forks_deep{0};

constinit std::atomic<void (*)(const OnceFlag&)> build_hook{nullptr};

// The held locks. Registered while the libraries load, read by the fork handlers;
// a slot is published by `ready` after its functions are written.
struct HeldLock {
    ForkRank rank = ForkRank::Leaf;
    void (*prepare)() = nullptr;
    void (*parent)() = nullptr;
    void (*child)() = nullptr;
    std::atomic<bool> ready{false};
};
constexpr std::size_t HELD_LOCK_SLOTS = 48;
constinit std::array<HeldLock, HELD_LOCK_SLOTS> held_locks{};
constinit std::atomic<std::size_t> held_lock_count{0};

// The slots a fork took, in the order taken, so that exactly those are released (a
// slot published meanwhile is not). Per thread: two threads may fork at once.
constinit thread_local std::array<const HeldLock*, HELD_LOCK_SLOTS> taken{};
constinit thread_local std::size_t taken_count = 0;

void take_held_locks() noexcept {
    taken_count = 0;
    const std::size_t n = std::min(held_lock_count.load(std::memory_order_acquire), HELD_LOCK_SLOTS);
    for (const ForkRank rank : {ForkRank::Leaf, ForkRank::Allocator}) {
        for (std::size_t i = 0; i < n; ++i) {
            const HeldLock& h = held_locks[i];
            if (h.rank != rank || !h.ready.load(std::memory_order_acquire)) continue;
            h.prepare();
            taken[taken_count++] = &h;
        }
    }
}

// Released in the reverse order of taking.
void release_in_parent() noexcept {
    for (std::size_t i = taken_count; i-- > 0;) taken[i]->parent();
}

void release_in_child() noexcept {
    // First, so that a build any handler might reach sees the new generation.
    forks_deep.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = taken_count; i-- > 0;) taken[i]->child();
}

bool install_fork_handlers() noexcept {
#if defined(__unix__) || defined(__APPLE__)
    return pthread_atfork(&take_held_locks, &release_in_parent, &release_in_child) == 0;
#else
    return true;
#endif
}

// Registered when the library loads, before any build or lock of ours can be in use
// by another thread.
[[maybe_unused]] const bool fork_handlers_installed = install_fork_handlers();

constexpr std::uint32_t building_state(std::uint32_t generation) noexcept {
    // The states 0 and 1 are taken; a generation this deep never occurs.
    return 2 + (generation & 0x7FFF'FFFFu);
}

}  // namespace

std::uint32_t fork_generation() noexcept { return forks_deep.load(std::memory_order_relaxed); }

bool register_fork_lock(ForkRank rank, void (*prepare)(), void (*parent)(), void (*child)()) noexcept {
    const std::size_t i = held_lock_count.fetch_add(1, std::memory_order_acq_rel);
    if (i >= HELD_LOCK_SLOTS) return false;
    HeldLock& h = held_locks[i];
    h.rank = rank;
    h.prepare = prepare;
    h.parent = parent;
    h.child = child;
    h.ready.store(true, std::memory_order_release);
    return true;
}

void set_build_hook_for_tests(void (*hook)(const OnceFlag&)) noexcept {
    build_hook.store(hook, std::memory_order_release);
}

OnceFlag::Claim OnceFlag::acquire() noexcept {
    for (;;) {
        std::uint32_t seen = state_.load(std::memory_order_acquire);
        if (seen == DONE) return Claim::Done;
        const std::uint32_t mine = building_state(fork_generation());
        if (seen == mine) {
            // A thread of this process builds: wait for it.
            state_.wait(seen, std::memory_order_acquire);
            continue;
        }
        // Unbuilt, or begun by a thread that fork() left in an ancestor.
        if (state_.compare_exchange_strong(seen, mine, std::memory_order_acquire)) {
            if (void (*hook)(const OnceFlag&) = build_hook.load(std::memory_order_acquire)) hook(*this);
            return seen == EMPTY ? Claim::Build : Claim::TakenOver;
        }
    }
}

void OnceFlag::complete() noexcept {
    state_.store(DONE, std::memory_order_release);
    state_.notify_all();
}

void OnceFlag::release_unbuilt() noexcept {
    state_.store(EMPTY, std::memory_order_release);
    state_.notify_all();
}

}  // namespace pictor::fork_safe
