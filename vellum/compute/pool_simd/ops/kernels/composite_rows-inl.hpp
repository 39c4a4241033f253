// The row bodies of composite_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

inline v::u16x8 mix_div255(v::u16x8 x) {
    // Computes floor(x / 255) without a division as (x + 1 + (x >> 8)) >> 8, for example x = 510
    // gives (510 + 1 + 1) >> 8 = 2 and x = 254 gives 0; callers keep x at most 255·255 + 127 =
    // 65152, so x + 1 and the sum stay inside 16 bits.
    return v::shr<8>(v::add(v::add(x, v::set1<v::u16x8>(1)), v::shr<8>(x)));
}

// (w·a + (255 − w)·b + 127) / 255 on 16 bytes.
inline v::u8x16 mix_block(v::u8x16 a, v::u8x16 b, v::u8x16 w) {
    // `full` gives the second weight 255 − w, and `half` makes the floor division round to
    // nearest.
    const v::u16x8 full = v::set1<v::u16x8>(255), half = v::set1<v::u16x8>(127);
    auto f = [&](v::u16x8 x, v::u16x8 y, v::u16x8 m) {
        // Example w = 128, a = 200, b = 100: 128·200 + 127·100 + 127 = 38427, and 38427 / 255
        // rounds down to 150.
        return mix_div255(v::add(v::add(v::mul(m, x), v::mul(v::sub(full, m), y)), half));
    };
    // Each half of the 16 bytes is widened to 16-bit lanes for the products; the results are at
    // most 255, so the truncating narrow loses nothing.
    return v::narrow_trunc_u8(f(v::widen_lo(a), v::widen_lo(b), v::widen_lo(w)),
                              f(v::widen_hi(a), v::widen_hi(b), v::widen_hi(w)));
}

// n bytes with one weight byte each.
inline void mix_bytes(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* w, std::uint8_t* out,
                      std::size_t n) {
    std::size_t i = 0;
    // Whole 16-byte blocks first; the tail is read and written with k-byte partial accesses, so no
    // byte at or past n is touched in any of the four buffers.
    for (; i + 16 <= n; i += 16)
        v::store(mix_block(v::load<v::u8x16>(a + i), v::load<v::u8x16>(b + i), v::load<v::u8x16>(w + i)), out + i);
    if (i < n) {
        const std::size_t k = n - i;
        v::store_partial(mix_block(v::load_partial<v::u8x16>(a + i, k), v::load_partial<v::u8x16>(b + i, k),
                                   v::load_partial<v::u8x16>(w + i, k)),
                         out + i, k);
    }
}

inline void row_mix(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* weights, std::uint8_t* out,
                    std::size_t pixels, std::size_t channels) {
    // With one band the weights line up byte for byte with the samples.
    if (channels == 1) return mix_bytes(a, b, weights, out, pixels);
    // Several bands: each pixel's weight repeated over its bands, 64 pixels at a time.
    constexpr std::size_t CHUNK = 64;
    // Sized for 64 pixels of at most four bands each.
    std::uint8_t wide[CHUNK * 4];
    for (std::size_t p = 0; p < pixels; p += CHUNK) {
        // The last chunk may be short, for example 100 pixels run as 64 and then 36.
        const std::size_t n = pixels - p < CHUNK ? pixels - p : CHUNK;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < channels; ++k) wide[i * channels + k] = weights[p + i];
        // Samples are interleaved per pixel, so the chunk's byte offset in a, b and out is p times
        // the band count.
        const std::size_t off = p * channels;
        mix_bytes(a + off, b + off, wide, out + off, n * channels);
    }
}

// The 16-bit mix on 8 samples: the sum in 32-bit lanes, divided by 255 rounding
// down. The sums stay at most 255·65535 + 127, where t = x + 1 + (x >> 16) and
// (t + (t >> 8)) >> 8 is exactly floor(x / 255) (the quotient the CPU's division
// gives, checked over the whole range), without a division.
inline v::u16x8 mix16_block(v::u16x8 a, v::u16x8 b, v::u16x8 w) {
    const v::i32x4 full = v::set1<v::i32x4>(255), half = v::set1<v::i32x4>(127), one = v::set1<v::i32x4>(1);
    auto quad = [&](v::u32x4 x, v::u32x4 y, v::u32x4 m) {
        const v::i32x4 xi = v::bitcast<v::i32x4>(x), yi = v::bitcast<v::i32x4>(y), mi = v::bitcast<v::i32x4>(m);
        // The weighted sum reaches at most 255·65535 + 127, which still fits a signed 32-bit lane.
        const v::i32x4 s = v::add(v::add(v::mul(mi, xi), v::mul(v::sub(full, mi), yi)), half);
        const v::i32x4 t = v::add(v::add(s, one), v::shr<16>(s));
        // Example a = 65535, b = 0, w = 128: s = 8388607, t = 8388607 + 1 + 127 = 8388735, t >> 8
        // = 32768, and (8388735 + 32768) >> 8 = 32896, which is floor(8388607 / 255).
        return v::shr<8>(v::add(t, v::shr<8>(t)));
    };
    return v::narrow_sat_u16(quad(v::widen_lo(a), v::widen_lo(b), v::widen_lo(w)),
                             quad(v::widen_hi(a), v::widen_hi(b), v::widen_hi(w)));
}

inline void row_mix16(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* weights, std::uint16_t* out,
                      std::size_t pixels) {
    std::size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        // Eight weight bytes are read and widened to the eight 16-bit lanes of the samples; the
        // partial load keeps the read inside the weight row.
        const v::u16x8 w = v::widen_lo(v::load_partial<v::u8x16>(weights + i, 8));
        v::store(mix16_block(v::load<v::u16x8>(a + i), v::load<v::u16x8>(b + i), w), out + i);
    }
    if (i < pixels) {
        const std::size_t k = pixels - i;
        // The tail reads only k weights and k samples of each row and stores k results.
        const v::u16x8 w = v::widen_lo(v::load_partial<v::u8x16>(weights + i, k));
        v::store_partial(mix16_block(v::load_partial<v::u16x8>(a + i, k), v::load_partial<v::u16x8>(b + i, k), w),
                         out + i, k);
    }
}

// coef1 = floor(sA·8,323,200 / outA255) of four pixels; outA255 is at least 1.
inline v::i32x4 over_coef1(v::i32x4 sa, v::i32x4 outa) {
    // 8,323,200 is 255·32640, so coef1 is 32640 scaled by 255·sA / outA255; for example sA = 128,
    // dA = 255 gives outA255 = 65025 and coef1 = 128·8323200 / 65025 = 16384, and truncating a
    // non-negative quotient is the floor.
    const v::f64x2 k = v::set1<v::f64x2>(8323200.0);
    auto q = [&](v::f64x2 s, v::f64x2 o) { return v::div(v::mul(s, k), o); };
    return v::trunc_i32(q(v::to_f64_lo(sa), v::to_f64_lo(outa)), q(v::to_f64_hi(sa), v::to_f64_hi(outa)));
}

struct OverQuad {
    // coef2 sits in the low half because the samples are zipped with d first, so mul_add_pairs
    // multiplies d by coef2 and s by coef1.
    v::u32x4 pairs;  // coef2 in the low and coef1 in the high 16 bits of each pixel's lane
    v::i32x4 alpha;  // the result alpha of each pixel
};

// The coefficients and result alpha of four pixels from their alphas.
inline OverQuad over_quad(v::i32x4 sa, v::i32x4 da) {
    const v::i32x4 full = v::set1<v::i32x4>(255);
    // outA255 = sA·255 + dA·(255 − sA), the result alpha still scaled by 255.
    const v::i32x4 outa = v::add(v::mul(sa, full), v::mul(da, v::sub(full, sa)));
    // When both alphas are 0, outA255 is 0; the clamp to 1 keeps the divisor non-zero, and those
    // pixels are later kept from d because the source alpha is 0.
    const v::i32x4 c1 = over_coef1(sa, v::max(outa, v::set1<v::i32x4>(1)));
    // The two coefficients always sum to 32640, so coef2 weighs d by what coef1 leaves.
    const v::i32x4 c2 = v::sub(v::set1<v::i32x4>(32640), c1);
    const v::i32x4 t = v::add(outa, v::set1<v::i32x4>(128));
    // Rounds outA255 / 255 to nearest: outA255 = 65025 gives t = 65153, 65153 + 254 = 65407, >> 8
    // = 255; the min caps the result at 255.
    const v::i32x4 a = v::min(v::shr<8>(v::add(t, v::shr<8>(t))), full);
    return {v::bit_or(v::bitcast<v::u32x4>(c2), v::shl<16>(v::bitcast<v::u32x4>(c1))), a};
}

// (coef2·d + coef1·s + 16,384) rounded down by 2^15 as the CPU does, on four
// samples whose (d, s) byte pairs are in `ds` and coefficient pairs in `coef`.
inline v::i32x4 over_samples(v::u16x8 ds, v::u8x16 coef) {
    const v::i32x4 t = v::add(v::mul_add_pairs(v::bitcast<v::i16x8>(ds), v::bitcast<v::i16x8>(coef)),
                              v::set1<v::i32x4>(16384));
    // Example coef1 = 32640, coef2 = 0 and s = 200: t = 6528000 + 16384 = 6544384, t + (t >> 8) =
    // 6569948, and >> 15 gives 200.
    return v::shr<15>(v::add(t, v::shr<8>(t)));
}

// Loads one of the constant byte tables as a register.
inline v::u8x16 bytes_of(const std::uint8_t (&b)[16]) { return v::load<v::u8x16>(b); }

// Four RGBA pixels.
inline v::u8x16 over_rgba(v::u8x16 d, v::u8x16 s) {
    // Row j repeats pixel j's four coefficient bytes four times, so each of that pixel's four
    // channel lanes sees the same (coef2, coef1) pair.
    static constexpr std::uint8_t PICK[4][16] = {
        {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3},
        {4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7},
        {8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11},
        {12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15},
    };
    // Marks byte 3 of each pixel, where the result alpha replaces the blended value.
    static constexpr std::uint8_t ALPHA[16] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    const v::u32x4 s32 = v::bitcast<v::u32x4>(s);
    // With little-endian pixels the alpha is the top byte of each 32-bit lane.
    const v::i32x4 sa = v::bitcast<v::i32x4>(v::shr<24>(s32));
    const v::i32x4 da = v::bitcast<v::i32x4>(v::shr<24>(v::bitcast<v::u32x4>(d)));
    const OverQuad q = over_quad(sa, da);
    const v::u8x16 coef = v::bitcast<v::u8x16>(q.pairs);
    // Zipping puts each channel's (d, s) bytes side by side; widening a quarter of the zip gives
    // the eight 16-bit values of one pixel's four channels.
    const v::u8x16 lo = v::zip_lo(d, s), hi = v::zip_hi(d, s);
    const v::i32x4 p0 = over_samples(v::widen_lo(lo), v::table_lookup(coef, bytes_of(PICK[0])));
    const v::i32x4 p1 = over_samples(v::widen_hi(lo), v::table_lookup(coef, bytes_of(PICK[1])));
    const v::i32x4 p2 = over_samples(v::widen_lo(hi), v::table_lookup(coef, bytes_of(PICK[2])));
    const v::i32x4 p3 = over_samples(v::widen_hi(hi), v::table_lookup(coef, bytes_of(PICK[3])));
    // Each over_samples result holds one pixel's four channels, so narrowing p0 to p3 in order
    // restores the byte order of the four pixels.
    const v::u8x16 colour = v::narrow_sat_u8(v::narrow_sat_i16(p0, p1), v::narrow_sat_i16(p2, p3));
    const v::u8x16 alpha = v::bitcast<v::u8x16>(v::shl<24>(v::bitcast<v::u32x4>(q.alpha)));
    const v::u8x16 out = v::select(bytes_of(ALPHA), alpha, colour);
    // A lane equals itself with the alpha byte cleared only when the source alpha is 0; those
    // pixels copy d whole, including its alpha.
    const v::u8x16 keep = v::bitcast<v::u8x16>(v::eq(s32, v::bit_and(s32, v::set1<v::u32x4>(0x00FFFFFFu))));
    return v::select(keep, d, out);
}

// Eight grey+alpha pixels.
inline v::u8x16 over_la(v::u8x16 d, v::u8x16 s) {
    // Each quarter of the zipped bytes holds two grey+alpha pixels, so each row repeats one
    // pixel's coefficients over two lanes and then the next pixel's over two.
    static constexpr std::uint8_t PICK[2][16] = {
        {0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7},
        {8, 9, 10, 11, 8, 9, 10, 11, 12, 13, 14, 15, 12, 13, 14, 15},
    };
    static constexpr std::uint8_t ALPHA[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    const v::u16x8 s16 = v::bitcast<v::u16x8>(s);
    // The alpha is the high byte of each 16-bit pixel.
    const v::u16x8 sa = v::shr<8>(s16), da = v::shr<8>(v::bitcast<v::u16x8>(d));
    // The eight pixels are split into two groups of four for the 32-bit coefficient work.
    const OverQuad q0 = over_quad(v::bitcast<v::i32x4>(v::widen_lo(sa)), v::bitcast<v::i32x4>(v::widen_lo(da)));
    const OverQuad q1 = over_quad(v::bitcast<v::i32x4>(v::widen_hi(sa)), v::bitcast<v::i32x4>(v::widen_hi(da)));
    const v::u8x16 c0 = v::bitcast<v::u8x16>(q0.pairs), c1 = v::bitcast<v::u8x16>(q1.pairs);
    const v::u8x16 lo = v::zip_lo(d, s), hi = v::zip_hi(d, s);
    const v::i32x4 p01 = over_samples(v::widen_lo(lo), v::table_lookup(c0, bytes_of(PICK[0])));
    const v::i32x4 p23 = over_samples(v::widen_hi(lo), v::table_lookup(c0, bytes_of(PICK[1])));
    const v::i32x4 p45 = over_samples(v::widen_lo(hi), v::table_lookup(c1, bytes_of(PICK[0])));
    const v::i32x4 p67 = over_samples(v::widen_hi(hi), v::table_lookup(c1, bytes_of(PICK[1])));
    const v::u8x16 colour = v::narrow_sat_u8(v::narrow_sat_i16(p01, p23), v::narrow_sat_i16(p45, p67));
    const v::u16x8 a16 = v::narrow_sat_u16(q0.alpha, q1.alpha);
    // Each result alpha is shifted into the high byte of its pixel, and ALPHA takes it from there.
    const v::u8x16 out = v::select(bytes_of(ALPHA), v::bitcast<v::u8x16>(v::shl<8>(a16)), colour);
    // Pixels whose source alpha is 0 copy d unchanged.
    const v::u8x16 keep = v::bitcast<v::u8x16>(v::eq(sa, v::zero<v::u16x8>()));
    return v::select(keep, d, out);
}

template <class F>
inline void over_bytes(const std::uint8_t* d, const std::uint8_t* s, std::uint8_t* out, std::size_t n, F f) {
    std::size_t i = 0;
    // `n` counts bytes, pixels times bands, and whole 16-byte blocks hold whole pixels for both
    // layouts.
    for (; i + 16 <= n; i += 16) v::store(f(v::load<v::u8x16>(d + i), v::load<v::u8x16>(s + i)), out + i);
    // The partial block's missing pixels read as alpha 0, which keeps them as they are.
    if (i < n)
        v::store_partial(f(v::load_partial<v::u8x16>(d + i, n - i), v::load_partial<v::u8x16>(s + i, n - i)), out + i,
                         n - i);
}

inline void row_over(const std::uint8_t* d, const std::uint8_t* s, std::uint8_t* out, std::size_t pixels,
                     std::size_t channels) {
    // Any band count other than 4 runs as grey+alpha.
    if (channels == 4)
        over_bytes(d, s, out, pixels * 4, over_rgba);
    else
        over_bytes(d, s, out, pixels * 2, over_la);
}

// ---- put alpha -------------------------------------------------------------------------

// The new alpha of `k` (at most 16) pixels from pixel i, one byte each.
inline v::u8x16 alpha_bytes(const std::uint8_t* plane, std::uint8_t alpha, std::size_t i, std::size_t k) {
    // Without a plane every pixel gets the constant `alpha`.
    if (plane == nullptr) return v::set1<v::u8x16>(alpha);
    return k >= 16 ? v::load<v::u8x16>(plane + i) : v::load_partial<v::u8x16>(plane + i, k);
}

// 16 bytes of `n` from p (bounded when fewer remain).
inline v::u8x16 load_upto16(const std::uint8_t* p, std::size_t n) {
    return n >= 16 ? v::load<v::u8x16>(p) : v::load_partial<v::u8x16>(p, n);
}
inline void store_upto16(v::u8x16 x, std::uint8_t* p, std::size_t n) {
    if (n >= 16)
        v::store(x, p);
    else
        v::store_partial(x, p, n);
}

// The CPU's CMYK channel on 16 bytes of four pixels; the k lanes give garbage
// that the alpha replaces.
inline v::u8x16 cmyk_colour(v::u8x16 px) {
    // Repeats each pixel's fourth byte (k) over its four lanes.
    static constexpr std::uint8_t K[16] = {3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15};
    const v::u8x16 k = v::table_lookup(px, bytes_of(K));
    const v::u16x8 full = v::set1<v::u16x8>(255), half = v::set1<v::u16x8>(128);
    auto f = [&](v::u16x8 x, v::u16x8 kk) {
        const v::u16x8 inv = v::sub(full, kk);
        const v::u16x8 t = v::add(v::mul(inv, x), half);
        // Computes (255 − k) − round((255 − k)·x / 255); for example x = 0, k = 0 gives 255 and x
        // = 255, k = 0 gives 0, and the saturating subtract keeps the result at or above 0.
        return v::sub_sat(inv, v::shr<8>(v::add(t, v::shr<8>(t))));
    };
    return v::narrow_trunc_u8(f(v::widen_lo(px), v::widen_lo(k)), f(v::widen_hi(px), v::widen_hi(k)));
}

inline void row_put_alpha(PutAlphaRow kind, const std::uint8_t* in, const std::uint8_t* plane, std::uint8_t alpha,
                          std::uint8_t* out, std::size_t pixels) {
    static constexpr std::uint8_t ODD[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    static constexpr std::uint8_t FOURTH[16] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Puts alpha byte j into byte 3 of pixel j; the 128 entries mark the colour lanes, which the
    // following OR or select takes from the pixel.
    static constexpr std::uint8_t SPREAD_ALPHA[16] = {128, 128, 128, 0, 128, 128, 128, 1,
                                                      128, 128, 128, 2, 128, 128, 128, 3};
    // SPREAD_ALPHA for each quarter of sixteen alpha bytes.
    static constexpr std::uint8_t SPREAD_ALPHA16[4][16] = {
        {128, 128, 128, 0, 128, 128, 128, 1, 128, 128, 128, 2, 128, 128, 128, 3},
        {128, 128, 128, 4, 128, 128, 128, 5, 128, 128, 128, 6, 128, 128, 128, 7},
        {128, 128, 128, 8, 128, 128, 128, 9, 128, 128, 128, 10, 128, 128, 128, 11},
        {128, 128, 128, 12, 128, 128, 128, 13, 128, 128, 128, 14, 128, 128, 128, 15}};
    // Moves four 3-byte pixels into 4-byte slots, with byte 3 of each slot left for the alpha.
    static constexpr std::uint8_t RGB_TO_RGBA[16] = {0, 1, 2, 128, 3, 4, 5, 128, 6, 7, 8, 128, 9, 10, 11, 128};
    switch (kind) {
        case PutAlphaRow::GreyToGreyAlpha:
            for (std::size_t i = 0; i < pixels; i += 16) {
                const std::size_t k = pixels - i < 16 ? pixels - i : 16;
                const v::u8x16 g = load_upto16(in + i, k), a = alpha_bytes(plane, alpha, i, k);
                // zip_lo gives the first eight pixels as grey, alpha pairs; the second store runs
                // only when more than eight remain, for example k = 10 stores 16 and then 4 bytes.
                store_upto16(v::zip_lo(g, a), out + 2 * i, 2 * k);
                if (k > 8) store_upto16(v::zip_hi(g, a), out + 2 * i + 16, 2 * k - 16);
            }
            return;
        case PutAlphaRow::GreyAlpha:
            for (std::size_t i = 0; i < pixels; i += 8) {
                const std::size_t k = pixels - i < 8 ? pixels - i : 8;
                const v::u8x16 px = load_upto16(in + 2 * i, 2 * k);
                // Zipping after zeros puts each alpha byte at an odd position, where ODD selects
                // it over the old alpha.
                const v::u8x16 a = v::zip_lo(v::zero<v::u8x16>(), alpha_bytes(plane, alpha, i, k));
                store_upto16(v::select(bytes_of(ODD), a, px), out + 2 * i, 2 * k);
            }
            return;
        case PutAlphaRow::RgbToRgba: {
            // Sixteen pixels a round with one alpha load while 54 bytes remain (the
            // four pixel loads start at bytes 0, 12, 24 and 36 and end by byte 51);
            // then groups of four.
            std::size_t i = 0;
            // Example with 33 pixels: one round covers pixels 0 to 15, then 17 remain, fewer than
            // 18, so groups of four finish the row.
            for (; pixels - i >= 18; i += 16) {
                const v::u8x16 a16 = alpha_bytes(plane, alpha, i, 16);
                for (std::size_t j = 0; j < 4; ++j) {
                    const v::u8x16 px = v::table_lookup(v::load<v::u8x16>(in + 3 * (i + 4 * j)), bytes_of(RGB_TO_RGBA));
                    v::store(v::bit_or(px, v::table_lookup(a16, bytes_of(SPREAD_ALPHA16[j]))), out + 4 * (i + 4 * j));
                }
            }
            for (; i < pixels; i += 4) {
                const std::size_t k = pixels - i < 4 ? pixels - i : 4;
                // 12 bytes wanted; a whole 16-byte load only where 16 bytes remain.
                const std::size_t left = (pixels - i) * 3;
                // Example: with five pixels left, 15 bytes remain and only 12 are read; the last
                // pixel then reads 3 bytes.
                const v::u8x16 px = v::table_lookup(load_upto16(in + 3 * i, left < 16 ? 3 * k : 16), bytes_of(RGB_TO_RGBA));
                const v::u8x16 a = v::table_lookup(alpha_bytes(plane, alpha, i, k), bytes_of(SPREAD_ALPHA));
                store_upto16(v::bit_or(px, a), out + 4 * i, 4 * k);
            }
            return;
        }
        case PutAlphaRow::Rgba:
        case PutAlphaRow::CmykToRgba: {
            std::size_t i = 0;
            // Four-byte pixels fill each 16-byte load exactly, so sixteen pixels a round need only
            // 64 bytes.
            for (; pixels - i >= 16; i += 16) {  // sixteen pixels a round with one alpha load
                const v::u8x16 a16 = alpha_bytes(plane, alpha, i, 16);
                for (std::size_t j = 0; j < 4; ++j) {
                    v::u8x16 px = v::load<v::u8x16>(in + 4 * (i + 4 * j));
                    // The CMYK colour is computed before FOURTH replaces byte 3, whose value from
                    // cmyk_colour is not used.
                    if (kind == PutAlphaRow::CmykToRgba) px = cmyk_colour(px);
                    const v::u8x16 a = v::table_lookup(a16, bytes_of(SPREAD_ALPHA16[j]));
                    v::store(v::select(bytes_of(FOURTH), a, px), out + 4 * (i + 4 * j));
                }
            }
            for (; i < pixels; i += 4) {
                const std::size_t k = pixels - i < 4 ? pixels - i : 4;
                v::u8x16 px = load_upto16(in + 4 * i, 4 * k);
                if (kind == PutAlphaRow::CmykToRgba) px = cmyk_colour(px);
                const v::u8x16 a = v::table_lookup(alpha_bytes(plane, alpha, i, k), bytes_of(SPREAD_ALPHA));
                store_upto16(v::select(bytes_of(FOURTH), a, px), out + 4 * i, 4 * k);
            }
            return;
        }
    }
}

// ---- multiply then screen ----------------------------------------------------------------

inline v::u8x16 multiply_screen_block(v::u8x16 a, v::u8x16 b) {
    const v::u16x8 full = v::set1<v::u16x8>(255);
    auto f = [&](v::u16x8 x, v::u16x8 y) {
        const v::u16x8 m = mix_div255(v::mul(x, y));
        // Takes m = floor(x·y / 255) and then 255 − floor((255 − m)(255 − y) / 255); for example x
        // = y = 128 gives m = 64, then 191·127 = 24257, which gives 95, so the result is 160.
        return v::sub(full, mix_div255(v::mul(v::sub(full, m), v::sub(full, y))));
    };
    return v::narrow_trunc_u8(f(v::widen_lo(a), v::widen_lo(b)), f(v::widen_hi(a), v::widen_hi(b)));
}

inline void row_multiply_screen(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        v::store(multiply_screen_block(v::load<v::u8x16>(a + i), v::load<v::u8x16>(b + i)), out + i);
    if (i < n)
        v::store_partial(multiply_screen_block(v::load_partial<v::u8x16>(a + i, n - i),
                                               v::load_partial<v::u8x16>(b + i, n - i)),
                         out + i, n - i);
}

// The function table that the including namespace hands out, in CompositeRows' member order.
inline constexpr CompositeRows rows_set = {
    &row_mix,
    &row_mix16,
    &row_over,
    &row_put_alpha,
    &row_multiply_screen,
};
