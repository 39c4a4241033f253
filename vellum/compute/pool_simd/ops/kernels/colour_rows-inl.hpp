// The row bodies of colour_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard; it includes only the plane groups' body).

#include "vellum/compute/pool_simd/ops/kernels/plane_groups-inl.hpp"

// The four 32-bit lane groups of a byte block, lanes 0-3, 4-7, 8-11, 12-15.
inline void widen4(v::u8x16 x, v::i32x4 (&out)[4]) {
    const v::u16x8 lo = v::widen_lo(x), hi = v::widen_hi(x);
    out[0] = v::bitcast<v::i32x4>(v::widen_lo(lo));
    out[1] = v::bitcast<v::i32x4>(v::widen_hi(lo));
    out[2] = v::bitcast<v::i32x4>(v::widen_lo(hi));
    out[3] = v::bitcast<v::i32x4>(v::widen_hi(hi));
}

// Low bytes of four 32-bit lane groups (each lane 0..255 or reduced to it).
inline v::u8x16 narrow4(const v::i32x4 (&x)[4]) {
    const v::i32x4 m = v::set1<v::i32x4>(0xff);
    const v::u16x8 lo = v::narrow_sat_u16(v::bit_and(x[0], m), v::bit_and(x[1], m));
    const v::u16x8 hi = v::narrow_sat_u16(v::bit_and(x[2], m), v::bit_and(x[3], m));
    return v::narrow_trunc_u8(lo, hi);
}

// (19595 R + 38470 G + 7471 B + 32768) >> 16 for sixteen pixels in 16-bit lanes.
// Each weight is 256 a + b (a, b bytes: 76/139, 150/70, 29/47); with
// A = 76 R + 150 G + 29 B and B = 139 R + 70 G + 47 B (both below 2^16) the
// rounded luma is exactly (A + (B >> 8) + 128) >> 8, whose sum stays below 2^16.
inline v::u16x8 luma_half(v::u16x8 r, v::u16x8 g, v::u16x8 b) {
    const v::u16x8 hi = v::add(v::add(v::mul(r, v::set1<v::u16x8>(76)), v::mul(g, v::set1<v::u16x8>(150))),
                               v::mul(b, v::set1<v::u16x8>(29)));
    const v::u16x8 lo = v::add(v::add(v::mul(r, v::set1<v::u16x8>(139)), v::mul(g, v::set1<v::u16x8>(70))),
                               v::mul(b, v::set1<v::u16x8>(47)));
    return v::shr<8>(v::add(v::add(hi, v::shr<8>(lo)), v::set1<v::u16x8>(128)));
}

inline v::u8x16 luma_block(v::u8x16 r, v::u8x16 g, v::u8x16 b) {
    return v::narrow_trunc_u8(luma_half(v::widen_lo(r), v::widen_lo(g), v::widen_lo(b)),
                              luma_half(v::widen_hi(r), v::widen_hi(g), v::widen_hi(b)));
}

// One table of the YCbCr conversion in its integer form, per 32-bit lane.
inline v::i32x4 ycbcr_term(v::i32x4 x, std::int32_t mul, std::int32_t add) {
    const v::i32x4 t = v::shr<16>(v::add(v::mul(x, v::set1<v::i32x4>(mul)), v::set1<v::i32x4>(add)));
    return v::select(v::eq(x, v::zero<v::i32x4>()), v::zero<v::i32x4>(), t);
}

inline void ycbcr_block(const v::u8x16 (&in)[4], v::u8x16 (&out)[4], const kernels::ColourPlan& p) {
    v::i32x4 rr[4], gg[4], bb[4], y[4], cb[4], cr[4];
    widen4(in[0], rr);
    widen4(in[1], gg);
    widen4(in[2], bb);
    const v::i32x4 c128 = v::set1<v::i32x4>(128);
    for (int k = 0; k < 4; ++k) {
        y[k] = v::shr<6>(v::add(v::add(ycbcr_term(rr[k], p.mul[0], p.add[0]), ycbcr_term(gg[k], p.mul[1], p.add[1])),
                                ycbcr_term(bb[k], p.mul[2], p.add[2])));
        cb[k] = v::add(v::shr<6>(v::add(v::add(ycbcr_term(rr[k], p.mul[3], p.add[3]),
                                               ycbcr_term(gg[k], p.mul[4], p.add[4])),
                                        ycbcr_term(bb[k], p.mul[5], p.add[5]))),
                       c128);
        cr[k] = v::add(v::shr<6>(v::add(v::add(ycbcr_term(rr[k], p.mul[5], p.add[5]),
                                               ycbcr_term(gg[k], p.mul[6], p.add[6])),
                                        ycbcr_term(bb[k], p.mul[7], p.add[7]))),
                       c128);
    }
    out[0] = narrow4(y);
    out[1] = narrow4(cb);
    out[2] = narrow4(cr);
}

// The same tables through 16-bit products. Each byte v becomes the lane pair
// (v, 128 v) and each multiplier the weight pair (mul & 127, mul >> 7), so one
// pair product gives v (mul & 127) + 128 v (mul >> 7) = v mul exactly whenever
// mul >> 7 fits 16 signed bits (|mul| < 2^22, checked per row by ycbcr_pairs_fit);
// 128 v <= 32640 fits as well. A table whose form gives a nonzero value at v = 0
// (add outside [0, 2^16)) takes the zero lanes back to 0 (Fix).
struct YcbcrPairs {
    v::i16x8 w[8];
    v::i32x4 add[8];
    bool fix[8];
};

inline bool ycbcr_pairs_fit(const kernels::ColourPlan& p) {
    for (std::size_t k = 0; k < 8; ++k)
        if (p.mul[k] < -(1 << 22) || p.mul[k] >= (1 << 22)) return false;
    return true;
}

inline YcbcrPairs ycbcr_pairs(const kernels::ColourPlan& p) {
    YcbcrPairs q;
    for (std::size_t k = 0; k < 8; ++k) {
        const auto lo = static_cast<std::int16_t>(p.mul[k] & 127);
        const auto hi = static_cast<std::int16_t>(p.mul[k] >> 7);
        q.w[k] = v::zip_lo(v::set1<v::i16x8>(lo), v::set1<v::i16x8>(hi));
        q.add[k] = v::set1<v::i32x4>(p.add[k]);
        q.fix[k] = (p.add[k] >> 16) != 0;
    }
    return q;
}

// The pairs (v, 128 v) of the sixteen bytes of x, four lanes per block.
inline void byte_pairs(v::u8x16 x, v::i16x8 (&out)[4]) {
    const v::i16x8 lo = v::bitcast<v::i16x8>(v::widen_lo(x)), hi = v::bitcast<v::i16x8>(v::widen_hi(x));
    const v::i16x8 lo128 = v::shl<7>(lo), hi128 = v::shl<7>(hi);
    out[0] = v::zip_lo(lo, lo128);
    out[1] = v::zip_hi(lo, lo128);
    out[2] = v::zip_lo(hi, hi128);
    out[3] = v::zip_hi(hi, hi128);
}

inline v::i32x4 ycbcr_term16(v::i16x8 pairs, const YcbcrPairs& q, std::size_t k) {
    const v::i32x4 t = v::shr<16>(v::add(v::mul_add_pairs(pairs, q.w[k]), q.add[k]));
    if (!q.fix[k]) return t;
    const v::i32x4 zero = v::zero<v::i32x4>();
    return v::select(v::eq(v::bitcast<v::i32x4>(pairs), zero), zero, t);
}

inline void ycbcr_block16(const v::u8x16 (&in)[4], v::u8x16 (&out)[4], const YcbcrPairs& q) {
    v::i16x8 rr[4], gg[4], bb[4];
    byte_pairs(in[0], rr);
    byte_pairs(in[1], gg);
    byte_pairs(in[2], bb);
    v::i32x4 y[4], cb[4], cr[4];
    const v::i32x4 c128 = v::set1<v::i32x4>(128);
    for (int k = 0; k < 4; ++k) {
        y[k] = v::shr<6>(v::add(v::add(ycbcr_term16(rr[k], q, 0), ycbcr_term16(gg[k], q, 1)), ycbcr_term16(bb[k], q, 2)));
        cb[k] = v::add(
            v::shr<6>(v::add(v::add(ycbcr_term16(rr[k], q, 3), ycbcr_term16(gg[k], q, 4)), ycbcr_term16(bb[k], q, 5))),
            c128);
        cr[k] = v::add(
            v::shr<6>(v::add(v::add(ycbcr_term16(rr[k], q, 5), ycbcr_term16(gg[k], q, 6)), ycbcr_term16(bb[k], q, 7))),
            c128);
    }
    out[0] = narrow4(y);
    out[1] = narrow4(cb);
    out[2] = narrow4(cr);
}

// RGB-like sources (3 or 4 bytes) to YCbCr through the 16-bit products.
template <std::size_t C>
void ycbcr_row16(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const kernels::ColourPlan& p) {
    const YcbcrPairs q = ycbcr_pairs(p);
    v::u8x16 src[4], dst[4];
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        gather_planes<C>(in + C * i, src);
        ycbcr_block16(src, dst, q);
        scatter_planes<3>(dst, out + 3 * i);
    }
    if (i < n) {
        alignas(16) std::uint8_t a[64] = {}, b[64] = {};
        std::memcpy(a, in + C * i, C * (n - i));
        gather_planes<C>(a, src);
        ycbcr_block16(src, dst, q);
        scatter_planes<3>(dst, b);
        std::memcpy(out + 3 * i, b, 3 * (n - i));
    }
}

// The tables in 16-bit lanes (ColourPlan::narrow): eight pixels per lane block,
// each entry v * whole + ((mul_hi(v << 8, frac) + low) >> 8) + min(v, bias), summed
// and shifted in 16 bits (fit_ycbcr_narrow bounds the sums). With bias 0 or 1,
// min(v, bias) is bias AND (v != 0), the 0/1 flag of the channel made once per
// block; a table whose frac, low and bias are all 0 (the halves' table, 32 v) is
// v * whole alone (`Plain` lists such tables, so the rows skip their other terms).
struct YcbcrNarrow {
    v::i16x8 whole[8];
    v::u16x8 frac[8], low[8], bias[8];
};

inline YcbcrNarrow ycbcr_narrow(const kernels::ColourPlan& p) {
    YcbcrNarrow q;
    for (std::size_t k = 0; k < 8; ++k) {
        q.whole[k] = v::set1<v::i16x8>(p.whole[k]);
        q.frac[k] = v::set1<v::u16x8>(p.frac[k]);
        q.low[k] = v::set1<v::u16x8>(p.low[k]);
        q.bias[k] = v::set1<v::u16x8>(p.bias[k]);
    }
    return q;
}

// The tables whose entry is v * whole alone.
inline unsigned ycbcr_plain_tables(const kernels::ColourPlan& p) {
    unsigned plain = 0;
    for (std::size_t k = 0; k < 8; ++k)
        if (p.frac[k] == 0 && p.low[k] == 0 && p.bias[k] == 0) plain |= 1u << k;
    return plain;
}

// One output's sum of three entries (tables a, b, c of channels x, y, z).
template <unsigned Plain, std::size_t A, std::size_t B, std::size_t C>
inline v::i16x8 ycbcr_sum16(const v::u16x8 (&x)[3], const v::u16x8 (&x256)[3], const v::u16x8 (&nz)[3],
                            const YcbcrNarrow& q) {
    const std::size_t table[3] = {A, B, C};
    v::i16x8 sum = v::zero<v::i16x8>();
    for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t k = table[c];
        sum = v::add(sum, v::mul(v::bitcast<v::i16x8>(x[c]), q.whole[k]));
        if ((Plain >> k) & 1) continue;
        const v::u16x8 part =
            v::add(v::shr<8>(v::add(v::mul_hi(x256[c], q.frac[k]), q.low[k])), v::bit_and(nz[c], q.bias[k]));
        sum = v::add(sum, v::bitcast<v::i16x8>(part));
    }
    return sum;
}

inline v::u8x16 low_bytes(v::i16x8 a, v::i16x8 b) {
    return v::narrow_trunc_u8(v::bitcast<v::u16x8>(a), v::bitcast<v::u16x8>(b));
}

template <unsigned Plain>
inline void ycbcr_block_narrow(const v::u8x16 (&in)[4], v::u8x16 (&out)[4], const YcbcrNarrow& q) {
    v::i16x8 y[2], cb[2], cr[2];
    const v::i16x8 c128 = v::set1<v::i16x8>(128);
    const v::u16x8 one = v::set1<v::u16x8>(1);
    for (int h = 0; h < 2; ++h) {
        v::u16x8 x[3], x256[3], nz[3];
        for (int c = 0; c < 3; ++c) {
            x[c] = h ? v::widen_hi(in[c]) : v::widen_lo(in[c]);
            x256[c] = v::shl<8>(x[c]);
            nz[c] = v::min(x[c], one);
        }
        y[h] = v::shr<6>(ycbcr_sum16<Plain, 0, 1, 2>(x, x256, nz, q));
        cb[h] = v::add(v::shr<6>(ycbcr_sum16<Plain, 3, 4, 5>(x, x256, nz, q)), c128);
        cr[h] = v::add(v::shr<6>(ycbcr_sum16<Plain, 5, 6, 7>(x, x256, nz, q)), c128);
    }
    out[0] = low_bytes(y[0], y[1]);
    out[1] = low_bytes(cb[0], cb[1]);
    out[2] = low_bytes(cr[0], cr[1]);
}

template <std::size_t C, unsigned Plain>
void ycbcr_row_narrow_t(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const YcbcrNarrow& q) {
    v::u8x16 src[4], dst[4];
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        gather_planes<C>(in + C * i, src);
        ycbcr_block_narrow<Plain>(src, dst, q);
        scatter_planes<3>(dst, out + 3 * i);
    }
    if (i < n) {
        alignas(16) std::uint8_t a[64] = {}, b[64] = {};
        std::memcpy(a, in + C * i, C * (n - i));
        gather_planes<C>(a, src);
        ycbcr_block_narrow<Plain>(src, dst, q);
        scatter_planes<3>(dst, b);
        std::memcpy(out + 3 * i, b, 3 * (n - i));
    }
}

template <std::size_t C>
void ycbcr_row_narrow(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const kernels::ColourPlan& p) {
    const YcbcrNarrow q = ycbcr_narrow(p);
    // The halves' table (5) is 32 v on every build seen; other sets take the
    // general rows.
    if (ycbcr_plain_tables(p) == 1u << 5) return ycbcr_row_narrow_t<C, 1u << 5>(in, out, n, q);
    return ycbcr_row_narrow_t<C, 0>(in, out, n, q);
}

// The tables in their offset form (ColourPlan::offsets): per entry one 16-bit
// product of v + shift and scale, v * slope, and for a table with ones 1 the 0/1
// flag v != 0 of the channel (made once per block); each output subtracts the sum
// of its tables' bases once. Sums wrap in 16 bits, which the check of the form
// bounds so that the true sums fit. `Plain` lists tables that are v * slope alone
// and `One` tables whose ones is 1, both known when compiled; the general rows
// take Plain 0 and every ones flag from the plan.
struct YcbcrOffsets {
    v::i16x8 slope[8];
    v::u16x8 shift[8], scale[8], ones[8];
    v::i16x8 base[3];  // per output
};

inline YcbcrOffsets ycbcr_offsets(const kernels::ColourPlan& p) {
    YcbcrOffsets q;
    for (std::size_t k = 0; k < 8; ++k) {
        q.slope[k] = v::set1<v::i16x8>(p.slope[k]);
        q.shift[k] = v::set1<v::u16x8>(p.shift[k]);
        q.scale[k] = v::set1<v::u16x8>(p.scale[k]);
        q.ones[k] = v::set1<v::u16x8>(p.ones[k]);
    }
    constexpr std::size_t outputs[3][3] = {{0, 1, 2}, {3, 4, 5}, {5, 6, 7}};
    for (std::size_t o = 0; o < 3; ++o) {
        std::uint16_t b = 0;
        for (const std::size_t k : outputs[o]) b = static_cast<std::uint16_t>(b + p.base[k]);
        // Less 128 x 64, so that the shifted sum comes out with 128 added (Cb, Cr).
        if (o > 0) b = static_cast<std::uint16_t>(b - 128 * 64);
        q.base[o] = v::set1<v::i16x8>(static_cast<std::int16_t>(b));
    }
    return q;
}

template <unsigned Plain, unsigned One, bool General, std::size_t A, std::size_t B, std::size_t C>
inline v::i16x8 ycbcr_offset_sum(const v::u16x8 (&x)[3], const v::u16x8 (&nz)[3], const YcbcrOffsets& q,
                                 v::i16x8 base) {
    const std::size_t table[3] = {A, B, C};
    v::i16x8 sum = v::bitcast<v::i16x8>(v::sub(v::zero<v::u16x8>(), v::bitcast<v::u16x8>(base)));
    for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t k = table[c];
        sum = v::add(sum, v::mul(v::bitcast<v::i16x8>(x[c]), q.slope[k]));
        if ((Plain >> k) & 1) continue;
        sum = v::add(sum, v::bitcast<v::i16x8>(v::mul_hi(v::add(x[c], q.shift[k]), q.scale[k])));
        if (General) sum = v::add(sum, v::bitcast<v::i16x8>(v::bit_and(nz[c], q.ones[k])));
        else if ((One >> k) & 1) sum = v::add(sum, v::bitcast<v::i16x8>(nz[c]));
    }
    return sum;
}

template <unsigned Plain, unsigned One, bool General>
[[gnu::always_inline]] inline void ycbcr_block_offsets(const v::u8x16 (&in)[4], v::u8x16 (&out)[4],
                                                       const YcbcrOffsets& q) {
    v::i16x8 y[2], cb[2], cr[2];
    const v::u16x8 one = v::set1<v::u16x8>(1);
    for (int h = 0; h < 2; ++h) {
        v::u16x8 x[3], nz[3];
        for (int c = 0; c < 3; ++c) {
            x[c] = h ? v::widen_hi(in[c]) : v::widen_lo(in[c]);
            nz[c] = v::min(x[c], one);
        }
        y[h] = v::shr<6>(ycbcr_offset_sum<Plain, One, General, 0, 1, 2>(x, nz, q, q.base[0]));
        cb[h] = v::shr<6>(ycbcr_offset_sum<Plain, One, General, 3, 4, 5>(x, nz, q, q.base[1]));
        cr[h] = v::shr<6>(ycbcr_offset_sum<Plain, One, General, 5, 6, 7>(x, nz, q, q.base[2]));
    }
    out[0] = low_bytes(y[0], y[1]);
    out[1] = low_bytes(cb[0], cb[1]);
    out[2] = low_bytes(cr[0], cr[1]);
}

template <std::size_t C, unsigned Plain, unsigned One, bool General>
void ycbcr_row_offsets_t(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const YcbcrOffsets& q) {
    v::u8x16 src[4], dst[4];
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        gather_planes<C>(in + C * i, src);
        ycbcr_block_offsets<Plain, One, General>(src, dst, q);
        scatter_planes<3>(dst, out + 3 * i);
    }
    if (i < n) {
        alignas(16) std::uint8_t a[64] = {}, b[64] = {};
        std::memcpy(a, in + C * i, C * (n - i));
        gather_planes<C>(a, src);
        ycbcr_block_offsets<Plain, One, General>(src, dst, q);
        scatter_planes<3>(dst, b);
        std::memcpy(out + 3 * i, b, 3 * (n - i));
    }
}

template <std::size_t C>
void ycbcr_row_offsets(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const kernels::ColourPlan& p) {
    const YcbcrOffsets q = ycbcr_offsets(p);
    unsigned plain = 0, one = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        if (p.scale[k] == 0 && p.ones[k] == 0) plain |= 1u << k;
        if (p.ones[k] == 1) one |= 1u << k;
    }
    // The process's own tables: the halves' table (5) is 32 v, and the tables of
    // the negative weights (3, 4, 6, 7) have ones 1.
    constexpr unsigned OWN_PLAIN = 1u << 5, OWN_ONE = 1u << 3 | 1u << 4 | 1u << 6 | 1u << 7;
    if (plain == OWN_PLAIN && one == OWN_ONE) return ycbcr_row_offsets_t<C, OWN_PLAIN, OWN_ONE, false>(in, out, n, q);
    return ycbcr_row_offsets_t<C, 0, 0, true>(in, out, n, q);
}

// Target planes of sixteen pixels from the source planes of C channels.
template <std::size_t C, kernels::ColourTarget T>
inline void convert_block(const v::u8x16 (&in)[4], v::u8x16 (&out)[4], const kernels::ColourPlan& p) {
    using kernels::ColourTarget;
    constexpr bool grey = C < 3;
    const v::u8x16 r = in[0];
    const v::u8x16 g = grey ? in[0] : in[1];
    const v::u8x16 b = grey ? in[0] : in[2];
    const v::u8x16 opaque = v::set1<v::u8x16>(0xff);
    v::u8x16 alpha = opaque;
    if constexpr (C == 2) alpha = in[1];
    if constexpr (C == 4) alpha = p.padding_alpha ? opaque : in[3];
    auto lum = [&] { return grey ? in[0] : luma_block(r, g, b); };
    if constexpr (T == ColourTarget::L) {
        out[0] = lum();
    } else if constexpr (T == ColourTarget::LA) {
        out[0] = lum();
        out[1] = alpha;
    } else if constexpr (T == ColourTarget::RGB || T == ColourTarget::RGBA) {
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = alpha;
    } else if constexpr (T == ColourTarget::CMYK) {
        if (grey && !p.grey_as_rgb) {
            out[0] = out[1] = out[2] = v::zero<v::u8x16>();
            out[3] = v::bit_xor(in[0], opaque);
        } else {
            out[0] = v::bit_xor(r, opaque);
            out[1] = v::bit_xor(g, opaque);
            out[2] = v::bit_xor(b, opaque);
            out[3] = v::zero<v::u8x16>();
        }
    } else if constexpr (T == ColourTarget::YCbCr) {
        if constexpr (grey) {
            out[0] = in[0];
            out[1] = out[2] = v::set1<v::u8x16>(128);
        } else {
            const v::u8x16 rgb[4] = {r, g, b, opaque};
            ycbcr_block(rgb, out, p);
        }
    } else if constexpr (T == ColourTarget::F) {
        v::i32x4 rr[4], gg[4], bb[4], bits[4], part[4];
        widen4(r, rr);
        widen4(g, gg);
        widen4(b, bb);
        const v::f32x4 thousand = v::set1<v::f32x4>(1000.0f);
        for (int k = 0; k < 4; ++k) {
            const v::i32x4 sum = v::add(v::add(v::mul(rr[k], v::set1<v::i32x4>(299)), v::mul(gg[k], v::set1<v::i32x4>(587))),
                                        v::mul(bb[k], v::set1<v::i32x4>(114)));
            bits[k] = v::bitcast<v::i32x4>(v::div(v::to_f32(sum), thousand));
        }
        out[0] = narrow4(bits);
        for (int k = 0; k < 4; ++k) part[k] = v::shr<8>(bits[k]);
        out[1] = narrow4(part);
        for (int k = 0; k < 4; ++k) part[k] = v::shr<16>(bits[k]);
        out[2] = narrow4(part);
        for (int k = 0; k < 4; ++k) part[k] = v::shr<24>(bits[k]);
        out[3] = narrow4(part);
    } else {  // I: the luma in four little-endian bytes
        out[0] = lum();
        out[1] = out[2] = out[3] = v::zero<v::u8x16>();
    }
}

// Rounded luma of sixteen pixels of C (3 or 4) interleaved bytes straight from
// the pixels, without planes: four pixels per load, each pixel's (R, B) and
// (G, G) bytes spread by one shuffle each into 16-bit lane pairs, multiplied by
// (19595, 7471) and (19235, 19235) and summed in 32-bit lanes (38470 = 2 x 19235
// keeps every weight within 16 signed bits; the sum stays below 2^24). The loads
// of a 3-byte group start at bytes 0, 12, 24 and 32, so none reads past its 48
// bytes (the last one's pixels start at its fifth byte).
template <std::size_t C>
struct LumaShuffles {
    std::uint8_t rb[4][16], gg[4][16];
    std::size_t at[4];
};

template <std::size_t C>
constexpr LumaShuffles<C> make_luma_shuffles() {
    LumaShuffles<C> k{};
    for (std::size_t j = 0; j < 4; ++j) {
        k.at[j] = C == 3 ? (j == 3 ? 32 : 12 * j) : 16 * j;
        const std::size_t base = C * 4 * j - k.at[j];
        for (std::size_t p = 0; p < 4; ++p) {
            const auto px = static_cast<std::uint8_t>(base + C * p);
            const std::uint8_t rb[4] = {px, 0x80, static_cast<std::uint8_t>(px + 2), 0x80};
            const std::uint8_t gg[4] = {static_cast<std::uint8_t>(px + 1), 0x80, static_cast<std::uint8_t>(px + 1),
                                        0x80};
            for (std::size_t b = 0; b < 4; ++b) k.rb[j][4 * p + b] = rb[b], k.gg[j][4 * p + b] = gg[b];
        }
    }
    return k;
}

template <std::size_t C>
inline constexpr LumaShuffles<C> luma_shuffles = make_luma_shuffles<C>();

template <std::size_t C>
inline v::u8x16 luma_group(const std::uint8_t* src) {
    const auto& k = luma_shuffles<C>;
    const v::i16x8 w_rb = v::zip_lo(v::set1<v::i16x8>(19595), v::set1<v::i16x8>(7471));
    const v::i16x8 w_gg = v::set1<v::i16x8>(19235);
    const v::i32x4 half = v::set1<v::i32x4>(32768);
    v::i32x4 q[4];
    for (std::size_t j = 0; j < 4; ++j) {
        const v::u8x16 x = v::load<v::u8x16>(src + k.at[j]);
        const v::i16x8 rb = v::bitcast<v::i16x8>(v::table_shuffle(x, v::load<v::u8x16>(k.rb[j])));
        const v::i16x8 gg = v::bitcast<v::i16x8>(v::table_shuffle(x, v::load<v::u8x16>(k.gg[j])));
        q[j] = v::shr<16>(v::add(v::add(v::mul_add_pairs(rb, w_rb), v::mul_add_pairs(gg, w_gg)), half));
    }
    return v::narrow_sat_u8(v::narrow_sat_i16(q[0], q[1]), v::narrow_sat_i16(q[2], q[3]));
}

template <std::size_t C>
void luma_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) v::store(luma_group<C>(in + C * i), out + i);
    if (i < n) {
        alignas(16) std::uint8_t a[64] = {};
        std::memcpy(a, in + C * i, C * (n - i));
        v::store_partial(luma_group<C>(a), out + i, n - i);
    }
}

// "LA" to "RGBA": each pixel's (L, A) bytes spread to (L, L, L, A), four pixels
// per lane lookup, no planes.
inline void grey_alpha_rgba_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    static constexpr std::uint8_t spread[2][16] = {{0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7},
                                                   {8, 8, 8, 9, 10, 10, 10, 11, 12, 12, 12, 13, 14, 14, 14, 15}};
    const v::u8x16 lo = v::load<v::u8x16>(spread[0]), hi = v::load<v::u8x16>(spread[1]);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const v::u8x16 x = v::load<v::u8x16>(in + 2 * i);
        v::store(v::table_lookup(x, lo), out + 4 * i);
        v::store(v::table_lookup(x, hi), out + 4 * i + 16);
    }
    for (; i < n; ++i) {
        out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = in[2 * i];
        out[4 * i + 3] = in[2 * i + 1];
    }
}

template <std::size_t C, kernels::ColourTarget T>
void convert_row_t(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const kernels::ColourPlan& p) {
    if constexpr (T == kernels::ColourTarget::L && C >= 3) return luma_row<C>(in, out, n);
    if constexpr (T == kernels::ColourTarget::RGBA && C == 2) return grey_alpha_rgba_row(in, out, n);
    if constexpr (T == kernels::ColourTarget::YCbCr && C >= 3)
    {
        if (p.offsets) return ycbcr_row_offsets<C>(in, out, n, p);
        if (p.narrow) return ycbcr_row_narrow<C>(in, out, n, p);
        if (ycbcr_pairs_fit(p)) return ycbcr_row16<C>(in, out, n, p);
    }
    constexpr std::size_t D = kernels::colour_target_channels(T);
    v::u8x16 src[4], dst[4];
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        gather_planes<C>(in + C * i, src);
        convert_block<C, T>(src, dst, p);
        scatter_planes<D>(dst, out + D * i);
    }
    if (i < n) {
        alignas(16) std::uint8_t a[64] = {}, b[64] = {};
        std::memcpy(a, in + C * i, C * (n - i));
        gather_planes<C>(a, src);
        convert_block<C, T>(src, dst, p);
        scatter_planes<D>(dst, b);
        std::memcpy(out + D * i, b, D * (n - i));
    }
}

template <std::size_t C>
void convert_row_c(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const kernels::ColourPlan& p) {
    using kernels::ColourTarget;
    switch (p.target) {
        case ColourTarget::L: return convert_row_t<C, ColourTarget::L>(in, out, n, p);
        case ColourTarget::LA: return convert_row_t<C, ColourTarget::LA>(in, out, n, p);
        case ColourTarget::RGB: return convert_row_t<C, ColourTarget::RGB>(in, out, n, p);
        case ColourTarget::RGBA: return convert_row_t<C, ColourTarget::RGBA>(in, out, n, p);
        case ColourTarget::CMYK: return convert_row_t<C, ColourTarget::CMYK>(in, out, n, p);
        case ColourTarget::YCbCr: return convert_row_t<C, ColourTarget::YCbCr>(in, out, n, p);
        case ColourTarget::I: return convert_row_t<C, ColourTarget::I>(in, out, n, p);
        case ColourTarget::F: return convert_row_t<C, ColourTarget::F>(in, out, n, p);
    }
}

inline void convert_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const kernels::ColourPlan& p) {
    switch (p.source) {
        case 1: return convert_row_c<1>(in, out, n, p);
        case 2: return convert_row_c<2>(in, out, n, p);
        case 3: return convert_row_c<3>(in, out, n, p);
        case 4: return convert_row_c<4>(in, out, n, p);
        default: return;
    }
}

// Grey bytes through three 256-entry bands, interleaved as R, G, B. As for the
// point tables (point_rows-inl.hpp), the SSE4.1 set takes plain byte loads, which
// beat its 16-shuffle lookup; the other sets look the bands up in registers.
inline void expand3_row_loads(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const std::uint8_t* tables) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t g = in[i];
        out[3 * i] = tables[g];
        out[3 * i + 1] = tables[256 + g];
        out[3 * i + 2] = tables[512 + g];
    }
}

inline void expand3_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const std::uint8_t* tables) {
#if VELLUM_VEC_SSE41
    if constexpr (std::is_same_v<v::u8x16, vec::sse41::u8x16>) return expand3_row_loads(in, out, n, tables);
#endif
    const v::Table256 band[3] = {v::load_table256(tables), v::load_table256(tables + 256),
                                 v::load_table256(tables + 512)};
    v::u8x16 dst[4] = {};
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const v::u8x16 x = v::load<v::u8x16>(in + i);
        for (int c = 0; c < 3; ++c) dst[c] = v::lookup256(band[c], x);
        scatter_planes<3>(dst, out + 3 * i);
    }
    if (i < n) {
        alignas(16) std::uint8_t b[48] = {};
        const v::u8x16 x = v::load_partial<v::u8x16>(in + i, n - i);
        for (int c = 0; c < 3; ++c) dst[c] = v::lookup256(band[c], x);
        scatter_planes<3>(dst, b);
        std::memcpy(out + 3 * i, b, 3 * (n - i));
    }
}

inline v::u8x16 clip16_block(v::u16x8 a, v::u16x8 b) {
    const v::u16x8 top = v::set1<v::u16x8>(255);
    return v::narrow_trunc_u8(v::min(a, top), v::min(b, top));
}

// The 16-bit samples are read as bytes (two per sample, native order): a row's
// last partial block loads only the bytes that are there.
inline void clip16_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    auto half = [&](std::size_t at, std::size_t samples) {
        const v::u8x16 raw = samples >= 8 ? v::load<v::u8x16>(in + 2 * at) : v::load_partial<v::u8x16>(in + 2 * at, 2 * samples);
        return v::bitcast<v::u16x8>(raw);
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) v::store(clip16_block(half(i, 8), half(i + 8, 8)), out + i);
    if (i < n) {
        const std::size_t rest = n - i;
        const v::u16x8 a = half(i, rest < 8 ? rest : 8);
        const v::u16x8 b = rest > 8 ? half(i + 8, rest - 8) : v::zero<v::u16x8>();
        v::store_partial(clip16_block(a, b), out + i, rest);
    }
}

// T(g + (v - g) f) for sixteen lanes: the difference and the grey exact in
// doubles, one product and one sum each rounded once, then truncated and clamped.
inline v::u8x16 saturate_plane(v::u8x16 x, const v::i32x4 (&g)[4], const v::f64x2 (&gd)[8], v::f64x2 f) {
    v::i32x4 xv[4], res[4];
    widen4(x, xv);
    const v::i32x4 lo = v::zero<v::i32x4>(), hi = v::set1<v::i32x4>(255);
    for (int k = 0; k < 4; ++k) {
        const v::i32x4 d = v::sub(xv[k], g[k]);
        const v::f64x2 a = v::add(gd[2 * k], v::mul(v::to_f64_lo(d), f));
        const v::f64x2 b = v::add(gd[2 * k + 1], v::mul(v::to_f64_hi(d), f));
        res[k] = v::min(v::max(v::trunc_i32(a, b), lo), hi);
    }
    return narrow4(res);
}

template <std::size_t C>
void saturate_row_c(const std::uint8_t* in, std::uint8_t* out, std::size_t n, double factor) {
    constexpr std::size_t colour = C == 2 || C == 4 ? C - 1 : C;
    const v::f64x2 f = v::set1<v::f64x2>(factor);
    auto group = [&](const std::uint8_t* src, std::uint8_t* dst) {
        v::u8x16 plane[4], o[4];
        gather_planes<C>(src, plane);
        const v::u8x16 grey = C < 3 ? plane[0] : luma_block(plane[0], plane[1], plane[2]);
        v::i32x4 g[4];
        v::f64x2 gd[8];
        widen4(grey, g);
        for (int k = 0; k < 4; ++k) {
            gd[2 * k] = v::to_f64_lo(g[k]);
            gd[2 * k + 1] = v::to_f64_hi(g[k]);
        }
        for (std::size_t c = 0; c < colour; ++c) o[c] = saturate_plane(plane[c], g, gd, f);
        if constexpr (colour < C) o[C - 1] = plane[C - 1];
        scatter_planes<C>(o, dst);
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) group(in + C * i, out + C * i);
    if (i < n) {
        alignas(16) std::uint8_t a[64] = {}, b[64] = {};
        std::memcpy(a, in + C * i, C * (n - i));
        group(a, b);
        std::memcpy(out + C * i, b, C * (n - i));
    }
}

inline void saturate_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels, double f) {
    switch (channels) {
        case 1: return saturate_row_c<1>(in, out, n, f);
        case 2: return saturate_row_c<2>(in, out, n, f);
        case 3: return saturate_row_c<3>(in, out, n, f);
        case 4: return saturate_row_c<4>(in, out, n, f);
        default: return;
    }
}

// (a (32768 - s) + b s) >> 15 kept to its low 16 bits, signed.
inline v::i32x4 lerp15(v::i32x4 a, v::i32x4 b, v::i32x4 s, v::i32x4 rest) {
    const v::i32x4 sum = v::add(v::mul(a, rest), v::mul(b, s));
    return v::shr<16>(v::shl<16>(v::shr<15>(sum)));
}

inline void lut3d_row(const std::uint8_t* in, std::size_t in_channels, std::uint8_t* out, std::size_t out_channels,
                      std::size_t n, const kernels::Lut3dPlan& p) {
    const v::i32x4 full = v::set1<v::i32x4>(32768), eight = v::set1<v::i32x4>(8);
    const v::i32x4 lo = v::zero<v::i32x4>(), hi = v::set1<v::i32x4>(255);
    const std::size_t si = p.step[0], sj = p.step[1], sk = p.step[2];
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint8_t* s = in + in_channels * x;
        const std::uint32_t i1 = s[0] * p.scale[0], i2 = s[1] * p.scale[1], i3 = s[2] * p.scale[2];
        const v::i32x4 f1 = v::set1<v::i32x4>(static_cast<std::int32_t>((i1 & 0x3FFFF) >> 3));
        const v::i32x4 f2 = v::set1<v::i32x4>(static_cast<std::int32_t>((i2 & 0x3FFFF) >> 3));
        const v::i32x4 f3 = v::set1<v::i32x4>(static_cast<std::int32_t>((i3 & 0x3FFFF) >> 3));
        const v::i32x4 r1 = v::sub(full, f1), r2 = v::sub(full, f2), r3 = v::sub(full, f3);
        const std::int32_t* t = p.table + (i1 >> 18) * si + (i2 >> 18) * sj + (i3 >> 18) * sk;
        auto at = [&](std::size_t o) { return v::load<v::i32x4>(t + o); };
        const v::i32x4 left = lerp15(lerp15(at(0), at(si), f1, r1), lerp15(at(sj), at(si + sj), f1, r1), f2, r2);
        const v::i32x4 right =
            lerp15(lerp15(at(sk), at(si + sk), f1, r1), lerp15(at(sj + sk), at(si + sj + sk), f1, r1), f2, r2);
        const v::i32x4 value = v::min(v::max(v::shr<4>(v::add(lerp15(left, right, f3, r3), eight)), lo), hi);
        const v::u16x8 w = v::narrow_sat_u16(value, value);
        alignas(16) std::uint8_t px[16];
        v::store(v::narrow_trunc_u8(w, w), px);
        if (p.channels == 3) px[3] = p.keep_alpha && in_channels == 4 ? s[3] : 255;
        std::memcpy(out + out_channels * x, px, out_channels);
    }
}

inline constexpr kernels::ColourRows colour_rows_set = {&convert_row, &saturate_row, &lut3d_row, &clip16_row,
                                                        &expand3_row};
