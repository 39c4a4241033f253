// The sample array of an image buffer (vellum::raster::samples).
//
// A buffer's samples come from three places: arrays that must start at zero
// (canvases, results written only in part), arrays that a kernel writes in full
// before anything reads them, and arrays made elsewhere (a decoder's pixels, a
// caller's bytes) that the buffer takes over. Zero-filling an array that is then
// overwritten costs a whole extra pass over memory, and worse, it touches every
// page once and leaves the kernel's own writes to miss the cache. So the array
// holds either a vector taken over as it is, or one of its own whose growth does
// not value-initialise (OverwriteVector): zero only where zero is asked for.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "pictor/overwrite_vector.hpp"

namespace vellum::raster::samples {

// The standard allocator whose resize(n) leaves the new samples indeterminate
// (pictor's, shared with the decoders' frame planes). Every such sample must be
// written before it is read.
template <typename T>
using OverwriteAllocator = pictor::overwrite::Allocator<T>;
template <typename T>
using OverwriteVector = pictor::overwrite::Vector<T>;

// Tests only: every array for_overwrite makes from now on (and every decoder
// plane) starts with each byte set to `byte` (a negative value stops it), so a
// kernel that leaves a sample unwritten shows it under two different poisons.
inline void poison_overwrite_for_tests(int byte) noexcept { pictor::overwrite::poison_for_tests(byte); }

// n samples to be written in full before they are read; large arrays are advised
// to huge pages before their first touch (the kernel's first write).
template <typename T>
OverwriteVector<T> for_overwrite(std::size_t n) {
    OverwriteVector<T> v;
    pictor::overwrite::reset_for_overwrite(v, n);
    return v;
}

// The sample array of one buffer: its own (OverwriteVector) or a standard vector
// (taken over, or a copy), never both. Reads see one contiguous array either way.
template <typename T>
class SampleArray {
public:
    SampleArray() = default;
    // Takes the vector over as it is (no copy).
    explicit SampleArray(std::vector<T>&& taken) noexcept : taken_(std::move(taken)) {}
    explicit SampleArray(OverwriteVector<T>&& own) noexcept : own_(std::move(own)) {}

    // n zero samples.
    static SampleArray zeroed(std::size_t n) {
        SampleArray a(for_overwrite<T>(n));
        if (n != 0) std::memset(static_cast<void*>(a.own_.data()), 0, n * sizeof(T));
        return a;
    }
    // n samples that the caller writes in full before anything reads them.
    static SampleArray uninitialised(std::size_t n) { return SampleArray(for_overwrite<T>(n)); }

    // A copy of a small array is a standard vector copied from the samples (a
    // vector's copy does not zero-fill), so that giving it away later (into_vector)
    // moves it. A large one is an array of its own: it then comes from the recycled
    // blocks like every other large result (a copy made for each of a loop of
    // drawings or edits gets memory without fresh zeroed pages), at the price of a
    // second copy in the rare case that it is given away as a vector.
    SampleArray(const SampleArray& other) {
        const std::size_t n = other.size();
        if (n == 0) return;
        if (n >= pictor::recycled_blocks::MIN_BYTES / sizeof(T)) {
            own_ = for_overwrite<T>(n);
            std::memcpy(static_cast<void*>(own_.data()), static_cast<const void*>(other.data()), n * sizeof(T));
            return;
        }
        taken_.reserve(n);
        pictor::huge_pages::advise(taken_.data(), n * sizeof(T));
        taken_.assign(other.begin(), other.end());
    }
    SampleArray& operator=(const SampleArray& other) {
        if (this != &other) *this = SampleArray(other);
        return *this;
    }
    SampleArray(SampleArray&&) noexcept = default;
    SampleArray& operator=(SampleArray&&) noexcept = default;

    // Read like a constant vector of samples.
    using value_type = T;
    using iterator = const T*;
    using const_iterator = const T*;
    const T* data() const noexcept { return own_.empty() ? taken_.data() : own_.data(); }
    std::size_t size() const noexcept { return own_.empty() ? taken_.size() : own_.size(); }
    bool empty() const noexcept { return size() == 0; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size(); }
    const T& operator[](std::size_t i) const noexcept {
        assert(i < size());
        return data()[i];
    }
    // A copy as a standard vector, made only when asked for (explicit), so that
    // binding a vector reference to the samples cannot copy them unnoticed.
    explicit operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    T* data_mut() noexcept { return own_.empty() ? taken_.data() : own_.data(); }

    // The samples as a standard vector: the standard vector itself, or a copy of
    // the buffer's own array. The array is left empty.
    std::vector<T> into_vector() && {
        if (own_.empty()) return std::move(taken_);
        std::vector<T> out(own_.begin(), own_.end());
        own_ = OverwriteVector<T>();
        return out;
    }

    // Same length and equal samples (NaN samples compare unequal).
    friend bool operator==(const SampleArray& a, const SampleArray& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SampleArray& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::vector<T> taken_;
    OverwriteVector<T> own_;
};

}  // namespace vellum::raster::samples
