// The row bodies of geometry_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

template <std::size_t P>
struct LaneOf;
template <>
struct LaneOf<1> { using type = v::u8x16; };
template <>
struct LaneOf<2> { using type = v::u16x8; };
template <>
struct LaneOf<4> { using type = v::u32x4; };

// Transposes K = 16 / P rows of K pixels: after log2(K) rounds of interleaving
// row i with row i + K/2, block j holds column j.
template <std::size_t P>
inline void transpose_tile(v::u8x16* r) {
    using V = typename LaneOf<P>::type;
    constexpr std::size_t K = 16 / P;
    for (std::size_t round = 1; round < K; round *= 2) {
        v::u8x16 next[K];
        for (std::size_t i = 0; i < K / 2; ++i) {
            const V a = v::bitcast<V>(r[i]), b = v::bitcast<V>(r[i + K / 2]);
            next[2 * i] = v::bitcast<v::u8x16>(v::zip_lo(a, b));
            next[2 * i + 1] = v::bitcast<v::u8x16>(v::zip_hi(a, b));
        }
        for (std::size_t i = 0; i < K; ++i) r[i] = next[i];
    }
}

inline void move_pixel(std::uint8_t* d, const std::uint8_t* s, std::size_t pixel) {
    for (std::size_t b = 0; b < pixel; ++b) d[b] = s[b];
}

template <std::size_t P>
GeometryCounts swap_tiles(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, bool flip_x,
                          bool flip_y, std::uint32_t y0, std::uint32_t y1) {
    constexpr std::uint32_t K = 16 / P;
    const std::uint32_t ow = h;
    const std::uint32_t full_x = ow - ow % K;
    GeometryCounts c;
    auto source = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t sx = flip_x ? w - 1 - y : y, sy = flip_y ? h - 1 - x : x;
        return src + (std::size_t{sy} * w + sx) * P;
    };
    std::uint32_t y = y0;
    for (; y + K <= y1; y += K) {
        // Result rows y .. y + K - 1 read source columns sx_lo .. sx_lo + K - 1.
        const std::uint32_t sx_lo = flip_x ? w - (y + K) : y;
        for (std::uint32_t x = 0; x < full_x; x += K) {
            v::u8x16 r[K];
            for (std::uint32_t i = 0; i < K; ++i) {
                const std::uint32_t sy = flip_y ? h - 1 - (x + i) : x + i;
                r[i] = v::load<v::u8x16>(src + (std::size_t{sy} * w + sx_lo) * P);
            }
            transpose_tile<P>(r);
            for (std::uint32_t j = 0; j < K; ++j) {
                const std::uint32_t sx = sx_lo + j;
                const std::uint32_t oy = flip_x ? w - 1 - sx : sx;
                v::store(r[j], dst + (std::size_t{oy} * ow + x) * P);
            }
            c.blocks += K;
        }
        for (std::uint32_t row = y; row < y + K; ++row)
            for (std::uint32_t x = full_x; x < ow; ++x) move_pixel(dst + (std::size_t{row} * ow + x) * P, source(x, row), P);
        c.tail += std::uint64_t{K} * (ow - full_x) * P;
    }
    c.tail += std::uint64_t{y1 - y} * ow * P;
    for (; y < y1; ++y)
        for (std::uint32_t x = 0; x < ow; ++x) move_pixel(dst + (std::size_t{y} * ow + x) * P, source(x, y), P);
    return c;
}

// 3-byte pixels move one by one, in square tiles of 16 x 16 pixels so that the
// source columns a tile reads and the result rows it writes stay in cache.
inline GeometryCounts swap_triples(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h,
                                   bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1) {
    constexpr std::uint32_t T = 16;
    const std::uint32_t ow = h;
    for (std::uint32_t ty = y0; ty < y1; ty += std::min(T, y1 - ty)) {
        const std::uint32_t ty1 = ty + std::min(T, y1 - ty);
        for (std::uint32_t tx = 0; tx < ow; tx += std::min(T, ow - tx)) {
            const std::uint32_t tx1 = tx + std::min(T, ow - tx);
            // Down (or up) a source column: one row of the source per result pixel.
            const std::ptrdiff_t step = (flip_y ? -3 : 3) * static_cast<std::ptrdiff_t>(w);
            const std::uint32_t sy0 = flip_y ? h - 1 - tx : tx;
            for (std::uint32_t y = ty; y < ty1; ++y) {
                const std::uint32_t sx = flip_x ? w - 1 - y : y;
                std::uint8_t* d = dst + (std::size_t{y} * ow + tx) * 3;
                const std::uint8_t* sp = src + (std::size_t{sy0} * w + sx) * 3;
                for (std::uint32_t x = tx; x < tx1; ++x, d += 3, sp += step) move_pixel(d, sp, 3);
            }
        }
    }
    return {0, std::uint64_t{y1 - y0} * ow * 3};
}

inline GeometryCounts swap_any(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h,
                               std::size_t pixel, bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1) {
    if (w == 0 || h == 0 || y0 >= y1) return {};
    switch (pixel) {
        case 1: return swap_tiles<1>(src, dst, w, h, flip_x, flip_y, y0, y1);
        case 2: return swap_tiles<2>(src, dst, w, h, flip_x, flip_y, y0, y1);
        case 3: return swap_triples(src, dst, w, h, flip_x, flip_y, y0, y1);
        case 4: return swap_tiles<4>(src, dst, w, h, flip_x, flip_y, y0, y1);
        default: break;
    }
    const std::uint32_t ow = h;
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint32_t sx = flip_x ? w - 1 - y : y;
        for (std::uint32_t x = 0; x < ow; ++x) {
            const std::uint32_t sy = flip_y ? h - 1 - x : x;
            move_pixel(dst + (std::size_t{y} * ow + x) * pixel, src + (std::size_t{sy} * w + sx) * pixel, pixel);
        }
    }
    return {0, std::uint64_t{y1 - y0} * ow * pixel};
}

// Lane order that reverses the P-byte pixels of a block, keeping each pixel's bytes.
template <std::size_t P>
inline v::u8x16 reverse_mask() {
    std::uint8_t m[16];
    for (std::size_t j = 0; j < 16; ++j) m[j] = static_cast<std::uint8_t>((16 / P - 1 - j / P) * P + j % P);
    return v::load<v::u8x16>(m);
}

// The row of n bytes (w pixels) with its pixels in reverse order.
inline GeometryCounts mirror_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t pixel) {
    std::size_t i = 0;
    if (pixel == 1 || pixel == 2 || pixel == 4) {
        const v::u8x16 m = pixel == 1 ? reverse_mask<1>() : pixel == 2 ? reverse_mask<2>() : reverse_mask<4>();
        for (; i + 16 <= n; i += 16) v::store(v::table_lookup(v::load<v::u8x16>(in + n - i - 16), m), out + i);
    }
    const std::size_t blocks = i / 16;  // whole blocks of 1-, 2- and 4-byte pixels
    if (pixel == 3) {
        // Five pixels a step: the 16 bytes before the next source pixels hold five
        // whole ones after their first byte; one lane lookup reverses them, and the
        // 16th byte stored is rewritten by the next step (or the pixels after).
        static constexpr std::uint8_t REVERSE5[16] = {13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, 0};
        const v::u8x16 m = v::load<v::u8x16>(REVERSE5);
        for (; i + 16 <= n; i += 15) v::store(v::table_lookup(v::load<v::u8x16>(in + n - i - 16), m), out + i);
        for (; i < n; i += 3) move_pixel(out + i, in + n - i - 3, 3);
    }
    for (; i < n; i += pixel) move_pixel(out + i, in + n - i - pixel, pixel);
    return {blocks, n - blocks * 16};
}

// One library copy (as wide as the processor allows); the counts are those of a
// copy made 16 bytes at a time.
inline GeometryCounts copy_row(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    std::memcpy(out, in, n);
    return {(n + 15) / 16, n % 16};
}

inline GeometryCounts flip_any(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h,
                               std::size_t pixel, bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1) {
    GeometryCounts c;
    const std::size_t n = std::size_t{w} * pixel;
    if (n == 0) return c;
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint32_t sy = flip_y ? h - 1 - y : y;
        const GeometryCounts r = flip_x ? mirror_row(src + std::size_t{sy} * n, dst + std::size_t{y} * n, n, pixel)
                                        : copy_row(src + std::size_t{sy} * n, dst + std::size_t{y} * n, n);
        c.blocks += r.blocks;
        c.tail += r.tail;
    }
    return c;
}

inline const GeometryRows rows_set{&swap_any, &flip_any};
