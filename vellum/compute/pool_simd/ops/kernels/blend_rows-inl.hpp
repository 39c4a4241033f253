// The row body of blend_rows.hpp, included inside a namespace that names the
// vector half as `v` (no include guard, no includes of its own).

// Bytes and flags (0xff where flagged) of sixteen samples.
[[gnu::always_inline]] inline v::u8x16 blend_window_group(v::u8x16 x, v::u8x16 y, v::u16x8 wa, v::u16x8 wb,
                                                          v::u16x8 bias, v::u8x16 below, v::u8x16& flags) noexcept {
    const v::u8x16 zero = v::zero<v::u8x16>();
    // Zipped after a zero byte, each sample is the 16-bit lane sample << 8.
    auto half = [&](v::u8x16 xs, v::u8x16 ys) {
        return v::add(v::add(v::mul_hi(v::bitcast<v::u16x8>(xs), wa), v::mul_hi(v::bitcast<v::u16x8>(ys), wb)), bias);
    };
    const v::u16x8 lo = half(v::zip_lo(zero, x), v::zip_lo(zero, y));
    const v::u16x8 hi = half(v::zip_hi(zero, x), v::zip_hi(zero, y));
    const v::u16x8 low_byte = v::set1<v::u16x8>(255);
    const v::u8x16 frac = v::narrow_trunc_u8(v::bit_and(lo, low_byte), v::bit_and(hi, low_byte));
    // frac < window, as frac == min(frac, window - 1) (unsigned bytes).
    flags = v::eq(v::min(frac, below), frac);
    return v::narrow_trunc_u8(v::shr<8>(lo), v::shr<8>(hi));
}

// Byte k of at[m]: the position of the k-th set bit of m (the flagged lanes of
// eight, packed to the front); count[m]: how many bits m has.
struct FlagPositions {
    std::uint64_t at[256];
    std::uint8_t count[256];
};

constexpr FlagPositions make_flag_positions() {
    FlagPositions p{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned k = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((m >> bit) & 1) p.at[m] |= std::uint64_t{bit} << (8 * k++);
        p.count[m] = static_cast<std::uint8_t>(k);
    }
    return p;
}

inline constexpr FlagPositions flag_positions = make_flag_positions();

// Flagged samples are listed (positions within a run of up to 256, appended
// eight lanes at a time without a branch) and rewritten from the table after the
// run, in one loop whose length is known: a branch per flagged sample would be
// mispredicted about once per group.
inline void blend_window_row(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n,
                             const kernels::BlendWindow& w) noexcept {
    const v::u16x8 wa = v::set1<v::u16x8>(w.wa), wb = v::set1<v::u16x8>(w.wb), bias = v::set1<v::u16x8>(w.bias);
    // A window of 0 flags nothing (the comparison below would flag low bytes of 0).
    const bool open = w.window > 0;
    const v::u8x16 below = v::set1<v::u8x16>(static_cast<std::uint8_t>(open ? w.window - 1 : 0));
    const std::uint8_t* table = w.table;
    std::uint8_t listed[256 + 8];
    for (std::size_t start = 0; start < n; start += 256) {
        const std::size_t run = n - start < 256 ? n - start : 256;
        std::size_t count = 0;
        for (std::size_t i = 0; i < run; i += 16) {
            const std::size_t lanes = run - i < 16 ? run - i : 16;
            const std::uint8_t* pa = a + start + i;
            const std::uint8_t* pb = b + start + i;
            v::u8x16 flags;
            if (lanes == 16) {
                v::store(blend_window_group(v::load<v::u8x16>(pa), v::load<v::u8x16>(pb), wa, wb, bias, below, flags),
                         out + start + i);
            } else {
                v::store_partial(blend_window_group(v::load_partial<v::u8x16>(pa, lanes),
                                                    v::load_partial<v::u8x16>(pb, lanes), wa, wb, bias, below, flags),
                                 out + start + i, lanes);
            }
            if (!open) continue;
            alignas(16) std::uint8_t f[16];
            v::store(flags, f);
            for (std::size_t h = 0; h < 2; ++h) {
                std::uint64_t word;
                std::memcpy(&word, f + 8 * h, 8);
                // Bit 7 of each byte gathered into the byte's bit of one byte.
                unsigned mask = static_cast<unsigned>(((word & 0x8080808080808080ull) * 0x0002040810204081ull) >> 56);
                const std::size_t first = 8 * h;
                if (lanes < first + 8) mask &= lanes > first ? (1u << (lanes - first)) - 1 : 0u;
                const std::uint64_t pos = flag_positions.at[mask] + 0x0101010101010101ull * (i + first);
                std::memcpy(listed + count, &pos, 8);
                count += flag_positions.count[mask];
            }
        }
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t p = start + listed[j];
            out[p] = table[std::size_t{a[p]} << 8 | b[p]];
        }
    }
}

inline constexpr kernels::BlendRows blend_rows_set = {&blend_window_row};
