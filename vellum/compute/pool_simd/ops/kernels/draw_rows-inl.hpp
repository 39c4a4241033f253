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

// The channel of the byte at row offset p: p mod bpp, with the division
// done by a constant.
inline std::size_t phase(std::size_t p, std::size_t bpp) {
    switch (bpp) {
        case 1: return 0;
        case 2: return p & 1;
        case 3: return p % 3;
        default: return p & 3;
    }
}

// n < 16 bytes from s to d, without a call for the short pixel-sized cases.
inline void copy_bytes(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
    switch (n) {
        case 1: d[0] = s[0]; return;
        case 2: std::memcpy(d, s, 2); return;
        case 3: std::memcpy(d, s, 3); return;
        case 4: std::memcpy(d, s, 4); return;
        default: std::memcpy(d, s, n); return;
    }
}

// Bytes 16 .. 31 set: 16 bytes loaded from `ones + 16 - k` are set in the lanes
// from k on, from `ones + 32 - k` in the lanes below k.
alignas(16) inline constexpr std::uint8_t lane_window[48] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

inline void block_store(std::uint8_t* row, std::size_t block, std::size_t lo, std::size_t hi, const InkPattern& ink,
                        bool blend) {
    std::uint8_t* p = row + block;
    const v::u8x16 old = v::load<v::u8x16>(p);
    v::u8x16 put = v::load<v::u8x16>(ink.bytes + phase(block, ink.bpp));
    if (blend) put = mix_block(old, put, ink.alpha);
    // Lanes k with lo <= block + k < hi.
    const std::size_t from = lo > block ? (lo - block > 16 ? 16 : lo - block) : 0;
    const std::size_t to = hi > block ? (hi - block > 16 ? 16 : hi - block) : 0;
    const v::u8x16 mask = v::bit_and(v::load<v::u8x16>(lane_window + 16 - from), v::load<v::u8x16>(lane_window + 32 - to));
    v::store(v::select(mask, put, old), p);
}

inline DrawCounts span_store(std::uint8_t* row, std::size_t stride, std::size_t lo, std::size_t hi,
                             const InkPattern& ink, bool blend) {
    DrawCounts c;
    if (hi - lo < 16) {
        c.blocks = 1;
        if (!blend) {
            // Storing alone needs no old bytes: the block's lanes inside the
            // span, straight from the pattern (a load of the row would wait
            // for memory on every pixel of a steep line).
            copy_bytes(row + lo, ink.bytes + phase(lo, ink.bpp), hi - lo);
            return c;
        }
        block_store(row, lo + 16 <= stride ? lo : stride - 16, lo, hi, ink, blend);
        return c;
    }
    const std::size_t bpp = ink.bpp;
    if (bpp == 1 && !blend) {
        // One byte per pixel: the library's block fill is the fastest store.
        std::memset(row + lo, ink.bytes[0], hi - lo);
        c.blocks = (hi - lo) / 16;
        c.tail = (hi - lo) % 16;
        return c;
    }
    std::size_t j = phase(lo, bpp);
    // The pattern of consecutive blocks: one for 1, 2 and 4 bytes per pixel
    // (16 is a multiple of them), three in turn for 3.
    const std::size_t kinds = bpp == 3 ? 3 : 1;
    v::u8x16 pat[3];
    for (std::size_t k = 0; k < kinds; ++k) pat[k] = v::load<v::u8x16>(ink.bytes + (j + 16 * k) % bpp);
    std::size_t p = lo, k = 0;
    if (blend) {
        for (; p + 16 <= hi; p += 16, ++c.blocks) {
            v::store(mix_block(v::load<v::u8x16>(row + p), pat[k], ink.alpha), row + p);
            if (++k == kinds) k = 0;
        }
    } else if (kinds == 3) {
        for (; p + 48 <= hi; p += 48, c.blocks += 3) {
            v::store(pat[0], row + p);
            v::store(pat[1], row + p + 16);
            v::store(pat[2], row + p + 32);
        }
        for (; p + 16 <= hi; p += 16, ++c.blocks) v::store(pat[k++], row + p);
    } else {
        for (; p + 16 <= hi; p += 16, ++c.blocks) v::store(pat[0], row + p);
    }
    j = phase(p, bpp);
    if (!blend) {
        c.tail = hi - p;
        copy_bytes(row + p, ink.bytes + j, hi - p);
        return c;
    }
    for (; p < hi; ++p, ++c.tail) {
        const std::uint8_t s = ink.bytes[j];
        row[p] = blend ? mix_one(row[p], s, ink.alpha) : s;
        if (++j == bpp) j = 0;
    }
    return c;
}

inline constexpr DrawRows rows_set{&span_store, &block_store};
