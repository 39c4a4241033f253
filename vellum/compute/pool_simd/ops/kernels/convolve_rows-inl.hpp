// The row bodies of convolve_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

// One weight row's sum over the taps t(dx), in the CPU's order.
template <int S, typename Tap>
inline v::f32x4 row_sum(const v::f32x4* k, Tap t) {
    if constexpr (S == 3) {
        v::f32x4 r = v::mul(t(0), k[1]);
        r = v::mul_add(t(-1), k[0], r);
        return v::mul_add(t(1), k[2], r);
    } else {
        v::f32x4 r = v::mul(t(-1), k[1]);
        r = v::mul_add(t(-2), k[0], r);
        r = v::mul_add(t(0), k[2], r);
        r = v::mul_add(t(1), k[3], r);
        return v::mul_add(t(2), k[4], r);
    }
}

// The 16 bytes as four blocks of f32 (exact).
inline void bytes_to_f32(v::u8x16 b, v::f32x4* f) {
    const v::u16x8 lo = v::widen_lo(b), hi = v::widen_hi(b);
    f[0] = v::to_f32(v::bitcast<v::i32x4>(v::widen_lo(lo)));
    f[1] = v::to_f32(v::bitcast<v::i32x4>(v::widen_hi(lo)));
    f[2] = v::to_f32(v::bitcast<v::i32x4>(v::widen_lo(hi)));
    f[3] = v::to_f32(v::bitcast<v::i32x4>(v::widen_hi(hi)));
}

template <int S>
void conv_bytes(const std::uint8_t* const* rows, std::uint8_t* out, std::size_t begin, std::size_t end,
                std::size_t step, const float* weights, float bias) {
    constexpr int d = S / 2;
    v::f32x4 k[S * S];
    for (int i = 0; i < S * S; ++i) k[i] = v::set1<v::f32x4>(weights[i]);
    const v::f32x4 b = v::set1<v::f32x4>(bias), zero = v::zero<v::f32x4>(), top = v::set1<v::f32x4>(255.0f);
    // Each input row's bytes [begin - d step, end + d step) are turned into f32
    // once, so the S x S taps of a block are plain loads at column offsets of the
    // converted rows instead of S x S conversions. Lanes past the span read
    // leftovers of the buffer and only feed outputs that are never stored.
    const std::size_t lo = begin - static_cast<std::size_t>(d) * step;
    const std::size_t span = end - begin + 2 * static_cast<std::size_t>(d) * step;
    const std::size_t pitch = (span + 15) / 16 * 16 + 16;
    thread_local std::vector<v::f32x4> held;
    if (held.size() < S * pitch / 4) held.resize(S * pitch / 4);
    float* const conv = reinterpret_cast<float*>(held.data());
    for (int r = 0; r < S; ++r) {
        const std::uint8_t* src = rows[r] + lo;
        float* dst = conv + static_cast<std::size_t>(r) * pitch;
        for (std::size_t x = 0; x < span; x += 16) {
            const std::size_t n = span - x < 16 ? span - x : 16;
            v::f32x4 f[4];
            bytes_to_f32(n == 16 ? v::load<v::u8x16>(src + x) : v::load_partial<v::u8x16>(src + x, n), f);
            for (int q = 0; q < 4; ++q) v::store(f[q], dst + x + 4 * q);
        }
    }
    for (std::size_t i = begin; i < end; i += 16) {
        const std::size_t n = end - i < 16 ? end - i : 16;
        v::i32x4 q32[4];
        for (int q = 0; q < 4; ++q) {
            v::f32x4 ss = b;
            for (int r = 0; r < S; ++r) {
                const float* at = conv + static_cast<std::size_t>(r) * pitch + (i - begin) + 4 * q;
                ss = v::add(ss, row_sum<S>(k + S * r, [&](int dx) {
                                return v::load<v::f32x4>(at + static_cast<std::size_t>(d + dx) * step);
                            }));
            }
            // NaN and sums <= 0 give 0, sums >= 255 give 255, then truncation.
            v::f32x4 c = v::select(v::gt(ss, zero), ss, zero);
            c = v::select(v::lt(c, top), c, top);
            q32[q] = v::trunc_i32(c);
        }
        const v::u8x16 bytes = v::narrow_sat_u8(v::narrow_sat_i16(q32[0], q32[1]), v::narrow_sat_i16(q32[2], q32[3]));
        if (n == 16)
            v::store(bytes, out + i);
        else
            v::store_partial(bytes, out + i, n);
    }
}

template <int S>
void conv_i32(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t width, const float* weights,
              float bias) {
    constexpr int d = S / 2;
    if (width < static_cast<std::uint32_t>(S)) return;
    v::f32x4 k[S * S];
    for (int i = 0; i < S * S; ++i) k[i] = v::set1<v::f32x4>(weights[i]);
    const v::f32x4 b = v::set1<v::f32x4>(bias), zero = v::zero<v::f32x4>();
    const std::uint32_t end = width - d;
    for (std::uint32_t x = d; x < end; x += 4) {
        const std::size_t n = end - x < 4 ? end - x : 4;
        v::f32x4 ss = b;
        for (int r = 0; r < S; ++r) {
            const std::int32_t* row = reinterpret_cast<const std::int32_t*>(rows[r]);
            ss = v::add(ss, row_sum<S>(k + S * r, [&](int dx) {
                const std::int32_t* p = row + static_cast<std::ptrdiff_t>(x) + dx;
                return v::to_f32(n == 4 ? v::load<v::i32x4>(p) : v::load_partial<v::i32x4>(p, n));
            }));
        }
        const v::i32x4 keep = v::bitcast<v::i32x4>(v::bit_or(v::gt(ss, zero), v::eq(ss, zero)));
        const v::i32x4 val = v::bit_and(v::trunc_i32(ss), keep);
        std::int32_t* o = reinterpret_cast<std::int32_t*>(out) + x;
        if (n == 4)
            v::store(val, o);
        else
            v::store_partial(val, o, n);
    }
}

inline const ConvolveRows rows_set{&conv_bytes<3>, &conv_bytes<5>, &conv_i32<3>, &conv_i32<5>};
