// The lossy decoder's output stage: YUV 4:2:0 planes to R, G, B with bilinear ("fancy")
// chroma upsampling, weights 9-3-3-1, and the BT.601 limited-range matrix in 14-bit fixed
// point. Interior rows come in pairs that share their two chroma rows.
#include <algorithm>

#include "pictor/cpu_clones.hpp"

#include "pictor/codecs/webp/native/vp8.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::webp::native::vp8 {

namespace {

// A 6-bit fixed-point value as a byte.
inline std::uint8_t clip(int v) noexcept { return numeric::clamp_byte(v >> 6); }

inline void put_pixel(std::uint8_t* out, int y, int u, int v) noexcept {
    const int y1 = (y * 19077) >> 8;
    out[0] = clip(y1 + ((v * 26149) >> 8) - 14234);
    out[1] = clip(y1 - ((u * 6419) >> 8) - ((v * 13320) >> 8) + 8708);
    out[2] = clip(y1 + ((u * 33050) >> 8) - 17685);
}

// One output row from its luma row and a near and far chroma row (the same row twice for
// the top row and a bottom row without a pair). With A[i] = 3 N[i] + F[i], the 9-3-3-1
// weights give pixel 2i the value (A[i - 1] + 3 A[i] + 8) >> 4 and pixel 2i + 1 the value
// (3 A[i] + A[i + 1] + 8) >> 4; repeating A at both ends of the row turns these into the
// first pixel's (4 A[0] + 8) >> 4 and, for an even width, the last pixel's (4 A[cw - 1] + 8) >> 4.
// The row is done in chunks: upsampled chroma first, then the colour conversion, both plain
// arithmetic over short arrays that the compiler turns into vector code.
PICTOR_CLONED_TEMPLATE((template <int Bpp>), (Bpp), void, fill_row,
                       (std::uint8_t * out, const std::uint8_t* ly, const std::uint8_t* nu, const std::uint8_t* fu,
                        const std::uint8_t* nv, const std::uint8_t* fv, std::uint32_t width),
                       (out, ly, nu, fu, nv, fv, width), noexcept) {
    constexpr std::uint32_t kChunk = 128;  // chroma samples per chunk
    const std::uint32_t cw = (width + 1) / 2;
    std::int32_t au[kChunk + 2], av[kChunk + 2];  // A[i0 - 1 .. i0 + n]
    std::int32_t up[2 * kChunk], vp[2 * kChunk];
    for (std::uint32_t i0 = 0; i0 < cw; i0 += kChunk) {
        const std::uint32_t n = std::min(kChunk, cw - i0);
        const std::uint32_t lo = i0 == 0 ? 0 : i0 - 1;
        const std::uint32_t hi = std::min(i0 + n, cw - 1);
        au[0] = 3 * nu[lo] + fu[lo];
        av[0] = 3 * nv[lo] + fv[lo];
        for (std::uint32_t k = 0; k < n; ++k) {
            au[k + 1] = 3 * nu[i0 + k] + fu[i0 + k];
            av[k + 1] = 3 * nv[i0 + k] + fv[i0 + k];
        }
        au[n + 1] = 3 * nu[hi] + fu[hi];
        av[n + 1] = 3 * nv[hi] + fv[hi];
        for (std::uint32_t k = 0; k < n; ++k) {
            up[2 * k] = (au[k] + 3 * au[k + 1] + 8) >> 4;
            vp[2 * k] = (av[k] + 3 * av[k + 1] + 8) >> 4;
            up[2 * k + 1] = (3 * au[k + 1] + au[k + 2] + 8) >> 4;
            vp[2 * k + 1] = (3 * av[k + 1] + av[k + 2] + 8) >> 4;
        }
        const std::uint32_t x0 = 2 * i0;
        const std::uint32_t count = std::min(2 * n, width - x0);
        std::uint8_t* o = out + std::size_t{x0} * Bpp;
        const std::uint8_t* yy = ly + x0;
        for (std::uint32_t j = 0; j < count; ++j) {
            const int y1 = (yy[j] * 19077) >> 8;
            const int u = up[j], v = vp[j];
            o[j * Bpp + 0] = clip(y1 + ((v * 26149) >> 8) - 14234);
            o[j * Bpp + 1] = clip(y1 - ((u * 6419) >> 8) - ((v * 13320) >> 8) + 8708);
            o[j * Bpp + 2] = clip(y1 + ((u * 33050) >> 8) - 17685);
        }
    }
}

template <int Bpp>
void fill(const Frame& f, std::span<std::uint8_t> out) noexcept {
    const std::uint32_t w = f.width, h = f.height;
    if (w == 0 || h == 0) return;
    const std::size_t ys = f.y_stride(), cs = f.uv_stride();
    const std::size_t row_bytes = std::size_t{w} * Bpp;
    const std::uint8_t* Y = f.y_plane.data();
    const std::uint8_t* U = f.u_plane.data();
    const std::uint8_t* V = f.v_plane.data();
    std::uint8_t* o = out.data();
    fill_row<Bpp>(o, Y, U, U, V, V, w);
    std::uint32_t k = 0;
    for (; 2 * k + 2 < h; ++k) {
        const std::uint8_t* u0 = U + k * cs;
        const std::uint8_t* u1 = U + (k + 1) * cs;
        const std::uint8_t* v0 = V + k * cs;
        const std::uint8_t* v1 = V + (k + 1) * cs;
        fill_row<Bpp>(o + (2 * k + 1) * row_bytes, Y + (2 * k + 1) * ys, u0, u1, v0, v1, w);
        fill_row<Bpp>(o + (2 * k + 2) * row_bytes, Y + (2 * k + 2) * ys, u1, u0, v1, v0, w);
    }
    if (h % 2 == 0) {
        const std::size_t c = h / 2 - 1;
        fill_row<Bpp>(o + (h - 1) * row_bytes, Y + (h - 1) * ys, U + c * cs, U + c * cs, V + c * cs, V + c * cs, w);
    }
}

}  // namespace

void Frame::fill_rgb(std::span<std::uint8_t> out) const noexcept { fill<3>(*this, out); }
void Frame::fill_rgba(std::span<std::uint8_t> out) const noexcept { fill<4>(*this, out); }

}  // namespace pictor::codecs::webp::native::vp8
