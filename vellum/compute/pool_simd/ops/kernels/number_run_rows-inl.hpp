// Row body of the "F" / "I" run resize (see number_run_rows.hpp), written once
// against the vector layer: included inside a namespace that names the layer's
// half `v` (and may supply its own `v::mul_add`).
// No include guard: each including namespace gets its own copy.

// Words of `kind` as f64 lanes (lanes 0-1, 2-3).
template <bool INT>
inline void run_lanes(v::u32x4 w, v::f64x2& lo, v::f64x2& hi) noexcept {
    if constexpr (INT) {
        const v::i32x4 i = v::bitcast<v::i32x4>(w);
        lo = v::to_f64_lo(i);
        hi = v::to_f64_hi(i);
    } else {
        const v::f32x4 f = v::bitcast<v::f32x4>(w);
        lo = v::to_f64_lo(f);
        hi = v::to_f64_hi(f);
    }
}

// Stored words of four sums (the first pair's lanes then the second's).
template <bool INT>
inline v::u32x4 run_words(v::f64x2 a, v::f64x2 b) noexcept {
    if constexpr (INT) {
        const v::f64x2 half = v::set1<v::f64x2>(0.5);
        const v::f64x2 z = v::zero<v::f64x2>();
        a = v::select(v::lt(a, z), v::sub(a, half), v::add(a, half));
        b = v::select(v::lt(b, z), v::sub(b, half), v::add(b, half));
        return v::bitcast<v::u32x4>(v::trunc_i32(a, b));
    } else {
        return v::bitcast<v::u32x4>(v::to_f32(a, b));
    }
}

// Tap t of two outputs (a pair's lanes) onto their sums: the first tap fuses onto
// +0.0, as the CPU's register sum starts.
template <std::size_t T>
[[gnu::always_inline]] inline void run_tap(const v::f64x2* wv, v::f64x2 s, v::f64x2& acc) noexcept {
    if constexpr (T == 0)
        acc = v::mul_add(wv[0], s, v::zero<v::f64x2>());
    else
        acc = v::mul_add(wv[T], s, acc);
}

// Taps 4G .. 4G + 3 (those below TAPS) of the outputs whose windows start at
// p and p + STEP (pair a) and p + 2 STEP, p + 3 STEP (pair b). Reads the four
// words from p + 4G of each window.
template <bool INT, std::size_t STEP, std::size_t TAPS, std::size_t G>
[[gnu::always_inline]] inline void run_group(const v::f64x2* wv, const std::uint32_t* p, v::f64x2& a,
                                             v::f64x2& b) noexcept {
    const v::u32x4 w0 = v::load<v::u32x4>(p + 4 * G), w1 = v::load<v::u32x4>(p + STEP + 4 * G);
    const v::u32x4 w2 = v::load<v::u32x4>(p + 2 * STEP + 4 * G), w3 = v::load<v::u32x4>(p + 3 * STEP + 4 * G);
    // zip_lo(w0, w1) = s0(j) s0(j+1) s1(j) s1(j+1): taps 4G and 4G + 1 of pair a.
    v::f64x2 a0, a1, a2, a3, b0, b1, b2, b3;
    run_lanes<INT>(v::zip_lo(w0, w1), a0, a1);
    run_lanes<INT>(v::zip_lo(w2, w3), b0, b1);
    run_tap<4 * G>(wv, a0, a);
    run_tap<4 * G>(wv, b0, b);
    if constexpr (4 * G + 1 < TAPS) {
        run_tap<4 * G + 1>(wv, a1, a);
        run_tap<4 * G + 1>(wv, b1, b);
    }
    if constexpr (4 * G + 2 < TAPS) {
        run_lanes<INT>(v::zip_hi(w0, w1), a2, a3);
        run_lanes<INT>(v::zip_hi(w2, w3), b2, b3);
        run_tap<4 * G + 2>(wv, a2, a);
        run_tap<4 * G + 2>(wv, b2, b);
        if constexpr (4 * G + 3 < TAPS) {
            run_tap<4 * G + 3>(wv, a3, a);
            run_tap<4 * G + 3>(wv, b3, b);
        }
    }
}

// Four outputs whose windows start at p + k STEP (k < 4), stored at out.
template <bool INT, std::size_t STEP, std::size_t TAPS, std::size_t... G>
[[gnu::always_inline]] inline v::u32x4 run_four(const v::f64x2* wv, const std::uint32_t* p,
                                                std::index_sequence<G...>) noexcept {
    v::f64x2 a = v::zero<v::f64x2>(), b = a;
    (run_group<INT, STEP, TAPS, G>(wv, p, a, b), ...);
    return run_words<INT>(a, b);
}

template <bool INT, std::size_t STEP, std::size_t TAPS>
inline void run_body(const double* w, const std::uint32_t* src, std::uint32_t* out, std::size_t n) {
    constexpr std::size_t GROUPS = (TAPS + 3) / 4;
    // Words one step of four outputs loads from its first window's start.
    constexpr std::size_t SPAN = 3 * STEP + 4 * GROUPS;
    using Groups = std::make_index_sequence<GROUPS>;
    v::f64x2 wv[TAPS];
    for (std::size_t t = 0; t < TAPS; ++t) wv[t] = v::set1<v::f64x2>(w[t]);
    if (n == 0) return;
    const std::size_t readable = STEP * (n - 1) + TAPS;
    // Blocks of 64 outputs, each asking for the source bytes four blocks ahead
    // (ops/prefetch.hpp): the loads otherwise wait on memory most of the time.
    constexpr std::size_t BLOCK = 64, BLOCK_BYTES = 4 * STEP * BLOCK;
    std::size_t j = 0;
    for (; j + 4 <= n && STEP * j + SPAN <= readable; j += 4) {
        if (j % BLOCK == 0) vellum::ops::prefetch::ahead(src, 4 * STEP * j + 4 * BLOCK_BYTES, BLOCK_BYTES);
        v::store(run_four<INT, STEP, TAPS>(wv, src + STEP * j, Groups{}), out + j);
    }
    // The last outputs from a copy of their words: nothing read past the row.
    // Words past it are zeros that feed only lanes or taps never stored.
    for (; j < n; j += 4) {
        std::uint32_t words[SPAN] = {};
        const std::size_t have = readable - STEP * j < SPAN ? readable - STEP * j : SPAN;
        std::memcpy(words, src + STEP * j, 4 * have);
        alignas(16) std::uint32_t res[4];
        v::store(run_four<INT, STEP, TAPS>(wv, words, Groups{}), res);
        std::memcpy(out + j, res, 4 * (n - j < 4 ? n - j : 4));
    }
}

// The CPU kernel's shapes (vellum/ops/resize/float_runs.hpp), so that the two
// cover the same windows.
inline bool has_run(std::uint64_t step, std::size_t taps) {
    return ::vellum::ops::resize::float_runs::with_fixed_shape(step, taps, []<std::uint64_t, std::size_t>() {});
}

template <bool INT>
inline void run_shapes(std::uint64_t step, std::size_t taps, const double* w, const std::uint32_t* src,
                       std::uint32_t* out, std::size_t n) {
    ::vellum::ops::resize::float_runs::with_fixed_shape(
        step, taps, [&]<std::uint64_t STEP, std::size_t TAPS>() { run_body<INT, STEP, TAPS>(w, src, out, n); });
}

inline void run(NumberKind kind, std::uint64_t step, std::size_t taps, const double* w, const std::uint32_t* src,
                std::uint32_t* out, std::size_t n) {
    if (step > 4 || taps >= 64) return;
    if (kind == NumberKind::I)
        run_shapes<true>(step, taps, w, src, out, n);
    else
        run_shapes<false>(step, taps, w, src, out, n);
}

inline const NumberRunRows run_set{&has_run, &run};
