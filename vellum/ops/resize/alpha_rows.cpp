#include "vellum/ops/resize/alpha_rows.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "pictor/fork_safe.hpp"
#include "vellum/ops/premultiply.hpp"

namespace vellum::ops::resize::alpha_rows {

namespace {

// Each pixel is one little-endian word, alpha in its top byte, so that the loops
// read and write whole words and vectorise without byte shuffles.
template <std::size_t CH>
using Word = std::conditional_t<CH == 4, std::uint32_t, std::uint16_t>;

template <std::size_t CH>
[[gnu::always_inline]] inline Word<CH> load_word(const std::uint8_t* p) noexcept {
    Word<CH> w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, CH);
    } else {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < CH; ++i) v |= std::uint32_t{p[i]} << (8 * i);
        w = static_cast<Word<CH>>(v);
    }
    return w;
}
template <std::size_t CH>
[[gnu::always_inline]] inline void store_word(std::uint8_t* p, Word<CH> w) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &w, CH);
    } else {
        for (std::size_t i = 0; i < CH; ++i) p[i] = static_cast<std::uint8_t>(std::uint32_t{w} >> (8 * i));
    }
}

// The AND of all alpha bytes is 255 exactly when every one is. The whole row is
// read even when its first pixels already say no: this light loop brings a
// source row in from memory faster than the premultiplication that follows
// would (measured: stopping early made the halving of a large "RGBA" image
// about a quarter slower).
template <std::size_t CH>
[[gnu::always_inline]] inline bool opaque_words(const std::uint8_t* px, std::size_t n) noexcept {
    Word<CH> all = static_cast<Word<CH>>(~Word<CH>{0});
    for (std::size_t i = 0; i < n; ++i) all = static_cast<Word<CH>>(all & load_word<CH>(px + i * CH));
    return (std::uint32_t{all} >> (8 * (CH - 1))) == 255u;
}

// Branch-free, so that the loop vectorises: alpha 0 divides by 1 and then takes
// the colour byte itself through a mask.
template <std::size_t CH>
[[gnu::always_inline]] inline Word<CH> unpremultiply_word(Word<CH> w) noexcept {
    const std::uint32_t a = std::uint32_t{w} >> (8 * (CH - 1));
    const std::uint32_t zero = 0u - static_cast<std::uint32_t>(a == 0);  // all ones for alpha 0
    const float r = 255.0f / static_cast<float>(static_cast<std::int32_t>(a | (zero & 1u)));
    std::uint32_t out = a << (8 * (CH - 1));
    for (std::size_t c = 0; c + 1 < CH; ++c) {
        const std::uint32_t cv = (std::uint32_t{w} >> (8 * c)) & 255u;
        const float q = std::min(static_cast<float>(static_cast<std::int32_t>(cv)) * r + 0x1p-10f, 255.0f);
        const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(q));
        out |= ((v & ~zero) | (cv & zero)) << (8 * c);
    }
    return static_cast<Word<CH>>(out);
}

// (c * a + 127) / 255 as ((x + 1 + (x >> 8)) >> 8) with x = c * a + 127 (equal for
// every x up to 255 * 255 + 127), in 16-bit fields: x and the sums that follow stay
// below 65,536, so two colour bytes share one 32-bit multiply (four-byte pixels:
// bytes 0 and 2 in one word, byte 1 in another) and grey+alpha pixels run in
// 16-bit lanes, with no carry between fields.
[[gnu::always_inline]] inline std::uint32_t premultiply_four(std::uint32_t w) noexcept {
    const std::uint32_t a = w >> 24;
    const std::uint32_t xe = (w & 0x00FF00FFu) * a + 0x007F007Fu;
    const std::uint32_t xo = ((w >> 8) & 0xFFu) * a + 0x7Fu;
    const std::uint32_t re = ((xe + 0x00010001u + ((xe >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    const std::uint32_t ro = (xo + 1u + (xo >> 8)) >> 8;
    return re | (ro << 8) | (w & 0xFF000000u);
}
[[gnu::always_inline]] inline std::uint16_t premultiply_two(std::uint16_t w) noexcept {
    const auto a = static_cast<std::uint16_t>(w >> 8);
    const auto x = static_cast<std::uint16_t>(static_cast<std::uint16_t>((w & 0xFFu) * a) + 0x7Fu);
    const auto r = static_cast<std::uint16_t>(static_cast<std::uint16_t>(x + 1u + (x >> 8)) >> 8);
    return static_cast<std::uint16_t>(r | (w & 0xFF00u));
}

template <std::size_t CH>
[[gnu::always_inline]] inline void premultiply_span(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst,
                                                    std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (CH == 4)
            store_word<4>(dst + i * 4, premultiply_four(load_word<4>(src + i * 4)));
        else
            store_word<2>(dst + i * 2, premultiply_two(load_word<2>(src + i * 2)));
    }
}

// Pixels per step of the premultiplication while the next row is fetched: 256
// bytes, four cache lines of the next row asked for per step, so that its
// requests are spread over the row instead of filling the queue at once.
constexpr std::size_t FETCH_BYTES = 256;

PICTOR_CLONED_TEMPLATE((template <std::size_t CH>), (CH), void, premultiply_fixed,
                       (const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t n,
                        const std::uint8_t* next),
                       (src, dst, n, next), noexcept) {
    if (next == nullptr) return premultiply_span<CH>(src, dst, n);
    constexpr std::size_t step = FETCH_BYTES / CH;
    for (std::size_t i = 0; i < n; i += step) {
        // Only addresses inside the next row are named.
        for (std::size_t at = i * CH; at < (i + step) * CH && at < n * CH; at += 64)
            __builtin_prefetch(next + at, 0, 2);
        premultiply_span<CH>(src + i * CH, dst + i * CH, n - i < step ? n - i : step);
    }
}

PICTOR_CLONED_TEMPLATE((template <std::size_t CH>), (CH), bool, opaque_fixed,
                       (const std::uint8_t* px, std::size_t n), (px, n), noexcept) {
    return opaque_words<CH>(px, n);
}

PICTOR_CLONED_TEMPLATE((template <std::size_t CH>), (CH), void, unpremultiply_fixed,
                       (std::uint8_t* px, std::size_t n), (px, n), noexcept) {
    for (std::size_t i = 0; i < n; ++i) store_word<CH>(px + i * CH, unpremultiply_word<CH>(load_word<CH>(px + i * CH)));
}

// Stretches of this many pixels are skipped when opaque: short enough that a row
// opaque but for a few pixels is mostly skipped, long enough that each check is a
// few whole vectors.
constexpr std::size_t STRETCH = 128;

// Byte-wise fallbacks for layouts other than two and four bytes (not taken by
// the resize passes, kept so that every call is answered).
bool opaque_bytes(const std::uint8_t* px, std::size_t n, std::size_t ch) noexcept {
    if (ch == 0) return true;
    for (std::size_t i = 0; i < n; ++i)
        if (px[i * ch + ch - 1] != 255) return false;
    return true;
}

bool check_vector_form() noexcept {
    // Every (c, a) pair in each colour position of four-byte pixels and in the
    // colour byte of two-byte ones, against the table.
    std::vector<std::uint8_t> four(65536 * 4), two(65536 * 2);
    for (std::size_t i = 0; i < 65536; ++i) {
        const auto c = static_cast<std::uint8_t>(i >> 8), a = static_cast<std::uint8_t>(i);
        four[i * 4] = c;
        four[i * 4 + 1] = static_cast<std::uint8_t>(255 - c);
        four[i * 4 + 2] = static_cast<std::uint8_t>(c ^ 0x5A);
        four[i * 4 + 3] = a;
        two[i * 2] = c;
        two[i * 2 + 1] = a;
    }
    std::vector<std::uint8_t> four_table = four, two_table = two;
    premultiply::unpremultiply_pixels_f64(four_table.data(), 65536, 4);
    premultiply::unpremultiply_pixels_f64(two_table.data(), 65536, 2);
    unpremultiply_fixed<4>(four.data(), 65536);
    unpremultiply_fixed<2>(two.data(), 65536);
    return four == four_table && two == two_table;
}

}  // namespace

bool opaque(const std::uint8_t* px, std::size_t pixels, std::size_t ch) noexcept {
    if (ch == 4) return opaque_fixed<4>(px, pixels);
    if (ch == 2) return opaque_fixed<2>(px, pixels);
    return opaque_bytes(px, pixels, ch);
}

const std::uint8_t* premultiplied(const std::uint8_t* src, std::size_t pixels, std::size_t ch,
                                  std::uint8_t* scratch, const std::uint8_t* next) noexcept {
    if (opaque(src, pixels, ch)) return src;
    if (ch == 4) premultiply_fixed<4>(src, scratch, pixels, next);
    else if (ch == 2) premultiply_fixed<2>(src, scratch, pixels, next);
    else premultiply::premultiply_pixels_exact_to(src, scratch, pixels, ch);
    return scratch;
}

void premultiply_vector(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels, std::size_t ch) noexcept {
    if (ch == 4) return premultiply_fixed<4>(src, dst, pixels, nullptr);
    if (ch == 2) return premultiply_fixed<2>(src, dst, pixels, nullptr);
    premultiply::premultiply_pixels_exact_to(src, dst, pixels, ch);
}

bool vector_form_checked() noexcept {
    static constinit pictor::fork_safe::OnceValue<bool> cell;
    return cell.get(check_vector_form);
}

void unpremultiply_vector(std::uint8_t* px, std::size_t pixels, std::size_t ch) noexcept {
    if (ch == 4) return unpremultiply_fixed<4>(px, pixels);
    if (ch == 2) return unpremultiply_fixed<2>(px, pixels);
    premultiply::unpremultiply_pixels_f64(px, pixels, ch);
}

void unpremultiply(std::uint8_t* px, std::size_t pixels, std::size_t ch) noexcept {
    const bool vector = (ch == 2 || ch == 4) && vector_form_checked();
    for (std::size_t i = 0; i < pixels; i += STRETCH) {
        const std::size_t n = pixels - i < STRETCH ? pixels - i : STRETCH;
        std::uint8_t* p = px + i * ch;
        if (opaque(p, n, ch)) continue;
        if (vector)
            unpremultiply_vector(p, n, ch);
        else
            premultiply::unpremultiply_pixels_f64(p, n, ch);
    }
}

}  // namespace vellum::ops::resize::alpha_rows
