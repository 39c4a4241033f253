// Asking for source memory ahead of a streaming row loop (vellum::ops::prefetch).
// Row kernels that read each source byte once, straight from memory (resize
// passes, two-image blends), ask for the bytes a few blocks ahead: on their own
// the hardware's prefetchers keep too few lines in flight for the vector loops,
// which then wait on every load of a new line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::ops::prefetch {

inline constexpr std::size_t LINE = 64;

// Hints the `bytes` bytes from base + offset into the cache. Only a hint: the
// address is formed in integers (it may lie past the array) and a prefetch
// never faults.
inline void ahead(const void* base, std::size_t offset, std::size_t bytes) noexcept {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base) + offset;
    for (std::size_t b = 0; b < bytes; b += LINE) __builtin_prefetch(reinterpret_cast<const void*>(at + b));
}

}  // namespace vellum::ops::prefetch
