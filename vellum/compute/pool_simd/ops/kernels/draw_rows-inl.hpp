// The row bodies of draw_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

// (255 − a)·d + a·s + 127 divided by 255, for a byte at a time: the sum plus
// 128, plus its high byte, shifted down by 8 is the quotient for every sum
// below 65536.
inline std::uint8_t mix_one(std::uint32_t d, std::uint32_t s, std::uint32_t a) {
    const std::uint32_t t = (255 - a) * d + a * s + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// The same on eight 16-bit lanes.
inline v::u16x8 mix_lanes(v::u16x8 d, v::u16x8 s, v::u16x8 a, v::u16x8 na) {
    const v::u16x8 t = v::add(v::add(v::mul(na, d), v::mul(a, s)), v::set1<v::u16x8>(128));
    return v::shr<8>(v::add(t, v::shr<8>(t)));
}

inline v::u8x16 mix_block(v::u8x16 old, v::u8x16 ink, std::uint8_t alpha) {
    const v::u16x8 a = v::set1<v::u16x8>(alpha), na = v::set1<v::u16x8>(static_cast<std::uint16_t>(255 - alpha));
    const v::u16x8 lo = mix_lanes(v::widen_lo(old), v::widen_lo(ink), a, na);
    const v::u16x8 hi = mix_lanes(v::widen_hi(old), v::widen_hi(ink), a, na);
    return v::narrow_trunc_u8(lo, hi);
}

inline v::u8x16 lane_index() {
    alignas(16) static constexpr std::uint8_t k[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return v::load<v::u8x16>(k);
}

inline void block_store(std::uint8_t* row, std::size_t block, std::size_t lo, std::size_t hi, const InkPattern& ink,
                        bool blend) {
    std::uint8_t* p = row + block;
    const v::u8x16 old = v::load<v::u8x16>(p);
    v::u8x16 put = v::load<v::u8x16>(ink.bytes + block % ink.bpp);
    if (blend) put = mix_block(old, put, ink.alpha);
    // Lanes k with lo <= block + k < hi: k < hi − block and not k < lo − block.
    const std::size_t from = lo > block ? lo - block : 0;
    const std::size_t to = hi > block ? (hi - block > 16 ? 16 : hi - block) : 0;
    const v::u8x16 k = lane_index();
    const v::u8x16 below_to = v::gt(v::set1<v::u8x16>(static_cast<std::uint8_t>(to)), k);
    const v::u8x16 below_from = v::gt(v::set1<v::u8x16>(static_cast<std::uint8_t>(from > 16 ? 16 : from)), k);
    v::store(v::select(v::bit_andnot(below_from, below_to), put, old), p);
}

inline DrawCounts span_store(std::uint8_t* row, std::size_t stride, std::size_t lo, std::size_t hi,
                             const InkPattern& ink, bool blend) {
    DrawCounts c;
    if (hi - lo < 16) {
        block_store(row, lo + 16 <= stride ? lo : stride - 16, lo, hi, ink, blend);
        c.blocks = 1;
        return c;
    }
    std::size_t p = lo;
    if (blend) {
        for (; p + 16 <= hi; p += 16, ++c.blocks) {
            const v::u8x16 put = v::load<v::u8x16>(ink.bytes + p % ink.bpp);
            v::store(mix_block(v::load<v::u8x16>(row + p), put, ink.alpha), row + p);
        }
    } else {
        for (; p + 16 <= hi; p += 16, ++c.blocks) v::store(v::load<v::u8x16>(ink.bytes + p % ink.bpp), row + p);
    }
    for (; p < hi; ++p, ++c.tail) {
        const std::uint8_t s = ink.bytes[p % ink.bpp];
        row[p] = blend ? mix_one(row[p], s, ink.alpha) : s;
    }
    return c;
}

inline constexpr DrawRows rows_set{&span_store, &block_store};
