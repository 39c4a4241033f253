// The column body of blur_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

// The 16 bytes as four blocks of u32.
inline void widen_bytes(v::u8x16 b, v::u32x4* q) {
    const v::u16x8 lo = v::widen_lo(b), hi = v::widen_hi(b);
    q[0] = v::widen_lo(lo);
    q[1] = v::widen_hi(lo);
    q[2] = v::widen_lo(hi);
    q[3] = v::widen_hi(hi);
}

// The rows are walked once from the top; the window sums of every column block
// wait in `sums` (four u32 blocks per 16 columns) between rows, so each step reads
// three input rows and writes one output row in order.
inline void box_columns(const std::uint8_t* in, std::uint8_t* out, std::size_t row_bytes, std::size_t begin,
                        std::size_t end, std::uint32_t rows, std::uint64_t ri, std::uint32_t ww, std::uint32_t fw) {
    if (rows == 0 || begin >= end) return;
    const std::int64_t last = std::int64_t{rows} - 1;
    const std::int64_t r = static_cast<std::int64_t>(ri);
    const auto clamp = [last](std::int64_t j) { return j < 0 ? 0 : j > last ? last : j; };
    const v::u32x4 wv = v::set1<v::u32x4>(ww), fv = v::set1<v::u32x4>(fw), half = v::set1<v::u32x4>(1u << 23);
    const std::size_t blocks = (end - begin + 15) / 16;
    std::vector<v::u32x4> sums(4 * blocks);
    const auto load = [&](std::int64_t j, std::size_t i, v::u32x4* q) {
        const std::size_t n = end - i < 16 ? end - i : 16;
        const std::uint8_t* p = in + static_cast<std::size_t>(clamp(j)) * row_bytes + i;
        widen_bytes(n == 16 ? v::load<v::u8x16>(p) : v::load_partial<v::u8x16>(p, n), q);
    };
    // The window of row -1: rows -1 - ri .. ri - 1, clamped; rows beyond the image
    // count as the first and last ones by multiplication.
    const std::uint64_t below = std::min<std::uint64_t>(ri + 1, rows);
    const v::u32x4 head = v::set1<v::u32x4>(static_cast<std::uint32_t>(ri + 1));
    const v::u32x4 beyond = v::set1<v::u32x4>(static_cast<std::uint32_t>(ri + 1 - below));
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t i = begin + 16 * b;
        v::u32x4* acc = sums.data() + 4 * b;
        v::u32x4 q[4];
        load(0, i, q);
        for (int k = 0; k < 4; ++k) acc[k] = v::mul(q[k], head);
        for (std::int64_t j = 0; j + 1 < static_cast<std::int64_t>(below); ++j) {
            load(j, i, q);
            for (int k = 0; k < 4; ++k) acc[k] = v::add(acc[k], q[k]);
        }
        load(last, i, q);
        for (int k = 0; k < 4; ++k) acc[k] = v::add(acc[k], v::mul(q[k], beyond));
    }
    for (std::int64_t y = 0; y <= last; ++y) {
        std::uint8_t* d = out + static_cast<std::size_t>(y) * row_bytes;
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t i = begin + 16 * b, n = end - i < 16 ? end - i : 16;
            v::u32x4* acc = sums.data() + 4 * b;
            v::u32x4 add[4], sub[4], right[4];
            load(y + r, i, add);
            load(y - r - 1, i, sub);
            load(y + r + 1, i, right);
            v::i32x4 o[4];
            for (int k = 0; k < 4; ++k) {
                acc[k] = v::sub(v::add(acc[k], add[k]), sub[k]);
                const v::u32x4 s = v::add(v::add(v::mul(acc[k], wv), v::mul(v::add(sub[k], right[k]), fv)), half);
                o[k] = v::bitcast<v::i32x4>(v::shr<24>(s));
            }
            const v::u8x16 bytes = v::narrow_sat_u8(v::narrow_sat_i16(o[0], o[1]), v::narrow_sat_i16(o[2], o[3]));
            if (n == 16)
                v::store(bytes, d + i);
            else
                v::store_partial(bytes, d + i, n);
        }
    }
}

// (sum ww + edges fw + 2^23) >> 24 on four blocks of u32, packed to 16 bytes.
inline v::u8x16 weigh(const v::u32x4* sum, const v::u32x4* edge, v::u32x4 wv, v::u32x4 fv) {
    const v::u32x4 half = v::set1<v::u32x4>(1u << 23);
    v::i32x4 o[4];
    for (int k = 0; k < 4; ++k)
        o[k] = v::bitcast<v::i32x4>(v::shr<24>(v::add(v::add(v::mul(sum[k], wv), v::mul(edge[k], fv)), half)));
    return v::narrow_sat_u8(v::narrow_sat_i16(o[0], o[1]), v::narrow_sat_i16(o[2], o[3]));
}

inline v::u8x16 load_bytes(const std::uint8_t* p, std::size_t n) {
    return n >= 16 ? v::load<v::u8x16>(p) : v::load_partial<v::u8x16>(p, n);
}

// Small radii: the window's samples summed directly in 16-bit lanes.
inline void box_row_direct(const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
                           std::uint32_t ri, std::uint32_t ww, std::uint32_t fw) {
    const v::u32x4 wv = v::set1<v::u32x4>(ww), fv = v::set1<v::u32x4>(fw);
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(ch), r = static_cast<std::ptrdiff_t>(ri);
    for (std::size_t i = 0; i < n_bytes; i += 16) {
        const std::size_t n = n_bytes - i;
        const std::uint8_t* c = centre + i;
        v::u16x8 lo = v::zero<v::u16x8>(), hi = v::zero<v::u16x8>();
        for (std::ptrdiff_t j = -r; j <= r; ++j) {
            const v::u8x16 b = load_bytes(c + j * step, n);
            lo = v::add(lo, v::widen_lo(b));
            hi = v::add(hi, v::widen_hi(b));
        }
        const v::u8x16 e0 = load_bytes(c - (r + 1) * step, n), e1 = load_bytes(c + (r + 1) * step, n);
        const v::u16x8 elo = v::add(v::widen_lo(e0), v::widen_lo(e1)), ehi = v::add(v::widen_hi(e0), v::widen_hi(e1));
        const v::u32x4 sum[4] = {v::widen_lo(lo), v::widen_hi(lo), v::widen_lo(hi), v::widen_hi(hi)};
        const v::u32x4 edge[4] = {v::widen_lo(elo), v::widen_hi(elo), v::widen_lo(ehi), v::widen_hi(ehi)};
        const v::u8x16 bytes = weigh(sum, edge, wv, fv);
        if (n >= 16)
            v::store(bytes, out + i);
        else
            v::store_partial(bytes, out + i, n);
    }
}

// The running sums stay in registers (a sum read back from the array it was just
// stored to would wait on the store every sample).
template <std::size_t C>
inline void prefix_sums(const std::uint8_t* in, std::uint32_t n, std::uint32_t* prefix) {
    std::uint32_t acc[C] = {};
    for (std::size_t c = 0; c < C; ++c) prefix[c] = 0;
    for (std::size_t x = 0; x < n; ++x)
        for (std::size_t c = 0; c < C; ++c) {
            acc[c] += in[x * C + c];
            prefix[(x + 1) * C + c] = acc[c];
        }
}

inline void box_row(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n, std::size_t ch, std::uint64_t ri,
                    std::uint32_t ww, std::uint32_t fw, std::uint8_t* pad, std::uint32_t* prefix) {
    if (n == 0) return;
    const std::size_t bytes = std::size_t{n} * ch;
    if (ri <= 4) {
        const std::size_t side = static_cast<std::size_t>(ri + 1) * ch;
        std::memcpy(pad + side, in, bytes);
        for (std::size_t i = 0; i < side; i += ch) {
            std::memcpy(pad + i, in, ch);
            std::memcpy(pad + side + bytes + i, in + bytes - ch, ch);
        }
        box_row_direct(pad + side, out, bytes, ch, static_cast<std::uint32_t>(ri), ww, fw);
        return;
    }
    // Prefix sums of each channel: prefix[x ch + c] holds samples 0 .. x - 1.
    switch (ch) {
        case 1: prefix_sums<1>(in, n, prefix); break;
        case 2: prefix_sums<2>(in, n, prefix); break;
        case 3: prefix_sums<3>(in, n, prefix); break;
        default: prefix_sums<4>(in, n, prefix); break;
    }
    const std::int64_t last = std::int64_t{n} - 1, r = static_cast<std::int64_t>(ri);
    const auto clamp = [last](std::int64_t x) { return x < 0 ? 0 : x > last ? last : x; };
    // A pixel whose window reaches past an end: the end samples counted as often
    // as the window repeats them.
    const auto edge_pixel = [&](std::int64_t x) {
        const std::int64_t a = x - r, b = x + r;
        const std::int64_t lo = a < 0 ? 0 : a, hi = b > last ? last : b;
        const std::uint64_t below = static_cast<std::uint64_t>(a < 0 ? -a : 0);
        const std::uint64_t above = static_cast<std::uint64_t>(b > last ? b - last : 0);
        const std::size_t l = static_cast<std::size_t>(clamp(a - 1)) * ch, rr = static_cast<std::size_t>(clamp(b + 1)) * ch;
        for (std::size_t c = 0; c < ch; ++c) {
            const std::uint32_t sum = static_cast<std::uint32_t>(
                prefix[static_cast<std::size_t>(hi + 1) * ch + c] - prefix[static_cast<std::size_t>(lo) * ch + c] +
                below * in[c] + above * in[static_cast<std::size_t>(last) * ch + c]);
            const std::uint32_t edges = std::uint32_t{in[l + c]} + in[rr + c];
            out[static_cast<std::size_t>(x) * ch + c] = static_cast<std::uint8_t>((sum * ww + edges * fw + (1u << 23)) >> 24);
        }
    };
    // Interior pixels (both edge samples inside the row) 16 bytes at a time.
    const std::int64_t first = r + 1, stop = std::int64_t{n} - r - 1;  // [first, stop)
    if (first >= stop) {
        for (std::int64_t x = 0; x <= last; ++x) edge_pixel(x);
        return;
    }
    for (std::int64_t x = 0; x < first; ++x) edge_pixel(x);
    for (std::int64_t x = stop; x <= last; ++x) edge_pixel(x);
    const v::u32x4 wv = v::set1<v::u32x4>(ww), fv = v::set1<v::u32x4>(fw);
    const std::size_t begin = static_cast<std::size_t>(first) * ch, end = static_cast<std::size_t>(stop) * ch;
    const std::size_t ahead = static_cast<std::size_t>(r + 1) * ch, behind = static_cast<std::size_t>(r) * ch;
    for (std::size_t i = begin; i < end; i += 16) {
        const std::size_t len = end - i;
        v::u32x4 sum[4], edge[4];
        // The two prefix runs, read within bounds (the prefix holds bytes + ch entries).
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t at = i + 4 * k, left = len > 4 * k ? len - 4 * k : 0;
            if (left >= 4) {
                sum[k] = v::sub(v::load<v::u32x4>(prefix + at + ahead), v::load<v::u32x4>(prefix + at - behind));
            } else {
                sum[k] = v::sub(v::load_partial<v::u32x4>(prefix + at + ahead, left),
                                v::load_partial<v::u32x4>(prefix + at - behind, left));
            }
        }
        const v::u8x16 e0 = load_bytes(in + i - ahead, len), e1 = load_bytes(in + i + ahead, len);
        const v::u16x8 elo = v::add(v::widen_lo(e0), v::widen_lo(e1)), ehi = v::add(v::widen_hi(e0), v::widen_hi(e1));
        edge[0] = v::widen_lo(elo);
        edge[1] = v::widen_hi(elo);
        edge[2] = v::widen_lo(ehi);
        edge[3] = v::widen_hi(ehi);
        const v::u8x16 b = weigh(sum, edge, wv, fv);
        if (len >= 16)
            v::store(b, out + i);
        else
            v::store_partial(b, out + i, len);
    }
}

// ---- 16-bit window sums (below 2^15).
// (sum ww + edges fw + 2^23) >> 24 with the weights cut at bit 12, so that each
// half is one multiply-add of the pair (sum, edges) in 16-bit lanes:
//   sum ww + edges fw = 2^12 (sum W1 + edges F1) + (sum W0 + edges F0),
// every product and sum exact in 32 bits (sum <= 32767, edges <= 510,
// W, F < 2^12 except W1 = 2^12 for ww = 2^24), and the total below 2^32.
struct Weights16 {
    v::i16x8 lo, hi;
    v::u32x4 half;
};

inline Weights16 weights16(std::uint32_t ww, std::uint32_t fw) {
    const auto pair = [](std::uint32_t a, std::uint32_t b) {
        return v::zip_lo(v::set1<v::i16x8>(static_cast<std::int16_t>(a)), v::set1<v::i16x8>(static_cast<std::int16_t>(b)));
    };
    return {pair(ww & 4095u, fw & 4095u), pair(ww >> 12, fw >> 12), v::set1<v::u32x4>(1u << 23)};
}

// Four lanes of (sum, edges) pairs to four results 0..255.
inline v::i32x4 weigh_pairs(v::i16x8 pairs, const Weights16& w) {
    const v::u32x4 m1 = v::bitcast<v::u32x4>(v::mul_add_pairs(pairs, w.lo));
    const v::u32x4 m2 = v::bitcast<v::u32x4>(v::mul_add_pairs(pairs, w.hi));
    return v::bitcast<v::i32x4>(v::shr<24>(v::add(v::add(v::shl<12>(m2), m1), w.half)));
}

// Sixteen sums (two blocks) and their edges to sixteen bytes.
inline v::u8x16 weigh16(v::u16x8 s0, v::u16x8 s1, v::u16x8 e0, v::u16x8 e1, const Weights16& w) {
    const v::i16x8 a0 = v::bitcast<v::i16x8>(s0), a1 = v::bitcast<v::i16x8>(s1);
    const v::i16x8 b0 = v::bitcast<v::i16x8>(e0), b1 = v::bitcast<v::i16x8>(e1);
    const v::i16x8 lo = v::narrow_sat_i16(weigh_pairs(v::zip_lo(a0, b0), w), weigh_pairs(v::zip_hi(a0, b0), w));
    const v::i16x8 hi = v::narrow_sat_i16(weigh_pairs(v::zip_lo(a1, b1), w), weigh_pairs(v::zip_hi(a1, b1), w));
    return v::narrow_sat_u8(lo, hi);
}

// The rule of a pass: the weights, or where a whole radius has the CPU's checked
// high-multiply form (div_mul != 0), (sum + div_add) * div_mul >> 16 in 16 bits.
struct Weigh {
    Weights16 w;
    v::u16x8 add, mul;
};

inline Weigh weigh_of(std::uint32_t ww, std::uint32_t fw, std::uint16_t div_add, std::uint16_t div_mul) {
    return {weights16(ww, fw), v::set1<v::u16x8>(div_add), v::set1<v::u16x8>(div_mul)};
}

template <bool DIV>
inline v::u8x16 weigh_sums(v::u16x8 s0, v::u16x8 s1, v::u16x8 e0, v::u16x8 e1, const Weigh& k) {
    if constexpr (DIV)
        // The products' high halves are bytes already: packed without a mask.
        return v::narrow_sat_u8(v::bitcast<v::i16x8>(v::mul_hi(v::add(s0, k.add), k.mul)),
                                v::bitcast<v::i16x8>(v::mul_hi(v::add(s1, k.add), k.mul)));
    else
        return weigh16(s0, s1, e0, e1, k.w);
}

// Byte indices moving u16 lane i to lane i + k, zeros shifted in.
inline v::u8x16 lane_shift_index(std::size_t k) {
    std::uint8_t idx[16];
    for (std::size_t b = 0; b < 16; ++b) idx[b] = b >= 2 * k ? static_cast<std::uint8_t>(b - 2 * k) : 0x80;
    return v::load<v::u8x16>(idx);
}

// Byte indices giving lane i the lane of the previous block that holds the
// latest sum of the same channel: 8 - CH + i mod CH.
template <std::size_t CH>
inline v::u8x16 carry_index() {
    std::uint8_t idx[16];
    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t from = 8 - CH + i % CH;
        idx[2 * i] = static_cast<std::uint8_t>(2 * from);
        idx[2 * i + 1] = static_cast<std::uint8_t>(2 * from + 1);
    }
    return v::load<v::u8x16>(idx);
}

inline v::u16x8 moved(v::u16x8 x, v::u8x16 idx) {
    return v::bitcast<v::u16x8>(v::table_lookup(v::bitcast<v::u8x16>(x), idx));
}

// Running sums of d along each channel (lanes CH apart), continued from the
// previous block's sums `prev`; u16 arithmetic wraps, the true sums fit.
template <std::size_t CH>
struct Scan {
    static constexpr int STEPS = CH == 1 ? 3 : CH == 4 ? 1 : 2;
    v::u8x16 shift[STEPS];
    v::u8x16 carry;
    Scan() : carry(carry_index<CH>()) {
        for (int k = 0; k < STEPS; ++k) shift[k] = lane_shift_index(CH << k);
    }
    v::u16x8 run(v::u16x8 d, v::u16x8 prev) const {
        for (int k = 0; k < STEPS; ++k) d = v::add(d, moved(d, shift[k]));
        return v::add(d, moved(prev, carry));
    }
};

template <std::size_t CH, bool DIV>
inline void box_row_scan_ch(const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::uint32_t ri,
                            const Weigh& w) {
    const Scan<CH> scan;
    const std::ptrdiff_t r = static_cast<std::ptrdiff_t>(ri), c = static_cast<std::ptrdiff_t>(CH);
    // The window sums of pixel -1 (samples -ri-1 .. ri-1), in the carry lanes.
    std::uint16_t start[8] = {};
    for (std::size_t k = 0; k < CH; ++k) {
        std::uint32_t sum = 0;
        for (std::ptrdiff_t j = -r - 1; j <= r - 1; ++j) sum += centre[j * c + static_cast<std::ptrdiff_t>(k)];
        start[8 - CH + k] = static_cast<std::uint16_t>(sum);
    }
    v::u16x8 prev = v::load<v::u16x8>(start);
    const std::uint8_t* entering = centre + r * c;
    const std::uint8_t* leaving = centre - (r + 1) * c;  // also the left edge sample
    const std::uint8_t* right = centre + (r + 1) * c;
    for (std::size_t i = 0; i < n_bytes; i += 16) {
        const std::size_t n = n_bytes - i;
        const v::u8x16 be = load_bytes(entering + i, n), bl = load_bytes(leaving + i, n), br = load_bytes(right + i, n);
        const v::u16x8 l0 = v::widen_lo(bl), l1 = v::widen_hi(bl);
        const v::u16x8 s0 = scan.run(v::sub(v::widen_lo(be), l0), prev);
        const v::u16x8 s1 = scan.run(v::sub(v::widen_hi(be), l1), s0);
        prev = s1;
        const v::u8x16 b = weigh_sums<DIV>(s0, s1, v::add(l0, v::widen_lo(br)), v::add(l1, v::widen_hi(br)), w);
        if (n >= 16)
            v::store(b, out + i);
        else
            v::store_partial(b, out + i, n);
    }
}

// Radii up to 2: the window summed directly, cheaper than the running sums.
template <bool DIV>
inline void box_row_direct16(const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
                             std::uint32_t ri, const Weigh& w) {
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(ch), r = static_cast<std::ptrdiff_t>(ri);
    for (std::size_t i = 0; i < n_bytes; i += 16) {
        const std::size_t n = n_bytes - i;
        const std::uint8_t* c = centre + i;
        const v::u8x16 first = load_bytes(c - r * step, n);
        v::u16x8 s0 = v::widen_lo(first), s1 = v::widen_hi(first);
        for (std::ptrdiff_t j = -r + 1; j <= r; ++j) {
            const v::u8x16 b = load_bytes(c + j * step, n);
            s0 = v::add(s0, v::widen_lo(b));
            s1 = v::add(s1, v::widen_hi(b));
        }
        const v::u8x16 l = load_bytes(c - (r + 1) * step, n), rr = load_bytes(c + (r + 1) * step, n);
        const v::u8x16 b = weigh_sums<DIV>(s0, s1, v::add(v::widen_lo(l), v::widen_lo(rr)),
                                           v::add(v::widen_hi(l), v::widen_hi(rr)), w);
        if (n >= 16)
            v::store(b, out + i);
        else
            v::store_partial(b, out + i, n);
    }
}

template <bool DIV>
inline void box_row_scan_any(const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
                             std::uint32_t ri, const Weigh& w) {
    if (ri <= 2) return box_row_direct16<DIV>(centre, out, n_bytes, ch, ri, w);
    switch (ch) {
        case 1: box_row_scan_ch<1, DIV>(centre, out, n_bytes, ri, w); break;
        case 2: box_row_scan_ch<2, DIV>(centre, out, n_bytes, ri, w); break;
        case 3: box_row_scan_ch<3, DIV>(centre, out, n_bytes, ri, w); break;
        default: box_row_scan_ch<4, DIV>(centre, out, n_bytes, ri, w); break;
    }
}

inline void box_row_scan(const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
                         std::uint32_t ri, std::uint32_t ww, std::uint32_t fw, std::uint16_t div_add,
                         std::uint16_t div_mul) {
    const Weigh w = weigh_of(ww, fw, div_add, div_mul);
    if (div_mul != 0)
        box_row_scan_any<true>(centre, out, n_bytes, ch, ri, w);
    else
        box_row_scan_any<false>(centre, out, n_bytes, ch, ri, w);
}

// The sums of lanes [i, i + 16) of a u16 array with len lanes left from i.
inline void load_sums(const std::uint16_t* p, std::size_t len, v::u16x8& a0, v::u16x8& a1) {
    if (len >= 16) {
        a0 = v::load<v::u16x8>(p);
        a1 = v::load<v::u16x8>(p + 8);
        return;
    }
    a0 = len >= 8 ? v::load<v::u16x8>(p) : v::load_partial<v::u16x8>(p, len);
    a1 = len > 8 ? v::load_partial<v::u16x8>(p + 8, len - 8) : v::zero<v::u16x8>();
}

inline void store_sums(v::u16x8 a0, v::u16x8 a1, std::uint16_t* p, std::size_t len) {
    if (len >= 16) {
        v::store(a0, p);
        v::store(a1, p + 8);
        return;
    }
    if (len >= 8)
        v::store(a0, p);
    else
        v::store_partial(a0, p, len);
    if (len > 8) v::store_partial(a1, p + 8, len - 8);
}

template <bool DIV>
inline void column_step_with(const std::uint8_t* left, const std::uint8_t* leaving, const std::uint8_t* right,
                             std::uint16_t* acc, std::uint8_t* out, std::size_t n, const Weigh& w) {
    for (std::size_t i = 0; i < n; i += 16) {
        const std::size_t len = n - i;
        const v::u8x16 bl = load_bytes(left + i, len), bv = load_bytes(leaving + i, len), br = load_bytes(right + i, len);
        v::u16x8 a0, a1;
        load_sums(acc + i, len, a0, a1);
        const v::u16x8 r0 = v::widen_lo(br), r1 = v::widen_hi(br);
        const v::u8x16 b = weigh_sums<DIV>(a0, a1, v::add(v::widen_lo(bl), r0), v::add(v::widen_hi(bl), r1), w);
        if (len >= 16)
            v::store(b, out + i);
        else
            v::store_partial(b, out + i, len);
        store_sums(v::sub(v::add(a0, r0), v::widen_lo(bv)), v::sub(v::add(a1, r1), v::widen_hi(bv)), acc + i, len);
    }
}

inline void box_column_step(const std::uint8_t* left, const std::uint8_t* leaving, const std::uint8_t* right,
                            std::uint16_t* acc, std::uint8_t* out, std::size_t n, std::uint32_t ww, std::uint32_t fw,
                            std::uint16_t div_add, std::uint16_t div_mul) {
    const Weigh w = weigh_of(ww, fw, div_add, div_mul);
    if (div_mul != 0)
        column_step_with<true>(left, leaving, right, acc, out, n, w);
    else
        column_step_with<false>(left, leaving, right, acc, out, n, w);
}

inline void add_row(std::uint16_t* acc, const std::uint8_t* row, std::size_t n, bool first) {
    for (std::size_t i = 0; i < n; i += 16) {
        const std::size_t len = n - i;
        const v::u8x16 b = load_bytes(row + i, len);
        v::u16x8 a0 = v::widen_lo(b), a1 = v::widen_hi(b);
        if (!first) {
            v::u16x8 s0, s1;
            load_sums(acc + i, len, s0, s1);
            a0 = v::add(a0, s0);
            a1 = v::add(a1, s1);
        }
        store_sums(a0, a1, acc + i, len);
    }
}

// Radii up to 2 down the columns: the 2 ri + 1 rows summed where they lie, so no
// running sums are loaded or stored.
template <bool DIV, std::uint32_t RI>
inline void column_direct_with(const std::uint8_t* const* rows, std::uint8_t* out, std::size_t n, const Weigh& w) {
    for (std::size_t i = 0; i < n; i += 16) {
        const std::size_t len = n - i;
        const v::u8x16 first = load_bytes(rows[1] + i, len);
        v::u16x8 s0 = v::widen_lo(first), s1 = v::widen_hi(first);
#pragma GCC unroll 4
        for (std::uint32_t q = 2; q <= 2 * RI + 1; ++q) {
            const v::u8x16 b = load_bytes(rows[q] + i, len);
            s0 = v::add(s0, v::widen_lo(b));
            s1 = v::add(s1, v::widen_hi(b));
        }
        v::u16x8 e0 = v::zero<v::u16x8>(), e1 = v::zero<v::u16x8>();
        if constexpr (!DIV) {
            const v::u8x16 l = load_bytes(rows[0] + i, len), r = load_bytes(rows[2 * RI + 2] + i, len);
            e0 = v::add(v::widen_lo(l), v::widen_lo(r));
            e1 = v::add(v::widen_hi(l), v::widen_hi(r));
        }
        const v::u8x16 b = weigh_sums<DIV>(s0, s1, e0, e1, w);
        if (len >= 16)
            v::store(b, out + i);
        else
            v::store_partial(b, out + i, len);
    }
}

template <bool DIV>
inline void column_direct_any(const std::uint8_t* const* rows, std::uint32_t ri, std::uint8_t* out, std::size_t n,
                              const Weigh& w) {
    switch (ri) {
        case 0: return column_direct_with<DIV, 0>(rows, out, n, w);
        case 1: return column_direct_with<DIV, 1>(rows, out, n, w);
        default: return column_direct_with<DIV, 2>(rows, out, n, w);
    }
}

inline void box_column_direct(const std::uint8_t* const* rows, std::uint32_t ri, std::uint8_t* out, std::size_t n,
                              std::uint32_t ww, std::uint32_t fw, std::uint16_t div_add, std::uint16_t div_mul) {
    const Weigh w = weigh_of(ww, fw, div_add, div_mul);
    if (div_mul != 0)
        column_direct_any<true>(rows, ri, out, n, w);
    else
        column_direct_any<false>(rows, ri, out, n, w);
}

inline const BlurRows rows_set{&box_columns, &box_row, &box_row_scan, &box_column_step, &add_row, &box_column_direct};
