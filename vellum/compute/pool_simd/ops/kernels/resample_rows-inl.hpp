// The row bodies of resample_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

inline std::uint8_t clip_sum(std::int32_t s) {
    // Adding 2^21 before the 22-bit right shift rounds to the nearest step, with halves going up;
    // on a negative sum the shift floors. For example, 3 x 2^21 gives 4 x 2^21 >> 22 = 2, and
    // -2^21 - 1 gives -1 >> 22 = -1.
    const std::int32_t r = (s + (std::int32_t{1} << 21)) >> 22;  // arithmetic: floor
    // The rounded value is clamped into a byte, so -1 becomes 0 and 300 becomes 255; the vector
    // rows get the same clamp from their saturating narrows.
    return static_cast<std::uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// Up to 16 bytes from p; `avail` (at least 1) is how many may be read there.
inline v::u8x16 load_upto(const std::uint8_t* p, std::size_t avail) {
    // With 16 or more bytes left, this is a plain full load. Otherwise the partial load reads only
    // `avail` bytes, so a window that ends near the row's end never reads past row_bytes.
    if (avail >= 16) return v::load<v::u8x16>(p);
    return v::load_partial<v::u8x16>(p, avail);
}

// The add is done in unsigned 32-bit arithmetic, so an overflow wraps modulo 2^32 instead of being
// signed overflow. This matches the wrapping lane adds of the vector paths, which lets the scalar
// tails give the same bytes.
inline std::int32_t wrap_add(std::int32_t x, std::int32_t y) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
}

// A x 2^9 + B, wrapping (see WEIGHT_SPLIT).
inline v::i32x4 join_parts(v::i32x4 a, v::i32x4 b) { return v::add(v::shl<WEIGHT_SPLIT>(a), b); }

// The widened samples are at most 255, so reading them as signed 16-bit lanes keeps their values
// while they are multiplied by the signed weight parts.
inline v::i16x8 widen_lo_i16(v::u8x16 b) { return v::bitcast<v::i16x8>(v::widen_lo(b)); }
inline v::i16x8 widen_hi_i16(v::u8x16 b) { return v::bitcast<v::i16x8>(v::widen_hi(b)); }

// The byte order that puts two pixels' samples of each channel side by side.
inline v::u8x16 shuffle_of(std::size_t channels) {
    // The row is chosen by channels - 2, so only 2, 3 and 4 bytes per pixel are valid here; grey
    // rows never call this function and pass a zero vector instead.
    alignas(16) static constexpr std::uint8_t TABLES[3][16] = {
        {0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15},          // 2 bytes: pixel pairs per channel
        {0, 3, 1, 4, 2, 5, 255, 255, 6, 9, 7, 10, 8, 11, 255, 255},     // 3 bytes (lane 3 stays 0)
        {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15},          // 4 bytes
    };
    // The table is aligned to 16 bytes so that the row can be read with the plain load.
    return v::load<v::u8x16>(TABLES[channels - 2]);
}

// One output pixel's sums (A and B parts) over its groups of taps.
template <std::size_t CH>
inline v::i32x4 pixel_sum(const std::uint8_t* s, std::size_t avail, const std::int16_t* w, std::uint64_t groups,
                          v::u8x16 shuffle) {
    // STEP is the number of source bytes one group covers: 16 x 1 for grey, 8 x 2, 4 x 3 = 12 and
    // 4 x 4 = 16. A 3-byte group therefore steps 12 bytes even though it loads 16.
    constexpr std::size_t STEP = group_taps(CH) * CH;
    // Each group has 32 weight parts. w to w + 15 are the high parts a for the 16 loaded bytes,
    // and w + 16 to w + 31 are the low parts b.
    constexpr std::size_t WG = group_weights(CH);
    // The high-part and low-part products are kept in separate accumulators and joined only once,
    // at the end.
    v::i32x4 acc_a = v::zero<v::i32x4>(), acc_b = acc_a;
    // `avail` shrinks along with `s`, so it always counts the bytes from `s` to the row's end; the
    // break below stops the loop before this subtraction could wrap below zero.
    for (std::uint64_t g = 0; g < groups; ++g, s += STEP, avail -= STEP, w += WG) {
        v::u8x16 b = load_upto(s, avail);
        // The byte shuffle lines up two pixels' samples of the same channel next to each other, so
        // each multiply-add pair adds two taps of one channel.
        if constexpr (CH != 1) b = v::table_lookup(b, shuffle);  // grey taps are in order already
        const v::i16x8 lo = widen_lo_i16(b), hi = widen_hi_i16(b);
        // Lane layout after the lo and hi halves are added: for 3 and 4 bytes, lane c holds
        // channel c (lane 3 is unused for 3). For 2 bytes, lanes 0 and 2 hold channel 0 and lanes
        // 1 and 3 hold channel 1. For grey, all four lanes are parts of one sum, as the tail loop
        // below combines them.
        acc_a = v::add(acc_a, v::add(v::mul_add_pairs(lo, v::load<v::i16x8>(w)),
                                     v::mul_add_pairs(hi, v::load<v::i16x8>(w + 8))));
        acc_b = v::add(acc_b, v::add(v::mul_add_pairs(lo, v::load<v::i16x8>(w + 16)),
                                     v::mul_add_pairs(hi, v::load<v::i16x8>(w + 24))));
        // Stopping at the window's last group changes nothing, because every later group would
        // only add zero weights.
        if (avail <= STEP) break;  // the window's last group (only zero weights can follow)
    }
    // Joining the parts gives A x 2^9 + B with wrapping adds; it is exact because the header
    // guarantees that the true sum fits in 32 bits.
    return join_parts(acc_a, acc_b);
}

// x is carried from one loop to the next. Grey rows try blocks of eight, then blocks of four, then
// four single sums at a time. Rows of 3 and 4 bytes try blocks of two outputs. Every output left
// over, and every output of a 2-byte row, goes through the per-pixel loop at the end.
template <std::size_t CH>
inline void horizontal_n(const std::uint8_t* row, std::size_t row_bytes, const AxisTaps& a, std::uint32_t out_w,
                         std::uint8_t* out) {
    // Grey groups are not shuffled, so a zero vector is passed only to fill the parameter.
    const v::u8x16 shuffle = CH == 1 ? v::zero<v::u8x16>() : shuffle_of(CH);
    // This is the same 2^21 rounding bias that clip_sum adds.
    const v::i32x4 round = v::set1<v::i32x4>(std::int32_t{1} << 21);
    std::uint32_t x = 0;
    if constexpr (CH == 1) {
        // Four outputs at once: their lane sums come out of one transposing add and
        // are clipped and stored together (outputs without taps sum to 0).
        for (; x + 4 <= out_w; x += 4) {
            // An eight-output block is used only when the table of such blocks exists, x starts a
            // block of eight, all eight outputs are below out_w, and the block is flagged.
            // Otherwise x falls through to the four-output forms.
            if (a.block8_ok && x % 8 == 0 && x + 8 <= out_w && a.block8_ok[x / 8]) {
                // Eight outputs of up to 2 taps: output j's taps are lanes 2j, 2j + 1.
                const std::size_t b = x / 8, base = a.block8_base[b];
                // block8_base is a byte offset into the row; the load is bounded by what remains
                // of the row after it.
                const v::u8x16 bytes = load_upto(row + base, row_bytes - base);
                const v::u8x16 g = v::table_lookup(bytes, v::load<v::u8x16>(a.block8_shuffle + 16 * b));
                const std::int16_t* w = a.block8_weights + 32 * b;
                const v::i16x8 lo = widen_lo_i16(g), hi = widen_hi_i16(g);
                // After the shuffle, output j's two taps are lanes 2j and 2j + 1. Each
                // multiply-add lane therefore already holds one whole output: s0 holds outputs 0
                // to 3 and s1 holds outputs 4 to 7.
                const v::i32x4 s0 = join_parts(v::mul_add_pairs(lo, v::load<v::i16x8>(w)),
                                               v::mul_add_pairs(lo, v::load<v::i16x8>(w + 16)));
                const v::i32x4 s1 = join_parts(v::mul_add_pairs(hi, v::load<v::i16x8>(w + 8)),
                                               v::mul_add_pairs(hi, v::load<v::i16x8>(w + 24)));
                // The signed saturating narrow followed by the unsigned one clamps to 0..255, just
                // as clip_sum does; a negative sum after the shift becomes 0.
                const v::i16x8 n16 =
                    v::narrow_sat_i16(v::shr<22>(v::add(s0, round)), v::shr<22>(v::add(s1, round)));
                // Only the first 8 bytes of the narrowed vector are distinct, so exactly 8 outputs
                // are written.
                v::store_partial(v::narrow_sat_u8(n16, n16), out + x, 8);
                // The extra 4, added to the loop's own step of 4, moves x past all eight outputs.
                x += 4;  // with the loop's own 4
                continue;
            }
            // This block table is indexed per four outputs, so b = x / 4.
            if (a.block_ok && a.block_ok[x / 4]) {
                const std::size_t b = x / 4, base = a.block_base[b];
                const v::u8x16 bytes = load_upto(row + base, row_bytes - base);
                const v::u8x16 g = v::table_lookup(bytes, v::load<v::u8x16>(a.block_shuffle + 16 * b));
                const std::int16_t* w = a.block_weights + 32 * b;
                const v::i16x8 lo = widen_lo_i16(g), hi = widen_hi_i16(g);
                // Each output has up to 4 taps, which is two multiply-add lanes: l holds output 0
                // in lanes 0 and 1 and output 1 in lanes 2 and 3, and h holds outputs 2 and 3.
                const v::i32x4 l = join_parts(v::mul_add_pairs(lo, v::load<v::i16x8>(w)),
                                              v::mul_add_pairs(lo, v::load<v::i16x8>(w + 16)));
                const v::i32x4 h = join_parts(v::mul_add_pairs(hi, v::load<v::i16x8>(w + 8)),
                                              v::mul_add_pairs(hi, v::load<v::i16x8>(w + 24)));
                // l = outputs 0 and 1 in two halves each, h = outputs 2 and 3.
                const v::i32x4 p = v::zip_lo(l, h), q = v::zip_hi(l, h);
                // Trace: p = [L0 H0 L1 H1] and q = [L2 H2 L3 H3]. The two zips give [L0 L2 H0 H2]
                // and [L1 L3 H1 H3], so their sum is [L0+L1, L2+L3, H0+H1, H2+H3], which is
                // outputs 0 to 3 in lane order.
                const v::i32x4 sum = v::add(v::zip_lo(p, q), v::zip_hi(p, q));
                const v::i32x4 r = v::shr<22>(v::add(sum, round));
                const v::i16x8 n16 = v::narrow_sat_i16(r, r);
                v::store_partial(v::narrow_sat_u8(n16, n16), out + x, 4);
                continue;
            }
            // In the general grey form, each of the four outputs gets its own four-lane sum. An
            // output with no groups gets zeros, which round to a stored 0.
            v::i32x4 s[4];
            for (std::uint32_t j = 0; j < 4; ++j) {
                const std::uint64_t groups = a.groups[x + j];
                const std::size_t start = a.first[x + j];
                s[j] = groups == 0 ? v::zero<v::i32x4>()
                                   : pixel_sum<1>(row + start, row_bytes - start, a.weights + a.offset[x + j], groups,
                                                  shuffle);
            }
            // [s0 s2 interleaved] + ... gives lane j = the sum of s[j]'s lanes.
            const v::i32x4 t0 = v::add(v::zip_lo(s[0], s[2]), v::zip_hi(s[0], s[2]));
            const v::i32x4 t1 = v::add(v::zip_lo(s[1], s[3]), v::zip_hi(s[1], s[3]));
            // As in lane_sums, lane j of `sum` ends up as the wrapping total of the four lanes of
            // s[j].
            const v::i32x4 sum = v::add(v::zip_lo(t0, t1), v::zip_hi(t0, t1));
            const v::i32x4 r = v::shr<22>(v::add(sum, round));
            const v::i16x8 h = v::narrow_sat_i16(r, r);
            v::store_partial(v::narrow_sat_u8(h, h), out + x, 4);
        }
    }
    // Blocks of two outputs are used only if the row carries block tables; without them, every
    // output of a 3- or 4-byte row goes through the per-pixel loop.
    if constexpr (CH >= 3) {
        if (a.block_ok)
            for (; x + 2 <= out_w; x += 2) {
                const std::size_t b = x / 2;
                // In an unflagged block, both outputs are computed one by one, the same way the
                // tail loop does it.
                if (!a.block_ok[b]) {
                    for (std::uint32_t j = x; j < x + 2; ++j) {
                        std::uint8_t* o = out + std::size_t{j} * CH;
                        // first[] counts source pixels, so it is scaled by CH to give the byte
                        // offset.
                        const std::size_t start = a.first[j] * CH;
                        const v::i32x4 sum =
                            a.groups[j] == 0 ? v::zero<v::i32x4>()
                                             : pixel_sum<CH>(row + start, row_bytes - start, a.weights + a.offset[j],
                                                             a.groups[j], shuffle);
                        const v::i32x4 r = v::shr<22>(v::add(sum, round));
                        const v::i16x8 h = v::narrow_sat_i16(r, r);
                        // Only CH bytes are stored, so for 3 bytes per pixel the unused lane 3 is
                        // dropped.
                        v::store_partial(v::narrow_sat_u8(h, h), o, CH);
                    }
                    continue;
                }
                // block_base counts pixels here, unlike the grey blocks, so it is scaled by CH.
                const std::size_t base = a.block_base[b] * CH;
                const v::u8x16 bytes = load_upto(row + base, row_bytes - base);
                const v::u8x16 g = v::table_lookup(bytes, v::load<v::u8x16>(a.block_shuffle + 16 * b));
                const std::int16_t* w = a.block_weights + 32 * b;
                const v::i16x8 lo = widen_lo_i16(g), hi = widen_hi_i16(g);
                // The shuffle puts output 0 in the low 8 bytes and output 1 in the high 8. In s0
                // and s1, lane c therefore holds channel c of outputs 0 and 1.
                const v::i32x4 s0 = join_parts(v::mul_add_pairs(lo, v::load<v::i16x8>(w)),
                                               v::mul_add_pairs(lo, v::load<v::i16x8>(w + 16)));
                const v::i32x4 s1 = join_parts(v::mul_add_pairs(hi, v::load<v::i16x8>(w + 8)),
                                               v::mul_add_pairs(hi, v::load<v::i16x8>(w + 24)));
                const v::i32x4 r0 = v::shr<22>(v::add(s0, round)), r1 = v::shr<22>(v::add(s1, round));
                const v::i16x8 n16 = v::narrow_sat_i16(r0, r1);
                const v::u8x16 px = v::narrow_sat_u8(n16, n16);  // output 0 in bytes 0-3, output 1 in 4-7
                std::uint8_t* o = out + std::size_t{x} * CH;
                // With 4 bytes per pixel, the two outputs are 8 bytes in a row and are stored
                // together.
                if constexpr (CH == 4) {
                    v::store_partial(px, o, 8);
                } else {
                    // With 3 bytes per pixel, bytes 3 and 7 are the unused lanes. The output bytes
                    // 0-2 and 4-6 are copied through a buffer so that exactly 6 contiguous bytes
                    // are written.
                    alignas(16) std::uint8_t t[16];
                    v::store(px, t);
                    for (std::size_t c = 0; c < 3; ++c) {
                        o[c] = t[c];
                        o[3 + c] = t[4 + c];
                    }
                }
            }
    }
    // This loop finishes whatever the block loops left, and handles all outputs of a 2-byte row.
    for (; x < out_w; ++x) {
        std::uint8_t* o = out + std::size_t{x} * CH;
        const std::uint64_t groups = a.groups[x];
        // An output without taps is written as zeros without reading the row.
        if (groups == 0) {
            for (std::size_t c = 0; c < CH; ++c) o[c] = 0;
            continue;
        }
        const std::size_t start = a.first[x] * CH;
        const v::i32x4 sum = pixel_sum<CH>(row + start, row_bytes - start, a.weights + a.offset[x], groups, shuffle);
        // For 1 and 2 bytes per pixel, a channel's sum is spread over several lanes. These lanes
        // are added with wrapping scalar adds before one rounding, not rounded lane by lane.
        if constexpr (CH <= 2) {
            std::int32_t l[4];
            v::store(sum, l);
            if constexpr (CH == 1) {
                // For grey, all four lanes make up the one sum.
                o[0] = clip_sum(wrap_add(wrap_add(l[0], l[1]), wrap_add(l[2], l[3])));
            } else {
                // For 2 bytes, lanes 0 and 2 hold channel 0 and lanes 1 and 3 hold channel 1.
                o[0] = clip_sum(wrap_add(l[0], l[2]));
                o[1] = clip_sum(wrap_add(l[1], l[3]));
            }
        } else {
            const v::i32x4 r = v::shr<22>(v::add(sum, round));
            const v::i16x8 h = v::narrow_sat_i16(r, r);
            v::store_partial(v::narrow_sat_u8(h, h), o, CH);
        }
    }
}

// Any channel count other than 1, 2 or 3 takes the 4-byte path.
inline void horizontal_row(const std::uint8_t* row, std::size_t row_bytes, std::size_t channels, const AxisTaps& a,
                           std::uint32_t out_w, std::uint8_t* out) {
    switch (channels) {
        case 1: horizontal_n<1>(row, row_bytes, a, out_w, out); break;
        case 2: horizontal_n<2>(row, row_bytes, a, out_w, out); break;
        case 3: horizontal_n<3>(row, row_bytes, a, out_w, out); break;
        default: horizontal_n<4>(row, row_bytes, a, out_w, out); break;
    }
}

// 16 bytes of a row at a time; the taps two by two: the two rows' bytes are
// interleaved into 16-bit pairs and multiplied by the pair's weight parts. The
// last partial block is read and written through partial loads and stores only.
inline void vertical_row(const std::uint8_t* base, std::size_t stride, const std::uint32_t* pairs, std::uint64_t n,
                         std::size_t len, std::uint8_t* out) {
    const v::i32x4 round = v::set1<v::i32x4>(std::int32_t{1} << 21);
    // Each step produces 16 output bytes; m shrinks to the remainder on the last, partial step.
    for (std::size_t i = 0; i < len; i += 16) {
        const std::size_t m = len - i < 16 ? len - i : 16;
        v::i32x4 a0 = v::zero<v::i32x4>(), a1 = a0, a2 = a0, a3 = a0;
        v::i32x4 b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        // Taps are taken two at a time, so pairs[k] holds the high parts of taps k and k + 1 and
        // pairs[k + 1] holds their low parts.
        for (std::uint64_t k = 0; k < n; k += 2) {
            const std::uint8_t* p0 = base + k * stride + i;
            // When n is odd, the last step reads row k a second time. Its partner tap weighs 0, so
            // this adds nothing and no row at or past n is read.
            const std::uint8_t* p1 = k + 1 < n ? p0 + stride : p0;  // weight 0 for a missing tap
            const v::u8x16 r0 = m == 16 ? v::load<v::u8x16>(p0) : v::load_partial<v::u8x16>(p0, m);
            const v::u8x16 r1 = m == 16 ? v::load<v::u8x16>(p1) : v::load_partial<v::u8x16>(p1, m);
            // Interleaving puts row k's byte and row k + 1's byte side by side, so each 16-bit
            // pair after widening is one column's two taps.
            const v::u8x16 lo = v::zip_lo(r0, r1), hi = v::zip_hi(r0, r1);
            // Broadcasting the packed 32-bit value repeats the two taps' 16-bit parts in every
            // pair, lined up with the row k and row k + 1 samples.
            const v::i16x8 wa = v::bitcast<v::i16x8>(v::set1<v::u32x4>(pairs[k]));
            const v::i16x8 wb = v::bitcast<v::i16x8>(v::set1<v::u32x4>(pairs[k + 1]));
            // q0 to q3 cover block bytes 0-3, 4-7, 8-11 and 12-15; each 32-bit lane of their
            // multiply-adds is one output byte.
            const v::i16x8 q0 = widen_lo_i16(lo), q1 = widen_hi_i16(lo), q2 = widen_lo_i16(hi), q3 = widen_hi_i16(hi);
            a0 = v::add(a0, v::mul_add_pairs(q0, wa));
            a1 = v::add(a1, v::mul_add_pairs(q1, wa));
            a2 = v::add(a2, v::mul_add_pairs(q2, wa));
            a3 = v::add(a3, v::mul_add_pairs(q3, wa));
            b0 = v::add(b0, v::mul_add_pairs(q0, wb));
            b1 = v::add(b1, v::mul_add_pairs(q1, wb));
            b2 = v::add(b2, v::mul_add_pairs(q2, wb));
            b3 = v::add(b3, v::mul_add_pairs(q3, wb));
        }
        // The high and low parts are joined, then rounded and shifted as in clip_sum.
        a0 = v::shr<22>(v::add(join_parts(a0, b0), round));
        a1 = v::shr<22>(v::add(join_parts(a1, b1), round));
        a2 = v::shr<22>(v::add(join_parts(a2, b2), round));
        a3 = v::shr<22>(v::add(join_parts(a3, b3), round));
        // The two saturating narrows clamp to 0..255 and put the 16 bytes back in column order.
        const v::u8x16 r = v::narrow_sat_u8(v::narrow_sat_i16(a0, a1), v::narrow_sat_i16(a2, a3));
        // The partial store writes only the last m bytes, so nothing past len is touched.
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
    // Columns are summed 16 at a time; m is the width of the last, partial step.
    for (std::size_t i = 0; i < len; i += 16) {
        const std::size_t m = len - i < 16 ? len - i : 16;
        v::u32x4 s0 = v::zero<v::u32x4>(), s1 = s0, s2 = s0, s3 = s0;
        // Example with rows = 600: the chunks are rows 0-256, 257-513 and 514-599. With rows = 0
        // nothing is read and zeros are added.
        for (std::size_t r0 = 0; r0 < rows; r0 += 257) {
            // A chunk ends 257 rows after r0, or at `rows` when fewer than 257 remain.
            const std::size_t r1 = rows - r0 < 257 ? rows : r0 + 257;
            v::u16x8 lo = v::zero<v::u16x8>(), hi = lo;
            for (std::size_t r = r0; r < r1; ++r) {
                const std::uint8_t* p = base + r * stride + i;
                const v::u8x16 b = m == 16 ? v::load<v::u8x16>(p) : v::load_partial<v::u8x16>(p, m);
                lo = v::add(lo, v::widen_lo(b));
                hi = v::add(hi, v::widen_hi(b));
            }
            // Each chunk's 16-bit totals are widened and added into the 32-bit lanes, which wrap
            // as the header states.
            s0 = v::add(s0, v::widen_lo(lo));
            s1 = v::add(s1, v::widen_hi(lo));
            s2 = v::add(s2, v::widen_lo(hi));
            s3 = v::add(s3, v::widen_hi(hi));
        }
        // The 32-bit sums are read, added to and written back only for full blocks.
        if (m == 16) {
            v::store(v::add(s0, v::load<v::u32x4>(sums + i)), sums + i);
            v::store(v::add(s1, v::load<v::u32x4>(sums + i + 4)), sums + i + 4);
            v::store(v::add(s2, v::load<v::u32x4>(sums + i + 8)), sums + i + 8);
            v::store(v::add(s3, v::load<v::u32x4>(sums + i + 12)), sums + i + 12);
        } else {
            // For a partial block, the lanes go through a buffer so that only the m valid sums are
            // updated.
            std::uint32_t all[16];
            v::store(s0, all);
            v::store(s1, all + 4);
            v::store(s2, all + 8);
            v::store(s3, all + 12);
            for (std::size_t j = 0; j < m; ++j) sums[i + j] += all[j];
        }
    }
}

// ---- planar horizontal rows ---------------------------------------------------------

// Lane j of the result: the wrapping sum of the four lanes of s_j.
inline v::i32x4 lane_sums(v::i32x4 s0, v::i32x4 s1, v::i32x4 s2, v::i32x4 s3) {
    // Trace: t0 = [s0_0+s0_2, s2_0+s2_2, s0_1+s0_3, s2_1+s2_3] and t1 is the same for s1 and s3.
    // Adding zip_lo(t0, t1) to zip_hi(t0, t1) gives [total of s0, total of s1, total of s2, total
    // of s3].
    const v::i32x4 t0 = v::add(v::zip_lo(s0, s2), v::zip_hi(s0, s2));
    const v::i32x4 t1 = v::add(v::zip_lo(s1, s3), v::zip_hi(s1, s3));
    return v::add(v::zip_lo(t0, t1), v::zip_hi(t0, t1));
}

// One plane per channel, widened to 16 bits, 8 zero samples after each.
template <std::size_t CH>
inline void spread_planes(const std::uint8_t* row, std::uint32_t in_w, std::int16_t* planes) {
    // Each plane takes in_w + 8 samples. The 8 extra samples let a group of 8 taps that starts
    // near the end of the row load zeros instead of the next plane's samples.
    const std::size_t stride = std::size_t{in_w} + 8;
    if constexpr (CH == 1) {
        std::size_t x = 0;
        // For grey, 16 bytes become two stores of 8 widened samples each.
        for (; x + 16 <= in_w; x += 16) {
            const v::u8x16 b = v::load<v::u8x16>(row + x);
            v::store(widen_lo_i16(b), planes + x);
            v::store(widen_hi_i16(b), planes + x + 8);
        }
        for (; x < in_w; ++x) planes[x] = row[x];
    } else {
        // 16 pixels per step: channel c of load j is a byte lookup (bytes of other
        // channels or loads look up index 128, which gives 0), the loads or-ed.
        alignas(16) std::uint8_t masks[CH][CH][16];
        // For channel c and load j, byte q picks source byte CH x q + c when that byte lies in
        // load j. For example, with 3 bytes, c = 1 and q = 6 give byte 19, which is index 3 of
        // load 1.
        for (std::size_t c = 0; c < CH; ++c)
            for (std::size_t j = 0; j < CH; ++j)
                for (std::size_t q = 0; q < 16; ++q) {
                    const std::size_t at = CH * q + c;
                    masks[c][j][q] = at >= 16 * j && at < 16 * j + 16 ? static_cast<std::uint8_t>(at - 16 * j) : 128;
                }
        std::size_t x = 0;
        // One step loads CH x 16 bytes, which is 16 pixels.
        for (; x + 16 <= in_w; x += 16) {
            v::u8x16 in[CH];
            for (std::size_t j = 0; j < CH; ++j) in[j] = v::load<v::u8x16>(row + x * CH + 16 * j);
            for (std::size_t c = 0; c < CH; ++c) {
                v::u8x16 b = v::table_lookup(in[0], v::load<v::u8x16>(masks[c][0]));
                for (std::size_t j = 1; j < CH; ++j)
                    b = v::bit_or(b, v::table_lookup(in[j], v::load<v::u8x16>(masks[c][j])));
                v::store(widen_lo_i16(b), planes + c * stride + x);
                v::store(widen_hi_i16(b), planes + c * stride + x + 8);
            }
        }
        // Pixels past the last full 16 are copied one sample at a time.
        for (; x < in_w; ++x)
            for (std::size_t c = 0; c < CH; ++c) planes[c * stride + x] = row[x * CH + c];
    }
    // The 8 samples after each plane are zeroed, because planar_sums loads 8 samples at a time and
    // may read past in_w.
    for (std::size_t c = 0; c < CH; ++c)
        for (std::size_t k = 0; k < 8; ++k) planes[c * stride + in_w + k] = 0;
}

// The sums (A x 2^9 + B parts, 4 lanes each) of output i's channels.
template <std::size_t CH>
inline void planar_sums(const std::int16_t* planes, std::size_t stride, const PlanarTaps& t, std::uint32_t i,
                        v::i32x4* s) {
    v::i32x4 a[CH], b[CH];
    for (std::size_t c = 0; c < CH; ++c) a[c] = b[c] = v::zero<v::i32x4>();
    // first[i] is a sample index, and the same offset is used in every plane, so the channels
    // share the weights.
    const std::int16_t* w = t.weights + t.offset[i];
    const std::int16_t* p = planes + t.first[i];
    // Each group uses 16 weight parts (the 8 high parts, then the 8 low parts) and advances 8
    // samples.
    for (std::uint64_t g = 0; g < t.groups[i]; ++g, w += 16, p += 8) {
        const v::i16x8 wa = v::load<v::i16x8>(w), wb = v::load<v::i16x8>(w + 8);
        for (std::size_t c = 0; c < CH; ++c) {
            // Each multiply-add lane adds two consecutive taps of channel c, so each of the four
            // lanes holds a quarter of that channel's group.
            const v::i16x8 d = v::load<v::i16x8>(p + c * stride);
            a[c] = v::add(a[c], v::mul_add_pairs(d, wa));
            b[c] = v::add(b[c], v::mul_add_pairs(d, wb));
        }
    }
    // Each s[c] still has to be summed across its four lanes.
    for (std::size_t c = 0; c < CH; ++c) s[c] = join_parts(a[c], b[c]);
}

template <std::size_t CH>
inline void planar_n(const std::uint8_t* row, std::uint32_t in_w, const PlanarTaps& t, std::uint32_t out_w,
                     std::uint8_t* out, std::int16_t* planes) {
    // The planes must be spread before any sums are taken; `planes` must hold planar_scratch(in_w,
    // CH) samples.
    spread_planes<CH>(row, in_w, planes);
    const std::size_t stride = std::size_t{in_w} + 8;
    const v::i32x4 round = v::set1<v::i32x4>(std::int32_t{1} << 21);
    const v::i32x4 z = v::zero<v::i32x4>();
    // `finish` rounds and clamps as in clip_sum and stores n bytes.
    auto finish = [&](v::i32x4 sum, std::uint8_t* o, std::size_t n) {
        const v::i32x4 r = v::shr<22>(v::add(sum, round));
        const v::i16x8 h = v::narrow_sat_i16(r, r);
        v::store_partial(v::narrow_sat_u8(h, h), o, n);
    };
    std::uint32_t x = 0;
    if constexpr (CH == 1) {
        // With one channel, planar_sums fills only s[j], so lane j of lane_sums is output x + j.
        for (; x + 4 <= out_w; x += 4) {  // four outputs, one lane each
            v::i32x4 s[4];
            for (std::uint32_t j = 0; j < 4; ++j) planar_sums<1>(planes, stride, t, x + j, s + j);
            finish(lane_sums(s[0], s[1], s[2], s[3]), out + x, 4);
        }
    }
    for (; x < out_w; ++x) {
        // Zeroing all four entries keeps the unused s entries of 1- to 3-channel rows at zero, so
        // lane c of lane_sums is channel c and only CH bytes are stored.
        v::i32x4 s[4] = {z, z, z, z};
        planar_sums<CH>(planes, stride, t, x, s);
        finish(lane_sums(s[0], s[1], s[2], s[3]), out + std::size_t{x} * CH, CH);
    }
}

inline void horizontal_planar(const std::uint8_t* row, std::uint32_t in_w, std::size_t channels,
                              const PlanarTaps& t, std::uint32_t out_w, std::uint8_t* out, std::int16_t* planes) {
    switch (channels) {
        case 1: planar_n<1>(row, in_w, t, out_w, out, planes); break;
        case 2: planar_n<2>(row, in_w, t, out_w, out, planes); break;
        case 3: planar_n<3>(row, in_w, t, out_w, out, planes); break;
        default: planar_n<4>(row, in_w, t, out_w, out, planes); break;
    }
}

// ---- 2:1 box rows ---------------------------------------------------------------------

inline std::uint8_t mean_byte(std::uint8_t p, std::uint8_t q) {
    // The mean rounds halves up: 3 and 4 give (3 + 4 + 1) >> 1 = 4.
    return static_cast<std::uint8_t>((unsigned{p} + q + 1) >> 1);
}

// Eight source pixels (16 bytes of 1 and 2-byte pixels as 16 and 8 pixels) give
// their pairs' means; the pair's first pixel sits in the low half of each 16-bit
// (1 byte) or 32-bit (2 bytes) lane, so one shift lines the second up under it.
inline void halve_row(const std::uint8_t* row, std::size_t ch, std::uint32_t out_w, std::uint8_t* out) {
    // The vector loops leave i at the first output pixel that the byte loop at the end must still
    // produce.
    std::size_t i = 0;  // output pixels done
    if (ch == 1) {
        // For grey, each step makes 16 outputs from 32 source bytes. Shifting 16-bit lanes right
        // by 8 brings each odd byte under its even neighbour. Masking with 0x00ff keeps the means,
        // and since they are at most 255 the narrow packs them unchanged.
        const v::i16x8 low = v::set1<v::i16x8>(0x00ff);
        for (; i + 16 <= out_w; i += 16) {
            const v::u8x16 p = v::load<v::u8x16>(row + 2 * i), q = v::load<v::u8x16>(row + 2 * i + 16);
            const v::u8x16 mp = v::avg_round(p, v::bitcast<v::u8x16>(v::shr<8>(v::bitcast<v::u16x8>(p))));
            const v::u8x16 mq = v::avg_round(q, v::bitcast<v::u8x16>(v::shr<8>(v::bitcast<v::u16x8>(q))));
            v::store(v::narrow_sat_u8(v::bit_and(v::bitcast<v::i16x8>(mp), low),
                                      v::bit_and(v::bitcast<v::i16x8>(mq), low)),
                     out + i);
        }
    } else if (ch == 2) {
        // For 2 bytes, each step makes 8 outputs from 32 bytes. A 16-bit shift of each 32-bit lane
        // brings the second pixel under the first, and the mask keeps the low 16 bits before they
        // are packed.
        const v::i32x4 low = v::set1<v::i32x4>(0xffff);
        for (; i + 8 <= out_w; i += 8) {
            const v::u8x16 p = v::load<v::u8x16>(row + 4 * i), q = v::load<v::u8x16>(row + 4 * i + 16);
            const v::u8x16 mp = v::avg_round(p, v::bitcast<v::u8x16>(v::shr<16>(v::bitcast<v::u32x4>(p))));
            const v::u8x16 mq = v::avg_round(q, v::bitcast<v::u8x16>(v::shr<16>(v::bitcast<v::u32x4>(q))));
            v::store(v::bitcast<v::u8x16>(v::narrow_sat_u16(v::bit_and(v::bitcast<v::i32x4>(mp), low),
                                                            v::bit_and(v::bitcast<v::i32x4>(mq), low))),
                     out + 2 * i);
        }
    } else if (ch == 4) {
        // For 4 bytes, each step makes 4 outputs from 8 pixels. zip_lo(a, b) = [P0 P2 P4 P6] and
        // zip_hi(a, b) = [P1 P3 P5 P7], so the byte average gives outputs 0 to 3 in order.
        for (; i + 4 <= out_w; i += 4) {
            const v::u32x4 p = v::bitcast<v::u32x4>(v::load<v::u8x16>(row + 8 * i));
            const v::u32x4 q = v::bitcast<v::u32x4>(v::load<v::u8x16>(row + 8 * i + 16));
            const v::u32x4 a = v::zip_lo(p, q), b = v::zip_hi(p, q);  // P0 P4 P1 P5, P2 P6 P3 P7
            v::store(v::avg_round(v::bitcast<v::u8x16>(v::zip_lo(a, b)), v::bitcast<v::u8x16>(v::zip_hi(a, b))),
                     out + 4 * i);
        }
    } else {
        // Four outputs from 24 source bytes read as bytes 0-15 and 8-23: byte
        // lookups gather the even and the odd pixels (index 128 gives 0) into
        // bytes 0-11, and the 16-byte store's last 4 bytes are rewritten by the
        // next step (the last step stores 12 bytes only).
        alignas(16) static constexpr std::uint8_t EVEN_P[16] = {0, 1, 2, 6, 7, 8, 12, 13, 14, 128, 128, 128,
                                                                128, 128, 128, 128};
        alignas(16) static constexpr std::uint8_t EVEN_Q[16] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 10, 11, 12,
                                                                128, 128, 128, 128};
        alignas(16) static constexpr std::uint8_t ODD_P[16] = {3, 4, 5, 9, 10, 11, 15, 128, 128, 128, 128, 128,
                                                               128, 128, 128, 128};
        alignas(16) static constexpr std::uint8_t ODD_Q[16] = {128, 128, 128, 128, 128, 128, 128, 8, 9, 13, 14, 15,
                                                               128, 128, 128, 128};
        const v::u8x16 ep = v::load<v::u8x16>(EVEN_P), eq = v::load<v::u8x16>(EVEN_Q);
        const v::u8x16 op = v::load<v::u8x16>(ODD_P), oq = v::load<v::u8x16>(ODD_Q);
        // Each step makes 4 outputs from 8 source pixels, which is 24 bytes starting at 6 x i.
        for (; i + 4 <= out_w; i += 4) {
            const std::uint8_t* s = row + 6 * i;
            const v::u8x16 p = v::load<v::u8x16>(s), q = v::load<v::u8x16>(s + 8);
            const v::u8x16 even = v::bit_or(v::table_lookup(p, ep), v::table_lookup(q, eq));
            const v::u8x16 odd = v::bit_or(v::table_lookup(p, op), v::table_lookup(q, oq));
            const v::u8x16 m = v::avg_round(even, odd);
            // The full 16-byte store is used only when at least 16 output bytes remain from 3 x i.
            // For example, with out_w = 5 and i = 0, 15 < 16, so 12 bytes are stored and the byte
            // loop writes pixel 4.
            if (i + 4 < out_w && 3 * (out_w - i) >= 16)
                v::store(m, out + 3 * i);
            else
                v::store_partial(m, out + 3 * i, 12);
        }
    }
    // Leftover output bytes are done one at a time: b / ch is the output pixel and b % ch is its
    // channel.
    for (std::size_t b = i * ch; b < std::size_t{out_w} * ch; ++b) {
        const std::size_t pixel = b / ch, c = b % ch;
        out[b] = mean_byte(row[2 * pixel * ch + c], row[(2 * pixel + 1) * ch + c]);
    }
}

inline void average_rows(const std::uint8_t* a, const std::uint8_t* b, std::size_t len, std::uint8_t* out) {
    std::size_t i = 0;
    // The vector average must round like mean_byte so that the vector part and the byte tail
    // agree.
    for (; i + 16 <= len; i += 16) v::store(v::avg_round(v::load<v::u8x16>(a + i), v::load<v::u8x16>(b + i)), out + i);
    for (; i < len; ++i) out[i] = mean_byte(a[i], b[i]);
}

// The function pointers initialise ResampleRows in the order of its fields, so this list must
// follow the struct's member order.
inline const ResampleRows rows_set{&horizontal_row, &vertical_row,  &column_sums,
                                   &horizontal_planar, &halve_row, &average_rows};
