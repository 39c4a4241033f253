#include "pictor/codecs/swizzle.hpp"
#include "pictor/cpu_clones.hpp"

#include <cstring>

namespace pictor::codecs::swizzle {

namespace scalar {

void bgr_to_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept {
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t b = src[3 * i], g = src[3 * i + 1], r = src[3 * i + 2];
        dst[3 * i] = r;
        dst[3 * i + 1] = g;
        dst[3 * i + 2] = b;
    }
}

void bgra_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept {
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t b = src[4 * i], g = src[4 * i + 1], r = src[4 * i + 2], a = src[4 * i + 3];
        dst[4 * i] = r;
        dst[4 * i + 1] = g;
        dst[4 * i + 2] = b;
        dst[4 * i + 3] = a;
    }
}

void bgrx_to_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept {
    for (std::size_t i = 0; i < pixels; ++i) {
        dst[3 * i] = src[4 * i + 2];
        dst[3 * i + 1] = src[4 * i + 1];
        dst[3 * i + 2] = src[4 * i];
    }
}

}  // namespace scalar

namespace {

#if defined(__x86_64__) && !defined(__SSSE3__)
// Compiled for SSSE3 (its byte shuffle), used only when the processor has it.
#define SWIZZLE_TARGET __attribute__((target("ssse3")))
constexpr bool kShufflesBuiltIn = false;
#elif defined(__SSSE3__) || defined(__aarch64__)
#define SWIZZLE_TARGET
constexpr bool kShufflesBuiltIn = true;
#endif

#ifdef SWIZZLE_TARGET

typedef std::uint8_t V16 __attribute__((vector_size(16)));

SWIZZLE_TARGET inline V16 load16(const std::uint8_t* p) noexcept {
    V16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
SWIZZLE_TARGET inline void store16(std::uint8_t* p, V16 v) noexcept { std::memcpy(p, &v, sizeof v); }

// Pixels of `In` bytes become pixels of `Out` bytes, `Step` pixels per 16-byte load and
// store (the byte shuffle `Mask`); a step is taken only while `Ahead` pixels remain, so
// neither the load nor the store reaches past its row; `tail` finishes the row.
template <std::size_t In, std::size_t Out, std::size_t Step, std::size_t Ahead, int... Mask>
SWIZZLE_TARGET void shuffled(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels,
                             void (*tail)(const std::uint8_t*, std::uint8_t*, std::size_t) noexcept) noexcept {
    static_assert(sizeof...(Mask) == 16 && Step * In <= 16 && Ahead * Out >= 16 && Ahead * In >= 16);
    std::size_t i = 0;
    for (; i + Ahead <= pixels; i += Step) {
        const V16 v = load16(src + In * i);
#if defined(__clang__)
        store16(dst + Out * i, __builtin_shufflevector(v, v, Mask...));
#else
        store16(dst + Out * i, __builtin_shuffle(v, V16{static_cast<std::uint8_t>(Mask)...}));
#endif
    }
    tail(src + In * i, dst + Out * i, pixels - i);
}

// Five pixels a step; the 16th byte (the next pixel's first) is stored back unchanged,
// so the rows may be one and the same.
SWIZZLE_TARGET void bgr_to_rgb_shuffled(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept {
    shuffled<3, 3, 5, 6, 2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15>(src, dst, pixels, scalar::bgr_to_rgb);
}

SWIZZLE_TARGET void bgra_to_rgba_shuffled(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept {
    shuffled<4, 4, 4, 4, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15>(src, dst, pixels, scalar::bgra_to_rgba);
}

// Four pixels in, twelve bytes out; the four bytes stored after them are overwritten by
// the next step (or the tail).
SWIZZLE_TARGET void bgrx_to_rgb_shuffled(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept {
    shuffled<4, 3, 4, 6, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 15, 15, 15, 15>(src, dst, pixels, scalar::bgrx_to_rgb);
}

bool shuffles() noexcept {
    if constexpr (kShufflesBuiltIn) {
        return true;
    } else {
        return cpu::has_ssse3();
    }
}

#else

bool shuffles() noexcept { return false; }

#endif

}  // namespace

bool has_shuffles() noexcept { return shuffles(); }

#ifdef SWIZZLE_TARGET
void bgr_to_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept {
    shuffles() ? bgr_to_rgb_shuffled(src, dst, pixels) : scalar::bgr_to_rgb(src, dst, pixels);
}
void bgra_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept {
    shuffles() ? bgra_to_rgba_shuffled(src, dst, pixels) : scalar::bgra_to_rgba(src, dst, pixels);
}
void bgrx_to_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept {
    shuffles() ? bgrx_to_rgb_shuffled(src, dst, pixels) : scalar::bgrx_to_rgb(src, dst, pixels);
}
#else
void bgr_to_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept {
    scalar::bgr_to_rgb(src, dst, pixels);
}
void bgra_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept {
    scalar::bgra_to_rgba(src, dst, pixels);
}
void bgrx_to_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) noexcept {
    scalar::bgrx_to_rgb(src, dst, pixels);
}
#endif

}  // namespace pictor::codecs::swizzle
