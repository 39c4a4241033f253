// The column body of blur_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

// The 16 bytes as four blocks of u32.
inline void widen_bytes(v::u8x16 b, v::u32x4* q) {
    const v::u16x8 lo = v::widen_lo(b), hi = v::widen_hi(b);
    q[0] = v::widen_lo(lo);
    q[1] = v::widen_hi(lo);
    q[2] = v::widen_lo(hi);
    q[3] = v::widen_hi(hi);
}

// The rows are walked once from the top; the window sums of every column block
// wait in `sums` (four u32 blocks per 16 columns) between rows, so each step reads
// three input rows and writes one output row in order.
inline void box_columns(const std::uint8_t* in, std::uint8_t* out, std::size_t row_bytes, std::size_t begin,
                        std::size_t end, std::uint32_t rows, std::uint64_t ri, std::uint32_t ww, std::uint32_t fw) {
    if (rows == 0 || begin >= end) return;
    const std::int64_t last = std::int64_t{rows} - 1;
    const std::int64_t r = static_cast<std::int64_t>(ri);
    const auto clamp = [last](std::int64_t j) { return j < 0 ? 0 : j > last ? last : j; };
    const v::u32x4 wv = v::set1<v::u32x4>(ww), fv = v::set1<v::u32x4>(fw), half = v::set1<v::u32x4>(1u << 23);
    const std::size_t blocks = (end - begin + 15) / 16;
    std::vector<v::u32x4> sums(4 * blocks);
    const auto load = [&](std::int64_t j, std::size_t i, v::u32x4* q) {
        const std::size_t n = end - i < 16 ? end - i : 16;
        const std::uint8_t* p = in + static_cast<std::size_t>(clamp(j)) * row_bytes + i;
        widen_bytes(n == 16 ? v::load<v::u8x16>(p) : v::load_partial<v::u8x16>(p, n), q);
    };
    // The window of row -1: rows -1 - ri .. ri - 1, clamped; rows beyond the image
    // count as the first and last ones by multiplication.
    const std::uint64_t below = std::min<std::uint64_t>(ri + 1, rows);
    const v::u32x4 head = v::set1<v::u32x4>(static_cast<std::uint32_t>(ri + 1));
    const v::u32x4 beyond = v::set1<v::u32x4>(static_cast<std::uint32_t>(ri + 1 - below));
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t i = begin + 16 * b;
        v::u32x4* acc = sums.data() + 4 * b;
        v::u32x4 q[4];
        load(0, i, q);
        for (int k = 0; k < 4; ++k) acc[k] = v::mul(q[k], head);
        for (std::int64_t j = 0; j + 1 < static_cast<std::int64_t>(below); ++j) {
            load(j, i, q);
            for (int k = 0; k < 4; ++k) acc[k] = v::add(acc[k], q[k]);
        }
        load(last, i, q);
        for (int k = 0; k < 4; ++k) acc[k] = v::add(acc[k], v::mul(q[k], beyond));
    }
    for (std::int64_t y = 0; y <= last; ++y) {
        std::uint8_t* d = out + static_cast<std::size_t>(y) * row_bytes;
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t i = begin + 16 * b, n = end - i < 16 ? end - i : 16;
            v::u32x4* acc = sums.data() + 4 * b;
            v::u32x4 add[4], sub[4], right[4];
            load(y + r, i, add);
            load(y - r - 1, i, sub);
            load(y + r + 1, i, right);
            v::i32x4 o[4];
            for (int k = 0; k < 4; ++k) {
                acc[k] = v::sub(v::add(acc[k], add[k]), sub[k]);
                const v::u32x4 s = v::add(v::add(v::mul(acc[k], wv), v::mul(v::add(sub[k], right[k]), fv)), half);
                o[k] = v::bitcast<v::i32x4>(v::shr<24>(s));
            }
            const v::u8x16 bytes = v::narrow_sat_u8(v::narrow_sat_i16(o[0], o[1]), v::narrow_sat_i16(o[2], o[3]));
            if (n == 16)
                v::store(bytes, d + i);
            else
                v::store_partial(bytes, d + i, n);
        }
    }
}

inline const BlurRows rows_set{&box_columns};
