// The row bodies of bilinear_halving_rows.hpp, included inside a namespace that
// names the vector half as `v` (no include guard, no includes of its own).

// One window's byte, (a + 3b + 3c + d + 4) >> 3 (at most 255).
inline std::uint8_t halving_byte(unsigned a, unsigned b, unsigned c, unsigned d) {
    return static_cast<std::uint8_t>((a + d + 3 * (b + c) + 4) >> 3);
}

// The same over 8 lanes of 16 bits.
inline v::u16x8 halving_lanes(v::u16x8 a, v::u16x8 b, v::u16x8 c, v::u16x8 d) {
    const v::u16x8 mid = v::add(b, c);
    const v::u16x8 sum = v::add(v::add(a, d), v::add(mid, v::shl<1>(mid)));
    return v::shr<3>(v::add(sum, v::set1<v::u16x8>(4)));
}

// The same over 16 bytes: each half widened to 16-bit lanes and narrowed back.
inline v::u8x16 halving_bytes(v::u8x16 a, v::u8x16 b, v::u8x16 c, v::u8x16 d) {
    const v::u16x8 lo = halving_lanes(v::widen_lo(a), v::widen_lo(b), v::widen_lo(c), v::widen_lo(d));
    const v::u16x8 hi = halving_lanes(v::widen_hi(a), v::widen_hi(b), v::widen_hi(c), v::widen_hi(d));
    return v::narrow_sat_u8(v::bitcast<v::i16x8>(lo), v::bitcast<v::i16x8>(hi));
}

// The windows at 16 consecutive bytes of a row of `ch`-byte pixels: bytes
// s .. s + 15 + 3 ch are read.
inline v::u8x16 halving_window_sums(const std::uint8_t* s, std::size_t ch) {
    return halving_bytes(v::load<v::u8x16>(s), v::load<v::u8x16>(s + ch), v::load<v::u8x16>(s + 2 * ch),
                         v::load<v::u8x16>(s + 3 * ch));
}

// Output byte j of a row of ch-byte pixels is the window at source byte
// 2j - j % ch (pixel 2 (j / ch), channel j % ch). Sixteen output bytes from j0 on
// come from the 32 window bytes from 2 j0 - p on (p = j0 % ch): byte k from byte
// 2k + p - (p + k) % ch of them (at most 31). The lookups pick them from the
// lower and the upper 16 (index 0x80: nothing from that half).
struct HalvingPicks {
    std::uint8_t idx[4][4][2][16];  // [ch - 1][p][lower, upper][k]
};

constexpr HalvingPicks make_halving_picks() {
    HalvingPicks t{};
    for (std::size_t ch = 1; ch <= 4; ++ch)
        for (std::size_t p = 0; p < ch; ++p)
            for (std::size_t k = 0; k < 16; ++k) {
                const std::size_t rel = 2 * k + p - (p + k) % ch;
                t.idx[ch - 1][p][0][k] = static_cast<std::uint8_t>(rel < 16 ? rel : 0x80);
                t.idx[ch - 1][p][1][k] = static_cast<std::uint8_t>(rel >= 16 ? rel - 16 : 0x80);
            }
    return t;
}

inline constexpr HalvingPicks HALVING_PICKS = make_halving_picks();

inline void halving_row(const std::uint8_t* src, std::size_t ch, std::size_t cols, std::uint8_t* out) {
    const std::size_t n = cols * ch;
    const std::size_t readable = (2 * cols + 2) * ch;
    std::size_t j = 0;
    if (ch == 1) {
        // Grey: the 16-bit lanes of 16 source bytes hold the even pixels in their
        // low and the odd ones in their high bytes, so the windows are summed in
        // place, no picking needed (bytes 2 j0 .. 2 j0 + 33 are read).
        const v::u16x8 low = v::set1<v::u16x8>(0x00ff);
        auto eight = [&](const std::uint8_t* t) {
            const v::u16x8 x = v::bitcast<v::u16x8>(v::load<v::u8x16>(t));
            const v::u16x8 y = v::bitcast<v::u16x8>(v::load<v::u8x16>(t + 2));
            return v::bitcast<v::i16x8>(halving_lanes(v::bit_and(x, low), v::shr<8>(x), v::bit_and(y, low), v::shr<8>(y)));
        };
        for (; j + 16 <= n; j += 16) v::store(v::narrow_sat_u8(eight(src + 2 * j), eight(src + 2 * j + 16)), out + j);
    }
    for (; j + 16 <= n; j += 16) {
        const std::size_t p = j % ch;
        const std::size_t base = 2 * j - p;
        if (base + 32 + 3 * ch > readable) break;  // the rest byte by byte
        const v::u8x16 lo = halving_window_sums(src + base, ch);
        const v::u8x16 hi = halving_window_sums(src + base + 16, ch);
        const auto& picks = HALVING_PICKS.idx[ch - 1][p];
        v::store(v::bit_or(v::table_lookup(lo, v::load<v::u8x16>(picks[0])),
                           v::table_lookup(hi, v::load<v::u8x16>(picks[1]))),
                 out + j);
    }
    for (; j < n; ++j) {
        const std::size_t i = 2 * j - j % ch;
        out[j] = halving_byte(src[i], src[i + ch], src[i + 2 * ch], src[i + 3 * ch]);
    }
}

inline void halving_rows(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2,
                         const std::uint8_t* r3, std::uint8_t* out, std::size_t len) {
    std::size_t i = 0;
    for (; i + 16 <= len; i += 16)
        v::store(halving_bytes(v::load<v::u8x16>(r0 + i), v::load<v::u8x16>(r1 + i), v::load<v::u8x16>(r2 + i),
                               v::load<v::u8x16>(r3 + i)),
                 out + i);
    for (; i < len; ++i) out[i] = halving_byte(r0[i], r1[i], r2[i], r3[i]);
}

inline const BilinearHalvingRows rows_set{&halving_row, &halving_rows};
