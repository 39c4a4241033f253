// The lossy decoder's output stage: YUV 4:2:0 planes to R, G, B with bilinear ("fancy")
// chroma upsampling, weights 9-3-3-1, and the BT.601 limited-range matrix in 14-bit fixed
// point. Interior rows come in pairs that share their two chroma rows.
#include <algorithm>

#include "pictor/codecs/webp/native/vp8.hpp"

namespace pictor::codecs::webp::native::vp8 {

namespace {

inline std::uint8_t clip(int v) noexcept { return v < 0 ? 0 : static_cast<std::uint8_t>(std::min(v >> 6, 255)); }

inline void put_pixel(std::uint8_t* out, int y, int u, int v) noexcept {
    const int y1 = (y * 19077) >> 8;
    out[0] = clip(y1 + ((v * 26149) >> 8) - 14234);
    out[1] = clip(y1 - ((u * 6419) >> 8) - ((v * 13320) >> 8) + 8708);
    out[2] = clip(y1 + ((u * 33050) >> 8) - 17685);
}

// One output row from its luma row and a near and far chroma row (the same row twice for
// the top row and a bottom row without a pair).
template <int Bpp>
void fill_row(std::uint8_t* out, const std::uint8_t* ly, const std::uint8_t* nu, const std::uint8_t* fu,
              const std::uint8_t* nv, const std::uint8_t* fv, std::uint32_t width) noexcept {
    put_pixel(out, ly[0], (12 * nu[0] + 4 * fu[0] + 8) >> 4, (12 * nv[0] + 4 * fv[0] + 8) >> 4);
    std::uint32_t i = 0;
    for (; 2 * i + 2 < width; ++i) {
        const int u1 = (9 * nu[i] + 3 * nu[i + 1] + 3 * fu[i] + fu[i + 1] + 8) >> 4;
        const int v1 = (9 * nv[i] + 3 * nv[i + 1] + 3 * fv[i] + fv[i + 1] + 8) >> 4;
        const int u2 = (9 * nu[i + 1] + 3 * nu[i] + 3 * fu[i + 1] + fu[i] + 8) >> 4;
        const int v2 = (9 * nv[i + 1] + 3 * nv[i] + 3 * fv[i + 1] + fv[i] + 8) >> 4;
        put_pixel(out + (2 * i + 1) * Bpp, ly[2 * i + 1], u1, v1);
        put_pixel(out + (2 * i + 2) * Bpp, ly[2 * i + 2], u2, v2);
    }
    if (width % 2 == 0) {
        const std::uint32_t c = (width + 1) / 2 - 1;
        put_pixel(out + (width - 1) * Bpp, ly[width - 1], (12 * nu[c] + 4 * fu[c] + 8) >> 4,
                  (12 * nv[c] + 4 * fv[c] + 8) >> 4);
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
