#include "pictor/codecs/plane_buffer.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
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
    if (data == nullptr || bytes < kHugePageAdviceBytes) return;
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    // Every page in the range belongs to this allocation; a refusal (no huge pages in this
    // kernel) changes nothing.
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace pictor::codecs::plane_buffer
