// What the row sweeps share: the two fill rules that turn an accumulated
// cover into a coverage byte, and the target buffer with its pixel layout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace lettrine::grays {

// v in 1/256 of full coverage.
template <bool EvenOdd>
inline std::uint8_t coverage(std::int32_t v) {
    if constexpr (EvenOdd) {
        if (v & 0x100) v = ~v;
        return static_cast<std::uint8_t>(v & 0xFF);
    } else {
        if (v < 0) v = ~v;
        return static_cast<std::uint8_t>(std::min(v, 255));
    }
}

// The coverage of a running sum: the sweep's accumulator less a cell's area.
template <bool EvenOdd>
inline std::uint8_t coverage_of(std::uint32_t acc) {
    return coverage<EvenOdd>(static_cast<std::int32_t>(acc) >> 9);
}

// Pixel (x, y) (y counting up from the bottom of a `height`-row target) is
// byte offset + (height-1-y)*pitch + x*stride; bytes outside the buffer are
// never written.
struct Target {
    std::span<std::uint8_t> bytes;
    std::int64_t height = 0;
    std::int64_t pitch = 0;
    std::int64_t stride = 1;
    std::int64_t offset = 0;

    std::int64_t row_base(std::int64_t y) const { return offset + (height - 1 - y) * pitch; }
    std::int64_t size() const { return static_cast<std::int64_t>(bytes.size()); }

    // Whether pixels x0 .. x1-1 of the row at `base` all lie inside the buffer.
    bool holds(std::int64_t base, std::int64_t x0, std::int64_t x1) const {
        return x0 < x1 && base + x0 * stride >= 0 && base + (x1 - 1) * stride < size();
    }
    void put(std::int64_t base, std::int64_t x, std::uint8_t value) const {
        const std::int64_t i = base + x * stride;
        if (i >= 0 && i < size()) bytes[static_cast<std::size_t>(i)] = value;
    }
    // Pixels x0 .. x1-1 of the row at `base`, clipped to the buffer.
    void fill(std::int64_t base, std::int64_t x0, std::int64_t x1, std::uint8_t value) const {
        if (x1 <= x0) return;
        if (stride == 1) {
            const std::int64_t a = std::max<std::int64_t>(base + x0, 0);
            const std::int64_t b = std::min<std::int64_t>(base + x1, size());
            if (a < b) std::memset(bytes.data() + a, value, static_cast<std::size_t>(b - a));
            return;
        }
        for (std::int64_t x = x0; x < x1; ++x) put(base, x, value);
    }
};

}  // namespace lettrine::grays
