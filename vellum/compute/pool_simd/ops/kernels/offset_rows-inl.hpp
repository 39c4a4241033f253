// The row bodies of offset_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

// For each split m = 1 .. 15 (the bytes left before the row's end): the lanes of
// the row's last 16 bytes that start the block, then those of its first 16
// bytes that end it; 0x80 selects nothing.
struct SplitTables {
    std::uint8_t last[16][16];
    std::uint8_t first[16][16];
};

constexpr SplitTables make_split_tables() {
    SplitTables t{};
    for (int m = 0; m < 16; ++m)
        for (int j = 0; j < 16; ++j) {
            t.last[m][j] = static_cast<std::uint8_t>(j < m ? 16 - m + j : 0x80);
            t.first[m][j] = static_cast<std::uint8_t>(j >= m ? j - m : 0x80);
        }
    return t;
}

inline constexpr SplitTables SPLIT = make_split_tables();

// Bytes (t + k) mod n of the row for k = 0 .. 15 (n >= 16, t < n).
inline v::u8x16 circular_block(const std::uint8_t* row, std::size_t n, std::size_t t) noexcept {
    if (t + 16 <= n) return v::load<v::u8x16>(row + t);
    const std::size_t m = n - t;
    const v::u8x16 last = v::load<v::u8x16>(row + n - 16), first = v::load<v::u8x16>(row);
    return v::bit_or(v::table_lookup(last, v::load<v::u8x16>(SPLIT.last[m])),
                     v::table_lookup(first, v::load<v::u8x16>(SPLIT.first[m])));
}

inline OffsetCounts wide_row(const std::uint8_t* row, std::size_t n, std::size_t s, std::uint8_t* out) {
    OffsetCounts c;
    std::size_t t = s, k = 0;
    for (; k + 16 <= n; k += 16) {
        v::store(circular_block(row, n, t), out + k);
        t += 16;
        if (t >= n) t -= n;
        c.blocks += 1;
    }
    if (k < n) {
        v::store_partial(circular_block(row, n, t), out + k, n - k);
        c.tail = n - k;
    }
    return c;
}

inline OffsetCounts narrow(const std::uint8_t* src, std::uint32_t w, std::uint32_t h, std::size_t c,
                           std::uint64_t ax, std::uint64_t ay, std::uint8_t* out) {
    const std::size_t total = std::size_t{w} * h * c;
    OffsetCounts counts;
    // Byte b of result pixel x of its row, and the source pixel (sx, sy) it
    // comes from; advanced byte by byte.
    std::uint64_t x = 0, b = 0;
    std::uint64_t sx = ax % w, sy = ay % h;
    for (std::size_t i = 0; i < total; i += 16) {
        alignas(16) std::uint8_t block[16] = {};
        const std::size_t n = total - i < 16 ? total - i : 16;
        for (std::size_t j = 0; j < n; ++j) {
            block[j] = src[(sy * w + sx) * c + b];
            if (++b == c) {
                b = 0;
                ++x;
                if (++sx == w) sx = 0;
                if (x == w) {
                    x = 0;
                    sx = ax % w;
                    if (++sy == h) sy = 0;
                }
            }
        }
        const v::u8x16 blk = v::load<v::u8x16>(block);
        if (n == 16)
            v::store(blk, out + i);
        else
            v::store_partial(blk, out + i, n);
        counts.blocks += 1;
    }
    counts.tail = total % 16;
    return counts;
}

inline const OffsetRows rows_set{&wide_row, &narrow};
