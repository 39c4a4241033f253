// The body of noise_rows.hpp, included inside a namespace that names the vector
// half as `v` (no include guard, no includes of its own).

inline std::uint64_t to_bytes(const double* p, const double* r, const double* ln_r, std::size_t n, double s,
                              std::uint8_t* out) {
    const v::f64x2 minus_two = v::set1<v::f64x2>(-2.0), spread = v::set1<v::f64x2>(s);
    const v::f64x2 centre = v::set1<v::f64x2>(128.0), top = v::set1<v::f64x2>(255.0), bottom = v::zero<v::f64x2>();
    std::uint64_t blocks = 0;
    for (std::size_t i = 0; i < n; i += NOISE_BLOCK, ++blocks) {
        const std::size_t len = n - i < NOISE_BLOCK ? n - i : NOISE_BLOCK;
        const double *pp = p + i, *rr = r + i, *ll = ln_r + i;
        // A short last block from copies whose lanes past n hold r = 1, ln r = 0
        // (a finite value whose bytes are never stored).
        double p_tail[NOISE_BLOCK] = {}, r_tail[NOISE_BLOCK] = {1, 1, 1, 1, 1, 1, 1, 1}, l_tail[NOISE_BLOCK] = {};
        if (len < NOISE_BLOCK) {
            for (std::size_t k = 0; k < len; ++k) {
                p_tail[k] = pp[k];
                r_tail[k] = rr[k];
                l_tail[k] = ll[k];
            }
            pp = p_tail;
            rr = r_tail;
            ll = l_tail;
        }
        v::f64x2 y[NOISE_BLOCK / 2];
        for (std::size_t k = 0; k < NOISE_BLOCK / 2; ++k) {
            v::f64x2 t = v::div(v::mul(v::load<v::f64x2>(ll + 2 * k), minus_two), v::load<v::f64x2>(rr + 2 * k));
            t = v::add(v::mul(v::mul(v::sqrt(t), v::load<v::f64x2>(pp + 2 * k)), spread), centre);
            // max_num first: a NaN lane becomes 0, as the scalar rule's !(y > 0).
            y[k] = v::min_num(v::max_num(t, bottom), top);
        }
        const v::i16x8 words = v::narrow_sat_i16(v::trunc_i32(y[0], y[1]), v::trunc_i32(y[2], y[3]));
        v::store_partial(v::narrow_sat_u8(words, words), out + i, len);
    }
    return blocks;
}

inline const NoiseRows rows_set{&to_bytes};
