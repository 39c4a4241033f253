// The body of rank_bisect_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

// 16 bytes from p, or the first n of them (the rest 0) without reading further.
inline v::u8x16 bisect_load(const std::uint8_t* p, std::size_t n) {
    return n >= 16 ? v::load<v::u8x16>(p) : v::load_partial<v::u8x16>(p, n);
}

inline void select(const std::uint8_t* const* rows, std::uint32_t size, std::size_t ch, std::size_t row_bytes,
                   std::size_t rank, std::uint8_t* out) {
    constexpr std::size_t MAX_N = std::size_t{RANK_BISECT_MAX_SIZE} * RANK_BISECT_MAX_SIZE;
    v::u8x16 e[MAX_N];
    const std::size_t n = std::size_t{size} * size;
    const v::u8x16 need = v::set1<v::u8x16>(static_cast<std::uint8_t>(n - rank)), zero = v::zero<v::u8x16>();
    for (std::size_t i = 0; i < row_bytes; i += 16) {
        const std::size_t len = row_bytes - i < 16 ? row_bytes - i : 16;
        // The window gathered once; lanes past the row hold 0 and are not stored.
        std::size_t k = 0;
        for (std::uint32_t r = 0; r < size; ++r)
            for (std::uint32_t dx = 0; dx < size; ++dx) e[k++] = bisect_load(rows[r] + dx * ch + i, len);
        v::u8x16 answer = v::zero<v::u8x16>();
        for (int b = 7; b >= 0; --b) {
            const v::u8x16 t = v::bit_or(answer, v::set1<v::u8x16>(static_cast<std::uint8_t>(1u << b)));
            // Samples at or above t, where t - e saturates to 0. The masks (all
            // ones, -1) are summed, two running sums of minus the count, so that
            // each step is one in-place add.
            v::u8x16 neg0 = v::zero<v::u8x16>(), neg1 = v::zero<v::u8x16>();
            std::size_t j = 0;
            for (; j + 1 < n; j += 2) {
                neg0 = v::add(neg0, v::eq(v::sub_sat(t, e[j]), zero));
                neg1 = v::add(neg1, v::eq(v::sub_sat(t, e[j + 1]), zero));
            }
            if (j < n) neg0 = v::add(neg0, v::eq(v::sub_sat(t, e[j]), zero));
            const v::u8x16 above = v::sub(zero, v::add(neg0, neg1));
            // At most `rank` samples below t (at least n - rank at or above it):
            // the sample of that rank is t or above.
            answer = v::select(v::gt(need, above), answer, t);
        }
        if (len == 16)
            v::store(answer, out + i);
        else
            v::store_partial(answer, out + i, len);
    }
}

inline const RankBisectRows rows_set{&select};
