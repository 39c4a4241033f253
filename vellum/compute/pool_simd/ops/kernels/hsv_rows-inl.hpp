// Body of the HSV rows (hsv_rows.hpp), included inside a namespace that names the
// vector half `v`. No include guard: included once per half.

#include "vellum/compute/pool_simd/ops/kernels/plane_groups-inl.hpp"

// floor(255 s) for single-precision s in [0, 1], as the CPU's exact double
// product gives it, in single precision: a = 256 s is exact, p = a - s is 255 s
// rounded, and d = (a - p) - s is exact (both differences are of operands within
// a factor of two), so d is the rounding error and 255 s = p + d. With |d| at most
// half an ulp of p, p + d crosses no integer unless p is one; then d < 0 means
// 255 s lies just below p. (NaN lanes give any value; the caller masks them.)
inline v::i32x4 floor_times255(v::f32x4 s) noexcept {
    const v::f32x4 a = v::mul(s, v::set1<v::f32x4>(256.0f));
    const v::f32x4 p = v::sub(a, s);
    const v::f32x4 d = v::sub(v::sub(a, p), s);
    const v::i32x4 t = v::trunc_i32(p);
    const v::f32x4 below = v::bit_and(v::eq(p, v::to_f32(t)), v::lt(d, v::zero<v::f32x4>()));
    return v::add(t, v::bitcast<v::i32x4>(below));
}

// Four pixels whose R, G, B are in the lanes of r, g, b (0..255) to H and S.
inline void hsv_lanes(v::i32x4 r, v::i32x4 g, v::i32x4 b, v::i32x4& hue, v::i32x4& sat) noexcept {
    using v::f32x4;
    using v::f64x2;
    using v::i32x4;
    const i32x4 maxc = v::max(v::max(r, g), b);
    const i32x4 minc = v::min(v::min(r, g), b);
    const f32x4 range = v::to_f32(v::sub(maxc, minc));
    // The CPU's hue takes two of rc, gc, bc ((max - c) / range each): red largest
    // bc - gc in single precision, green (rc + 2) - bc and blue (gc + 4) - rc in
    // double narrowed to single. The double difference of two such quotients is
    // exact (both are multiples of 2^-32 below 1), so the red case is the same
    // sum with 0 added: one form h = f32((q1 + k) - q2), two divisions.
    const i32x4 red_max = v::eq(r, maxc);
    const i32x4 green_max = v::bit_andnot(red_max, v::eq(g, maxc));
    const i32x4 blue_max = v::bit_not(v::bit_or(red_max, green_max));
    const i32x4 n1 = v::select(red_max, b, v::select(green_max, r, g));
    const i32x4 n2 = v::select(red_max, g, v::select(green_max, b, r));
    // Of the two other channels one holds the minimum, whose quotient is
    // range / range = 1 exactly, and the other the middle value: one division
    // of the same operands gives the other quotient.
    const i32x4 mid = v::sub(v::sub(v::add(v::add(r, g), b), maxc), minc);
    const f32x4 qmid = v::div(v::to_f32(v::sub(maxc, mid)), range);
    const f32x4 unit = v::set1<f32x4>(1.0f);
    const f32x4 q1 = v::select(v::bitcast<f32x4>(v::eq(n1, minc)), unit, qmid);
    const f32x4 q2 = v::select(v::bitcast<f32x4>(v::eq(n2, minc)), unit, qmid);
    const i32x4 k = v::bit_or(v::bit_and(green_max, v::set1<i32x4>(2)), v::bit_and(blue_max, v::set1<i32x4>(4)));
    const f64x2 lo = v::sub(v::add(v::to_f64_lo(q1), v::to_f64_lo(k)), v::to_f64_lo(q2));
    const f64x2 hi = v::sub(v::add(v::to_f64_hi(q1), v::to_f64_hi(k)), v::to_f64_hi(q2));
    const f32x4 h = v::to_f32(lo, hi);
    // x = h / 6 + 1 in double, its fraction narrowed to single. The product with
    // the double nearest 1/6 replaces the division: the two may round apart in the
    // last bit, never in the bytes, as the every-colour test
    // (SimdColourConvert.HsvRowsMatchTheCpuPixelForEveryColour) shows against the
    // CPU's pixel for all 2^24 inputs.
    const f64x2 sixth = v::set1<f64x2>(1.0 / 6.0), one = v::set1<f64x2>(1.0);
    const f64x2 x_lo = v::add(v::mul(v::to_f64_lo(h), sixth), one);
    const f64x2 x_hi = v::add(v::mul(v::to_f64_hi(h), sixth), one);
    const f32x4 frac = v::to_f32(v::sub(x_lo, v::trunc(x_lo)), v::sub(x_hi, v::trunc(x_hi)));
    const f32x4 s = v::div(range, v::to_f32(maxc));
    const i32x4 hv = floor_times255(frac);
    const i32x4 sv = floor_times255(s);
    // Grey pixels (a zero range, whose quotients are NaN) give 0 and 0.
    const i32x4 grey = v::eq(maxc, minc);
    hue = v::bit_andnot(grey, hv);
    sat = v::bit_andnot(grey, sv);
}

// ---- The whole-number form (hsv_form.hpp), sixteen pixels per group.

// floor(y) for a quotient y in [0, 256) of whole numbers that is either whole
// itself or at least 1/1530 below the next whole number (every quotient here:
// the divisors are at most 1530, and a correctly rounded single-precision
// quotient below 256 is within 2^-17 of the true one, so it is exactly whole
// when the true one is): y - (1/2 - 2^-12) then lies within 1/2 of floor(y), so
// adding 2^23 rounds it there and leaves it in the low bits.
inline v::i32x4 floor_bits(v::f32x4 y) noexcept {
    const v::f32x4 shifted = v::sub(y, v::set1<v::f32x4>(0.5f - 1.0f / 4096.0f));
    return v::bitcast<v::i32x4>(v::add(shifted, v::set1<v::f32x4>(8388608.0f)));
}

constexpr std::int32_t FLOOR_BITS_ZERO = 0x4B000000;  // floor_bits of 0 (2^23 as a float)

// floor(255 n / d) for four lanes (n <= 1530, 1 <= d <= 1530, n / d < 256) and,
// in `whole`, all ones where n / d is a whole number.
inline v::i32x4 floor_255_over(v::u32x4 n, v::u32x4 d, v::i32x4* whole) noexcept {
    const v::i32x4 n255 = v::bitcast<v::i32x4>(v::sub(v::shl<8>(n), n));
    const v::f32x4 y = v::div(v::to_f32(n255), v::to_f32(v::bitcast<v::i32x4>(d)));
    const v::i32x4 q = v::sub(floor_bits(y), v::set1<v::i32x4>(FLOOR_BITS_ZERO));
    if (whole) *whole = v::bitcast<v::i32x4>(v::eq(v::to_f32(q), y));
    return q;
}

// Bytes of four groups of four 32-bit lanes (each 0..255).
inline v::u8x16 lane_bytes(const v::i32x4 (&x)[4]) noexcept {
    return v::narrow_sat_u8(v::narrow_sat_i16(x[0], x[1]), v::narrow_sat_i16(x[2], x[3]));
}

struct HsvDown {
    v::u8x16 lo, hi;  // bytes 0-15 and 16-31 of HsvForm::down
};

// H, S, V of sixteen pixels of C (3 or 4) interleaved bytes to 48 bytes.
template <std::size_t C>
[[gnu::always_inline]] inline void hsv_exact_group(const std::uint8_t* src, std::uint8_t* dst,
                                                   const HsvDown& down) noexcept {
    v::u8x16 plane[4];
    gather_planes<C>(src, plane);
    const v::u8x16 r = plane[0], g = plane[1], b = plane[2];
    const v::u8x16 mx = v::max(v::max(r, g), b);
    const v::u8x16 range = v::sub(mx, v::min(v::min(r, g), b));
    const v::u8x16 red = v::eq(r, mx);
    const v::u8x16 green = v::bit_andnot(red, v::eq(g, mx));
    // The numerator k range + p - q: red largest (k 0) g - b, green (k 2) b - r,
    // blue (k 4) r - g; a negative one (red only) takes 6 range more.
    const v::u8x16 p = v::select(red, g, v::select(green, b, r));
    const v::u8x16 q = v::select(red, b, v::select(green, r, g));
    const v::u8x16 k = v::bit_andnot(red, v::sub(v::set1<v::u8x16>(4), v::bit_and(green, v::set1<v::u8x16>(2))));
    v::i32x4 hue[4], whole[4], sat[4];
    for (int h = 0; h < 2; ++h) {
        const v::u16x8 rng = h ? v::widen_hi(range) : v::widen_lo(range);
        const v::u16x8 kk = h ? v::widen_hi(k) : v::widen_lo(k);
        const v::u16x8 pp = h ? v::widen_hi(p) : v::widen_lo(p);
        const v::u16x8 qq = h ? v::widen_hi(q) : v::widen_lo(q);
        const v::u16x8 top = h ? v::widen_hi(mx) : v::widen_lo(mx);
        const v::i16x8 six = v::bitcast<v::i16x8>(v::mul(rng, v::set1<v::u16x8>(6)));
        v::i16x8 num = v::bitcast<v::i16x8>(v::sub(v::add(v::mul(kk, rng), pp), qq));
        num = v::add(num, v::bit_and(v::lt(num, v::zero<v::i16x8>()), six));
        // A grey pixel (range 0) has numerator 0: 0 / 1 gives hue 0, and 0 / max
        // (at least 1) saturation 0.
        const v::u16x8 one = v::set1<v::u16x8>(1);
        const v::u16x8 den = v::max(v::bitcast<v::u16x8>(six), one);
        const v::u16x8 numu = v::bitcast<v::u16x8>(num);
        const v::u16x8 smax = v::max(top, one);
        for (int j = 0; j < 2; ++j) {
            const int at = 2 * h + j;
            hue[at] = floor_255_over(j ? v::widen_hi(numu) : v::widen_lo(numu), j ? v::widen_hi(den) : v::widen_lo(den),
                                     &whole[at]);
            sat[at] = floor_255_over(j ? v::widen_hi(rng) : v::widen_lo(rng), j ? v::widen_hi(smax) : v::widen_lo(smax),
                                     nullptr);
        }
    }
    const v::u8x16 x = lane_bytes(hue);
    for (auto& w : whole) w = v::bit_and(w, v::set1<v::i32x4>(1));
    // A whole-number hue listed in `down` is one lower: byte x / 8 of the list by
    // two 16-entry lookups (indices past 15 give 0), bit x % 8 by a third.
    const v::u8x16 idx =
        v::bitcast<v::u8x16>(v::bit_and(v::shr<3>(v::bitcast<v::u16x8>(x)), v::set1<v::u16x8>(0x1F1F)));
    alignas(16) static constexpr std::uint8_t BIT[16] = {1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 0};
    const v::u8x16 byte =
        v::bit_or(v::table_lookup(down.lo, idx), v::table_lookup(down.hi, v::sub(idx, v::set1<v::u8x16>(16))));
    const v::u8x16 bit = v::table_lookup(v::load<v::u8x16>(BIT), v::bit_and(x, v::set1<v::u8x16>(7)));
    const v::u8x16 hit = v::min(v::bit_and(byte, bit), v::set1<v::u8x16>(1));
    v::u8x16 out[4];
    out[0] = v::sub(x, v::bit_and(hit, lane_bytes(whole)));
    out[1] = lane_bytes(sat);
    out[2] = mx;
    scatter_planes<3>(out, dst);
}

template <std::size_t C>
void hsv_exact_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const HsvForm& form) noexcept {
    const HsvDown down{v::load<v::u8x16>(form.down.data()), v::load<v::u8x16>(form.down.data() + 16)};
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) hsv_exact_group<C>(in + C * i, out + 3 * i, down);
    if (i < n) {
        alignas(16) std::uint8_t a[64] = {}, b[48] = {};
        std::memcpy(a, in + C * i, C * (n - i));
        hsv_exact_group<C>(a, b, down);
        std::memcpy(out + 3 * i, b, 3 * (n - i));
    }
}

// The byte of channel `c` of each of four pixels of `stride` bytes, in the low byte
// of a 32-bit lane (index 0x80 gives 0).
inline v::u8x16 channel_index(std::size_t stride, std::size_t c) noexcept {
    alignas(16) std::uint8_t idx[16];
    for (std::size_t k = 0; k < 16; ++k)
        idx[k] = k % 4 == 0 ? static_cast<std::uint8_t>(stride * (k / 4) + c) : std::uint8_t{0x80};
    return v::load<v::u8x16>(idx);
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
    const v::u8x16 ri = channel_index(source, 0), gi = channel_index(source, 1), bi = channel_index(source, 2);
    // H, S, V in bytes 0, 1, 2 of each lane packed to 12 bytes.
    alignas(16) static constexpr std::uint8_t PACK[16] = {0,  1,  2,  4,  5,    6,    8,    9,
                                                          10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};
    const v::u8x16 pack = v::load<v::u8x16>(PACK);
    const std::size_t in_bytes = pixels * source;
    for (std::size_t start = 0; start < pixels; start += 4) {
        const std::size_t n = pixels - start < 4 ? pixels - start : 4;
        const std::size_t at = start * source;
        // Four pixels are 12 or 16 bytes; a load never passes the row's last byte.
        const std::size_t avail = in_bytes - at < 16 ? in_bytes - at : 16;
        const v::u8x16 bytes = avail == 16 ? v::load<v::u8x16>(in + at) : v::load_partial<v::u8x16>(in + at, avail);
        const v::i32x4 r = v::bitcast<v::i32x4>(v::table_lookup(bytes, ri));
        const v::i32x4 g = v::bitcast<v::i32x4>(v::table_lookup(bytes, gi));
        const v::i32x4 b = v::bitcast<v::i32x4>(v::table_lookup(bytes, bi));
        v::i32x4 hv, sv;
        hsv_lanes(r, g, b, hv, sv);
        const v::i32x4 val = v::max(v::max(r, g), b);
        const v::i32x4 hsv = v::bit_or(hv, v::bit_or(v::shl<8>(sv), v::shl<16>(val)));
        const v::u8x16 packed = v::table_lookup(v::bitcast<v::u8x16>(hsv), pack);
        if (n == 4 && pixels - start > 5)
            v::store(packed, out + 3 * start);  // the next group overwrites the 4 spare bytes
        else v::store_partial(packed, out + 3 * start, 3 * n);
    }
}

inline void hsv_rows_form_body(const std::uint8_t* in, std::size_t source, std::uint8_t* out, std::size_t pixels,
                               const HsvForm* form) noexcept {
    if (form && source == 3) return hsv_exact_row<3>(in, out, pixels, *form);
    if (form && source == 4) return hsv_exact_row<4>(in, out, pixels, *form);
    hsv_rows_body(in, source, out, pixels);
}

inline const HsvRows hsv_rows_set = {&hsv_rows_body, &hsv_rows_form_body};
