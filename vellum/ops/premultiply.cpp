#include "vellum/ops/premultiply.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "pictor/cpu_clones.hpp"
#include "pictor/fork_safe.hpp"

namespace vellum::ops::premultiply {

namespace {

// Applies f(colour, alpha) to every colour byte of an 8-bit alpha layout.
template <typename F>
DynamicImage map_colour_bytes(const DynamicImage& image, F&& f) {
    DynamicImage out = image.clone();
    const std::size_t ch = out.channel_count();
    const bool alpha_layout = out.tag() == raster::dynamic::DynamicTag::ImageLumaA8 ||
                              out.tag() == raster::dynamic::DynamicTag::ImageRgba8;
    if (!alpha_layout) return out;
    auto bytes = out.as_bytes_mut();
    if (!bytes) return out;
    const std::size_t n = std::size_t{out.width()} * out.height();
    std::uint8_t* p = bytes->data();
    for (std::size_t i = 0; i < n; ++i, p += ch) {
        const std::uint8_t a = p[ch - 1];
        for (std::size_t c = 0; c + 1 < ch; ++c) p[c] = f(p[c], a);
    }
    return out;
}

}  // namespace

DynamicImage premultiply_alpha(const DynamicImage& image) {
    return map_colour_bytes(image, [](std::uint8_t c, std::uint8_t a) { return premultiply_byte_f64(c, a); });
}

DynamicImage unpremultiply_alpha(const DynamicImage& image) {
    return map_colour_bytes(image, [](std::uint8_t c, std::uint8_t a) { return unpremultiply_byte(c, a); });
}

namespace {
// (x + 1 + (x >> 8)) >> 8 equals x / 255 for every x up to 255 * 255 + 127, so the
// exact premultiplication needs no division and the loop vectorises.
// Compiled per processor (integer arithmetic: every clone gives the same bytes).
// Each pixel is handled as one little-endian word (alpha in the top byte): its
// colour bytes are shifted out, premultiplied in 32-bit lanes and put back, so the
// loads and stores are whole words and the loop vectorises without byte shuffles.
template <std::size_t CH>
using PixelWord = std::conditional_t<CH == 4, std::uint32_t, std::uint16_t>;

template <std::size_t CH>
[[gnu::always_inline]] inline PixelWord<CH> premultiply_word(PixelWord<CH> w) noexcept {
    const std::uint32_t a = std::uint32_t{w} >> (8 * (CH - 1));
    std::uint32_t out = a << (8 * (CH - 1));
    for (std::size_t c = 0; c + 1 < CH; ++c) {
        const std::uint32_t x = ((std::uint32_t{w} >> (8 * c)) & 255u) * a + 127u;
        out |= ((x + 1u + (x >> 8)) >> 8) << (8 * c);
    }
    return static_cast<PixelWord<CH>>(out);
}

// Byte i of the pixel is bits 8 i of the word on every processor (a plain copy
// where the processor is little-endian: the loop then vectorises).
template <std::size_t CH>
[[gnu::always_inline]] inline PixelWord<CH> load_word(const std::uint8_t* p) noexcept {
    PixelWord<CH> w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, CH);
    } else {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < CH; ++i) v |= std::uint32_t{p[i]} << (8 * i);
        w = static_cast<PixelWord<CH>>(v);
    }
    return w;
}
template <std::size_t CH>
[[gnu::always_inline]] inline void store_word(std::uint8_t* p, PixelWord<CH> w) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &w, CH);
    } else {
        for (std::size_t i = 0; i < CH; ++i) p[i] = static_cast<std::uint8_t>(std::uint32_t{w} >> (8 * i));
    }
}

PICTOR_CLONED_TEMPLATE((template <std::size_t CH>), (CH), void, premultiply_fixed,
                       (std::uint8_t* data, std::size_t pixel_count), (data, pixel_count), noexcept) {
    for (std::size_t i = 0; i < pixel_count; ++i)
        store_word<CH>(data + i * CH, premultiply_word<CH>(load_word<CH>(data + i * CH)));
}
PICTOR_CLONED_TEMPLATE((template <std::size_t CH>), (CH), void, premultiply_fixed_to,
                       (const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t pixel_count),
                       (src, dst, pixel_count), noexcept) {
    for (std::size_t i = 0; i < pixel_count; ++i)
        store_word<CH>(dst + i * CH, premultiply_word<CH>(load_word<CH>(src + i * CH)));
}
}  // namespace

void premultiply_pixels_exact(std::uint8_t* data, std::size_t pixel_count, std::size_t channels) noexcept {
    if (channels == 4) return premultiply_fixed<4>(data, pixel_count);
    if (channels == 2) return premultiply_fixed<2>(data, pixel_count);
    premultiply_pixels_exact_to(data, data, pixel_count, channels);
}

void premultiply_pixels_exact_to(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixel_count,
                                 std::size_t channels) noexcept {
    if (src != dst && channels == 4) return premultiply_fixed_to<4>(src, dst, pixel_count);
    if (src != dst && channels == 2) return premultiply_fixed_to<2>(src, dst, pixel_count);
    if (src == dst && channels == 4) return premultiply_fixed<4>(dst, pixel_count);
    if (src == dst && channels == 2) return premultiply_fixed<2>(dst, pixel_count);
    if (src != dst) std::memcpy(dst, src, pixel_count * channels);
    if (channels < 2) return;
    for (std::size_t i = 0; i < pixel_count; ++i, dst += channels) {
        const std::uint8_t a = dst[channels - 1];
        for (std::size_t c = 0; c + 1 < channels; ++c) dst[c] = premultiply_byte(dst[c], a);
    }
}

void unpremultiply_pixels_f64(std::uint8_t* data, std::size_t pixel_count, std::size_t channels) noexcept {
    // Row a holds the 256 results for alpha a.
    static constinit pictor::fork_safe::OnceValue<std::array<std::uint8_t, 65536>> cell;
    const std::array<std::uint8_t, 65536>& table = cell.get([] {
        std::array<std::uint8_t, 65536> t{};
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c)
                t[a * 256 + c] = unpremultiply_byte_f64(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a));
        return t;
    });
    if (channels < 2) return;
    for (std::size_t i = 0; i < pixel_count; ++i, data += channels) {
        const std::uint8_t* row = table.data() + std::size_t{data[channels - 1]} * 256;
        for (std::size_t c = 0; c + 1 < channels; ++c) data[c] = row[data[c]];
    }
}

}  // namespace vellum::ops::premultiply
