// The lossy decoder's output stage: YUV 4:2:0 planes to R, G, B with bilinear ("fancy")
// chroma upsampling, weights 9-3-3-1, and the BT.601 limited-range matrix in 14-bit fixed
// point. Each output row blends its two nearest chroma rows, so any run of rows can be
// converted on its own.
#include <algorithm>
#include <cstdint>
#include <span>

#include "pictor/cpu_clones.hpp"

#include "pictor/codecs/webp/native/vp8.hpp"

namespace pictor::codecs::webp::native::vp8 {

namespace {

// (a * b) >> 16 of two 16-bit values: one high-half multiply per lane.
inline std::uint16_t mul_hi(std::uint16_t a, std::uint16_t b) noexcept {
    return static_cast<std::uint16_t>((std::uint32_t{a} * b) >> 16);
}

// a - b, or 0 where b is larger.
inline std::uint16_t sub_floor0(std::uint16_t a, std::uint16_t b) noexcept {
    return static_cast<std::uint16_t>(std::max(a, b) - b);
}

// A 6-bit fixed-point value (never negative here) as a byte.
inline std::uint8_t clip6(std::uint16_t v) noexcept {
    return static_cast<std::uint8_t>(std::min<std::uint16_t>(v >> 6, 255));
}

// One output row from its luma row and a near and far chroma row (the same row twice for
// the top row and a bottom row without a pair). With A[i] = 3 N[i] + F[i], the 9-3-3-1
// weights give pixel 2i the value (A[i - 1] + 3 A[i] + 8) >> 4 and pixel 2i + 1 the value
// (3 A[i] + A[i + 1] + 8) >> 4; repeating A at both ends of the row turns these into the
// first pixel's (4 A[0] + 8) >> 4 and, for an even width, the last pixel's (4 A[cw - 1] + 8) >> 4.
// The row is done in chunks: upsampled chroma first, then the colour conversion, both plain
// arithmetic over short arrays that the compiler turns into vector code.
//
// Everything runs in unsigned 16-bit lanes, twice as many per vector as 32-bit ones. The
// matrix terms (x * c) >> 8 equal ((x << 8) * c) >> 16, a high-half multiply, since x << 8
// and every constant fit 16 bits. Each channel is a sum of positive terms minus a positive
// offset: the sums stay below 65536, and the negative results that clip to 0 become 0 by
// subtracting with a floor at 0 instead, so the bytes equal the 32-bit formulas
//   R = clip((y1 + ((v * 26149) >> 8) - 14234) >> 6)
//   G = clip((y1 - ((u * 6419) >> 8) - ((v * 13320) >> 8) + 8708) >> 6)
//   B = clip((y1 + ((u * 33050) >> 8) - 17685) >> 6),  y1 = (y * 19077) >> 8
// for every (y, u, v); a test checks all of them.
// The body is compiled into one function per layout and instruction set below; the 16-bit
// lanes fill twice as many pixels per instruction with 512-bit vectors.
template <int Bpp>
[[gnu::always_inline]] inline void fill_row_body(std::uint8_t* out, const std::uint8_t* ly, const std::uint8_t* nu,
                                                 const std::uint8_t* fu, const std::uint8_t* nv, const std::uint8_t* fv,
                                                 std::uint32_t width) noexcept {
    constexpr std::uint32_t kChunk = 128;  // chroma samples per chunk
    const std::uint32_t cw = (width + 1) / 2;
    std::uint16_t au[kChunk + 2], av[kChunk + 2];  // A[i0 - 1 .. i0 + n], at most 1020
    std::uint16_t up[2 * kChunk], vp[2 * kChunk];
    for (std::uint32_t i0 = 0; i0 < cw; i0 += kChunk) {
        const std::uint32_t n = std::min(kChunk, cw - i0);
        const std::uint32_t lo = i0 == 0 ? 0 : i0 - 1;
        const std::uint32_t hi = std::min(i0 + n, cw - 1);
        au[0] = static_cast<std::uint16_t>(3 * nu[lo] + fu[lo]);
        av[0] = static_cast<std::uint16_t>(3 * nv[lo] + fv[lo]);
        for (std::uint32_t k = 0; k < n; ++k) {
            au[k + 1] = static_cast<std::uint16_t>(3 * nu[i0 + k] + fu[i0 + k]);
            av[k + 1] = static_cast<std::uint16_t>(3 * nv[i0 + k] + fv[i0 + k]);
        }
        au[n + 1] = static_cast<std::uint16_t>(3 * nu[hi] + fu[hi]);
        av[n + 1] = static_cast<std::uint16_t>(3 * nv[hi] + fv[hi]);
        for (std::uint32_t k = 0; k < n; ++k) {
            up[2 * k] = static_cast<std::uint16_t>((au[k] + 3 * au[k + 1] + 8) >> 4);
            vp[2 * k] = static_cast<std::uint16_t>((av[k] + 3 * av[k + 1] + 8) >> 4);
            up[2 * k + 1] = static_cast<std::uint16_t>((3 * au[k + 1] + au[k + 2] + 8) >> 4);
            vp[2 * k + 1] = static_cast<std::uint16_t>((3 * av[k + 1] + av[k + 2] + 8) >> 4);
        }
        const std::uint32_t x0 = 2 * i0;
        const std::uint32_t count = std::min(2 * n, width - x0);
        std::uint8_t* o = out + std::size_t{x0} * Bpp;
        const std::uint8_t* yy = ly + x0;
        for (std::uint32_t j = 0; j < count; ++j) {
            const std::uint16_t y1 = mul_hi(static_cast<std::uint16_t>(yy[j] << 8), 19077);
            const std::uint16_t u = static_cast<std::uint16_t>(up[j] << 8);
            const std::uint16_t v = static_cast<std::uint16_t>(vp[j] << 8);
            const std::uint16_t r = static_cast<std::uint16_t>(y1 + mul_hi(v, 26149));  // <= 45043
            const std::uint16_t g = static_cast<std::uint16_t>(y1 + 8708);              // <= 27705
            const std::uint16_t g_minus = static_cast<std::uint16_t>(mul_hi(u, 6419) + mul_hi(v, 13320));
            const std::uint16_t b = static_cast<std::uint16_t>(y1 + mul_hi(u, 33050));  // <= 51918
            o[j * Bpp + 0] = clip6(sub_floor0(r, 14234));
            o[j * Bpp + 1] = clip6(sub_floor0(g, g_minus));
            o[j * Bpp + 2] = clip6(sub_floor0(b, 17685));
        }
    }
}

PICTOR_CLONED_WIDE(void, fill_row_rgb,
                   (std::uint8_t * out, const std::uint8_t* ly, const std::uint8_t* nu, const std::uint8_t* fu,
                    const std::uint8_t* nv, const std::uint8_t* fv, std::uint32_t width),
                   (out, ly, nu, fu, nv, fv, width), noexcept) {
    fill_row_body<3>(out, ly, nu, fu, nv, fv, width);
}
PICTOR_CLONED_WIDE(void, fill_row_rgba,
                   (std::uint8_t * out, const std::uint8_t* ly, const std::uint8_t* nu, const std::uint8_t* fu,
                    const std::uint8_t* nv, const std::uint8_t* fv, std::uint32_t width),
                   (out, ly, nu, fu, nv, fv, width), noexcept) {
    fill_row_body<4>(out, ly, nu, fu, nv, fv, width);
}

// Output rows [y0, y1). Row 0 uses chroma row 0 twice; row y > 0 blends chroma row y / 2
// (near) with the row on the other side of it, y / 2 + 1 for odd y and y / 2 - 1 for even y,
// and a last row without a chroma row below uses its near row twice.
template <int Bpp>
void fill_rows(const Frame& f, std::span<std::uint8_t> out, std::uint32_t y0, std::uint32_t y1) noexcept {
    const std::uint32_t w = f.width, h = f.height;
    if (w == 0 || h == 0) return;
    y1 = std::min(y1, h);
    const std::size_t row_bytes = std::size_t{w} * Bpp;
    const std::uint32_t chroma_rows = (h + 1) / 2;
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint32_t near = y / 2;
        std::uint32_t far = y == 0 ? 0 : (y % 2 == 1 ? near + 1 : near - 1);
        if (far >= chroma_rows) far = near;
        auto* row = Bpp == 3 ? fill_row_rgb : fill_row_rgba;
        row(out.data() + y * row_bytes, f.y_row(y), f.u_row(near), f.u_row(far), f.v_row(near), f.v_row(far), w);
    }
}

}  // namespace

void Frame::fill_rgb(std::span<std::uint8_t> out) const noexcept { vp8::fill_rows<3>(*this, out, 0, height); }
void Frame::fill_rgba(std::span<std::uint8_t> out) const noexcept { vp8::fill_rows<4>(*this, out, 0, height); }
void Frame::fill_rows(std::span<std::uint8_t> out, int bytes_per_pixel, std::uint32_t y0,
                      std::uint32_t y1) const noexcept {
    if (bytes_per_pixel == 4) {
        vp8::fill_rows<4>(*this, out, y0, y1);
    } else {
        vp8::fill_rows<3>(*this, out, y0, y1);
    }
}

}  // namespace pictor::codecs::webp::native::vp8
