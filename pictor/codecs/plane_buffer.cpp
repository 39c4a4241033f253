#include "pictor/codecs/plane_buffer.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pictor::codecs::plane_buffer {

std::vector<std::uint8_t> reserved(std::size_t bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes);
    advise_huge_pages(out.data(), out.capacity());
    return out;
}

void advise_huge_pages(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole huge pages inside the range can be backed by one; the advice covers
    // them and no memory outside this allocation.
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (data == nullptr || bytes < kHugePageAdviceBytes) return;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (at + bytes) & ~(kHugePage - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace pictor::codecs::plane_buffer
