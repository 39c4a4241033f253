#include "pictor/codecs/jpeg/decode/direct_common.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pictor::codecs::jpeg::decode::implementation::direct_common {

std::vector<std::uint8_t> output_buffer(std::size_t size) {
    std::vector<std::uint8_t> out;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (size >= (std::size_t{4} << 20)) {
        out.reserve(size);
        // From the start of the page that holds the first byte; the request only makes pages
        // present and changes no byte, so a page shared with other data is left as it was. A
        // kernel without it refuses the request, and the pages then come one fault at a time.
        const auto first = reinterpret_cast<std::uintptr_t>(out.data());
        const std::uintptr_t page = first & ~std::uintptr_t{4095};
        (void)madvise(reinterpret_cast<void*>(page), size + (first - page), MADV_POPULATE_WRITE);
    }
#endif
    out.resize(size);
    return out;
}

}  // namespace pictor::codecs::jpeg::decode::implementation::direct_common
