// Two lines of words that each end where an unreadable page starts (on Linux), so
// a kernel that reads past a line's last sample faults: the row kernels' tests
// place their source rows there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace resize_test {

// Lines of source words that end where an unreadable page starts (on Linux), so a
// read past a line's last sample faults.
class GuardedLines {
public:
    GuardedLines(std::size_t words) : words_(words) {
#if defined(__linux__)
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        bytes_ = (4 * words + page_ - 1) / page_ * page_ + page_;
        void* p = mmap(nullptr, 2 * bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<std::uint8_t*>(p);
        mprotect(base_ + bytes_ - page_, page_, PROT_NONE);
        mprotect(base_ + 2 * bytes_ - page_, page_, PROT_NONE);
#else
        fallback_.resize(2 * 4 * words);
#endif
    }
    ~GuardedLines() {
#if defined(__linux__)
        if (base_ != nullptr) munmap(base_, 2 * bytes_);
#endif
    }
    GuardedLines(const GuardedLines&) = delete;
    GuardedLines& operator=(const GuardedLines&) = delete;
    bool ok() const {
#if defined(__linux__)
        return base_ != nullptr;
#else
        return true;
#endif
    }
    // Line r (0 or 1), its words `words` long, ending at the guard page.
    std::uint8_t* line(std::size_t r) {
#if defined(__linux__)
        return base_ + r * bytes_ + (bytes_ - page_) - 4 * words_;
#else
        return fallback_.data() + r * 4 * words_;
#endif
    }

private:
    std::size_t words_;
#if defined(__linux__)
    std::size_t page_ = 0, bytes_ = 0;
    std::uint8_t* base_ = nullptr;
#else
    std::vector<std::uint8_t> fallback_;
#endif
};

}  // namespace resize_test
