// Sixteen interleaved pixels as one block per channel and back, for row bodies
// included inside a namespace that names the vector half `v` (no include guard:
// included once per half by each body that uses it). The shuffle masks are those
// of point_rows.hpp (entries 0..15 or 0xff, so the plain shuffle serves): 3 or
// 4 loads and stores per group of 16 pixels.

// Sixteen pixels of C interleaved bytes as one block per channel.
template <std::size_t C>
inline void gather_planes(const std::uint8_t* src, v::u8x16 (&plane)[4]) {
    if constexpr (C == 1) {
        plane[0] = v::load<v::u8x16>(src);
    } else {
        const auto& masks = kernels::group_masks<C>();
        v::u8x16 blk[C];
        for (std::size_t b = 0; b < C; ++b) blk[b] = v::load<v::u8x16>(src + 16 * b);
        for (std::size_t c = 0; c < C; ++c) {
            v::u8x16 p = v::table_shuffle(blk[0], v::load<v::u8x16>(masks.gather[c][0]));
            for (std::size_t b = 1; b < C; ++b)
                p = v::bit_or(p, v::table_shuffle(blk[b], v::load<v::u8x16>(masks.gather[c][b])));
            plane[c] = p;
        }
    }
}

// One block per channel back to sixteen pixels of D interleaved bytes.
template <std::size_t D>
inline void scatter_planes(const v::u8x16 (&plane)[4], std::uint8_t* dst) {
    if constexpr (D == 1) {
        v::store(plane[0], dst);
    } else {
        const auto& masks = kernels::group_masks<D>();
        for (std::size_t b = 0; b < D; ++b) {
            v::u8x16 o = v::table_shuffle(plane[0], v::load<v::u8x16>(masks.scatter[b][0]));
            for (std::size_t c = 1; c < D; ++c)
                o = v::bit_or(o, v::table_shuffle(plane[c], v::load<v::u8x16>(masks.scatter[b][c])));
            v::store(o, dst + 16 * b);
        }
    }
}
