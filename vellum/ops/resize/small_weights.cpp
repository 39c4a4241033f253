// Resize sums in 16 bits: see small_weights.hpp.
#include "vellum/ops/resize/small_weights.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/prefetch.hpp"
#include "vellum/ops/resize/halving.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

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

PICTOR_CLONED_WIDE(void, sums_clone,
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

#if PICTOR_HAS_CLONES
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

// The same sums on processors with AVX2 but not the AVX-512 level (which keeps its
// own wider clone): 32 bytes at a time, the samples of two taps interleaved so that
// one multiply-add of unsigned bytes by signed bytes (vpmaddubsw) forms both
// products and their sum in each 16-bit lane. Every m_t is a signed byte: of()
// keeps 255 sum |m| below 2^15, so |m_t| <= 128, and m_t = 128 would need all the
// other multiples 0, when the common power of two would be 2^7 larger. |m_a| 255 +
// |m_b| 255 is within the same bound, so the multiply-add never saturates and
// every partial sum is the clone's; the narrowing pack clamps to 0 .. 255 as the
// clone's maximum and minimum do.
template <std::size_t T>
[[gnu::always_inline]] inline void sums_avx2(std::uint8_t* __restrict o, const std::uint8_t* const* rows,
                                             const std::int16_t* __restrict m, unsigned shift, std::size_t len,
                                             bool from_memory) {
    constexpr std::size_t PAIRS = (T + 1) / 2;
    __m256i w[PAIRS];
    const std::uint8_t* r[2 * PAIRS];
    for (std::size_t t = 0; t < T; ++t) assert(m[t] >= -128 && m[t] <= 127);
    for (std::size_t j = 0; j < PAIRS; ++j) {
        // An odd window's last tap is paired with itself at weight 0.
        const std::size_t b = std::min(2 * j + 1, T - 1);
        const auto mb = static_cast<std::uint8_t>(2 * j + 1 < T ? m[b] : 0);
        w[j] = _mm256_set1_epi16(static_cast<short>(static_cast<std::uint8_t>(m[2 * j]) | mb << 8));
        r[2 * j] = rows[2 * j];
        r[2 * j + 1] = rows[b];
    }
    const __m256i round = _mm256_set1_epi16(static_cast<short>(1 << (shift - 1)));
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    const auto block = [&](std::size_t i) {
        __m256i lo = round, hi = round;
        for (std::size_t j = 0; j < PAIRS; ++j) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[2 * j] + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[2 * j + 1] + i));
            lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w[j]));
            hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w[j]));
        }
        // The unpacks and the pack both work within 128-bit halves: the bytes come
        // back in their order.
        const __m256i bytes = _mm256_packus_epi16(_mm256_sra_epi16(lo, count), _mm256_sra_epi16(hi, count));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), bytes);
    };
    std::size_t i = 0;
    for (; i + 32 <= len; i += 32) {
        // A horizontal pass reads the source straight from memory (ops/prefetch.hpp).
        if (from_memory && i % 512 == 0) prefetch::ahead(r[2 * PAIRS - 1], i + 4 * 512, 512);
        block(i);
    }
    // The last block again, ending at the row's end (its bytes come out the same).
    if (i < len) block(len - 32);
}

// Rows of at least 32 bytes: the sums of the window's rows given one by one.
void sums_v3(std::uint8_t* o, const std::uint8_t* const* rows, const std::int16_t* m, std::size_t taps,
             unsigned shift, std::size_t len, bool from_memory) {
    switch (taps) {
        case 1: return sums_avx2<1>(o, rows, m, shift, len, from_memory);
        case 2: return sums_avx2<2>(o, rows, m, shift, len, from_memory);
        case 3: return sums_avx2<3>(o, rows, m, shift, len, from_memory);
        case 4: return sums_avx2<4>(o, rows, m, shift, len, from_memory);
        case 5: return sums_avx2<5>(o, rows, m, shift, len, from_memory);
        case 6: return sums_avx2<6>(o, rows, m, shift, len, from_memory);
        case 7: return sums_avx2<7>(o, rows, m, shift, len, from_memory);
        default: return sums_avx2<8>(o, rows, m, shift, len, from_memory);
    }
}

#pragma GCC pop_options
#endif

// True when sums_v3 runs for a row of `len` bytes.
bool v3_takes(std::size_t len) {
#if PICTOR_HAS_CLONES
    return len >= 32 && pictor::cpu::level() == pictor::cpu::Level::X86_64_V3;
#else
    (void)len;
    return false;
#endif
}

// The sums of sums_clone, through sums_v3 where it runs.
void sums_any(std::uint8_t* o, const std::uint8_t* base, std::size_t stride, const std::int16_t* m, std::size_t taps,
              unsigned shift, std::size_t len) {
#if PICTOR_HAS_CLONES
    if (v3_takes(len)) {
        const std::uint8_t* rows[MAX_TAPS];
        for (std::size_t t = 0; t < taps; ++t) rows[t] = base + t * stride;
        return sums_v3(o, rows, m, taps, shift, len, stride <= 4);
    }
#endif
    sums_clone(o, base, stride, m, taps, shift, len);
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

bool sum_row_list(std::uint8_t* o, const std::uint8_t* const* rows, const Weights& w, std::size_t len,
                  bool from_memory) {
#if PICTOR_HAS_CLONES
    if (!v3_takes(len)) return false;
    sums_v3(o, rows, w.m.data(), w.taps, w.shift, len, from_memory);
    return true;
#else
    (void)o;
    (void)rows;
    (void)w;
    (void)len;
    (void)from_memory;
    return false;
#endif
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
