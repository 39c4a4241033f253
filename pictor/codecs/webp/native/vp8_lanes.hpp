// Four 32-bit lanes in the compiler's generic vector type, for the 4 x 4 blocks of the lossy
// decoder: one vector per row (or column) of a block, the same source on every processor.
#pragma once

#include <cstdint>
#include <cstring>

namespace pictor::codecs::webp::native::vp8_lanes {

typedef std::int32_t I4 __attribute__((vector_size(16)));

#if defined(__clang__)
#define VP8_LANES_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define VP8_LANES_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, I4{__VA_ARGS__})
#endif

[[gnu::always_inline]] inline I4 load4(const std::int32_t* p) noexcept {
    I4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store4(std::int32_t* p, I4 v) noexcept { std::memcpy(p, &v, sizeof v); }

// Rows to columns: c[k] lane l = r[l] lane k.
[[gnu::always_inline]] inline void transpose4(const I4 (&r)[4], I4 (&c)[4]) noexcept {
    const I4 t0 = VP8_LANES_SHUFFLE(r[0], r[1], 0, 4, 1, 5), t1 = VP8_LANES_SHUFFLE(r[0], r[1], 2, 6, 3, 7);
    const I4 t2 = VP8_LANES_SHUFFLE(r[2], r[3], 0, 4, 1, 5), t3 = VP8_LANES_SHUFFLE(r[2], r[3], 2, 6, 3, 7);
    c[0] = VP8_LANES_SHUFFLE(t0, t2, 0, 1, 4, 5);
    c[1] = VP8_LANES_SHUFFLE(t0, t2, 2, 3, 6, 7);
    c[2] = VP8_LANES_SHUFFLE(t1, t3, 0, 1, 4, 5);
    c[3] = VP8_LANES_SHUFFLE(t1, t3, 2, 3, 6, 7);
}

}  // namespace pictor::codecs::webp::native::vp8_lanes
