// The row bodies of sharpness_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

inline v::u8x16 load_bytes(const std::uint8_t* p, std::size_t n) {
    return n >= 16 ? v::load<v::u8x16>(p) : v::load_partial<v::u8x16>(p, n);
}
inline void store_bytes(v::u8x16 x, std::uint8_t* p, std::size_t n) {
    if (n >= 16)
        v::store(x, p);
    else
        v::store_partial(x, p, n);
}

// The 16 bytes as four blocks of i32 (lanes 0-3, 4-7, 8-11, 12-15).
inline void widen4(v::u8x16 b, v::i32x4* q) {
    const v::u16x8 lo = v::widen_lo(b), hi = v::widen_hi(b);
    q[0] = v::bitcast<v::i32x4>(v::widen_lo(lo));
    q[1] = v::bitcast<v::i32x4>(v::widen_hi(lo));
    q[2] = v::bitcast<v::i32x4>(v::widen_lo(hi));
    q[3] = v::bitcast<v::i32x4>(v::widen_hi(hi));
}

// Four blocks of i32 (each 0..255 after the caller's clipping, or clipped here by
// saturation) packed back to 16 bytes.
inline v::u8x16 pack4(const v::i32x4* q) {
    return v::narrow_sat_u8(v::narrow_sat_i16(q[0], q[1]), v::narrow_sat_i16(q[2], q[3]));
}

// Sum of three taps times k1, k1 (or k5 in the middle), k1, left to right.
inline v::f32x4 taps(v::f32x4 l, v::f32x4 c, v::f32x4 r, v::f32x4 k1, v::f32x4 kc) {
    return v::add(v::add(v::mul(l, k1), v::mul(c, kc)), v::mul(r, k1));
}

inline void smooth(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, std::uint8_t* s,
                   std::size_t begin, std::size_t end, std::size_t step) {
    const v::f32x4 k1 = v::set1<v::f32x4>(1.0f / 13.0f), k5 = v::set1<v::f32x4>(5.0f / 13.0f);
    const v::f32x4 half = v::set1<v::f32x4>(0.5f), zero = v::zero<v::f32x4>();
    for (std::size_t i = begin; i < end; i += 16) {
        const std::size_t n = end - i;
        const auto row = [&](const std::uint8_t* p, v::f32x4 (*f)[4]) {
            v::i32x4 q[4];
            for (int t = 0; t < 3; ++t) {
                widen4(load_bytes(p + i - step + static_cast<std::size_t>(t) * step, n), q);
                for (int k = 0; k < 4; ++k) f[t][k] = v::to_f32(q[k]);
            }
        };
        v::f32x4 d[3][4], m[3][4], u[3][4];
        row(down, d);
        row(mid, m);
        row(up, u);
        v::i32x4 out[4];
        for (int k = 0; k < 4; ++k) {
            v::f32x4 a = taps(d[0][k], d[1][k], d[2][k], k1, k1);
            a = v::add(a, half);
            a = v::add(a, taps(m[0][k], m[1][k], m[2][k], k1, k5));
            a = v::add(a, taps(u[0][k], u[1][k], u[2][k], k1, k1));
            out[k] = v::trunc_i32(v::max_num(a, zero));
        }
        store_bytes(pack4(out), s + i, n);
    }
}

inline void blend(const std::uint8_t* s, const std::uint8_t* mid, std::uint8_t* out, std::size_t n, double g, double f,
                  std::size_t channels, std::size_t colour) {
    // Blocks start at multiples of 16 bytes, a multiple of 1, 2 and 4 channels; 3
    // channels are all colour.
    alignas(16) std::uint8_t keep[16];
    for (std::size_t j = 0; j < 16; ++j) keep[j] = j % channels >= colour ? 0xFF : 0;
    const v::u8x16 keep_mask = v::load<v::u8x16>(keep);
    const v::f64x2 gv = v::set1<v::f64x2>(g), fv = v::set1<v::f64x2>(f);
    for (std::size_t i = 0; i < n; i += 16) {
        const std::size_t len = n - i;
        const v::u8x16 sb = load_bytes(s + i, len), mb = load_bytes(mid + i, len);
        v::i32x4 sq[4], mq[4], o[4];
        widen4(sb, sq);
        widen4(mb, mq);
        for (int k = 0; k < 4; ++k) {
            const v::f64x2 lo = v::add(v::mul(gv, v::to_f64_lo(sq[k])), v::mul(fv, v::to_f64_lo(mq[k])));
            const v::f64x2 hi = v::add(v::mul(gv, v::to_f64_hi(sq[k])), v::mul(fv, v::to_f64_hi(mq[k])));
            o[k] = v::trunc_i32(lo, hi);
        }
        store_bytes(v::select(keep_mask, mb, pack4(o)), out + i, len);
    }
}

inline const SharpnessRows rows_set{&smooth, &blend};
