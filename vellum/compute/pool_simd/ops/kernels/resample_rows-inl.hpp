// The row bodies of resample_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

inline std::uint8_t clip_sum(std::int32_t s) {
    const std::int32_t r = (s + (std::int32_t{1} << 21)) >> 22;  // arithmetic: floor
    return static_cast<std::uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// The first four bytes of `b` as 32-bit lanes.
inline v::i32x4 low_bytes_i32(v::u8x16 b) { return v::bitcast<v::i32x4>(v::widen_lo(v::widen_lo(b))); }

// Up to 16 bytes from p; `avail` is how many may be read there.
inline v::u8x16 load_upto(const std::uint8_t* p, std::size_t avail, std::size_t want) {
    if (avail >= 16) return v::load<v::u8x16>(p);
    return v::load_partial<v::u8x16>(p, want < avail ? want : avail);
}

inline std::int32_t lane_sum(v::i32x4 a) {
    std::int32_t l[4];
    v::store(a, l);
    // Exact integer sums: the order does not matter (no lane overflows, see the header).
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(l[0]) + static_cast<std::uint32_t>(l[1]) +
                                     static_cast<std::uint32_t>(l[2]) + static_cast<std::uint32_t>(l[3]));
}

// Grey: four taps per step; the table pads each output's weights with zeros to a
// multiple of 4 (resample_tables.hpp), so whole weight vectors are loaded, and
// the bytes past the window (multiplied by 0) are read only inside the row.
inline void horizontal_1(const std::uint8_t* row, std::size_t row_bytes, const AxisTaps& a, std::uint32_t out_w,
                         std::uint8_t* out) {
    for (std::uint32_t x = 0; x < out_w; ++x) {
        const std::uint64_t n = a.taps[x];
        const std::uint8_t* s = row + a.first[x];
        const std::int32_t* w = a.weights + a.offset[x];
        const std::size_t avail = row_bytes - a.first[x];
        v::i32x4 acc = v::zero<v::i32x4>();
        for (std::uint64_t k = 0; k < n; k += 4) {
            const v::i32x4 px = low_bytes_i32(load_upto(s + k, avail - k, avail - k < 4 ? avail - k : 4));
            acc = v::add(acc, v::mul(px, v::load<v::i32x4>(w + k)));
        }
        out[x] = n == 0 ? 0 : clip_sum(lane_sum(acc));
    }
}

// Grey and alpha: two pixels (four bytes) per step against the weights stored
// twice (w0 w0 w1 w1), padded to a multiple of 2 taps.
inline void horizontal_2(const std::uint8_t* row, std::size_t row_bytes, const AxisTaps& a, std::uint32_t out_w,
                         std::uint8_t* out) {
    for (std::uint32_t x = 0; x < out_w; ++x) {
        const std::uint64_t n = a.taps[x];
        const std::uint8_t* s = row + a.first[x] * 2;
        const std::int32_t* w = a.weights + a.offset[x];
        const std::size_t avail = row_bytes - a.first[x] * 2;
        v::i32x4 acc = v::zero<v::i32x4>();
        for (std::uint64_t k = 0; k < n; k += 2) {
            const std::size_t left = avail - 2 * k;
            const v::i32x4 px = low_bytes_i32(load_upto(s + 2 * k, left, left < 4 ? left : 4));
            acc = v::add(acc, v::mul(px, v::load<v::i32x4>(w + 2 * k)));
        }
        std::int32_t l[4];
        v::store(acc, l);
        const bool none = n == 0;
        out[2 * x] = none ? 0 : clip_sum(static_cast<std::int32_t>(static_cast<std::uint32_t>(l[0]) + static_cast<std::uint32_t>(l[2])));
        out[2 * x + 1] = none ? 0 : clip_sum(static_cast<std::int32_t>(static_cast<std::uint32_t>(l[1]) + static_cast<std::uint32_t>(l[3])));
    }
}

// Three or four bytes per pixel: one pixel per lane group, one tap per step.
template <std::size_t CH>
inline void horizontal_wide(const std::uint8_t* row, std::size_t row_bytes, const AxisTaps& a, std::uint32_t out_w,
                            std::uint8_t* out) {
    const v::i32x4 round = v::set1<v::i32x4>(std::int32_t{1} << 21);
    for (std::uint32_t x = 0; x < out_w; ++x) {
        const std::uint64_t n = a.taps[x];
        std::uint8_t* o = out + std::size_t{x} * CH;
        if (n == 0) {
            for (std::size_t c = 0; c < CH; ++c) o[c] = 0;
            continue;
        }
        const std::uint8_t* s = row + a.first[x] * CH;
        const std::int32_t* w = a.weights + a.offset[x];
        const std::size_t avail = row_bytes - a.first[x] * CH;
        v::i32x4 acc = v::zero<v::i32x4>();
        for (std::uint64_t k = 0; k < n; ++k) {
            const v::i32x4 px = low_bytes_i32(load_upto(s + k * CH, avail - k * CH, CH));
            acc = v::add(acc, v::mul(px, v::set1<v::i32x4>(w[k])));
        }
        const v::i32x4 r = v::shr<22>(v::add(acc, round));
        const v::i16x8 h = v::narrow_sat_i16(r, r);
        const v::u8x16 b = v::narrow_sat_u8(h, h);
        v::store_partial(b, o, CH);
    }
}

inline void horizontal_row(const std::uint8_t* row, std::size_t row_bytes, std::size_t channels, const AxisTaps& a,
                           std::uint32_t out_w, std::uint8_t* out) {
    switch (channels) {
        case 1: horizontal_1(row, row_bytes, a, out_w, out); break;
        case 2: horizontal_2(row, row_bytes, a, out_w, out); break;
        case 3: horizontal_wide<3>(row, row_bytes, a, out_w, out); break;
        default: horizontal_wide<4>(row, row_bytes, a, out_w, out); break;
    }
}

// 16 bytes of a row at a time in four 32-bit lane groups; the last partial block
// is read and written through partial loads and stores only.
inline void vertical_row(const std::uint8_t* base, std::size_t stride, const std::int32_t* w, std::uint64_t n,
                         std::size_t len, std::uint8_t* out) {
    const v::i32x4 round = v::set1<v::i32x4>(std::int32_t{1} << 21);
    for (std::size_t i = 0; i < len; i += 16) {
        const std::size_t m = len - i < 16 ? len - i : 16;
        v::i32x4 a0 = v::zero<v::i32x4>(), a1 = a0, a2 = a0, a3 = a0;
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint8_t* p = base + k * stride + i;
            const v::u8x16 b = m == 16 ? v::load<v::u8x16>(p) : v::load_partial<v::u8x16>(p, m);
            const v::u16x8 lo = v::widen_lo(b), hi = v::widen_hi(b);
            const v::i32x4 wk = v::set1<v::i32x4>(w[k]);
            a0 = v::add(a0, v::mul(v::bitcast<v::i32x4>(v::widen_lo(lo)), wk));
            a1 = v::add(a1, v::mul(v::bitcast<v::i32x4>(v::widen_hi(lo)), wk));
            a2 = v::add(a2, v::mul(v::bitcast<v::i32x4>(v::widen_lo(hi)), wk));
            a3 = v::add(a3, v::mul(v::bitcast<v::i32x4>(v::widen_hi(hi)), wk));
        }
        a0 = v::shr<22>(v::add(a0, round));
        a1 = v::shr<22>(v::add(a1, round));
        a2 = v::shr<22>(v::add(a2, round));
        a3 = v::shr<22>(v::add(a3, round));
        const v::u8x16 r = v::narrow_sat_u8(v::narrow_sat_i16(a0, a1), v::narrow_sat_i16(a2, a3));
        if (m == 16)
            v::store(r, out + i);
        else
            v::store_partial(r, out + i, m);
    }
}

// Up to 257 rows are added in 16-bit lanes (255 x 257 = 65,535), then widened
// and added to the 32-bit sums; taller boxes take several such groups.
inline void column_sums(const std::uint8_t* base, std::size_t stride, std::size_t rows, std::size_t len,
                        std::uint32_t* sums) {
    for (std::size_t i = 0; i < len; i += 16) {
        const std::size_t m = len - i < 16 ? len - i : 16;
        v::u32x4 s0 = v::zero<v::u32x4>(), s1 = s0, s2 = s0, s3 = s0;
        for (std::size_t r0 = 0; r0 < rows; r0 += 257) {
            const std::size_t r1 = rows - r0 < 257 ? rows : r0 + 257;
            v::u16x8 lo = v::zero<v::u16x8>(), hi = lo;
            for (std::size_t r = r0; r < r1; ++r) {
                const std::uint8_t* p = base + r * stride + i;
                const v::u8x16 b = m == 16 ? v::load<v::u8x16>(p) : v::load_partial<v::u8x16>(p, m);
                lo = v::add(lo, v::widen_lo(b));
                hi = v::add(hi, v::widen_hi(b));
            }
            s0 = v::add(s0, v::widen_lo(lo));
            s1 = v::add(s1, v::widen_hi(lo));
            s2 = v::add(s2, v::widen_lo(hi));
            s3 = v::add(s3, v::widen_hi(hi));
        }
        if (m == 16) {
            v::store(v::add(s0, v::load<v::u32x4>(sums + i)), sums + i);
            v::store(v::add(s1, v::load<v::u32x4>(sums + i + 4)), sums + i + 4);
            v::store(v::add(s2, v::load<v::u32x4>(sums + i + 8)), sums + i + 8);
            v::store(v::add(s3, v::load<v::u32x4>(sums + i + 12)), sums + i + 12);
        } else {
            std::uint32_t all[16];
            v::store(s0, all);
            v::store(s1, all + 4);
            v::store(s2, all + 8);
            v::store(s3, all + 12);
            for (std::size_t j = 0; j < m; ++j) sums[i + j] += all[j];
        }
    }
}

inline const ResampleRows rows_set{&horizontal_row, &vertical_row, &column_sums};
