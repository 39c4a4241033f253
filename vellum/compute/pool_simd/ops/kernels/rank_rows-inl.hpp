// The row bodies of rank_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

// 16 bytes from p, or the first n of them (the rest 0) without reading further.
inline v::u8x16 load_bytes(const std::uint8_t* p, std::size_t n) {
    return n >= 16 ? v::load<v::u8x16>(p) : v::load_partial<v::u8x16>(p, n);
}
inline void store_bytes(v::u8x16 x, std::uint8_t* p, std::size_t n) {
    if (n >= 16)
        v::store(x, p);
    else
        v::store_partial(x, p, n);
}

inline void sort_columns(std::uint8_t* rows, std::size_t stride, std::size_t n, const RankComparator* net,
                         std::size_t count) {
    for (std::size_t c = 0; c < count; ++c) {
        std::uint8_t* a = rows + net[c].first * stride;
        std::uint8_t* b = rows + net[c].second * stride;
        for (std::size_t i = 0; i < n; i += 16) {
            const std::size_t len = n - i;
            const v::u8x16 x = load_bytes(a + i, len), y = load_bytes(b + i, len);
            store_bytes(v::min(x, y), a + i, len);
            store_bytes(v::max(x, y), b + i, len);
        }
    }
}

// 64 bytes (four vectors) per wire and block, so each comparator's wire indices
// are read once for four exchanges.
inline void select_bytes(const std::uint8_t* cols, std::size_t stride, std::uint32_t size, std::size_t ch,
                         std::size_t row_bytes, const RankComparator* net, std::size_t count, std::size_t out_wire,
                         std::uint8_t* out) {
    constexpr std::size_t B = 4;
    v::u8x16 w[49][B];
    for (std::size_t i = 0; i < row_bytes; i += 16 * B) {
        std::size_t wire = 0;
        for (std::uint32_t dx = 0; dx < size; ++dx)
            for (std::uint32_t r = 0; r < size; ++r, ++wire)
                for (std::size_t k = 0; k < B; ++k) {
                    const std::size_t at = i + 16 * k;
                    w[wire][k] = at < row_bytes ? load_bytes(cols + r * stride + dx * ch + at, row_bytes - at)
                                                : v::zero<v::u8x16>();
                }
        for (std::size_t c = 0; c < count; ++c) {
            v::u8x16* a = w[net[c].first];
            v::u8x16* b = w[net[c].second];
            for (std::size_t k = 0; k < B; ++k) {
                const v::u8x16 x = a[k], y = b[k];
                a[k] = v::min(x, y);
                b[k] = v::max(x, y);
            }
        }
        for (std::size_t k = 0; k < B && i + 16 * k < row_bytes; ++k)
            store_bytes(w[out_wire][k], out + i + 16 * k, row_bytes - i - 16 * k);
    }
}

// The same 64-byte blocks: the shared network once, then each output's own.
inline void select_pair(const std::uint8_t* cols, std::size_t stride, std::uint32_t size, std::size_t ch,
                        std::size_t row_bytes, const RankComparator* shared, std::size_t shared_count,
                        const std::size_t* shared_outs, std::size_t m, const std::uint8_t* const* own_rows,
                        const RankComparator* own, std::size_t own_count, std::size_t own_out,
                        std::uint8_t* const* out) {
    constexpr std::size_t B = 4;
    v::u8x16 w[42][B];
    v::u8x16 o[64][B];
    const auto exchange = [](v::u8x16* a, v::u8x16* b) {
        for (std::size_t k = 0; k < B; ++k) {
            const v::u8x16 x = a[k], y = b[k];
            a[k] = v::min(x, y);
            b[k] = v::max(x, y);
        }
    };
    const auto load_block = [&](v::u8x16* dst, const std::uint8_t* p, std::size_t i) {
        for (std::size_t k = 0; k < B; ++k) {
            const std::size_t at = i + 16 * k;
            dst[k] = at < row_bytes ? load_bytes(p + at, row_bytes - at) : v::zero<v::u8x16>();
        }
    };
    for (std::size_t i = 0; i < row_bytes; i += 16 * B) {
        std::size_t wire = 0;
        for (std::uint32_t dx = 0; dx < size; ++dx)
            for (std::uint32_t r = 0; r + 1 < size; ++r, ++wire) load_block(w[wire], cols + r * stride + dx * ch, i);
        for (std::size_t c = 0; c < shared_count; ++c) exchange(w[shared[c].first], w[shared[c].second]);
        for (std::size_t out_row = 0; out_row < 2; ++out_row) {
            for (std::size_t j = 0; j < m; ++j)
                for (std::size_t k = 0; k < B; ++k) o[j][k] = w[shared_outs[j]][k];
            for (std::uint32_t dx = 0; dx < size; ++dx) load_block(o[m + dx], own_rows[out_row] + dx * ch, i);
            for (std::size_t c = 0; c < own_count; ++c) exchange(o[own[c].first], o[own[c].second]);
            for (std::size_t k = 0; k < B && i + 16 * k < row_bytes; ++k)
                store_bytes(o[own_out][k], out[out_row] + i + 16 * k, row_bytes - i - 16 * k);
        }
    }
}

// ---- select_pair with networks fixed at compile time. Every wire index is then
// a constant, so the wires stay in registers: an exchange is a minimum and a
// maximum instead of two loads and two stores.
[[gnu::always_inline]] inline void exchange_in_place(v::u8x16& a, v::u8x16& b) {
    const v::u8x16 x = a;
    a = v::min(x, b);
    b = v::max(x, b);
}

template <const auto& NET, std::size_t... I>
[[gnu::always_inline]] inline void run_fixed(v::u8x16* w, std::index_sequence<I...>) {
    (exchange_in_place(w[NET[I].first], w[NET[I].second]), ...);
}

template <class P, std::uint32_t SIZE>
inline void select_pair_with(const std::uint8_t* cols, std::size_t stride, std::size_t ch, std::size_t row_bytes,
                             const std::uint8_t* const* own_rows, std::uint8_t* const* out) {
    for (std::size_t i = 0; i < row_bytes; i += 16) {
        const std::size_t len = row_bytes - i;
        v::u8x16 w[P::SHARED_N];
#pragma GCC unroll 64
        for (std::size_t wire = 0; wire < P::SHARED_N; ++wire)
            w[wire] = load_bytes(cols + wire % (SIZE - 1) * stride + wire / (SIZE - 1) * ch + i, len);
        run_fixed<P::SHARED>(w, std::make_index_sequence<P::SHARED_COUNT>{});
#pragma GCC unroll 2
        for (std::size_t o = 0; o < 2; ++o) {
            v::u8x16 q[P::M + SIZE];
#pragma GCC unroll 64
            for (std::size_t j = 0; j < P::M; ++j) q[j] = w[P::OUTS[j]];
#pragma GCC unroll 64
            for (std::size_t dx = 0; dx < SIZE; ++dx) q[P::M + dx] = load_bytes(own_rows[o] + dx * ch + i, len);
            run_fixed<P::OWN>(q, std::make_index_sequence<P::OWN_COUNT>{});
            store_bytes(q[P::OWN_OUT], out[o] + i, len);
        }
    }
}

// Every size and rank of the pair path (windows of 3, 5 and 7) has its networks
// fixed in the vector half: one instance per rank, found through a table per
// size. The scalar half (a fallback) builds none, to keep its compile short.
#if VELLUM_RANK_ROWS_FIXED_PAIRS
struct PairKernels {
    template <class P, std::uint32_t SIZE>
    static constexpr FixedPairFn fn = &select_pair_with<P, SIZE>;
};
inline bool select_pair_fixed(const std::uint8_t* cols, std::size_t stride, std::uint32_t size, std::size_t rank,
                              std::size_t ch, std::size_t row_bytes, const std::uint8_t* const* own_rows,
                              std::uint8_t* const* out) {
    return run_fixed_pair<PairKernels>(cols, stride, size, rank, ch, row_bytes, own_rows, out);
}
#else
inline bool select_pair_fixed(const std::uint8_t*, std::size_t, std::uint32_t, std::size_t, std::size_t, std::size_t,
                              const std::uint8_t* const*, std::uint8_t* const*) {
    return false;
}
#endif

// The median of three: max(min(x, y), min(max(x, y), z)).
inline v::u8x16 mid3(v::u8x16 x, v::u8x16 y, v::u8x16 z) { return v::max(v::min(x, y), v::min(v::max(x, y), z)); }

// Each window column is sorted once: the sorted columns of 32 padded positions
// are at hand, and the three a window takes are 16 bytes from offsets 0, ch and
// 2 ch of them.
template <std::size_t CH>
inline void median3_sorted_once(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                                std::uint8_t* out, std::size_t row_bytes) {
    const std::size_t padded = row_bytes + 2 * CH;
    struct Sorted {
        v::u8x16 lo, mid, hi;
    };
    const auto sorted_at = [&](std::size_t j) {
        if (j >= padded) return Sorted{v::zero<v::u8x16>(), v::zero<v::u8x16>(), v::zero<v::u8x16>()};
        const std::size_t len = padded - j;
        const v::u8x16 x = load_bytes(a + j, len), y = load_bytes(b + j, len), z = load_bytes(c + j, len);
        const v::u8x16 mn = v::min(x, y), mx = v::max(x, y);
        return Sorted{v::min(mn, z), v::max(v::min(mx, z), mn), v::max(mx, z)};
    };
    Sorted cur = sorted_at(0);
    for (std::size_t i = 0; i < row_bytes; i += 16) {
        const Sorted next = sorted_at(i + 16);
        const v::u8x16 l = v::max(v::max(cur.lo, v::bytes_from<CH>(cur.lo, next.lo)), v::bytes_from<2 * CH>(cur.lo, next.lo));
        const v::u8x16 h = v::min(v::min(cur.hi, v::bytes_from<CH>(cur.hi, next.hi)), v::bytes_from<2 * CH>(cur.hi, next.hi));
        const v::u8x16 m = mid3(cur.mid, v::bytes_from<CH>(cur.mid, next.mid), v::bytes_from<2 * CH>(cur.mid, next.mid));
        store_bytes(mid3(l, m, h), out + i, row_bytes - i);
        cur = next;
    }
}

inline void median3(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out,
                    std::size_t row_bytes, std::size_t ch) {
    switch (ch) {
        case 1: return median3_sorted_once<1>(a, b, c, out, row_bytes);
        case 2: return median3_sorted_once<2>(a, b, c, out, row_bytes);
        case 3: return median3_sorted_once<3>(a, b, c, out, row_bytes);
        case 4: return median3_sorted_once<4>(a, b, c, out, row_bytes);
        default: break;
    }
    for (std::size_t i = 0; i < row_bytes; i += 16) {
        const std::size_t len = row_bytes - i;
        // Each of the three columns sorted: lows, middles and highs.
        v::u8x16 lo[3], mid[3], hi[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t at = i + k * ch;
            const v::u8x16 x = load_bytes(a + at, len), y = load_bytes(b + at, len), z = load_bytes(c + at, len);
            const v::u8x16 mn = v::min(x, y), mx = v::max(x, y);
            lo[k] = v::min(mn, z);
            hi[k] = v::max(mx, z);
            mid[k] = v::max(mn, v::min(mx, z));
        }
        // The median of nine: the middle of the largest low, the middle middle and
        // the smallest high.
        const v::u8x16 l = v::max(v::max(lo[0], lo[1]), lo[2]);
        const v::u8x16 h = v::min(v::min(hi[0], hi[1]), hi[2]);
        store_bytes(mid3(l, mid3(mid[0], mid[1], mid[2]), h), out + i, len);
    }
}

inline void float_keys(const std::uint8_t* src, std::int32_t* keys, std::size_t n) {
    const v::i32x4 low31 = v::set1<v::i32x4>(0x7FFFFFFF), inf = v::set1<v::i32x4>(0x7F800000);
    const v::i32x4 one = v::set1<v::i32x4>(1), zero = v::zero<v::i32x4>();
    for (std::size_t i = 0; i < n; i += 4) {
        const std::size_t len = n - i < 4 ? n - i : 4;
        std::int32_t lanes[4] = {0, 0, 0, 0};
        std::memcpy(lanes, src + 4 * i, 4 * len);
        const v::i32x4 s = v::load<v::i32x4>(lanes);
        // Negative numbers: the low 31 bits reversed, shifted up by one so -0 meets
        // +0; NaNs (a magnitude above infinity's) all become the largest key.
        const v::i32x4 neg = v::add(v::bit_xor(s, low31), one);
        v::i32x4 k = v::select(v::lt(s, zero), neg, s);
        k = v::select(v::gt(v::bit_and(s, low31), inf), low31, k);
        if (len == 4)
            v::store(k, keys + i);
        else
            v::store_partial(k, keys + i, len);
    }
}

inline void select_floats(const std::int32_t* const* keys, const std::int32_t* const* bits,
                          const std::uint32_t* row_weight, std::uint32_t size, std::uint32_t width,
                          const RankComparator* net, std::size_t count, std::size_t rank, std::uint8_t* out) {
    v::i32x4 w[81];
    const v::i32x4 r_lanes = v::set1<v::i32x4>(static_cast<std::int32_t>(rank));
    for (std::uint32_t x = 0; x < width; x += 4) {
        const std::size_t len = width - x < 4 ? width - x : 4;
        const auto at = [&](const std::int32_t* row) {
            return len == 4 ? v::load<v::i32x4>(row) : v::load_partial<v::i32x4>(row, len);
        };
        std::size_t wire = 0;
        for (std::uint32_t r = 0; r < size; ++r)
            for (std::uint32_t dx = 0; dx < size; ++dx, ++wire) w[wire] = at(keys[r] + x + dx);
        for (std::size_t c = 0; c < count; ++c) {
            const v::i32x4 p = w[net[c].first], q = w[net[c].second];
            w[net[c].first] = v::min(p, q);
            w[net[c].second] = v::max(p, q);
        }
        const v::i32x4 key = w[rank];
        // The rank's place among the samples of its key: rank minus the samples
        // below it (masks are -1 where true).
        v::i32x4 place = r_lanes;
        for (std::uint32_t r = 0; r < size; ++r)
            for (std::uint32_t dx = 0; dx < size; ++dx) place = v::add(place, v::lt(at(keys[r] + x + dx), key));
        // The CPU's order among equal keys: window rows of distinct source rows,
        // each counted as often as it repeats, left to right.
        v::i32x4 seen = v::zero<v::i32x4>(), pick = v::zero<v::i32x4>(), done = v::zero<v::i32x4>();
        for (std::uint32_t r = 0; r < size; ++r) {
            if (row_weight[r] == 0) continue;
            const v::i32x4 weight = v::set1<v::i32x4>(static_cast<std::int32_t>(row_weight[r]));
            for (std::uint32_t dx = 0; dx < size; ++dx) {
                seen = v::add(seen, v::bit_and(v::eq(at(keys[r] + x + dx), key), weight));
                const v::i32x4 hit = v::bit_andnot(done, v::gt(seen, place));
                pick = v::select(hit, at(bits[r] + x + dx), pick);
                done = v::bit_or(done, hit);
            }
        }
        std::int32_t lanes[4];
        v::store(pick, lanes);
        std::memcpy(out + 4 * std::size_t{x}, lanes, 4 * len);
    }
}

inline const RankRows rows_set{&sort_columns, &select_bytes, &select_pair, &select_pair_fixed, &median3, &float_keys, &select_floats};
