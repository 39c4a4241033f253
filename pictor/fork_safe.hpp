// Process-wide state that a forked child can still use (pictor::fork_safe).
//
// fork() copies only the calling thread into the child; whatever the other
// threads of the parent were doing stops where it was. Two kinds of process-wide
// state would then block the child for ever:
//   - an object built on first use (a function-local static, or std::call_once
//     on a C library that does not restart it in a child) whose build another
//     thread had begun: the child waits for a builder that does not exist there;
//   - a mutex another thread held: nobody in the child ever releases it.
// The image work, the codecs and the kernels run without the interpreter lock,
// so a Python program may fork at any point of them; the state they reach goes
// through this header instead.
//
// Built once: `OnceFlag` runs a build exactly once in a process, and concurrent
// first users wait for that one build (as a static does); `OnceValue<T>` holds
// the value such a build makes. What differs from a static: a build in progress
// records the fork generation of its process (`fork_generation`, one more in a
// child than in its parent). A waiter that finds a build recorded by an older
// generation knows it was begun by a thread of an ancestor that the fork left
// behind, and takes it over: it runs the build from the start, over whatever the
// abandoned one left. Hence the rule for builders: a build writes nothing but its
// own result (what the abandoned one had allocated is merely lost in the child),
// and the only process-wide locks it takes are ones held across fork (below).
//
// The first-use check is one acquire load; nothing runs at fork() for these but
// one increment in the child. Both types are constant-initialised and trivially
// destructible, so `static constinit OnceValue<T> cell;` in a function (or one
// at namespace scope) has no guard variable and no destructor at exit: the value
// lives until the process ends.
//
// Held across fork: `register_fork_lock` (or `hold_across_fork`) registers a
// process-wide lock that fork() takes before it forks and releases afterwards in
// both processes, so the child never inherits it held by a thread that is not
// there. fork() takes the registered locks in the order of their `ForkRank`; a
// thread holding one may take only locks of a later rank, and must not wait for a
// build meanwhile (the builder could be waiting for a lock that fork() already
// holds). A build in progress never holds up fork(): it is not waited for, only
// the locks are, and their holders never wait for anything fork() holds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace pictor::fork_safe {

// 0 in a process started from a program; one more in each forked child than in its
// parent (counted in the child by a fork handler registered when the library loads).
std::uint32_t fork_generation() noexcept;

// Runs a build once per process; see the header comment.
class OnceFlag {
public:
    constexpr OnceFlag() noexcept = default;
    OnceFlag(const OnceFlag&) = delete;
    OnceFlag& operator=(const OnceFlag&) = delete;

    // True once a build has completed.
    bool done() const noexcept { return state_.load(std::memory_order_acquire) == DONE; }

    // Runs `build()` unless a build completed before; waits while a thread of this
    // process builds; takes over a build left behind by fork(). If `build` throws,
    // the flag is left unbuilt (the next caller builds) and the exception propagates.
    template <typename F>
    void call(F&& build) {
        call(std::forward<F>(build), std::forward<F>(build));
    }

    // As call(build), but where the build found was left behind by fork() it runs
    // `after_fork()` instead of `build()`: for a build that must not be started
    // again in a child (one that talks to a driver whose own state the fork may
    // have cut in half); `after_fork` then records why the value is missing.
    template <typename F, typename G>
    void call(F&& build, G&& after_fork) {
        if (done()) [[likely]]
            return;
        const Claim claim = acquire();
        if (claim == Claim::Done) return;
        Rollback rollback{this};
        if (claim == Claim::TakenOver) {
            std::forward<G>(after_fork)();
        } else {
            std::forward<F>(build)();
        }
        rollback.flag = nullptr;
        complete();
    }

private:
    enum class Claim : std::uint8_t { Done, Build, TakenOver };
    struct Rollback {
        OnceFlag* flag;
        ~Rollback() {
            if (flag != nullptr) flag->release_unbuilt();
        }
    };

    // Waits until the flag is built (Done) or claims the build for the caller:
    // a fresh one, or one left behind by fork().
    Claim acquire() noexcept;
    void complete() noexcept;
    void release_unbuilt() noexcept;

    static constexpr std::uint32_t EMPTY = 0;
    static constexpr std::uint32_t DONE = 1;
    // Otherwise: a build in progress, begun in fork generation `state - 2`.
    std::atomic<std::uint32_t> state_{EMPTY};
};

// A value built on first use and kept for the life of the process (never destroyed).
template <typename T>
class OnceValue {
public:
    constexpr OnceValue() noexcept = default;
    OnceValue(const OnceValue&) = delete;
    OnceValue& operator=(const OnceValue&) = delete;

    // The value, built by `build()` (returning a T, or something a T is made from)
    // on the first call.
    template <typename F>
    const T& get(F&& build) {
        if (!flag_.done()) [[unlikely]]
            flag_.call([&] { ::new (static_cast<void*>(storage_)) T(std::forward<F>(build)()); });
        return *std::launder(reinterpret_cast<const T*>(storage_));
    }

    // As get(build), with `after_fork()` making the value where the build found was
    // left behind by fork() (see OnceFlag::call).
    template <typename F, typename G>
    const T& get(F&& build, G&& after_fork) {
        if (!flag_.done()) [[unlikely]]
            flag_.call([&] { ::new (static_cast<void*>(storage_)) T(std::forward<F>(build)()); },
                       [&] { ::new (static_cast<void*>(storage_)) T(std::forward<G>(after_fork)()); });
        return *std::launder(reinterpret_cast<const T*>(storage_));
    }

private:
    OnceFlag flag_;
    alignas(T) unsigned char storage_[sizeof(T)]{};
};

// An object of static storage duration that is constant-initialised (so it exists
// before any code runs: a fork handler can always reach it) and never destroyed
// (code still running at exit, a detached worker or a static's destructor, finds it
// intact). For the process-wide locks and what they guard, at namespace scope:
// `constinit Permanent<Cache> cache;`. T needs a constexpr default constructor.
template <typename T>
class Permanent {
public:
    constexpr Permanent() noexcept : value_() {}
    ~Permanent() {}
    Permanent(const Permanent&) = delete;
    Permanent& operator=(const Permanent&) = delete;

    T& operator*() noexcept { return value_; }
    T* operator->() noexcept { return &value_; }

private:
    union {
        T value_;
    };
};

// The order in which fork() takes the held locks (see the header comment).
enum class ForkRank : std::uint8_t {
    // The holder takes no other held lock, except by allocating.
    Leaf = 0,
    // Taken by allocations (the recycled-blocks shelf): last, since a leaf's holder
    // may allocate or free.
    Allocator = 1,
};

// Registers the functions that take (`prepare`) and release (`parent`, `child`) one
// process-wide lock across fork(). `child` may also reset what the lock guards.
// Meant for namespace-scope initialisers (the library's load); false when the
// table of held locks is full (a fixed size, a few dozen).
bool register_fork_lock(ForkRank rank, void (*prepare)(), void (*parent)(), void (*child)()) noexcept;

// The lock itself, or the one a `Permanent` holds.
template <typename L>
L& lockable(L& lock) noexcept {
    return lock;
}
template <typename L>
L& lockable(Permanent<L>& lock) noexcept {
    return *lock;
}

// The common case: `Lock`, an object of static storage duration with lock() and
// unlock() (or a `Permanent` of one), never destroyed while the process runs, is
// taken across fork() and released in both processes.
template <auto& Lock>
bool hold_across_fork(ForkRank rank) noexcept {
    return register_fork_lock(
        rank, [] { lockable(Lock).lock(); }, [] { lockable(Lock).unlock(); }, [] { lockable(Lock).unlock(); });
}

// The same for a lock that is a member of such an object (or of a `Permanent` of
// one): `hold_across_fork<cache, &Cache::mutex>(rank)`.
template <auto& Owner, auto Member>
bool hold_across_fork(ForkRank rank) noexcept {
    return register_fork_lock(
        rank, [] { (lockable(Owner).*Member).lock(); }, [] { (lockable(Owner).*Member).unlock(); },
        [] { (lockable(Owner).*Member).unlock(); });
}

// Test-only: a function every build calls first, with its flag, on the thread that
// runs it (a test holds a build there to fork in the middle of it, or counts the
// builds of each flag). Nullptr removes it.
void set_build_hook_for_tests(void (*hook)(const OnceFlag& flag)) noexcept;

}  // namespace pictor::fork_safe
