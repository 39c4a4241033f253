// Resize sums in 16 bits: see small_weights.hpp.
#include "vellum/ops/resize/small_weights.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/prefetch.hpp"
#include "vellum/ops/resize/halving.hpp"

namespace vellum::ops::resize::small_weights {

namespace {

// o[i] = clamp((2^(shift-1) + sum_t m_t base[t * stride + i]) >> shift, 0, 255).
// Every partial sum fits 16 bits (see of()), so the int16 arithmetic never wraps.
template <std::size_t T>
[[gnu::always_inline]] inline void sums(std::uint8_t* __restrict o, const std::uint8_t* __restrict base,
                                        std::size_t stride, const std::int16_t* __restrict m, unsigned shift,
                                        std::size_t len) {
    std::int16_t mm[T];
    const std::uint8_t* __restrict r[T];
    for (std::size_t t = 0; t < T; ++t) {
        mm[t] = m[t];
        r[t] = base + t * stride;
    }
    const auto round = static_cast<std::int16_t>(1 << (shift - 1));
    // Blocks of bytes, each asking for the source bytes four blocks ahead
    // (ops/prefetch.hpp): the horizontal pass reads the source straight from memory.
    constexpr std::size_t BLOCK = 512;
    const std::size_t span = (T - 1) * stride;
    for (std::size_t i0 = 0; i0 < len; i0 += BLOCK) {
        prefetch::ahead(base, i0 + 4 * BLOCK + span, BLOCK);
        const std::size_t i1 = std::min(len, i0 + BLOCK);
        for (std::size_t i = i0; i < i1; ++i) {
            std::int16_t s = round;
            for (std::size_t t = 0; t < T; ++t) s = static_cast<std::int16_t>(s + mm[t] * r[t][i]);
            s = static_cast<std::int16_t>(s >> shift);  // arithmetic: floor
            s = std::max<std::int16_t>(s, 0);
            s = std::min<std::int16_t>(s, 255);
            o[i] = static_cast<std::uint8_t>(s);
        }
    }
}

PICTOR_CLONED_WIDE(void, sums_any,
                   (std::uint8_t * o, const std::uint8_t* base, std::size_t stride, const std::int16_t* m,
                    std::size_t taps, unsigned shift, std::size_t len),
                   (o, base, stride, m, taps, shift, len)) {
    switch (taps) {
        case 1: return sums<1>(o, base, stride, m, shift, len);
        case 2: return sums<2>(o, base, stride, m, shift, len);
        case 3: return sums<3>(o, base, stride, m, shift, len);
        case 4: return sums<4>(o, base, stride, m, shift, len);
        case 5: return sums<5>(o, base, stride, m, shift, len);
        case 6: return sums<6>(o, base, stride, m, shift, len);
        case 7: return sums<7>(o, base, stride, m, shift, len);
        default: return sums<8>(o, base, stride, m, shift, len);
    }
}

// Pixels 0, k, 2k, ... (count of them) of `src` side by side in `dst`.
template <std::size_t CH, std::size_t K>
[[gnu::always_inline]] inline void keep_fixed(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst,
                                              std::size_t count) {
    if constexpr (CH == 3) {
        // Three-byte pixels move as four-byte words, the last as three bytes: the
        // extra byte read is inside `src`, the extra byte written is overwritten
        // by the next pixel.
        if (count == 0) return;
        for (std::size_t q = 0; q + 1 < count; ++q) std::memcpy(dst + q * CH, src + q * K * CH, 4);
        std::memcpy(dst + (count - 1) * CH, src + (count - 1) * K * CH, CH);
    } else {
        for (std::size_t q = 0; q < count; ++q)
            for (std::size_t c = 0; c < CH; ++c) dst[q * CH + c] = src[q * K * CH + c];
    }
}

PICTOR_CLONED(void, keep_every_other,
              (const std::uint8_t* src, std::uint8_t* dst, std::size_t ch, std::size_t count),
              (src, dst, ch, count)) {
    switch (ch) {
        case 1: return keep_fixed<1, 2>(src, dst, count);
        case 2: return keep_fixed<2, 2>(src, dst, count);
        case 3: return keep_fixed<3, 2>(src, dst, count);
        default: return keep_fixed<4, 2>(src, dst, count);
    }
}

}  // namespace

std::optional<Weights> of(const std::int32_t* w, std::size_t n) {
    if (n == 0 || n > MAX_TAPS) return std::nullopt;
    std::uint32_t bits = 0;
    for (std::size_t t = 0; t < n; ++t) bits |= static_cast<std::uint32_t>(w[t]);
    if (bits == 0) return std::nullopt;
    const int e = std::countr_zero(bits);  // -w has as many trailing zeros as w
    if (e < 7 || e > 21) return std::nullopt;
    Weights r;
    r.taps = n;
    r.shift = static_cast<unsigned>(22 - e);
    std::int64_t total = 0;
    for (std::size_t t = 0; t < n; ++t) {
        const std::int64_t m = std::int64_t{w[t]} / (std::int64_t{1} << e);  // exact: a multiple
        total += m < 0 ? -m : m;
        if (total * 255 + (std::int64_t{1} << (r.shift - 1)) > 32767) return std::nullopt;
        r.m[t] = static_cast<std::int16_t>(m);
    }
    return r;
}

void sum_rows(std::uint8_t* o, const std::uint8_t* base, std::size_t stride, const Weights& w, std::size_t len) {
    if (halving::is_halving(w))
        return halving::rows(base, base + stride, base + 2 * stride, base + 3 * stride, o, len);
    sums_any(o, base, stride, w.m.data(), w.taps, w.shift, len);
}

void run_row(const periodic_taps::Run& run, const Weights& w, const std::uint8_t* src, std::size_t ch,
             std::uint8_t* out, Scratch& scratch) {
    const std::size_t cols = run.x1 - run.x0;
    if (cols == 0) return;
    const std::size_t k = static_cast<std::size_t>(run.step);
    if (k == 1) return sums_any(out, src, ch, w.m.data(), w.taps, w.shift, cols * ch);
    if (k == 2 && halving::is_halving(w)) return halving::row(src, ch, cols, out, scratch);
    // The sums at source pixels 0 .. (cols - 1) k; each reads up to w.taps - 1
    // pixels further, all inside the run's windows.
    const std::size_t positions = (cols - 1) * k + 1;
    scratch.resize(positions * ch);
    sums_any(scratch.data(), src, ch, w.m.data(), w.taps, w.shift, positions * ch);
    keep_every_other(scratch.data(), out, ch, cols);
}

}  // namespace vellum::ops::resize::small_weights
