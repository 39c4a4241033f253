#include "pictor/codecs/compression/adler32.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictor::codecs::compression::adler32 {

namespace {

// One body for both forms: with `Vector` the 16-byte blocks of each chunk go
// through SSE2 lanes (where the build has SSE2), without it through the portable
// loop; both give the same sums.
template <bool Vector>
std::uint32_t run(std::uint32_t adler, std::span<const std::uint8_t> data) noexcept {
    std::uint32_t a = adler & 0xFFFF;
    std::uint32_t b = adler >> 16;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    while (n > 0) {
        // Up to kChunk bytes keep b below 2^32 before the reduction.
        std::size_t k = n < kChunk ? n : kChunk;
        n -= k;
#if defined(__SSE2__)
        // Blocks of 16 bytes: b gains 16 * a (a as it was before the block) plus the bytes
        // weighted 16 down to 1; the sums are kept in vector lanes until the chunk ends.
        if (Vector && k >= 16) {
            const std::size_t blocks = k / 16;
            const __m128i zero = _mm_setzero_si128();
            const __m128i w_lo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i w_hi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i va = zero, vps = zero, vw = zero;
            for (std::size_t i = 0; i < blocks; ++i) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
                vps = _mm_add_epi32(vps, va);
                va = _mm_add_epi32(va, _mm_sad_epu8(x, zero));
                vw = _mm_add_epi32(vw, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), w_lo));
                vw = _mm_add_epi32(vw, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), w_hi));
            }
            alignas(16) std::uint32_t la[4], lps[4], lw[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(la), va);
            _mm_store_si128(reinterpret_cast<__m128i*>(lps), vps);
            _mm_store_si128(reinterpret_cast<__m128i*>(lw), vw);
            const std::uint64_t sum = std::uint64_t{la[0]} + la[2];
            const std::uint64_t partial = std::uint64_t{lps[0]} + lps[2];
            const std::uint64_t weighted = std::uint64_t{lw[0]} + lw[1] + lw[2] + lw[3];
            const std::uint64_t nb = b + 16 * (blocks * std::uint64_t{a} + partial) + weighted;
            b = static_cast<std::uint32_t>(nb % kModulus);
            a = static_cast<std::uint32_t>((a + sum) % kModulus);
            p += 16 * blocks;
            k -= 16 * blocks;
        }
#endif
        // Portable form of the same: per 16 bytes, b gains 16 * a plus the weighted bytes.
        while (k >= 16) {
            std::uint32_t s = 0, w = 0;
            for (int i = 0; i < 16; ++i) {
                s += p[i];
                w += static_cast<std::uint32_t>(16 - i) * p[i];
            }
            b += 16 * a + w;
            a += s;
            p += 16;
            k -= 16;
        }
        while (k > 0) {
            a += *p++;
            b += a;
            --k;
        }
        a %= kModulus;
        b %= kModulus;
    }
    return (b << 16) | a;
}

}  // namespace

std::uint32_t update(std::uint32_t adler, std::span<const std::uint8_t> data) noexcept {
    return run<true>(adler, data);
}

std::uint32_t update_portable(std::uint32_t adler, std::span<const std::uint8_t> data) noexcept {
    return run<false>(adler, data);
}

}  // namespace pictor::codecs::compression::adler32
