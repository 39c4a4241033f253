// The row bodies of chops_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

// Runs `f(a block, b block)` over n bytes, 16 at a time, the tail bounded.
template <class F>
inline void blocks(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n, F f) {
    std::size_t i = 0;
    // Each block's inputs are loaded before its result is stored, so `out` may be `a` or `b`
    // without a block reading bytes it already wrote.
    for (; i + 16 <= n; i += 16) v::store(f(v::load<v::u8x16>(a + i), v::load<v::u8x16>(b + i)), out + i);
    // At most 15 bytes remain; the partial loads and the partial store cover only n - i bytes (n =
    // 37 leaves 5 after two blocks).
    if (i < n)
        v::store_partial(f(v::load_partial<v::u8x16>(a + i, n - i), v::load_partial<v::u8x16>(b + i, n - i)), out + i,
                         n - i);
}

// `f` on the two 8-lane halves in 16-bit lanes, narrowed back to bytes (every
// rule's result is 0..255).
template <class F>
inline v::u8x16 in_u16(v::u8x16 a, v::u8x16 b, F f) {
    // The low and high eight bytes are zero-extended to 16 bits, so products up to 65,025 fit a
    // lane; truncating back to bytes is exact only because each rule stays within 0..255.
    return v::narrow_trunc_u8(f(v::widen_lo(a), v::widen_lo(b)), f(v::widen_hi(a), v::widen_hi(b)));
}

// floor(x / 255) for every 16-bit x: the upper half of x * 32,897 shifted right
// by 7. 32,897 / 2^23 exceeds 1/255 by 127 / (255 * 2^23), which over x < 2^16
// adds less than 1/255, never enough to reach the next whole number.
inline v::u16x8 div255_u16(v::u16x8 x) { return v::shr<7>(v::mul_hi(x, v::set1<v::u16x8>(32897))); }
// floor(x / 127) for x up to 32,385.
inline v::u16x8 div127_u16(v::u16x8 x) { return v::shr<6>(v::mul_hi(x, v::set1<v::u16x8>(33027))); }

// Example: 128·128 = 16,384, and floor(16,384 / 255) = 64; 255·255 = 65,025 gives 255.
inline v::u16x8 multiply_u16(v::u16x8 a, v::u16x8 b) { return div255_u16(v::mul(a, b)); }
inline v::u16x8 screen_u16(v::u16x8 a, v::u16x8 b) {
    const v::u16x8 full = v::set1<v::u16x8>(255);
    // With a = 0 the product is 255·(255 - b), so the result is b; with b = 255 it is 255.
    return v::sub(full, div255_u16(v::mul(v::sub(full, a), v::sub(full, b))));
}
// Overlay with the test on `t`: floor(a·b / 127) where t < 128, else
// 255 - floor((255 - a)·(255 - b) / 127).
inline v::u16x8 overlay_u16(v::u16x8 a, v::u16x8 b, v::u16x8 t) {
    const v::u16x8 full = v::set1<v::u16x8>(255);
    // `low` is kept only where the tested value is below 128, so one factor is at most 127 and a·b
    // is at most 32,385, inside the range div127_u16 is exact for; `high` is kept only where it is
    // 128 or more, which bounds (255 - a)·(255 - b) the same way.
    const v::u16x8 low = div127_u16(v::mul(a, b));
    const v::u16x8 high = v::sub(full, div127_u16(v::mul(v::sub(full, a), v::sub(full, b))));
    // The lanes hold 0..255, so the signed 16-bit compare agrees with an unsigned one; the
    // all-ones lanes pick `low`.
    const v::u16x8 below = v::bitcast<v::u16x8>(v::lt(v::bitcast<v::i16x8>(t), v::set1<v::i16x8>(128)));
    return v::select(below, low, high);
}
// floor((255 - a)·a·b / 65,536) + floor(a·screen(a, b) / 255).
inline v::u16x8 soft_light_u16(v::u16x8 a, v::u16x8 b) {
    const v::u16x8 full = v::set1<v::u16x8>(255);
    // (255 - a)·a peaks at 127·128 = 16,256, so it fits 16 bits and the upper half of its product
    // with b is the floor by 65,536. Example a = 128, b = 255: 16,256·255 / 65,536 gives 63, and
    // 128·screen(128, 255) / 255 = 128, so the result is 191.
    const v::u16x8 dark = v::mul_hi(v::mul(v::sub(full, a), a), b);
    return v::add(dark, div255_u16(v::mul(a, screen_u16(a, b))));
}

inline void row_add_saturating(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return v::add_sat(x, y); });
}
inline void row_subtract_saturating(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return v::sub_sat(x, y); });
}
inline void row_add_modulo(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return v::add(x, y); });
}
inline void row_subtract_modulo(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return v::sub(x, y); });
}
inline void row_multiply(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return in_u16(x, y, multiply_u16); });
}
inline void row_screen(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return in_u16(x, y, screen_u16); });
}
inline void row_lighter(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return v::max(x, y); });
}
inline void row_darker(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return v::min(x, y); });
}
inline void row_difference(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    // At most one of the two saturating differences is nonzero, so the OR is |x - y|: x = 10, y =
    // 30 gives 0 | 20 = 20.
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return v::bit_or(v::sub_sat(x, y), v::sub_sat(y, x)); });
}
inline void row_and(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return v::bit_and(x, y); });
}
inline void row_or(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return v::bit_or(x, y); });
}
inline void row_xor(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return v::bit_xor(x, y); });
}
inline void row_overlay(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) {
        // Overlay tests the first operand.
        return in_u16(x, y, [](v::u16x8 p, v::u16x8 q) { return overlay_u16(p, q, p); });
    });
}
inline void row_hard_light(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) {
        // Hard light is the same rule tested on the second operand.
        return in_u16(x, y, [](v::u16x8 p, v::u16x8 q) { return overlay_u16(p, q, q); });
    });
}
inline void row_soft_light(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    blocks(a, b, out, n, [](v::u8x16 x, v::u8x16 y) { return in_u16(x, y, soft_light_u16); });
}

// One f64 pair of the blend, truncated to i32 (saturating; the clamp follows).
inline v::i32x4 blend_quad(v::i32x4 a, v::i32x4 b, v::f64x2 wa, v::f64x2 wb) {
    // The multiply and the add are separate steps, as in the CPU rule, not a fused multiply-add.
    auto f = [&](v::f64x2 x, v::f64x2 y) { return v::add(v::mul(wa, x), v::mul(wb, y)); };
    return v::trunc_i32(f(v::to_f64_lo(a), v::to_f64_lo(b)), f(v::to_f64_hi(a), v::to_f64_hi(b)));
}

inline void row_blend(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n, double one_minus,
                      double alpha) {
    const v::f64x2 wa = v::set1<v::f64x2>(one_minus), wb = v::set1<v::f64x2>(alpha);
    blocks(a, b, out, n, [&](v::u8x16 x, v::u8x16 y) {
        auto half = [&](v::u16x8 p, v::u16x8 q) {
            // The lanes are 0..255, so reading them as signed keeps their values when widened to
            // 32 bits.
            const v::i16x8 sp = v::bitcast<v::i16x8>(p), sq = v::bitcast<v::i16x8>(q);
            return v::narrow_sat_i16(blend_quad(v::widen_lo(sp), v::widen_lo(sq), wa, wb),
                                     blend_quad(v::widen_hi(sp), v::widen_hi(sq), wa, wb));
        };
        // The two saturating narrows clamp to 0..255: a negative sum becomes 0 and one above 255
        // becomes 255. Example one_minus = 0.25, alpha = 0.75, a = 100, b = 200 gives 25 + 150 =
        // 175.
        return v::narrow_sat_u8(half(v::widen_lo(x), v::widen_lo(y)), half(v::widen_hi(x), v::widen_hi(y)));
    });
}

inline void row_blend_fixed(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n,
                            std::int16_t wa, std::int16_t wb, std::int32_t bias) {
    // The weights alternate wa, wb across the 16-bit lanes, matching the a, b order that zip_lo
    // and zip_hi give the bytes.
    const v::i16x8 w = v::zip_lo(v::set1<v::i16x8>(wa), v::set1<v::i16x8>(wb));
    const v::i32x4 c = v::set1<v::i32x4>(bias);
    auto four = [&](v::u16x8 pairs) {
        // Each 32-bit lane becomes wa·a + wb·b + bias, shifted right. Example: wa = wb = bias =
        // 16,384, a = 100, b = 201 gives (16,384·301 + 16,384) >> 15 = 151.
        return v::shr<BLEND_FIXED_SHIFT>(v::add(v::mul_add_pairs(v::bitcast<v::i16x8>(pairs), w), c));
    };
    blocks(a, b, out, n, [&](v::u8x16 x, v::u8x16 y) {
        const v::u8x16 lo = v::zip_lo(x, y), hi = v::zip_hi(x, y);  // a0 b0 a1 b1 ...
        // Each widened half holds four (a, b) pairs, so `four` yields four samples; `first` covers
        // samples 0..7 and `second` covers 8..15.
        const v::i16x8 first = v::narrow_sat_i16(four(v::widen_lo(lo)), four(v::widen_hi(lo)));
        const v::i16x8 second = v::narrow_sat_i16(four(v::widen_lo(hi)), four(v::widen_hi(hi)));
        return v::narrow_sat_u8(first, second);
    });
}

// Channel `band` of 16 pixels of C interleaved bytes at `src` (C blocks).
template <std::size_t C>
inline v::u8x16 extract_group(const std::uint8_t* src, const v::u8x16 (&gather)[C]) {
    // The per-block lookups are ORed, so in each lane every block's mask but the one holding that
    // pixel's byte must contribute zero.
    v::u8x16 p = v::table_lookup(v::load<v::u8x16>(src), gather[0]);
    for (std::size_t b = 1; b < C; ++b) p = v::bit_or(p, v::table_lookup(v::load<v::u8x16>(src + 16 * b), gather[b]));
    return p;
}

template <std::size_t C>
inline void extract_bands(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::size_t band) {
    const auto& masks = kernels::group_masks<C>();
    v::u8x16 gather[C];
    // The masks for this band are loaded once per row, not once per group.
    for (std::size_t b = 0; b < C; ++b) gather[b] = v::load<v::u8x16>(masks.gather[band][b]);
    std::size_t i = 0;
    // A group of 16 pixels spans C blocks of 16 bytes, e.g. 48 bytes for C = 3.
    for (; i + 16 <= pixels; i += 16) v::store(extract_group<C>(in + C * i, gather), out + i);
    if (i < pixels) {
        // The full-width loads then read only this buffer. It is zeroed, so the lanes past the
        // last pixel hold zeros, and store_partial writes only pixels - i bytes.
        alignas(16) std::uint8_t group[16 * C] = {};
        std::memcpy(group, in + C * i, C * (pixels - i));
        v::store_partial(extract_group<C>(group, gather), out + i, pixels - i);
    }
}

inline void row_extract(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::size_t channels,
                        std::size_t band) {
    switch (channels) {
        case 1:
            // With one channel the row itself is the band, and `band` is not read.
            if (pixels != 0) std::memcpy(out, in, pixels);
            return;
        case 2: return extract_bands<2>(in, out, pixels, band);
        case 3: return extract_bands<3>(in, out, pixels, band);
        // Any count other than 1 to 3 is handled as four channels.
        default: return extract_bands<4>(in, out, pixels, band);
    }
}

template <std::size_t C>
inline void merge_group(const v::u8x16 (&plane)[C], const v::u8x16 (&scatter)[C][C], std::uint8_t* dst) {
    for (std::size_t b = 0; b < C; ++b) {
        // Output block b, bytes 16b to 16b + 15 of the group, takes its bytes from every plane
        // through scatter[b][c], ORed together.
        v::u8x16 o = v::table_lookup(plane[0], scatter[b][0]);
        for (std::size_t c = 1; c < C; ++c) o = v::bit_or(o, v::table_lookup(plane[c], scatter[b][c]));
        v::store(o, dst + 16 * b);
    }
}

template <std::size_t C>
inline void merge_planes(const std::uint8_t* const* planes, std::uint8_t* out, std::size_t pixels) {
    const auto& masks = kernels::group_masks<C>();
    v::u8x16 scatter[C][C];
    for (std::size_t b = 0; b < C; ++b)
        for (std::size_t c = 0; c < C; ++c) scatter[b][c] = v::load<v::u8x16>(masks.scatter[b][c]);
    v::u8x16 plane[C];
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        for (std::size_t c = 0; c < C; ++c) plane[c] = v::load<v::u8x16>(planes[c] + i);
        merge_group<C>(plane, scatter, out + C * i);
    }
    if (i < pixels) {
        // Only the bytes left in each plane are read.
        for (std::size_t c = 0; c < C; ++c) plane[c] = v::load_partial<v::u8x16>(planes[c] + i, pixels - i);
        // This buffer is not zeroed: only the first C·(pixels - i) bytes are copied out, e.g. 20
        // bytes for 5 pixels of 4 channels.
        alignas(16) std::uint8_t group[16 * C];
        merge_group<C>(plane, scatter, group);
        std::memcpy(out + C * i, group, C * (pixels - i));
    }
}

inline void row_merge(const std::uint8_t* const* planes, std::uint8_t* out, std::size_t pixels, std::size_t channels) {
    switch (channels) {
        case 2: return merge_planes<2>(planes, out, pixels);
        case 3: return merge_planes<3>(planes, out, pixels);
        // Any count other than 2 or 3 is handled as four planes.
        default: return merge_planes<4>(planes, out, pixels);
    }
}

// The `binary` entries follow the ChopsRow order (SoftLight before HardLight), so a ChopsRow value
// indexes its row directly.
inline constexpr ChopsRows rows_set = {
    {&row_add_saturating, &row_subtract_saturating, &row_add_modulo, &row_subtract_modulo, &row_multiply, &row_screen,
     &row_lighter, &row_darker, &row_difference, &row_and, &row_or, &row_xor, &row_overlay, &row_soft_light,
     &row_hard_light},
    &row_blend,
    &row_blend_fixed,
    &row_extract,
    &row_merge,
};
