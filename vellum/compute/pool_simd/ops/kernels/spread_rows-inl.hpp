// The row bodies of spread_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

inline void move_one(std::uint8_t* d, const std::uint8_t* s, std::size_t pixel) noexcept {
    for (std::size_t b = 0; b < pixel; ++b) d[b] = s[b];
}

inline SpreadCounts move_pixels(const std::uint8_t* src, const std::uint32_t* map, std::size_t pixel,
                                std::uint64_t i0, std::uint64_t i1, std::uint64_t total, std::uint8_t* out) {
    const std::size_t k = 16 / pixel;
    const std::uint64_t full_end = total - total % k;
    const std::uint64_t span_end_byte = i1 * pixel;
    SpreadCounts c;
    alignas(16) std::uint8_t block[16] = {};
    std::uint64_t i = i0;
    for (; i + k <= i1 && i + k <= full_end; i += k) {
        for (std::size_t j = 0; j < k; ++j) move_one(block + j * pixel, src + std::size_t{map[i + j]} * pixel, pixel);
        std::uint8_t* d = out + i * pixel;
        if (span_end_byte - i * pixel >= 16)
            v::store(v::load<v::u8x16>(block), d);
        else
            v::store_partial(v::load<v::u8x16>(block), d, k * pixel);
        c.blocks += 1;
    }
    for (; i < i1; ++i) {
        move_one(out + i * pixel, src + std::size_t{map[i]} * pixel, pixel);
        c.tail += 1;
    }
    return c;
}

inline const SpreadRows rows_set{&move_pixels};
