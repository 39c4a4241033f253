// The bilinear halving: see halving.hpp.
#include "vellum/ops/resize/halving.hpp"

#include <algorithm>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/prefetch.hpp"

namespace vellum::ops::resize::halving {

namespace {

// One window's byte: (a + 3b + 3c + d + 4) >> 3, at most (8 x 255 + 4) >> 3 = 255.
[[gnu::always_inline]] inline std::uint8_t weigh(unsigned a, unsigned b, unsigned c, unsigned d) {
    const auto s = static_cast<std::uint16_t>(a + d + 3 * (b + c) + 4);
    return static_cast<std::uint8_t>(s >> 3);
}

// t[i] = the window at every source pixel, i < n bytes; the source comes straight
// from memory, so the bytes a few blocks ahead are asked for (ops/prefetch.hpp).
template <std::size_t CH>
[[gnu::always_inline]] inline void sums(const std::uint8_t* __restrict s, std::uint8_t* __restrict t,
                                        std::size_t n) {
    constexpr std::size_t BLOCK = 512;
    for (std::size_t i0 = 0; i0 < n; i0 += BLOCK) {
        prefetch::ahead(s, i0 + 4 * BLOCK + 3 * CH, BLOCK);
        const std::size_t i1 = std::min(n, i0 + BLOCK);
        for (std::size_t i = i0; i < i1; ++i) t[i] = weigh(s[i], s[i + CH], s[i + 2 * CH], s[i + 3 * CH]);
    }
}

PICTOR_CLONED_WIDE(void, sums_any, (const std::uint8_t* s, std::uint8_t* t, std::size_t ch, std::size_t n),
                   (s, t, ch, n)) {
    switch (ch) {
        case 1: return sums<1>(s, t, n);
        case 2: return sums<2>(s, t, n);
        case 3: return sums<3>(s, t, n);
        default: return sums<4>(s, t, n);
    }
}

PICTOR_CLONED_WIDE(void, rows_sum,
                   (const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2, const std::uint8_t* r3,
                    std::uint8_t* o, std::size_t len),
                   (r0, r1, r2, r3, o, len)) {
    const std::uint8_t* __restrict a = r0;
    const std::uint8_t* __restrict b = r1;
    const std::uint8_t* __restrict c = r2;
    const std::uint8_t* __restrict d = r3;
    std::uint8_t* __restrict out = o;
    for (std::size_t i = 0; i < len; ++i) out[i] = weigh(a[i], b[i], c[i], d[i]);
}

// ---- picking the even pixels ----------------------------------------------------
//
// Output byte j of a row of CH-byte pixels is the sum at byte 2j - j % CH (pixel
// 2 (j / CH), channel j % CH). Sixteen output bytes starting at j0 come from the
// 32 sum bytes starting at 2 j0 - j0 % CH (they span at most 31), through one byte
// shuffle whose pattern depends on j0 % CH only.

typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

constexpr std::uint8_t pick_at(std::size_t ch, std::size_t phase, std::size_t k) {
    return static_cast<std::uint8_t>(2 * k + phase - (phase + k) % ch);
}

#if defined(__clang__)
#define HALVING_PICK(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define HALVING_PICK(a, b, ...) __builtin_shuffle(a, b, Bytes16{__VA_ARGS__})
#endif

template <std::size_t CH, std::size_t P>
[[gnu::always_inline]] inline void pick16(const std::uint8_t* t, std::uint8_t* o) {
    Bytes16 lo, hi;
    std::memcpy(&lo, t, 16);
    std::memcpy(&hi, t + 16, 16);
    const Bytes16 r = HALVING_PICK(lo, hi, pick_at(CH, P, 0), pick_at(CH, P, 1), pick_at(CH, P, 2), pick_at(CH, P, 3),
                                   pick_at(CH, P, 4), pick_at(CH, P, 5), pick_at(CH, P, 6), pick_at(CH, P, 7),
                                   pick_at(CH, P, 8), pick_at(CH, P, 9), pick_at(CH, P, 10), pick_at(CH, P, 11),
                                   pick_at(CH, P, 12), pick_at(CH, P, 13), pick_at(CH, P, 14), pick_at(CH, P, 15));
    std::memcpy(o, &r, 16);
}

// out[j] = t[2j - j % CH], j < n; t may be read up to 32 bytes past its last sum.
template <std::size_t CH>
[[gnu::always_inline]] inline void pick(const std::uint8_t* t, std::uint8_t* o, std::size_t n) {
    std::size_t j = 0;
    if constexpr (CH == 3) {
        // The phase cycles 0, 1, 2 over three vectors (16 = 1 mod 3).
        for (; j + 48 <= n; j += 48) {
            pick16<3, 0>(t + 2 * j, o + j);
            pick16<3, 1>(t + 2 * j + 31, o + j + 16);
            pick16<3, 2>(t + 2 * j + 62, o + j + 32);
        }
    } else {
        for (; j + 16 <= n; j += 16) pick16<CH, 0>(t + 2 * j, o + j);
    }
    for (; j < n; ++j) o[j] = t[2 * j - j % CH];
}

PICTOR_CLONED(void, pick_any, (const std::uint8_t* t, std::uint8_t* o, std::size_t ch, std::size_t n),
              (t, o, ch, n)) {
    switch (ch) {
        case 1: return pick<1>(t, o, n);
        case 2: return pick<2>(t, o, n);
        case 3: return pick<3>(t, o, n);
        default: return pick<4>(t, o, n);
    }
}

// The window as small_weights takes it: (1, 3, 3, 1) / 2^3.
constexpr small_weights::Weights WINDOW = {4, 3, {1, 3, 3, 1}};

}  // namespace

bool is_halving(const small_weights::Weights& w) noexcept {
    return w.taps == 4 && w.shift == 3 && w.m[0] == 1 && w.m[1] == 3 && w.m[2] == 3 && w.m[3] == 1;
}

void row(const std::uint8_t* src, std::size_t ch, std::size_t cols, std::uint8_t* out,
         small_weights::Scratch& scratch) {
    if (cols == 0) return;
    // The sums at source pixels 0 .. 2 (cols - 1): the last reads pixel 2 cols + 1.
    const std::size_t n = (2 * cols - 1) * ch;
    scratch.resize(n + 32);
    const std::uint8_t* taps[4] = {src, src + ch, src + 2 * ch, src + 3 * ch};
    if (!small_weights::sum_row_list(scratch.data(), taps, WINDOW, n, true)) sums_any(src, scratch.data(), ch, n);
    // The picks may read the 32 bytes after the sums: defined, never used.
    std::fill_n(scratch.data() + n, 32, std::uint8_t{0});
    pick_any(scratch.data(), out, ch, cols * ch);
}

void rows(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2, const std::uint8_t* r3,
          std::uint8_t* o, std::size_t len) {
    const std::uint8_t* taps[4] = {r0, r1, r2, r3};
    if (!small_weights::sum_row_list(o, taps, WINDOW, len, false)) rows_sum(r0, r1, r2, r3, o, len);
}

}  // namespace vellum::ops::resize::halving
