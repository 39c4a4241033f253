#include "pictor/recycled_blocks.hpp"

#include <algorithm>
#include <cstddef>
#include <array>
#include <mutex>
#include <new>

#include "pictor/fork_safe.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's run-time entry points for marking memory unusable and
// usable again.
extern "C" void __asan_poison_memory_region(void const volatile* addr, std::size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, std::size_t size);
#define PICTOR_POISON(p, n) __asan_poison_memory_region(p, n)
#define PICTOR_UNPOISON(p, n) __asan_unpoison_memory_region(p, n)
#else
#define PICTOR_POISON(p, n) ((void)(p), (void)(n))
#define PICTOR_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace pictor::recycled_blocks {

namespace {

struct Block {
    void* at = nullptr;
    std::size_t bytes = 0;
};

// Oldest first. Never destroyed: arrays released during the program's exit (static
// objects' destructors) still find it alive; what it keeps then stays reachable.
struct Shelf {
    std::mutex lock;
    std::array<Block, MAX_BLOCKS> blocks{};
    std::size_t count = 0;
    std::size_t bytes = 0;

    Block remove(std::size_t i) noexcept {
        const Block b = blocks[i];
        std::copy(blocks.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  blocks.begin() + static_cast<std::ptrdiff_t>(count), blocks.begin() + static_cast<std::ptrdiff_t>(i));
        --count;
        bytes -= b.bytes;
        return b;
    }
};

// The lock is taken across fork() (last of the held locks: the holders of the others
// may release arrays), so that a child never inherits it held by a thread that does
// not exist there.
constinit fork_safe::Permanent<Shelf> the_shelf;
[[maybe_unused]] const bool shelf_held_across_fork =
    fork_safe::hold_across_fork<the_shelf, &Shelf::lock>(fork_safe::ForkRank::Allocator);

Shelf& shelf() noexcept { return *the_shelf; }

void free_block(const Block& b) noexcept {
    PICTOR_UNPOISON(b.at, b.bytes);
    ::operator delete(b.at, b.bytes, BLOCK_ALIGNMENT);
}

// Moves every kept block into `out` (freed by the caller outside the lock).
std::size_t empty_shelf(Shelf& s, std::array<Block, MAX_BLOCKS>& out) noexcept {
    const std::size_t n = s.count;
    std::copy(s.blocks.begin(), s.blocks.begin() + static_cast<std::ptrdiff_t>(n), out.begin());
    s.count = 0;
    s.bytes = 0;
    return n;
}

}  // namespace

void* take(std::size_t bytes) {
    if (bytes >= MIN_BYTES) {
        Shelf& s = shelf();
        std::array<Block, MAX_BLOCKS> dropped{};
        std::size_t n_dropped = 0;
        {
            std::lock_guard<std::mutex> g(s.lock);
            // The newest block of this size: the one most likely still in the cache.
            for (std::size_t i = s.count; i-- > 0;) {
                if (s.blocks[i].bytes == bytes) {
                    const Block b = s.remove(i);
                    PICTOR_UNPOISON(b.at, b.bytes);
                    return b.at;
                }
            }
            n_dropped = empty_shelf(s, dropped);
        }
        for (std::size_t i = 0; i < n_dropped; ++i) free_block(dropped[i]);
    }
    if (bytes >= MIN_BYTES) return ::operator new(bytes, BLOCK_ALIGNMENT);
    return ::operator new(bytes);
}

void give_back(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes < MIN_BYTES) {
        ::operator delete(block, bytes);
        return;
    }
    if (bytes > MAX_BYTES) {
        ::operator delete(block, bytes, BLOCK_ALIGNMENT);
        return;
    }
    Shelf& s = shelf();
    std::array<Block, MAX_BLOCKS> dropped{};
    std::size_t n_dropped = 0;
    {
        std::lock_guard<std::mutex> g(s.lock);
        while (s.count > 0 && (s.count == MAX_BLOCKS || s.bytes + bytes > MAX_BYTES))
            dropped[n_dropped++] = s.remove(0);
        PICTOR_POISON(block, bytes);
        s.blocks[s.count++] = Block{block, bytes};
        s.bytes += bytes;
    }
    for (std::size_t i = 0; i < n_dropped; ++i) free_block(dropped[i]);
}

void release_all() noexcept {
    Shelf& s = shelf();
    std::array<Block, MAX_BLOCKS> dropped{};
    std::size_t n_dropped = 0;
    {
        std::lock_guard<std::mutex> g(s.lock);
        n_dropped = empty_shelf(s, dropped);
    }
    for (std::size_t i = 0; i < n_dropped; ++i) free_block(dropped[i]);
}

Kept kept() noexcept {
    Shelf& s = shelf();
    std::lock_guard<std::mutex> g(s.lock);
    return Kept{s.count, s.bytes};
}

}  // namespace pictor::recycled_blocks
