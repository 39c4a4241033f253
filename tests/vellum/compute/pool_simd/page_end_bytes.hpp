// Bytes that end where an unreadable page begins (PageEndBytes), or begin where
// one ends (PageStartBytes): a kernel that reads or writes past them stops the
// test, with or without the sanitizers.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace vellum::test {

// n bytes inside a private mapping with one unreadable page at its start or end.
class GuardedBytes {
public:
    enum class Guard { before, after };

    GuardedBytes(std::size_t n, Guard guard) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        span_ = (n + page - 1) / page * page + page;
        void* m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<std::uint8_t*>(m);
        std::uint8_t* const locked = guard == Guard::before ? base_ : base_ + span_ - page;
        if (mprotect(locked, page, PROT_NONE) != 0) {
            munmap(base_, span_);
            throw std::bad_alloc();
        }
        data_ = guard == Guard::before ? base_ + page : base_ + span_ - page - n;
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes() { munmap(base_, span_); }
    std::uint8_t* data() const noexcept { return data_; }

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t span_ = 0;
};

class PageEndBytes : public GuardedBytes {
public:
    explicit PageEndBytes(std::size_t n) : GuardedBytes(n, Guard::after) {}
};

class PageStartBytes : public GuardedBytes {
public:
    explicit PageStartBytes(std::size_t n) : GuardedBytes(n, Guard::before) {}
};

}  // namespace vellum::test
