// Composite operations, written once in terms of the primitives and compiled
// into every half: vec.hpp includes this file inside each half's namespace (so
// it has no include guard and no includes of its own). A half with a native
// instruction for one of these defines a plain (non-template) overload beside
// its primitives, marked "Native"; overload resolution prefers it to the
// template here, so the composite stays the definition the tests hold every
// half to.

// ---- load_partial: lanes 0..n-1 from p, the rest 0; reads exactly n lanes (n <= lanes).
template <class V>
[[gnu::always_inline]] inline V load_partial(const lane_t<V>* p, std::size_t n) noexcept {
    alignas(16) lane_t<V> block[V::lanes] = {};
    if (n != 0) std::memcpy(block, p, n * sizeof(lane_t<V>));  // p may be null when n is 0
    return load<V>(block);
}

// ---- store_partial: lanes 0..n-1 to p; writes exactly n lanes (n <= lanes).
template <class V>
[[gnu::always_inline]] inline void store_partial(V v, lane_t<V>* p, std::size_t n) noexcept {
    alignas(16) lane_t<V> block[V::lanes];
    store(v, block);
    if (n != 0) std::memcpy(p, block, n * sizeof(lane_t<V>));
}

// ---- load_halves: bytes 0-7 from lo, bytes 8-15 from hi; reads exactly those 16 bytes.
template <class V = u8x16>
    requires std::is_same_v<V, u8x16>
[[gnu::always_inline]] inline V load_halves(const std::uint8_t* lo, const std::uint8_t* hi) noexcept {
    alignas(16) std::uint8_t block[16];
    std::memcpy(block, lo, 8);
    std::memcpy(block + 8, hi, 8);
    return load<V>(block);
}

// ---- bit_not: every bit flipped.
template <class V>
[[gnu::always_inline]] inline V bit_not(V v) noexcept {
    return bit_xor(v, bitcast<V>(set1<u8x16>(0xff)));
}

// ---- avg_round (u8x16, u16x8): (a + b + 1) >> 1 without overflow, the rounded mean.
template <class V>
    requires(std::is_same_v<V, u8x16> || std::is_same_v<V, u16x8>)
[[gnu::always_inline]] inline V avg_round(V a, V b) noexcept {
    // (a | b) - ((a ^ b) >> 1): the mean rounded up, exact in the lane width.
    const V x = bit_xor(a, b);
    if constexpr (std::is_same_v<V, u16x8>) {
        return sub(bit_or(a, b), shr<1>(x));
    } else {
        // No byte shifts: halve in 16-bit lanes and drop the bit carried in from
        // the neighbouring byte.
        const V half = bit_and(bitcast<u8x16>(shr<1>(bitcast<u16x8>(x))), set1<u8x16>(0x7f));
        return sub(bit_or(a, b), half);
    }
}

// ---- mul_hi (u16x8, i16x8): the upper 16 bits of the exact 32-bit product.
template <class V>
    requires(std::is_same_v<V, u16x8> || std::is_same_v<V, i16x8>)
[[gnu::always_inline]] inline V mul_hi(V a, V b) noexcept {
    // The products are widened, shifted down, and fit the narrow range exactly,
    // so the saturating narrow never clamps.
    const auto lo = shr<16>(mul(widen_lo(a), widen_lo(b)));
    const auto hi = shr<16>(mul(widen_hi(a), widen_hi(b)));
    if constexpr (std::is_same_v<V, u16x8>) return narrow_sat_u16(bitcast<i32x4>(lo), bitcast<i32x4>(hi));
    else return narrow_sat_i16(lo, hi);
}

// ---- narrow_trunc_u8: u16x8 pair -> u8x16 of each lane's low byte, a's lanes first.
[[gnu::always_inline]] inline u8x16 narrow_trunc_u8(u16x8 a, u16x8 b) noexcept {
    const u16x8 low = set1<u16x8>(0x00ff);
    return narrow_sat_u8(bitcast<i16x8>(bit_and(a, low)), bitcast<i16x8>(bit_and(b, low)));
}

// ---- min_num / max_num (f32x4, f64x2): the smaller (larger) lane, -0 < +0, a
// number rather than NaN.
template <class V>
    requires(std::is_same_v<V, f32x4> || std::is_same_v<V, f64x2>)
[[gnu::always_inline]] inline V min_num(V a, V b) noexcept {
    V r = select(lt(a, b), a, b);
    r = select(eq(a, b), bit_or(a, b), r);  // equal lanes: -0 if either is -0
    return select(eq(b, b), r, a);          // b NaN: a (NaN only if a is too)
}
template <class V>
    requires(std::is_same_v<V, f32x4> || std::is_same_v<V, f64x2>)
[[gnu::always_inline]] inline V max_num(V a, V b) noexcept {
    V r = select(gt(a, b), a, b);
    r = select(eq(a, b), bit_and(a, b), r);  // equal lanes: +0 if either is +0
    return select(eq(b, b), r, a);
}

// ---- lookup256: table[idx] for a 256-entry byte table held as 16 slices of 16
// (`Table256`, lookup.hpp). Slice k sees idx - 16k, which wraps to 16 or more (so
// gives 0) everywhere but in its own range; OR-ing the sixteen lookups leaves
// exactly one entry.
[[gnu::always_inline]] inline Table256 load_table256(const std::uint8_t* table) noexcept {
    Table256 t;
    for (std::size_t k = 0; k < 16; ++k) t.slice[k] = load<u8x16>(table + 16 * k);
    return t;
}
template <class T>
    requires std::is_same_v<T, Table256>
[[gnu::always_inline]] inline u8x16 lookup256(const T& t, u8x16 idx) noexcept {
    u8x16 r = table_lookup(t.slice[0], idx);
    for (std::size_t k = 1; k < 16; ++k)
        r = bit_or(r, table_lookup(t.slice[k], sub(idx, set1<u8x16>(static_cast<std::uint8_t>(16 * k)))));
    return r;
}
