/*
 * Gives huge-page advice through madvise on Linux where MADV_HUGEPAGE is defined, and does nothing
 * elsewhere.
 */
#include "pictor/huge_pages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pictor::huge_pages {

void advise(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
    if (data == nullptr || bytes < 2 * HUGE_PAGE) return;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    // begin rounds up and end rounds down to 2 MiB boundaries. For data at 1 MiB spanning 5 MiB,
    // begin is 2 MiB and end is 6 MiB, so 4 MiB is advised.
    const std::uintptr_t begin = (at + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = (at + bytes) & ~(HUGE_PAGE - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace pictor::huge_pages
