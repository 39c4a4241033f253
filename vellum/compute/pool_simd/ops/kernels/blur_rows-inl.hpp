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

inline const BlurRows rows_set{&box_columns, &box_row};
