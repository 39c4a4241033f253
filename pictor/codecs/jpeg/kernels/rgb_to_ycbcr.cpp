#include "pictor/codecs/jpeg/kernels/rgb_to_ycbcr.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "pictor/cpu_clones.hpp"

// The hand-vectorised AVX2 forms beside the cloned portable loops: GCC and Clang on x86-64,
// chosen at run time by the processor check (and its test cap) like the clones.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PICTOR_YCBCR_AVX2 1
#include <immintrin.h>
#else
#define PICTOR_YCBCR_AVX2 0
#endif

namespace pictor::codecs::jpeg::kernels {

namespace {

// Converts `count` pixels; kept a plain loop over independent pixels so it vectorises.
[[gnu::always_inline]] inline void convert_pixels(const std::uint8_t* __restrict rgb, std::size_t count,
                                                  std::uint8_t* __restrict y, std::uint8_t* __restrict cb,
                                                  std::uint8_t* __restrict cr) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        const YCbCr p = rgb_to_ycbcr_pixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        y[i] = p.y;
        cb[i] = p.cb;
        cr[i] = p.cr;
    }
}

PICTOR_CLONED(void, convert_run_portable,
              (const std::uint8_t* __restrict rgb, std::size_t count, std::uint8_t* __restrict y,
               std::uint8_t* __restrict cb, std::uint8_t* __restrict cr),
              (rgb, count, y, cb, cr), noexcept) {
    convert_pixels(rgb, count, y, cb, cr);
}

// 2x2 means of `count` output samples from two full-resolution rows, the bias alternating
// 1, 2 from an even output column.
[[gnu::always_inline]] inline void average_pairs(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                                                 std::size_t count, std::uint8_t* __restrict out) noexcept {
    for (std::size_t j = 0; j < count; ++j) {
        const unsigned sum = a[2 * j] + a[2 * j + 1] + b[2 * j] + b[2 * j + 1];
        out[j] = static_cast<std::uint8_t>((sum + 1 + (j & 1)) >> 2);
    }
}

// Horizontal pair means of `count` outputs from an even column, the bias alternating 0, 1.
[[gnu::always_inline]] inline void pair_means(const std::uint8_t* __restrict c, std::size_t count,
                                              std::uint8_t* __restrict out) noexcept {
    for (std::size_t j = 0; j < count; ++j) {
        out[j] = static_cast<std::uint8_t>((c[2 * j] + c[2 * j + 1] + (j & 1)) >> 1);
    }
}

// The 4:2:2 row from pixel `from` (even, 1 to 64 pixels left) to its end, and every output
// from from / 2 to chroma_width: the last column repeats for the outputs past it.
[[gnu::always_inline]] inline void row_422_tail(const std::uint8_t* rgb, std::size_t from, std::size_t width,
                                                std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr,
                                                std::size_t chroma_width) noexcept {
    if (from >= width) return;  // only for width 0, which the callers never pass
    std::uint8_t cb_t[64], cr_t[64];
    convert_pixels(rgb + 3 * from, width - from, y + from, cb_t, cr_t);
    for (std::size_t x = from / 2; x < chroma_width; ++x) {
        const std::size_t c0 = std::min(2 * x, width - 1) - from, c1 = std::min(2 * x + 1, width - 1) - from;
        cb[x] = static_cast<std::uint8_t>((cb_t[c0] + cb_t[c1] + (x & 1)) >> 1);
        cr[x] = static_cast<std::uint8_t>((cr_t[c0] + cr_t[c1] + (x & 1)) >> 1);
    }
}

PICTOR_CLONED(void, row_422_portable,
              (const std::uint8_t* rgb, std::size_t width, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr,
               std::size_t chroma_width),
              (rgb, width, y, cb, cr, chroma_width), noexcept) {
    constexpr std::size_t kChunk = 64;
    std::uint8_t cb_t[kChunk], cr_t[kChunk];
    std::size_t i = 0;
    // At least one pixel is left for the tail, which writes the outputs up to chroma_width.
    for (; i + kChunk < width; i += kChunk) {
        convert_pixels(rgb + 3 * i, kChunk, y + i, cb_t, cr_t);
        pair_means(cb_t, kChunk / 2, cb + i / 2);
        pair_means(cr_t, kChunk / 2, cr + i / 2);
    }
    row_422_tail(rgb, i, width, y, cb, cr, chroma_width);
}

#if PICTOR_YCBCR_AVX2
// The same formulas sixteen pixels at a time with 16-bit multiply-adds: each product pair
// is exact in 32 bits, so the samples are those of rgb_to_ycbcr_pixel. 38470 and 32768 do
// not fit a signed 16-bit factor and are split: 38470 g = 19235 g + 19235 g (g pairs with r
// and with b), 32768 v = 16384 v + 16384 v (v paired with itself).
namespace avx2 {

#define PICTOR_YCBCR_TARGET __attribute__((target("avx2")))

// A 32-bit lane of two 16-bit factors: `lo` for the lane's low sample, `hi` for its high one.
PICTOR_YCBCR_TARGET inline __m256i factor_pair(std::int32_t lo, std::int32_t hi) noexcept {
    return _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(hi) << 16) |
                                                       (static_cast<std::uint32_t>(lo) & 0xFFFFU)));
}

// The byte shuffles that gather one channel of eight pixels per 128-bit half as 16-bit
// lanes. A half reads bytes 0..15 (`a`: pixels 0..4 whole) and bytes 8..23 (`b`: pixels
// 5..7) of its 24; -128 (high bit set) gives a zero byte.
struct ChannelShuffles {
    alignas(32) std::int8_t from_a[32];
    alignas(32) std::int8_t from_b[32];
};

constexpr ChannelShuffles channel_shuffles(int c) {
    ChannelShuffles m{};
    for (int half = 0; half < 2; ++half) {
        for (int w = 0; w < 8; ++w) {
            const int at = 16 * half + 2 * w;
            m.from_a[at] = w < 5 ? static_cast<std::int8_t>(3 * w + c) : std::int8_t{-128};
            m.from_b[at] = w < 5 ? std::int8_t{-128} : static_cast<std::int8_t>(3 * w + c - 8);
            m.from_a[at + 1] = -128;
            m.from_b[at + 1] = -128;
        }
    }
    return m;
}

inline constexpr ChannelShuffles kChannelShuffles[3] = {channel_shuffles(0), channel_shuffles(1), channel_shuffles(2)};

PICTOR_YCBCR_TARGET inline __m256i gather_channel(__m256i a, __m256i b, int c) noexcept {
    const __m256i ma = _mm256_load_si256(reinterpret_cast<const __m256i*>(kChannelShuffles[c].from_a));
    const __m256i mb = _mm256_load_si256(reinterpret_cast<const __m256i*>(kChannelShuffles[c].from_b));
    return _mm256_or_si256(_mm256_shuffle_epi8(a, ma), _mm256_shuffle_epi8(b, mb));
}

// Pixels 0..3 (part 0) or 4..7 (part 1) of each half, u's sample low and v's high in a lane.
PICTOR_YCBCR_TARGET inline __m256i mix(int part, __m256i u, __m256i v) noexcept {
    return part == 0 ? _mm256_unpacklo_epi16(u, v) : _mm256_unpackhi_epi16(u, v);
}

struct Samples16 {
    __m256i y, cb, cr;  // 16-bit lanes, pixel order
};

PICTOR_YCBCR_TARGET inline __m128i load16(const std::uint8_t* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sixteen pixels (48 bytes at p).
PICTOR_YCBCR_TARGET inline Samples16 convert16(const std::uint8_t* p) noexcept {
    const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p)), load16(p + 24), 1);
    const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p + 8)), load16(p + 32), 1);
    const __m256i r = gather_channel(a, b, 0), g = gather_channel(a, b, 1), bl = gather_channel(a, b, 2);
    const __m256i y_rg = factor_pair(19595, 19235), y_gb = factor_pair(19235, 7471);
    const __m256i cb_rg = factor_pair(-11059, -21709), cr_gb = factor_pair(-27439, -5329);
    const __m256i half_scale = factor_pair(16384, 16384);
    const __m256i y_round = _mm256_set1_epi32(32768), c_round = _mm256_set1_epi32(8421375);
    __m256i y[2], cb[2], cr[2];
    for (int part = 0; part < 2; ++part) {
        const __m256i rg = mix(part, r, g), gb = mix(part, g, bl), rr = mix(part, r, r), bb = mix(part, bl, bl);
        y[part] = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, y_rg), _mm256_madd_epi16(gb, y_gb)), y_round), 16);
        cb[part] = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, cb_rg), _mm256_madd_epi16(bb, half_scale)), c_round),
            16);
        cr[part] = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(gb, cr_gb), _mm256_madd_epi16(rr, half_scale)), c_round),
            16);
    }
    // Both parts hold four pixels of each half; packing them puts the half's eight in order.
    return {_mm256_packs_epi32(y[0], y[1]), _mm256_packs_epi32(cb[0], cb[1]), _mm256_packs_epi32(cr[0], cr[1])};
}

// Sixteen 16-bit samples (0..255) as sixteen bytes.
PICTOR_YCBCR_TARGET inline void store16(std::uint8_t* out, __m256i v) noexcept {
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// Bytes ahead of the current step that the row loops ask for.
constexpr std::size_t kPrefetchAhead = 1024;

// Asks for the cache line `ahead` bytes past p. The address is formed as an integer: it may
// lie past the row's end, where a prefetch is harmless (it never faults) but a pointer
// would not be valid.
PICTOR_YCBCR_TARGET inline void prefetch(const std::uint8_t* p, std::size_t ahead) noexcept {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + ahead), _MM_HINT_T0);
}

PICTOR_YCBCR_TARGET void convert_run(const std::uint8_t* __restrict rgb, std::size_t count, std::uint8_t* __restrict y,
                                     std::uint8_t* __restrict cb, std::uint8_t* __restrict cr) noexcept {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        prefetch(rgb + 3 * i, kPrefetchAhead);
        const Samples16 s = convert16(rgb + 3 * i);
        store16(y + i, s.y);
        store16(cb + i, s.cb);
        store16(cr + i, s.cr);
    }
    convert_pixels(rgb + 3 * i, count - i, y + i, cb + i, cr + i);
}

// The 2x2 means of two rows' chroma (16-bit, 16 pixels each) as eight 32-bit sums with the
// bias 1, 2, 1, 2, ... of outputs from an even column, shifted: output pairs in half order.
PICTOR_YCBCR_TARGET inline __m256i mean4(__m256i a, __m256i b) noexcept {
    const __m256i sums = _mm256_madd_epi16(_mm256_add_epi16(a, b), _mm256_set1_epi16(1));
    return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_setr_epi32(1, 2, 1, 2, 1, 2, 1, 2)), 2);
}

// Sixteen outputs from the means of two 16-pixel groups: packing interleaves the halves'
// quarters (0..3, 8..11 | 4..7, 12..15), the permutation puts them back in order.
PICTOR_YCBCR_TARGET inline void store_means(std::uint8_t* out, __m256i first, __m256i second) noexcept {
    store16(out, _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), _MM_SHUFFLE(3, 1, 2, 0)));
}

PICTOR_YCBCR_TARGET void rows_420(const std::uint8_t* row_a, const std::uint8_t* row_b, std::size_t n,
                                  std::uint8_t* y_a, std::uint8_t* y_b, std::uint8_t* cb, std::uint8_t* cr) noexcept {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // The pixels come from memory once, two rows at a time: asking for them well ahead
        // keeps both streams in flight (a plain sequential read leaves this loop waiting).
        prefetch(row_a + 3 * i, kPrefetchAhead);
        prefetch(row_a + 3 * i, kPrefetchAhead + 64);
        prefetch(row_b + 3 * i, kPrefetchAhead);
        prefetch(row_b + 3 * i, kPrefetchAhead + 64);
        __m256i cb_means[2], cr_means[2];
        for (int g = 0; g < 2; ++g) {
            const std::size_t at = i + 16 * static_cast<std::size_t>(g);
            const Samples16 a = convert16(row_a + 3 * at), b = convert16(row_b + 3 * at);
            store16(y_a + at, a.y);
            store16(y_b + at, b.y);
            cb_means[g] = mean4(a.cb, b.cb);
            cr_means[g] = mean4(a.cr, b.cr);
        }
        store_means(cb + i / 2, cb_means[0], cb_means[1]);
        store_means(cr + i / 2, cr_means[0], cr_means[1]);
    }
    if (i < n) {
        // A last group of 16 (n is a multiple of 16): the portable steps, from an even output.
        std::uint8_t cb_a[16], cr_a[16], cb_b[16], cr_b[16];
        convert_pixels(row_a + 3 * i, n - i, y_a + i, cb_a, cr_a);
        convert_pixels(row_b + 3 * i, n - i, y_b + i, cb_b, cr_b);
        average_pairs(cb_a, cb_b, (n - i) / 2, cb + i / 2);
        average_pairs(cr_a, cr_b, (n - i) / 2, cr + i / 2);
    }
}

// Horizontal pair means of sixteen 16-bit chroma samples, bias 0, 1, 0, 1, ...: eight
// 32-bit outputs in half order (as mean4 gives them).
PICTOR_YCBCR_TARGET inline __m256i mean2(__m256i c) noexcept {
    const __m256i sums = _mm256_madd_epi16(c, _mm256_set1_epi16(1));
    return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1)), 1);
}

PICTOR_YCBCR_TARGET void row_422(const std::uint8_t* rgb, std::size_t width, std::uint8_t* y, std::uint8_t* cb,
                                 std::uint8_t* cr, std::size_t chroma_width) noexcept {
    std::size_t i = 0;
    for (; i + 32 < width; i += 32) {  // the tail gets at least one pixel, as above
        prefetch(rgb + 3 * i, kPrefetchAhead);
        prefetch(rgb + 3 * i, kPrefetchAhead + 64);
        const Samples16 a = convert16(rgb + 3 * i), b = convert16(rgb + 3 * i + 48);
        store16(y + i, a.y);
        store16(y + i + 16, b.y);
        store_means(cb + i / 2, mean2(a.cb), mean2(b.cb));
        store_means(cr + i / 2, mean2(a.cr), mean2(b.cr));
    }
    row_422_tail(rgb, i, width, y, cb, cr, chroma_width);
}

#undef PICTOR_YCBCR_TARGET

}  // namespace avx2
#endif

void convert_run(const std::uint8_t* __restrict rgb, std::size_t count, std::uint8_t* __restrict y,
                 std::uint8_t* __restrict cb, std::uint8_t* __restrict cr) noexcept {
#if PICTOR_YCBCR_AVX2
    if (cpu::at_least(cpu::Level::X86_64_V3)) return avx2::convert_run(rgb, count, y, cb, cr);
#endif
    convert_run_portable(rgb, count, y, cb, cr);
}

}  // namespace

YCbCrPlanes rgb_to_ycbcr_batch(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height) {
    const std::size_t n = width * height;
    YCbCrPlanes planes{std::vector<std::uint8_t>(n), std::vector<std::uint8_t>(n), std::vector<std::uint8_t>(n)};
    convert_run(rgb.data(), std::min(rgb.size() / 3, n), planes.y.data(), planes.cb.data(), planes.cr.data());
    return planes;
}

YCbCrPlanes rgb_to_ycbcr_420_batch(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height) {
    const std::size_t cw = chroma_420_width(width), ch = chroma_420_height(height);
    YCbCrPlanes planes{std::vector<std::uint8_t>(width * height), std::vector<std::uint8_t>(cw * ch),
                       std::vector<std::uint8_t>(cw * ch)};
    if (width == 0 || height == 0) return planes;
    assert(rgb.size() / 3 >= width * height);
    // Full-resolution chroma of one pair of rows: the upper row in the first half.
    std::vector<std::uint8_t> cb_rows(2 * width), cr_rows(2 * width);
    for (std::size_t row = 0; row < height; row += 2) {
        const std::size_t rows = std::min<std::size_t>(2, height - row);
        for (std::size_t k = 0; k < rows; ++k) {
            convert_run(rgb.data() + 3 * (row + k) * width, width, planes.y.data() + (row + k) * width,
                        cb_rows.data() + k * width, cr_rows.data() + k * width);
        }
        // An odd last row is averaged with itself.
        const std::size_t lower = rows == 2 ? width : 0;
        const std::span<const std::uint8_t> cb_all(cb_rows), cr_all(cr_rows);
        downsample_420_rows(cb_all.subspan(0, width), cb_all.subspan(lower, width), cw, planes.cb, (row / 2) * cw);
        downsample_420_rows(cr_all.subspan(0, width), cr_all.subspan(lower, width), cw, planes.cr, (row / 2) * cw);
    }
    return planes;
}

void rgb_to_ycbcr_420_packet(std::span<std::uint8_t, 48> out, std::span<const std::uint8_t, 48> row_a,
                             std::span<const std::uint8_t, 48> row_b) noexcept {
    std::uint8_t cb[32], cr[32];
    convert_run(row_a.data(), 16, out.data(), cb, cr);
    convert_run(row_b.data(), 16, out.data() + 16, cb + 16, cr + 16);
    for (std::size_t j = 0; j < 8; ++j) {
        const unsigned bias = 1 + (j & 1);
        out[32 + j] = static_cast<std::uint8_t>((cb[2 * j] + cb[2 * j + 1] + cb[16 + 2 * j] + cb[16 + 2 * j + 1] + bias) >> 2);
        out[40 + j] = static_cast<std::uint8_t>((cr[2 * j] + cr[2 * j + 1] + cr[16 + 2 * j] + cr[16 + 2 * j + 1] + bias) >> 2);
    }
}

void rgb_to_ycbcr_row(const std::uint8_t* rgb, std::size_t n, std::uint8_t* y, std::uint8_t* cb,
                      std::uint8_t* cr) noexcept {
    convert_run(rgb, n, y, cb, cr);
}

void rgb_to_ycbcr_422_row(const std::uint8_t* rgb, std::size_t width, std::uint8_t* y, std::uint8_t* cb,
                          std::uint8_t* cr, std::size_t chroma_width) noexcept {
#if PICTOR_YCBCR_AVX2
    if (cpu::at_least(cpu::Level::X86_64_V3)) return avx2::row_422(rgb, width, y, cb, cr, chroma_width);
#endif
    row_422_portable(rgb, width, y, cb, cr, chroma_width);
}

// The columns whose pairs lie inside the row in a plain loop that vectorises, the rest with
// the edge clamp.
PICTOR_CLONED(void, downsample_row_2x,
              (const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::size_t width,
               std::uint8_t* __restrict dst, std::size_t out_width),
              (a, b, width, dst, out_width), noexcept) {
    const std::size_t inside = std::min(out_width, width / 2);
    if (b != nullptr) {
        for (std::size_t x = 0; x < inside; ++x) {
            dst[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 1 + (x & 1)) >> 2);
        }
    } else {
        for (std::size_t x = 0; x < inside; ++x) {
            dst[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + (x & 1)) >> 1);
        }
    }
    for (std::size_t x = inside; x < out_width; ++x) {
        const std::size_t c0 = std::min(2 * x, width - 1), c1 = std::min(2 * x + 1, width - 1);
        dst[x] = static_cast<std::uint8_t>(b != nullptr ? (a[c0] + a[c1] + b[c0] + b[c1] + 1 + (x & 1)) >> 2
                                                        : (a[c0] + a[c1] + (x & 1)) >> 1);
    }
}

namespace {

PICTOR_CLONED(void, rgb_to_ycbcr_420_rows_portable,
              (const std::uint8_t* row_a, const std::uint8_t* row_b, std::size_t n, std::uint8_t* y_a,
               std::uint8_t* y_b, std::uint8_t* cb, std::uint8_t* cr),
              (row_a, row_b, n, y_a, y_b, cb, cr), noexcept) {
    // In chunks of 64 pixels (an even number of outputs, so the bias keeps its phase).
    constexpr std::size_t kChunk = 64;
    std::uint8_t cb_a[kChunk], cr_a[kChunk], cb_b[kChunk], cr_b[kChunk];
    for (std::size_t i = 0; i < n; i += kChunk) {
        const std::size_t count = std::min(kChunk, n - i);
        convert_pixels(row_a + 3 * i, count, y_a + i, cb_a, cr_a);
        convert_pixels(row_b + 3 * i, count, y_b + i, cb_b, cr_b);
        average_pairs(cb_a, cb_b, count / 2, cb + i / 2);
        average_pairs(cr_a, cr_b, count / 2, cr + i / 2);
    }
}

}  // namespace

void rgb_to_ycbcr_420_rows(const std::uint8_t* row_a, const std::uint8_t* row_b, std::size_t n, std::uint8_t* y_a,
                           std::uint8_t* y_b, std::uint8_t* cb, std::uint8_t* cr) noexcept {
#if PICTOR_YCBCR_AVX2
    if (cpu::at_least(cpu::Level::X86_64_V3)) return avx2::rows_420(row_a, row_b, n, y_a, y_b, cb, cr);
#endif
    rgb_to_ycbcr_420_rows_portable(row_a, row_b, n, y_a, y_b, cb, cr);
}

void downsample_420_rows(std::span<const std::uint8_t> row_a, std::span<const std::uint8_t> row_b,
                         std::size_t out_width, std::span<std::uint8_t> out, std::size_t out_offset) noexcept {
    const std::size_t len = row_a.size();
    const std::size_t count = (out_width + 7) / 8 * 8;
    assert(len > 0 && row_b.size() == len && out_offset + count <= out.size());
    std::uint8_t* dst = out.data() + out_offset;
    // Outputs whose two columns lie inside the row take the plain loop; the rest clamp.
    const std::size_t inside = std::min(count, len / 2);
    for (std::size_t j = 0; j < inside; ++j) {
        const unsigned sum = row_a[2 * j] + row_a[2 * j + 1] + row_b[2 * j] + row_b[2 * j + 1];
        dst[j] = static_cast<std::uint8_t>((sum + 1 + (j & 1)) >> 2);
    }
    for (std::size_t j = inside; j < count; ++j) {
        const std::size_t x0 = std::min(2 * j, len - 1), x1 = std::min(2 * j + 1, len - 1);
        const unsigned sum = row_a[x0] + row_a[x1] + row_b[x0] + row_b[x1];
        dst[j] = static_cast<std::uint8_t>((sum + 1 + (j & 1)) >> 2);
    }
}

}  // namespace pictor::codecs::jpeg::kernels
