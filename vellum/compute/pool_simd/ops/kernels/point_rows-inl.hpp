// The row bodies of point_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

// Every body reads a block before it writes it, so `in` may equal `out`.
inline void invert_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    const v::u8x16 ones = v::set1<v::u8x16>(0xff);
    std::size_t i = 0;
    // Four blocks loaded before any is stored: more loads in flight per store
    // (the complement is bound by memory, not by the xor).
    for (; i + 64 <= n; i += 64) {
        const v::u8x16 x0 = v::load<v::u8x16>(in + i), x1 = v::load<v::u8x16>(in + i + 16);
        const v::u8x16 x2 = v::load<v::u8x16>(in + i + 32), x3 = v::load<v::u8x16>(in + i + 48);
        v::store(v::bit_xor(x0, ones), out + i);
        v::store(v::bit_xor(x1, ones), out + i + 16);
        v::store(v::bit_xor(x2, ones), out + i + 32);
        v::store(v::bit_xor(x3, ones), out + i + 48);
    }
    for (; i + 16 <= n; i += 16) v::store(v::bit_xor(v::load<v::u8x16>(in + i), ones), out + i);
    if (i < n) v::store_partial(v::bit_xor(v::load_partial<v::u8x16>(in + i, n - i), ones), out + i, n - i);
}

inline void mask_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t keep) {
    const v::u8x16 k = v::set1<v::u8x16>(keep);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) v::store(v::bit_and(v::load<v::u8x16>(in + i), k), out + i);
    if (i < n) v::store_partial(v::bit_and(v::load_partial<v::u8x16>(in + i, n - i), k), out + i, n - i);
}

// v >= t exactly where max(v, t) == v; the mask then complements those bytes.
inline v::u8x16 solarize_block(v::u8x16 x, v::u8x16 t) { return v::bit_xor(x, v::eq(v::max(x, t), x)); }

inline void solarize_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t threshold) {
    const v::u8x16 t = v::set1<v::u8x16>(threshold);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) v::store(solarize_block(v::load<v::u8x16>(in + i), t), out + i);
    if (i < n) v::store_partial(solarize_block(v::load_partial<v::u8x16>(in + i, n - i), t), out + i, n - i);
}

// One band: every byte goes through the same table, 16 at a time.
inline void lut_row_one(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const std::uint8_t* table) {
    const v::Table256 band = v::load_table256(table);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) v::store(v::lookup256(band, v::load<v::u8x16>(in + i)), out + i);
    if (i < n) v::store_partial(v::lookup256(band, v::load_partial<v::u8x16>(in + i, n - i)), out + i, n - i);
}

// C bands (2 to 4): a group of C blocks holds 16 whole pixels. Their bytes are
// gathered into one block per channel (16-lane shuffles whose out-of-range
// lanes give 0, OR-ed over the group's blocks), each is looked up once in its
// own band, and the results are scattered back to the lanes they came from. A
// row's last partial group goes through a zeroed group.
template <std::size_t C>
void lut_row_bands(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const std::uint8_t* tables) {
    const auto& masks = kernels::group_masks<C>();
    v::Table256 band[C];
    v::u8x16 gather[C][C], scatter[C][C];
    for (std::size_t c = 0; c < C; ++c) {
        band[c] = v::load_table256(tables + 256 * c);
        for (std::size_t b = 0; b < C; ++b) {
            gather[c][b] = v::load<v::u8x16>(masks.gather[c][b]);
            scatter[b][c] = v::load<v::u8x16>(masks.scatter[b][c]);
        }
    }
    auto group = [&](const std::uint8_t* src, std::uint8_t* dst) {
        v::u8x16 blk[C], plane[C];
        for (std::size_t b = 0; b < C; ++b) blk[b] = v::load<v::u8x16>(src + 16 * b);
        for (std::size_t c = 0; c < C; ++c) {
            v::u8x16 p = v::table_lookup(blk[0], gather[c][0]);
            for (std::size_t b = 1; b < C; ++b) p = v::bit_or(p, v::table_lookup(blk[b], gather[c][b]));
            plane[c] = v::lookup256(band[c], p);
        }
        for (std::size_t b = 0; b < C; ++b) {
            v::u8x16 o = v::table_lookup(plane[0], scatter[b][0]);
            for (std::size_t c = 1; c < C; ++c) o = v::bit_or(o, v::table_lookup(plane[c], scatter[b][c]));
            v::store(o, dst + 16 * b);
        }
    };
    constexpr std::size_t step = 16 * C;
    std::size_t i = 0;
    for (; i + step <= n; i += step) group(in + i, out + i);
    if (i < n) {
        alignas(16) std::uint8_t block[step] = {};
        std::memcpy(block, in + i, n - i);
        group(block, block);
        std::memcpy(out + i, block, n - i);
    }
}

// Plain byte loads, 8 bytes (one band) or four pixels (C bands) per step. On
// x86-64 the 128-bit shuffle lookup (16 shuffles and a blend tree per block)
// only matches byte loads, and the gather and scatter of several bands make it
// slower; the images are big enough for memory to set the pace. So the SSE4.1
// set takes this form for tables (the bytes are the same); NEON's four-register
// table lookups keep the vector form.
template <std::size_t C>
void lut_row_loads(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const std::uint8_t* tables) {
    constexpr std::size_t step = C == 1 ? 8 : 4 * C;
    std::size_t i = 0;
    for (; i + step <= n; i += step)
        for (std::size_t k = 0; k < step; ++k) out[i + k] = tables[256 * (k % C) + in[i + k]];
    for (std::size_t c = 0; i < n; ++i, c = (c + 1) % C) out[i] = tables[256 * c + in[i]];
}

inline void lut_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels,
                    const std::uint8_t* tables) {
#if VELLUM_VEC_SSE41
    constexpr bool shuffle_lookup = !std::is_same_v<v::u8x16, vec::sse41::u8x16>;
#else
    constexpr bool shuffle_lookup = true;
#endif
    switch (channels) {
        case 1: shuffle_lookup ? lut_row_one(in, out, n, tables) : lut_row_loads<1>(in, out, n, tables); break;
        case 2: shuffle_lookup ? lut_row_bands<2>(in, out, n, tables) : lut_row_loads<2>(in, out, n, tables); break;
        case 3: shuffle_lookup ? lut_row_bands<3>(in, out, n, tables) : lut_row_loads<3>(in, out, n, tables); break;
        default: shuffle_lookup ? lut_row_bands<4>(in, out, n, tables) : lut_row_loads<4>(in, out, n, tables); break;
    }
}

inline const PointRows rows_set = {&invert_row, &mask_row, &solarize_row, &lut_row};
