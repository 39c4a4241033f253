// Borrow flags: a native value held by a Python object is guarded by a signed
// counter instead of a lock. 0 is free, n > 0 counts shared borrows, -1 marks
// one exclusive borrow. A clash fails at once instead of waiting, so a second
// call on an object whose method runs with the interpreter lock released
// raises in the calling thread.
#pragma once

#include "vellum-py/bind/python.hpp"

#include <atomic>
#include <cstdint>

namespace vellum_py::bind {

inline constexpr std::string_view kAlreadyBorrowed = "Already borrowed";
inline constexpr std::string_view kAlreadyMutablyBorrowed = "Already mutably borrowed";

class BorrowFlag {
public:
    // Adds a shared borrow unless an exclusive one is held.
    bool try_shared() noexcept {
        std::int64_t seen = value_.load(std::memory_order_relaxed);
        while (seen != kExclusive) {
            if (value_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }
    // Takes the exclusive borrow when no borrow at all is held.
    bool try_exclusive() noexcept {
        std::int64_t expected = 0;
        return value_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void release_shared() noexcept {
        [[maybe_unused]] const std::int64_t before = value_.fetch_sub(1, std::memory_order_release);
        assert(before > 0);
    }
    void release_exclusive() noexcept {
        assert(value_.load(std::memory_order_relaxed) == kExclusive);
        value_.store(0, std::memory_order_release);
    }
    std::int64_t load() const noexcept { return value_.load(std::memory_order_relaxed); }

private:
    static constexpr std::int64_t kExclusive = -1;
    std::atomic<std::int64_t> value_{0};
};

enum class BorrowKind { Shared, Exclusive };

// A held borrow, released when the guard goes out of scope.
class BorrowGuard {
public:
    BorrowGuard() noexcept = default;
    BorrowGuard(BorrowGuard&& other) noexcept
        : flag_(std::exchange(other.flag_, nullptr)), kind_(other.kind_) {}
    BorrowGuard& operator=(BorrowGuard&& other) noexcept {
        if (this != &other) {
            reset();
            flag_ = std::exchange(other.flag_, nullptr);
            kind_ = other.kind_;
        }
        return *this;
    }
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;
    ~BorrowGuard() { reset(); }

    // Takes a borrow of `kind`; a clash raises RuntimeError "Already
    // mutably borrowed" (shared wanted) or "Already borrowed" (exclusive
    // wanted).
    static PyResult<BorrowGuard> take(BorrowFlag& flag, BorrowKind kind) {
        if (kind == BorrowKind::Shared) {
            if (!flag.try_shared()) return raise(PyExc_RuntimeError, kAlreadyMutablyBorrowed);
        } else {
            if (!flag.try_exclusive()) return raise(PyExc_RuntimeError, kAlreadyBorrowed);
        }
        return BorrowGuard(flag, kind);
    }

    void reset() noexcept {
        if (flag_ == nullptr) return;
        if (kind_ == BorrowKind::Shared) {
            flag_->release_shared();
        } else {
            flag_->release_exclusive();
        }
        flag_ = nullptr;
    }

private:
    BorrowGuard(BorrowFlag& flag, BorrowKind kind) noexcept : flag_(&flag), kind_(kind) {}
    BorrowFlag* flag_ = nullptr;
    BorrowKind kind_ = BorrowKind::Shared;
};

}  // namespace vellum_py::bind
