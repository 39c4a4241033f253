// Vectors whose growth leaves new elements uninitialised, for arrays that their
// maker writes in full before anything reads them (a decoder's frame planes, a decoded
// image's pixel bytes).
// Zero-filling such an array costs a pass over memory and touches every page
// before the real writes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "pictor/huge_pages.hpp"
#include "pictor/recycled_blocks.hpp"

namespace pictor::overwrite {

// The standard allocator, except that an element constructed without arguments is
// default-initialised: resize(n) leaves the new elements indeterminate. Large arrays
// are taken from and released to the shelf of recycled blocks (a released pixel array
// serves the next one of its size without fresh pages); their contents are
// indeterminate either way.
template <typename T>
struct Allocator {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    using value_type = T;

    Allocator() noexcept = default;
    template <typename U>
    Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < recycled_blocks::MIN_BYTES) return std::allocator<T>{}.allocate(n);
        return static_cast<T*>(recycled_blocks::take(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < recycled_blocks::MIN_BYTES) return std::allocator<T>{}.deallocate(p, n);
        recycled_blocks::give_back(p, n * sizeof(T));
    }

    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    friend bool operator==(const Allocator&, const Allocator<U>&) noexcept {
        return true;
    }
};

template <typename T>
using Vector = std::vector<T, Allocator<T>>;

// Equal to a standard vector holding the same elements (found by argument-dependent lookup,
// in either order).
template <typename T>
bool operator==(const Vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

namespace detail {
inline std::atomic<int> poison{-1};
}  // namespace detail

// Tests only: every array reset_for_overwrite makes from now on starts with each byte
// set to `byte` (a negative value stops it), so an element left unwritten shows up as
// a difference between two poisons.
inline void poison_for_tests(int byte) noexcept { detail::poison.store(byte, std::memory_order_relaxed); }

// How a new array's memory is taken: advised to huge pages when large, or in the system's
// default pages. Huge pages make a large array's first touch take a few faults instead of
// thousands, but where the system must first assemble or zero whole 2 MiB pages (a virtual
// machine whose host backs memory lazily), that first touch can cost more than it saves.
enum class Pages { huge_when_large, system_default };

// Replaces v's contents with n elements left unwritten (large arrays advised to huge
// pages before their first touch, unless `pages` says otherwise). Every element must be
// written before it is read.
template <typename T>
void reset_for_overwrite(Vector<T>& v, std::size_t n, Pages pages = Pages::huge_when_large) {
    v.clear();
    if (n == 0) return;
    if (v.capacity() < n) {
        Vector<T>().swap(v);
        v.reserve(n);
        if (pages == Pages::huge_when_large) huge_pages::advise(v.data(), n * sizeof(T));
    }
    v.resize(n);
    if (const int poison = detail::poison.load(std::memory_order_relaxed); poison >= 0) [[unlikely]]
        std::memset(static_cast<void*>(v.data()), poison, n * sizeof(T));
}

}  // namespace pictor::overwrite
