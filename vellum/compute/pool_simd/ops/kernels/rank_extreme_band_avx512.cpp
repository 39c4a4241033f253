#include "vellum/compute/pool_simd/ops/kernels/rank_extreme_band_avx512.hpp"

#include <algorithm>
#include <array>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

// The AVX-512 headers' masked loads start from a deliberately undefined register,
// which GCC's uninitialised-value analysis reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#define VELLUM_AVX512_EXTREME __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

// How far ahead of the block in hand a source row is asked for when the image is
// far larger than the caches: the hardware's own prefetch alone leaves the walk
// waiting on memory there (and only costs time on images the caches hold).
constexpr std::ptrdiff_t PREFETCH_AHEAD = 2048;

// An address o bytes from p (o may be negative, or past the end) for a masked
// access whose live lanes all lie inside the row.
inline const std::uint8_t* masked_at(const std::uint8_t* p, std::ptrdiff_t o) {
    return reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(o));
}

template <bool MAX>
[[gnu::always_inline]] VELLUM_AVX512_EXTREME inline __m512i pick(__m512i a, __m512i b) {
    if constexpr (MAX)
        return _mm512_max_epu8(a, b);
    else
        return _mm512_min_epu8(a, b);
}

// Bytes s .. s + 63 of a row of n bytes; lanes outside the row `fill`.
[[gnu::always_inline]] VELLUM_AVX512_EXTREME inline __m512i load_clipped(const std::uint8_t* row, std::ptrdiff_t s,
                                                                          std::ptrdiff_t n, __m512i fill) {
    const std::ptrdiff_t lo = s < 0 ? -s : 0, hi = std::min<std::ptrdiff_t>(64, n - s);
    if (hi <= lo) return fill;
    const __mmask64 live = first_lanes_of_64(static_cast<std::size_t>(hi)) & ~first_lanes_of_64(static_cast<std::size_t>(lo));
    return _mm512_mask_loadu_epi8(fill, live, masked_at(row, s));
}

// Window column k (1 <= k <= 3) on either side of a block: lane j takes byte
// j - k ch of (previous, current) block or j + k ch of (current, next).
struct Shifts {
    __m512i left[3], right[3];
};

VELLUM_AVX512_EXTREME inline Shifts shifts_for(std::size_t ch, std::size_t half) {
    alignas(64) std::uint8_t idx[64];
    Shifts s{};
    for (std::size_t k = 1; k <= half; ++k) {
        for (std::size_t j = 0; j < 64; ++j) idx[j] = static_cast<std::uint8_t>(64 + j - k * ch);
        s.left[k - 1] = _mm512_load_si512(idx);
        for (std::size_t j = 0; j < 64; ++j) idx[j] = static_cast<std::uint8_t>(j + k * ch);
        s.right[k - 1] = _mm512_load_si512(idx);
    }
    return s;
}

// A source row walked block by block (blocks of 64 bytes from byte `first`, which
// may lie before the row), each loaded once: the extreme along the row over
// 2 HALF + 1 pixels of the current block from it and its two neighbours.
template <bool MAX, std::size_t HALF>
struct Along {
    const std::uint8_t* row;
    std::ptrdiff_t n;
    bool prefetch;
    __m512i neutral, prev, cur, next;

    [[gnu::always_inline]] VELLUM_AVX512_EXTREME inline __m512i load(std::ptrdiff_t s) const {
        if (s >= 0 && s + 64 <= n) return _mm512_loadu_si512(row + s);
        return load_clipped(row, s, n, neutral);
    }
    [[gnu::always_inline]] VELLUM_AVX512_EXTREME inline void start(std::ptrdiff_t first) {
        prev = neutral;
        cur = load(first);
        next = load(first + 64);
    }
    // The block at s (the walk's current one), then a step to the next.
    [[gnu::always_inline]] VELLUM_AVX512_EXTREME inline __m512i take(std::ptrdiff_t s, const Shifts& sh) {
        // A hint only: an address past the row is never faulted on.
        if (prefetch) _mm_prefetch(reinterpret_cast<const char*>(masked_at(row, s + PREFETCH_AHEAD)), _MM_HINT_T0);
        __m512i v = cur;
#pragma GCC unroll 3
        for (std::size_t k = 0; k < HALF; ++k) {
            v = pick<MAX>(v, _mm512_permutex2var_epi8(prev, sh.left[k], cur));
            v = pick<MAX>(v, _mm512_permutex2var_epi8(cur, sh.right[k], next));
        }
        prev = cur;
        cur = next;
        next = load(s + 128);
        return v;
    }
};

// Ring rows start this many bytes into their slot: an output row's first block
// may begin up to 63 bytes before the row.
constexpr std::size_t RING_FRONT = 64;

// A source row's extreme along the row into its ring row (whole registers: ring
// rows are padded past the row); `large` for an image far larger than the caches.
template <bool MAX, std::size_t HALF>
VELLUM_AVX512_EXTREME void along_row(const std::uint8_t* row, std::uint8_t* ring_row, std::size_t n,
                                     const Shifts& sh, bool large) {
    Along<MAX, HALF> a{row, static_cast<std::ptrdiff_t>(n), large, _mm512_set1_epi8(static_cast<char>(MAX ? 0 : 255)),
                       {}, {}, {}};
    a.start(0);
    for (std::ptrdiff_t o = 0; o < a.n; o += 64) _mm512_store_si512(ring_row + o, a.take(o, sh));
}

// One output row, in blocks that follow the output's 64-byte lines (the first
// one may begin before the row): the extreme of the ring rows ring[0 .. 2 HALF],
// where with FRESH the last one is first computed from the source row `fresh`
// (and kept in the ring for the rows below).
template <bool MAX, std::size_t HALF, bool FRESH>
VELLUM_AVX512_EXTREME void output_row(const std::uint8_t* fresh, std::uint8_t* const* ring, std::uint8_t* out,
                                      std::size_t n, const Shifts& sh, bool stream) {
    constexpr std::size_t S = 2 * HALF + 1;
    const auto len = static_cast<std::ptrdiff_t>(n);
    const auto head = static_cast<std::ptrdiff_t>((0 - reinterpret_cast<std::uintptr_t>(out)) & 63);
    const std::ptrdiff_t first = head == 0 || head >= len ? 0 : head - 64;
    Along<MAX, HALF> a{fresh, len, stream, _mm512_set1_epi8(static_cast<char>(MAX ? 0 : 255)), {}, {}, {}};
    if constexpr (FRESH) a.start(first);
    for (std::ptrdiff_t o = first; o < len; o += 64) {
        __m512i v;
        if constexpr (FRESH) {
            v = a.take(o, sh);
            _mm512_storeu_si512(ring[S - 1] + o, v);
        } else {
            v = _mm512_loadu_si512(ring[S - 1] + o);
        }
#pragma GCC unroll 8
        for (std::size_t r = 0; r + 1 < S; ++r) v = pick<MAX>(v, _mm512_loadu_si512(ring[r] + o));
        std::uint8_t* d = out + o;
        if (o >= 0 && o + 64 <= len) {
            if (stream && o >= head)
                _mm512_stream_si512(reinterpret_cast<__m512i*>(d), v);
            else
                _mm512_storeu_si512(d, v);
        } else {
            const std::size_t lo = o < 0 ? static_cast<std::size_t>(-o) : 0;
            const auto live = first_lanes_of_64(static_cast<std::size_t>(std::min<std::ptrdiff_t>(64, len - o))) &
                              ~first_lanes_of_64(lo);
            _mm512_mask_storeu_epi8(reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(out) +
                                                                    static_cast<std::uintptr_t>(o)),
                                    live, v);
        }
    }
}

template <bool MAX, std::size_t HALF>
VELLUM_AVX512_EXTREME void band(const std::uint8_t* src, std::size_t height, std::size_t n, std::size_t ch,
                                std::size_t y0, std::size_t y1, std::uint8_t* out, bool stream) {
    constexpr std::size_t S = 2 * HALF + 1;
    const Shifts sh = shifts_for(ch, HALF);
    // Ring rows 64-byte aligned, each with room for a whole register read or
    // written at any block of an output row.
    const std::size_t stride = RING_FRONT + (n + 127) / 64 * 64;
    std::vector<std::uint8_t> storage(S * stride + 64);
    std::uint8_t* const ring =
        storage.data() + ((0 - reinterpret_cast<std::uintptr_t>(storage.data())) & 63) + RING_FRONT;
    const auto slot = [&](std::size_t r) { return ring + r % S * stride; };
    const auto clamped = [&](std::size_t y, std::size_t i) {
        // Row y - HALF + i, clamped to the image.
        return std::min(height - 1, y + i >= HALF ? y + i - HALF : 0);
    };
    std::size_t next = y0 >= HALF ? y0 - HALF : 0;  // the first source row not yet in the ring
    for (std::size_t y = y0; y < y1; ++y) {
        const std::size_t bottom = clamped(y, S - 1);
        for (; next < bottom; ++next) along_row<MAX, HALF>(src + next * n, slot(next), n, sh, stream);
        std::array<std::uint8_t*, S> rows;
        for (std::size_t i = 0; i < S; ++i) rows[i] = slot(clamped(y, i));
        if (next == bottom) {
            output_row<MAX, HALF, true>(src + bottom * n, rows.data(), out + y * n, n, sh, stream);
            ++next;
        } else {
            output_row<MAX, HALF, false>(src, rows.data(), out + y * n, n, sh, stream);
        }
    }
    if (stream) _mm_sfence();
}

template <bool MAX>
void band_of(std::uint32_t size, const std::uint8_t* src, std::size_t height, std::size_t n, std::size_t ch,
             std::size_t y0, std::size_t y1, std::uint8_t* out, bool stream) {
    switch (size) {
        case 1: return band<MAX, 0>(src, height, n, ch, y0, y1, out, stream);
        case 3: return band<MAX, 1>(src, height, n, ch, y0, y1, out, stream);
        case 5: return band<MAX, 2>(src, height, n, ch, y0, y1, out, stream);
        default: return band<MAX, 3>(src, height, n, ch, y0, y1, out, stream);
    }
}

}  // namespace

void extreme_band_avx512(const std::uint8_t* src, std::size_t height, std::size_t row_bytes, std::size_t ch,
                         std::uint32_t size, bool max, std::size_t y0, std::size_t y1, std::uint8_t* out,
                         bool stream) {
    if (y0 >= y1 || row_bytes == 0 || height == 0) return;
    if (max)
        band_of<true>(size, src, height, row_bytes, ch, y0, y1, out, stream);
    else
        band_of<false>(size, src, height, row_bytes, ch, y0, y1, out, stream);
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#else  // no 512-bit rows on this target: the clamped window one byte at a time

namespace vellum::compute::pool_simd::ops::kernels {

void extreme_band_avx512(const std::uint8_t* src, std::size_t height, std::size_t row_bytes, std::size_t ch,
                         std::uint32_t size, bool max, std::size_t y0, std::size_t y1, std::uint8_t* out, bool) {
    const std::size_t half = size / 2;
    for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t i = 0; i < row_bytes; ++i) {
            std::uint8_t e = max ? 0 : 255;
            const std::size_t first = i >= half * ch ? i - half * ch : i % ch;
            const std::size_t top = y >= half ? y - half : 0, bottom = std::min(height - 1, y + half);
            for (std::size_t r = top; r <= bottom; ++r)
                for (std::size_t j = first; j <= i + half * ch && j < row_bytes; j += ch)
                    e = max ? std::max(e, src[r * row_bytes + j]) : std::min(e, src[r * row_bytes + j]);
            out[y * row_bytes + i] = e;
        }
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#endif
