// A group of k = floor(16 / P) pixels of P bytes assembled in two 64-bit
// registers and stored at once. Gathered pixels written one by one into a
// 16-byte block and read back whole make every read wait for the small
// stores before it; in registers nothing goes through memory until the store.
// Included inside each kernel half's namespace (no include guard, no includes
// of its own: <cstring>, <type_traits> and <utility> come first), so that every
// half compiles its own copy for its own instruction set.

template <std::size_t P>
struct GroupRegisters {
    static constexpr std::size_t k = 16 / P;
    std::uint64_t lo = 0, hi = 0;

    // Pixel J of the group from `from` (J fixed while compiling, so the shifts
    // are constants).
    template <std::size_t J>
    void put(const std::uint8_t* from, std::integral_constant<std::size_t, J> = {}) noexcept {
        std::uint64_t px = 0;
        if constexpr (P == 3) {
            // Three byte loads put together in a register (a 3-byte copy into a
            // word goes through memory).
            px = std::uint64_t{from[0]} | std::uint64_t{from[1]} << 8 | std::uint64_t{from[2]} << 16;
        } else {
            std::memcpy(&px, from, P);
        }
        constexpr std::size_t bit = 8 * P * J;
        if constexpr (bit < 64) {
            lo |= px << bit;
            if constexpr (bit + 8 * P > 64) hi |= px >> (64 - bit);
        } else {
            hi |= px << (bit - 64);
        }
    }

    // The bytes past the group's k * P (3-byte pixels: the 16th) taken from
    // `d`, so that a whole store writes them back unchanged.
    void keep_past(const std::uint8_t* d) noexcept {
        for (std::size_t b = k * P; b < 16; ++b) hi |= std::uint64_t{d[b]} << (8 * (b - 8));
    }

    // All 16 bytes (`whole`: the bytes past the group's k * P may be written),
    // else exactly the group's k * P bytes.
    void store(std::uint8_t* d, bool whole) const noexcept {
        std::memcpy(d, &lo, 8);
        if (whole || k * P == 16)
            std::memcpy(d + 8, &hi, 8);
        else
            std::memcpy(d + 8, &hi, k * P - 8);
    }
};

// f(std::integral_constant<std::size_t, J>{}) for J = 0 .. K - 1, in order.
template <std::size_t K, class F>
inline void for_each_index(F&& f) {
    [&]<std::size_t... J>(std::index_sequence<J...>) {
        (f(std::integral_constant<std::size_t, J>{}), ...);
    }(std::make_index_sequence<K>{});
}
