// Body of the HSV rows (hsv_rows.hpp), included inside a namespace that names the
// vector half `v`. No include guard: included once per half.

// Four pixels whose R, G, B are in the lanes of r, g, b (0..255) to H and S.
inline void hsv_lanes(v::i32x4 r, v::i32x4 g, v::i32x4 b, v::i32x4& hue, v::i32x4& sat) noexcept {
    using v::f32x4;
    using v::f64x2;
    using v::i32x4;
    const i32x4 maxc = v::max(v::max(r, g), b);
    const i32x4 minc = v::min(v::min(r, g), b);
    const f32x4 range = v::to_f32(v::sub(maxc, minc));
    const f32x4 rc = v::div(v::to_f32(v::sub(maxc, r)), range);
    const f32x4 gc = v::div(v::to_f32(v::sub(maxc, g)), range);
    const f32x4 bc = v::div(v::to_f32(v::sub(maxc, b)), range);
    // Red is the largest: bc - gc in single precision.
    const f32x4 h_red = v::sub(bc, gc);
    // Green: (rc + 2) - bc, blue: (gc + 4) - rc, both in double, narrowed.
    const auto summed = [](f32x4 p, double k, f32x4 q) {
        const f64x2 kk = v::set1<f64x2>(k);
        const f64x2 lo = v::sub(v::add(v::to_f64_lo(p), kk), v::to_f64_lo(q));
        const f64x2 hi = v::sub(v::add(v::to_f64_hi(p), kk), v::to_f64_hi(q));
        return v::to_f32(lo, hi);
    };
    const f32x4 h_green = summed(rc, 2.0, bc);
    const f32x4 h_blue = summed(gc, 4.0, rc);
    const f32x4 red_max = v::bitcast<f32x4>(v::eq(r, maxc));
    const f32x4 green_max = v::bitcast<f32x4>(v::eq(g, maxc));
    const f32x4 h = v::select(red_max, h_red, v::select(green_max, h_green, h_blue));
    // x = h / 6 + 1 in double; its fraction narrowed to single.
    const f64x2 six = v::set1<f64x2>(6.0), one = v::set1<f64x2>(1.0);
    const f64x2 x_lo = v::add(v::div(v::to_f64_lo(h), six), one);
    const f64x2 x_hi = v::add(v::div(v::to_f64_hi(h), six), one);
    const f32x4 frac = v::to_f32(v::sub(x_lo, v::trunc(x_lo)), v::sub(x_hi, v::trunc(x_hi)));
    const f32x4 s = v::div(range, v::to_f32(maxc));
    const f64x2 k255 = v::set1<f64x2>(255.0);
    const i32x4 hv = v::trunc_i32(v::mul(v::to_f64_lo(frac), k255), v::mul(v::to_f64_hi(frac), k255));
    const i32x4 sv = v::trunc_i32(v::mul(v::to_f64_lo(s), k255), v::mul(v::to_f64_hi(s), k255));
    // Grey pixels (a zero range, whose quotients are NaN) give 0 and 0.
    const i32x4 grey = v::eq(maxc, minc);
    hue = v::bit_andnot(grey, hv);
    sat = v::bit_andnot(grey, sv);
}

inline void hsv_rows_body(const std::uint8_t* in, std::size_t source, std::uint8_t* out, std::size_t pixels) noexcept {
    if (source < 3) {
        for (std::size_t i = 0; i < pixels; ++i) {
            out[3 * i] = 0;
            out[3 * i + 1] = 0;
            out[3 * i + 2] = in[source * i];
        }
        return;
    }
    alignas(16) std::int32_t r[4], g[4], b[4], hue[4], sat[4];
    for (std::size_t start = 0; start < pixels; start += 4) {
        const std::size_t n = pixels - start < 4 ? pixels - start : 4;
        const std::uint8_t* p = in + source * start;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t j = k < n ? k : 0;  // spare lanes repeat the first pixel
            r[k] = p[source * j];
            g[k] = p[source * j + 1];
            b[k] = p[source * j + 2];
        }
        v::i32x4 hv, sv;
        hsv_lanes(v::load<v::i32x4>(r), v::load<v::i32x4>(g), v::load<v::i32x4>(b), hv, sv);
        v::store(hv, hue);
        v::store(sv, sat);
        std::uint8_t* d = out + 3 * start;
        for (std::size_t k = 0; k < n; ++k) {
            d[3 * k] = static_cast<std::uint8_t>(hue[k]);
            d[3 * k + 1] = static_cast<std::uint8_t>(sat[k]);
            d[3 * k + 2] = static_cast<std::uint8_t>(std::max({r[k], g[k], b[k]}));
        }
    }
}

inline const HsvRows hsv_rows_set = {&hsv_rows_body};
