// The row bodies of point_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

// Every body reads a block before it writes it, so `in` may equal `out`.
inline void invert_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    const v::u8x16 ones = v::set1<v::u8x16>(0xff);
    std::size_t i = 0;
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

// Each band is held as 16 slices; a block is looked up in every band present
// and each lane keeps the band of its channel. Blocks start 16 bytes apart, so
// the channel of lane 0 cycles through (16 x block) mod channels: the lane
// masks of every phase are built once per row.
inline void lut_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels,
                    const std::uint8_t* tables) {
    v::Table256 band[4];
    for (std::size_t c = 0; c < channels; ++c) band[c] = v::load_table256(tables + 256 * c);
    // lane_of[phase][c]: the lanes of channel c in a block whose lane 0 is of channel `phase`.
    v::u8x16 lane_of[4][4];
    for (std::size_t phase = 0; phase < channels; ++phase)
        for (std::size_t c = 0; c < channels; ++c) {
            std::uint8_t m[16];
            for (std::size_t j = 0; j < 16; ++j) m[j] = (phase + j) % channels == c ? 0xff : 0;
            lane_of[phase][c] = v::load<v::u8x16>(m);
        }
    auto block = [&](v::u8x16 x, std::size_t phase) {
        if (channels == 1) return v::lookup256(band[0], x);
        v::u8x16 r = v::zero<v::u8x16>();
        for (std::size_t c = 0; c < channels; ++c) r = v::select(lane_of[phase][c], v::lookup256(band[c], x), r);
        return r;
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) v::store(block(v::load<v::u8x16>(in + i), i % channels), out + i);
    if (i < n) v::store_partial(block(v::load_partial<v::u8x16>(in + i, n - i), i % channels), out + i, n - i);
}

inline const PointRows rows_set = {&invert_row, &mask_row, &solarize_row, &lut_row};
