// Row bodies of the "F" / "I" convolution resize (see number_resample_rows.hpp),
// written once against the vector layer: included inside a namespace that names
// the layer's half `v` (and may supply its own `v::mul_add`).
// No include guard: each including namespace gets its own copy.

inline double number_value(NumberKind kind, std::uint32_t w) noexcept {
    if (kind != NumberKind::I) {
        float f;
        std::memcpy(&f, &w, 4);
        return static_cast<double>(f);
    }
    std::int32_t i;
    std::memcpy(&i, &w, 4);
    return static_cast<double>(i);
}

// Half away from zero before the truncating, saturating narrow (as the CPU's
// trunc(acc -/+ 0.5) and saturating cast; NaN stays NaN and narrows to 0).
inline v::f64x2 away_from_zero(v::f64x2 a) noexcept {
    const v::f64x2 half = v::set1<v::f64x2>(0.5);
    return v::select(v::lt(a, v::zero<v::f64x2>()), v::sub(a, half), v::add(a, half));
}

inline v::u32x4 number_words(NumberKind kind, v::f64x2 a, v::f64x2 b) noexcept {
    if (kind == NumberKind::FBox) {  // a zero sum, -0.0 too, is stored +0.0
        const v::f64x2 z = v::zero<v::f64x2>();
        a = v::select(v::eq(a, z), z, a);
        b = v::select(v::eq(b, z), z, b);
    }
    if (kind != NumberKind::I) return v::bitcast<v::u32x4>(v::to_f32(a, b));
    return v::bitcast<v::u32x4>(v::trunc_i32(away_from_zero(a), away_from_zero(b)));
}

// Four words as f64 lanes (lanes 0-1, 2-3).
inline void number_lanes(NumberKind kind, v::u32x4 w, v::f64x2& lo, v::f64x2& hi) noexcept {
    if (kind != NumberKind::I) {
        const v::f32x4 f = v::bitcast<v::f32x4>(w);
        lo = v::to_f64_lo(f);
        hi = v::to_f64_hi(f);
    } else {
        const v::i32x4 i = v::bitcast<v::i32x4>(w);
        lo = v::to_f64_lo(i);
        hi = v::to_f64_hi(i);
    }
}

// keep + other where at most one is NaN; where both are, keep's NaN made quiet.
// Which NaN an addition instruction returns depends on the operand order the
// compiler picked (it may swap the operands of a commutative add, and does so
// differently in each instruction-set clone), so the choice is made explicitly.
inline v::f32x4 add_keeping_nan(v::f32x4 keep, v::f32x4 other) noexcept {
    const v::f32x4 quiet = v::bitcast<v::f32x4>(v::set1<v::u32x4>(0x00400000u));
    const v::f32x4 ordered = v::bit_or(v::eq(keep, keep), v::eq(other, other));
    return v::select(ordered, v::add(keep, other), v::bit_or(keep, quiet));
}

inline v::f64x2 add_keeping_nan(v::f64x2 keep, v::f64x2 other) noexcept {
    const v::f64x2 quiet = v::set1<v::f64x2>(std::bit_cast<double>(std::uint64_t{0x0008000000000000}));
    const v::f64x2 ordered = v::bit_or(v::eq(keep, keep), v::eq(other, other));
    return v::select(ordered, v::add(keep, other), v::bit_or(keep, quiet));
}

// The lanes are the lines: sample x of line r sits at scratch[4x + r], so one tap
// of one output is two loads and two multiply-adds for all four lines.
inline void number_horizontal(NumberKind kind, const std::uint32_t* const* lines, std::size_t n, std::uint32_t in_w,
                              const NumberTaps& taps, std::uint32_t out_w, std::uint32_t* const* outs,
                              double* scratch) {
    const std::uint32_t* l[4];
    for (std::size_t r = 0; r < 4; ++r) l[r] = lines[r < n ? r : n - 1];
    for (std::uint32_t x = 0; x < in_w; ++x)
        for (std::size_t r = 0; r < 4; ++r) scratch[4 * std::size_t{x} + r] = number_value(kind, l[r][x]);
    for (std::uint32_t i = 0; i < out_w; ++i) {
        const std::uint64_t c = taps.count[i];
        const std::uint64_t split = kind != NumberKind::I ? 16 * (c / 16) : 0;
        const double* w = taps.weights + taps.offset[i];
        const double* s = scratch + 4 * taps.first[i];
        v::f64x2 acc0 = v::zero<v::f64x2>(), acc1 = v::zero<v::f64x2>();
        std::uint64_t k = 0;
        for (; k < split; ++k, s += 4) {
            const v::f64x2 wk = v::set1<v::f64x2>(w[k]);
            acc0 = add_keeping_nan(acc0, v::mul(wk, v::load<v::f64x2>(s)));
            acc1 = add_keeping_nan(acc1, v::mul(wk, v::load<v::f64x2>(s + 2)));
        }
        for (; k < c; ++k, s += 4) {
            const v::f64x2 wk = v::set1<v::f64x2>(w[k]);
            acc0 = v::mul_add(wk, v::load<v::f64x2>(s), acc0);
            acc1 = v::mul_add(wk, v::load<v::f64x2>(s + 2), acc1);
        }
        alignas(16) std::uint32_t words[4];
        v::store(number_words(kind, acc0, acc1), words);
        for (std::size_t r = 0; r < n; ++r) outs[r][i] = words[r];
    }
}

// Down the columns: eight words per block (four f64 sums in flight), then four,
// then a partial block with bounded loads and stores.
inline void number_vertical(NumberKind kind, const std::uint32_t* base, std::size_t stride, const double* weights,
                            std::uint64_t n, std::uint32_t width, std::uint32_t* out) {
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        v::f64x2 a0 = v::zero<v::f64x2>(), a1 = a0, a2 = a0, a3 = a0;
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint32_t* p = base + k * stride + x;
            const v::f64x2 wk = v::set1<v::f64x2>(weights[k]);
            v::f64x2 s0, s1, s2, s3;
            number_lanes(kind, v::load<v::u32x4>(p), s0, s1);
            number_lanes(kind, v::load<v::u32x4>(p + 4), s2, s3);
            a0 = v::mul_add(wk, s0, a0);
            a1 = v::mul_add(wk, s1, a1);
            a2 = v::mul_add(wk, s2, a2);
            a3 = v::mul_add(wk, s3, a3);
        }
        v::store(number_words(kind, a0, a1), out + x);
        v::store(number_words(kind, a2, a3), out + x + 4);
    }
    for (; x < width; x += 4) {
        const std::size_t lanes = width - x < 4 ? width - x : 4;
        v::f64x2 a0 = v::zero<v::f64x2>(), a1 = a0;
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint32_t* p = base + k * stride + x;
            const v::f64x2 wk = v::set1<v::f64x2>(weights[k]);
            v::f64x2 s0, s1;
            number_lanes(kind, lanes == 4 ? v::load<v::u32x4>(p) : v::load_partial<v::u32x4>(p, lanes), s0, s1);
            a0 = v::mul_add(wk, s0, a0);
            a1 = v::mul_add(wk, s1, a1);
        }
        const v::u32x4 r = number_words(kind, a0, a1);
        if (lanes == 4)
            v::store(r, out + x);
        else
            v::store_partial(r, out + x, lanes);
    }
}

// ---- 16-bit grey ------------------------------------------------------------------

// The stored sample of a sum: half away from zero, then clamped to 0..65535
// (through the saturating 32-bit narrow, so NaN gives 0).
inline v::u16x8 luma16_words(v::f64x2 a, v::f64x2 b, v::f64x2 c, v::f64x2 d) noexcept {
    return v::narrow_sat_u16(v::trunc_i32(away_from_zero(a), away_from_zero(b)),
                             v::trunc_i32(away_from_zero(c), away_from_zero(d)));
}

inline void luma16_horizontal(const std::uint16_t* const* lines, std::size_t n, std::uint32_t in_w,
                              const NumberTaps& taps, std::uint32_t out_w, std::uint16_t* const* outs,
                              double* scratch) {
    const std::uint16_t* l[4];
    for (std::size_t r = 0; r < 4; ++r) l[r] = lines[r < n ? r : n - 1];
    for (std::uint32_t x = 0; x < in_w; ++x)
        for (std::size_t r = 0; r < 4; ++r) scratch[4 * std::size_t{x} + r] = l[r][x];
    for (std::uint32_t i = 0; i < out_w; ++i) {
        const std::uint64_t c = taps.count[i];
        const double* w = taps.weights + taps.offset[i];
        const double* s = scratch + 4 * taps.first[i];
        v::f64x2 acc0 = v::zero<v::f64x2>(), acc1 = v::zero<v::f64x2>();
        for (std::uint64_t k = 0; k < c; ++k, s += 4) {
            const v::f64x2 wk = v::set1<v::f64x2>(w[k]);
            acc0 = v::add(acc0, v::mul(wk, v::load<v::f64x2>(s)));
            acc1 = v::add(acc1, v::mul(wk, v::load<v::f64x2>(s + 2)));
        }
        alignas(16) std::uint16_t words[8];
        v::store(luma16_words(acc0, acc1, acc0, acc1), words);
        for (std::size_t r = 0; r < n; ++r) outs[r][i] = words[r];
    }
}

// Eight samples per block (four f64 sums in flight), the last block partial with
// bounded loads and stores.
inline void luma16_vertical(const std::uint16_t* base, std::size_t stride, const double* weights, std::uint64_t n,
                            std::uint32_t width, std::uint16_t* out) {
    for (std::size_t x = 0; x < width; x += 8) {
        const std::size_t lanes = width - x < 8 ? width - x : 8;
        v::f64x2 a0 = v::zero<v::f64x2>(), a1 = a0, a2 = a0, a3 = a0;
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint16_t* p = base + k * stride + x;
            const v::u16x8 u = lanes == 8 ? v::load<v::u16x8>(p) : v::load_partial<v::u16x8>(p, lanes);
            const v::i32x4 lo = v::bitcast<v::i32x4>(v::widen_lo(u)), hi = v::bitcast<v::i32x4>(v::widen_hi(u));
            const v::f64x2 wk = v::set1<v::f64x2>(weights[k]);
            a0 = v::add(a0, v::mul(wk, v::to_f64_lo(lo)));
            a1 = v::add(a1, v::mul(wk, v::to_f64_hi(lo)));
            a2 = v::add(a2, v::mul(wk, v::to_f64_lo(hi)));
            a3 = v::add(a3, v::mul(wk, v::to_f64_hi(hi)));
        }
        const v::u16x8 r = luma16_words(a0, a1, a2, a3);
        if (lanes == 8)
            v::store(r, out + x);
        else
            v::store_partial(r, out + x, lanes);
    }
}

// ---- reduce ------------------------------------------------------------------------

// Lanes j < lanes: the word at p + j x step (others repeat lane 0).
inline v::u32x4 gather_words(const std::uint32_t* p, std::size_t step, std::size_t lanes) noexcept {
    alignas(16) std::uint32_t w[4];
    for (std::size_t j = 0; j < 4; ++j) std::memcpy(&w[j], p + (j < lanes ? j : 0) * step, 4);
    return v::load<v::u32x4>(w);
}

// Sample-type addition: f32 rounded once, i32 wrapping.
inline v::u32x4 number_add(NumberKind kind, v::u32x4 a, v::u32x4 b) noexcept {
    if (kind != NumberKind::I) return v::bitcast<v::u32x4>(v::add(v::bitcast<v::f32x4>(a), v::bitcast<v::f32x4>(b)));
    return v::add(a, b);
}

// The NaN words of the CPU backend's reduce, where two NaNs meet in one group
// sum: its first pair keeps the second sample's NaN, every later addition (the
// group's further samples, and the f64 sum of the groups) the running sum's.
inline v::u32x4 reduce_add(NumberKind kind, v::u32x4 sum, v::u32x4 x) noexcept {
    if (kind == NumberKind::I) return v::add(sum, x);
    return v::bitcast<v::u32x4>(add_keeping_nan(v::bitcast<v::f32x4>(sum), v::bitcast<v::f32x4>(x)));
}

inline v::u32x4 number_add_first_pair(NumberKind kind, v::u32x4 a, v::u32x4 b) noexcept {
    return reduce_add(kind, b, a);
}

inline void number_reduce(NumberKind kind, const std::uint32_t* row0, std::size_t stride, std::uint32_t fx,
                          std::uint32_t fy, std::uint32_t count, std::uint32_t* out) {
    const double area = static_cast<double>(std::uint64_t{fx} * fy);
    const v::f64x2 scale = v::set1<v::f64x2>(kind != NumberKind::I ? 1.0 / area : area);
    for (std::uint32_t b = 0; b < count; b += 4) {
        const std::size_t lanes = count - b < 4 ? count - b : 4;
        const std::uint32_t* box = row0 + std::size_t{b} * fx;
        auto at = [&](std::uint32_t xx, std::uint32_t yy) { return gather_words(box + yy * stride + xx, fx, lanes); };
        v::f64x2 s0 = v::zero<v::f64x2>(), s1 = s0;
        auto take = [&](v::u32x4 g) {
            v::f64x2 lo, hi;
            number_lanes(kind, g, lo, hi);
            s0 = add_keeping_nan(s0, lo);
            s1 = add_keeping_nan(s1, hi);
        };
        std::uint32_t yy = 0;
        for (; yy + 1 < fy; yy += 2) {
            std::uint32_t xx = 0;
            for (; xx + 1 < fx; xx += 2)
                take(reduce_add(kind,
                                reduce_add(kind, number_add_first_pair(kind, at(xx, yy), at(xx + 1, yy)), at(xx, yy + 1)),
                                at(xx + 1, yy + 1)));
            if (xx < fx) take(number_add_first_pair(kind, at(xx, yy), at(xx, yy + 1)));
        }
        if (yy < fy) {
            std::uint32_t xx = 0;
            for (; xx + 1 < fx; xx += 2) take(number_add_first_pair(kind, at(xx, yy), at(xx + 1, yy)));
            if (xx < fx) take(at(xx, yy));
        }
        v::u32x4 r;
        if (kind != NumberKind::I)
            r = v::bitcast<v::u32x4>(v::to_f32(v::mul(scale, s0), v::mul(scale, s1)));
        else
            r = v::bitcast<v::u32x4>(
                v::trunc_i32(away_from_zero(v::div(s0, scale)), away_from_zero(v::div(s1, scale))));
        if (lanes == 4)
            v::store(r, out + b);
        else
            v::store_partial(r, out + b, lanes);
    }
}

inline void luma16_column_sums(const std::uint16_t* base, std::size_t stride, std::size_t rows, std::size_t len,
                               std::uint32_t* sums) {
    for (std::size_t x = 0; x < len; x += 8) {
        const std::size_t lanes = len - x < 8 ? len - x : 8;
        v::u32x4 lo = lanes == 8 ? v::load<v::u32x4>(sums + x) : v::load_partial<v::u32x4>(sums + x, lanes < 4 ? lanes : 4);
        v::u32x4 hi = lanes == 8 ? v::load<v::u32x4>(sums + x + 4)
                      : lanes > 4 ? v::load_partial<v::u32x4>(sums + x + 4, lanes - 4)
                                  : v::zero<v::u32x4>();
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint16_t* p = base + r * stride + x;
            const v::u16x8 u = lanes == 8 ? v::load<v::u16x8>(p) : v::load_partial<v::u16x8>(p, lanes);
            lo = v::add(lo, v::widen_lo(u));
            hi = v::add(hi, v::widen_hi(u));
        }
        if (lanes == 8) {
            v::store(lo, sums + x);
            v::store(hi, sums + x + 4);
        } else {
            v::store_partial(lo, sums + x, lanes < 4 ? lanes : 4);
            if (lanes > 4) v::store_partial(hi, sums + x + 4, lanes - 4);
        }
    }
}

inline const NumberResampleRows rows_set{&number_horizontal, &number_vertical, &luma16_horizontal,
                                         &luma16_vertical,   &number_reduce,   &luma16_column_sums};
