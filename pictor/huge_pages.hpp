// Large arrays that ask for transparent huge pages before their memory is first
// touched, so that filling a 36 MB array takes a few dozen page faults instead of
// some 9,000 (where the system offers huge pages only on request, as Linux does by
// default). Decoders' output planes and the image core's buffers are made through
// here, so the advice is given in one place.
#pragma once

#include <cstddef>
#include <vector>

namespace pictor::huge_pages {

// Advises the system to back the whole 2 MiB pages inside [data, data + bytes)
// with huge pages; nothing below 4 MiB or where the advice does not exist. Only
// advice: the memory and its contents are unchanged.
void advise(const void* data, std::size_t bytes) noexcept;

// An empty vector with room for n elements, reserved at once (so it never moves
// while a decoder fills it front to back) and advised before anything is written.
template <typename T>
std::vector<T> reserved(std::size_t n) {
    std::vector<T> v;
    v.reserve(n);
    advise(v.data(), v.capacity() * sizeof(T));
    return v;
}

// n value-initialised (zero) elements, advised before they are written.
template <typename T>
std::vector<T> zeroed(std::size_t n) {
    std::vector<T> v;
    if (n == 0) return v;
    v.reserve(n);
    advise(v.data(), n * sizeof(T));
    v.resize(n);
    return v;
}

}  // namespace pictor::huge_pages
