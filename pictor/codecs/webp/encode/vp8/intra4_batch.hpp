// The ten 4x4 luma modes of one block side by side, mode m in lane m of a batch (lanes 10..15
// repeat DC): their predictions and everything the search measures of each candidate, for the
// search's clones to inline. Every candidate of a block gets the same steps, so they run in
// the lanes together; the search then takes the lowest score among them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pictor/codecs/webp/encode/vp8/block_batch.hpp"
#include "pictor/codecs/webp/encode/vp8/cost.hpp"
#include "pictor/cpu_clones.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace pictor::codecs::webp::encode::vp8::intra4_batch {

using block_batch::Batch;
using block_batch::Lanes;

// The samples round a block, from the bottom-left one round the corner to the last one above
// and to the right, with the first and the last repeated at the ends: L3 L3 L2 L1 L0 X A0 .. A7
// A7 (left samples bottom up, the corner, the eight above).
using Edge = std::array<std::uint8_t, 16>;

// The edge of a block from its samples above (A0 .. A7), to the left (L0 .. L3, top down) and
// at the corner (X).
[[gnu::always_inline]] inline Edge edge_of(const std::array<std::uint8_t, 8>& above,
                                           const std::array<std::uint8_t, 4>& left, std::uint8_t corner) noexcept {
    Edge edge;
    edge[0] = left[3];
    for (std::size_t i = 0; i < 4; ++i) edge[1 + i] = left[3 - i];
    edge[5] = corner;
    for (std::size_t i = 0; i < 8; ++i) edge[6 + i] = above[i];
    edge[14] = edge[15] = above[7];
    return edge;
}

// Apart from TrueMotion, every predicted sample of every mode is one of these values of the
// edge e: the three-tap averages of e[j], e[j + 1], e[j + 2] for j = 0..12 (entries 0..12:
// those centred on the samples L2 .. A6, and at the ends L2 L3 L3 and A6 A7 A7, since the
// repeated sample makes them the same averages), the two-tap averages of e[j] and e[j + 1] for
// j = 0..9 (entries 16..25: L3 itself, then those of L3 L2 .. A3 A4) and the DC value (31).
inline constexpr std::uint8_t kDcValue = 31;

namespace detail {

// The entry of the three-tap average centred on F[i] and of the two-tap average of F[i] and
// F[i + 1], for F = L3 L2 L1 L0 X A0 .. A7 (the edge without its repeated ends).
constexpr std::uint8_t c3(int i) { return static_cast<std::uint8_t>(i); }
constexpr std::uint8_t a2(int i) { return static_cast<std::uint8_t>(17 + i); }
inline constexpr std::uint8_t kL2L3L3 = 0, kA6A7A7 = 12, kL3 = 16;

// [mode][position]: the entry each sample of each mode takes (TrueMotion's samples are set
// apart; its row holds DC's entry).
// clang-format off
constexpr std::array<std::array<std::uint8_t, 16>, 10> kSampleSources = {{
    // DC
    {kDcValue, kDcValue, kDcValue, kDcValue, kDcValue, kDcValue, kDcValue, kDcValue, kDcValue, kDcValue, kDcValue,
     kDcValue, kDcValue, kDcValue, kDcValue, kDcValue},
    // TM
    {kDcValue, kDcValue, kDcValue, kDcValue, kDcValue, kDcValue, kDcValue, kDcValue, kDcValue, kDcValue, kDcValue,
     kDcValue, kDcValue, kDcValue, kDcValue, kDcValue},
    // VE: the averages centred on the samples above, down every column.
    {c3(5), c3(6), c3(7), c3(8), c3(5), c3(6), c3(7), c3(8), c3(5), c3(6), c3(7), c3(8), c3(5), c3(6), c3(7), c3(8)},
    // HE: those centred on the left samples, along every row; the last row L2 L3 L3.
    {c3(3), c3(3), c3(3), c3(3), c3(2), c3(2), c3(2), c3(2), c3(1), c3(1), c3(1), c3(1), kL2L3L3, kL2L3L3, kL2L3L3,
     kL2L3L3},
    // RD: down and to the right from the corner.
    {c3(4), c3(5), c3(6), c3(7), c3(3), c3(4), c3(5), c3(6), c3(2), c3(3), c3(4), c3(5), c3(1), c3(2), c3(3), c3(4)},
    // VR
    {a2(4), a2(5), a2(6), a2(7), c3(4), c3(5), c3(6), c3(7), c3(3), a2(4), a2(5), a2(6), c3(2), c3(4), c3(5), c3(6)},
    // LD: down and to the left from the samples above; the last one A6 A7 A7.
    {c3(6), c3(7), c3(8), c3(9), c3(7), c3(8), c3(9), c3(10), c3(8), c3(9), c3(10), c3(11), c3(9), c3(10), c3(11),
     kA6A7A7},
    // VL
    {a2(5), a2(6), a2(7), a2(8), c3(6), c3(7), c3(8), c3(9), a2(6), a2(7), a2(8), c3(10), c3(7), c3(8), c3(9),
     c3(11)},
    // HD
    {a2(3), c3(4), c3(5), c3(6), a2(2), c3(3), a2(3), c3(4), a2(1), c3(2), a2(2), c3(3), a2(0), c3(1), a2(1), c3(2)},
    // HU: up the left samples, then L3.
    {a2(2), c3(2), a2(1), c3(1), a2(1), c3(1), a2(0), kL2L3L3, a2(0), kL2L3L3, kL3, kL3, kL3, kL3, kL3, kL3},
}};
// clang-format on

// The same by position, one lane per mode (the lanes past the ten take DC's entry): the
// indices of a permute of the edge values.
struct alignas(64) SourcesByPosition {
    std::int32_t lanes[16][16];
};
constexpr SourcesByPosition transpose_sources() {
    SourcesByPosition out{};
    for (std::size_t p = 0; p < 16; ++p) {
        for (std::size_t m = 0; m < 16; ++m) out.lanes[p][m] = m < 10 ? kSampleSources[m][p] : kDcValue;
    }
    return out;
}
inline constexpr SourcesByPosition kSourcesByPosition = transpose_sources();

typedef std::uint8_t U8x16 __attribute__((vector_size(16)));

#if defined(__clang__)
#define INTRA4_BATCH_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define INTRA4_BATCH_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, Lanes{__VA_ARGS__})
#endif

}  // namespace detail

// The predictions of the ten modes: `pred.v[p]` lane m is sample p of mode m's prediction.
[[gnu::always_inline]] inline void predict(Batch& pred, const Edge& edge) noexcept {
    using namespace detail;
    U8x16 bytes;
    std::memcpy(&bytes, edge.data(), sizeof bytes);
    const Lanes e = __builtin_convertvector(bytes, Lanes);
    // Lane j of `next` is e[j + 1], of `after` e[j + 2] (past the end: the last sample again).
    const Lanes next = INTRA4_BATCH_SHUFFLE(e, e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15);
    const Lanes after = INTRA4_BATCH_SHUFFLE(e, e, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15);
    const Lanes three_tap = (e + 2 * next + after + 2) >> 2;
    Lanes two_tap = (e + next + 1) >> 1;
    int dc = 4;
    for (std::size_t i = 0; i < 4; ++i) dc += edge[1 + i] + edge[6 + i];
    two_tap[kDcValue - 16] = dc >> 3;
    // TrueMotion, position by position: clamp(left[r] + above[c] - corner).
    const Lanes left = INTRA4_BATCH_SHUFFLE(e, e, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1);
    const Lanes above = INTRA4_BATCH_SHUFFLE(e, e, 6, 7, 8, 9, 6, 7, 8, 9, 6, 7, 8, 9, 6, 7, 8, 9);
    Lanes tm = left + above - static_cast<std::int32_t>(edge[5]);
    tm = tm < 0 ? Lanes{} : tm;
    tm = tm > 255 ? block_batch::splat(255) : tm;
#if defined(__clang__)
    for (std::size_t p = 0; p < 16; ++p) {
        for (std::size_t m = 0; m < 16; ++m) {
            const std::int32_t at = kSourcesByPosition.lanes[p][m];
            pred.v[p][m] = at < 16 ? three_tap[at] : two_tap[at - 16];
        }
        pred.v[p][1] = tm[p];
    }
#else
    const Lanes lane1 = Lanes{0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t p = 0; p < 16; ++p) {
        const Lanes v = __builtin_shuffle(three_tap, two_tap, block_batch::load_lanes(kSourcesByPosition.lanes[p]));
        pred.v[p] = (v & ~lane1) | (block_batch::splat(tm[p]) & lane1);
    }
#endif
}

#if PICTOR_HAS_CLONES
namespace detail {

// The same sources as byte indices of a 16-byte shuffle, two tables: entries 0..15 index the
// three-tap averages (and are 0x80, a zero byte, where the sample is a two-tap one), entries
// 16..31 the two-tap ones; TrueMotion's lane (1) is zero in both and takes its samples from
// the third table, whose position p picks sample p of TrueMotion's prediction into lane 1.
struct alignas(32) ByteSources {
    std::uint8_t three[16][16];
    std::uint8_t two[16][16];
    std::uint8_t tm[16][16];
};
constexpr ByteSources byte_sources() {
    ByteSources out{};
    for (std::size_t p = 0; p < 16; ++p) {
        for (std::size_t m = 0; m < 16; ++m) {
            const std::int32_t at = kSourcesByPosition.lanes[p][m];
            const bool tm = m == 1;
            out.three[p][m] = !tm && at < 16 ? static_cast<std::uint8_t>(at) : 0x80;
            out.two[p][m] = !tm && at >= 16 ? static_cast<std::uint8_t>(at - 16) : 0x80;
            out.tm[p][m] = tm ? static_cast<std::uint8_t>(p) : 0x80;
        }
    }
    return out;
}
inline constexpr ByteSources kByteSources = byte_sources();

}  // namespace detail

// The predictions as bytes, `bytes[p][m]` sample p of mode m (lanes 10..15 repeat DC), made
// with AVX2: the edge values as bytes, each position's sixteen lanes picked by byte shuffles,
// two positions per register. (Not forced inline: the search's generic steps that call it are
// compiled for the baseline before they are inlined into the x86-64-v3 search.)
__attribute__((target("arch=x86-64-v3"))) inline void predict_bytes_avx2(std::uint8_t (&bytes)[16][16],
                                                                         const Edge& edge) noexcept {
    using namespace detail;
    alignas(32) std::uint8_t ext[32] = {};
    std::memcpy(ext, edge.data(), 16);
    ext[16] = ext[17] = edge[15];
    const __m256i e = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(ext)));
    const __m256i next = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ext + 1)));
    const __m256i after = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ext + 2)));
    const __m256i twice_next_rounded = _mm256_add_epi16(_mm256_add_epi16(next, next), _mm256_set1_epi16(2));
    const __m256i three_tap = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(e, after), twice_next_rounded), 2);
    int dc = 4;
    for (std::size_t i = 0; i < 4; ++i) dc += edge[1 + i] + edge[6 + i];
    const __m256i two_tap = _mm256_insert_epi16(
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(e, next), _mm256_set1_epi16(1)), 1), dc >> 3, 15);
    // TrueMotion, position by position: clamp(left[r] + above[c] - corner) (the saturating
    // narrowing below clamps).
    const __m128i edge_bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(ext));
    const __m128i left_of_rows = _mm_setr_epi8(4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1);
    const __m128i above_columns = _mm_setr_epi8(6, 7, 8, 9, 6, 7, 8, 9, 6, 7, 8, 9, 6, 7, 8, 9);
    const __m256i left = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(edge_bytes, left_of_rows));
    const __m256i above = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(edge_bytes, above_columns));
    const __m256i tm = _mm256_sub_epi16(_mm256_add_epi16(left, above), _mm256_set1_epi16(edge[5]));
    // Each table's sixteen bytes in both halves of a register.
    const __m256i t3 = _mm256_permute4x64_epi64(_mm256_packus_epi16(three_tap, three_tap), 0xD8);
    const __m256i t2 = _mm256_permute4x64_epi64(_mm256_packus_epi16(two_tap, two_tap), 0xD8);
    const __m256i tt = _mm256_permute4x64_epi64(_mm256_packus_epi16(tm, tm), 0xD8);
    for (std::size_t p = 0; p < 16; p += 2) {
        const __m256i picked = _mm256_or_si256(
            _mm256_or_si256(
                _mm256_shuffle_epi8(t3, _mm256_load_si256(reinterpret_cast<const __m256i*>(kByteSources.three[p]))),
                _mm256_shuffle_epi8(t2, _mm256_load_si256(reinterpret_cast<const __m256i*>(kByteSources.two[p])))),
            _mm256_shuffle_epi8(tt, _mm256_load_si256(reinterpret_cast<const __m256i*>(kByteSources.tm[p]))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes[p]), picked);
    }
}
#endif

// What the search keeps of the ten candidates of a block, lane m for mode m (or of some of
// them, in a narrower batch).
template <class V>
struct CandidatesOf {
    block_batch::BatchOf<V> levels;          // signed levels, zigzag order
    block_batch::BatchOf<V> magnitudes;      // their magnitudes
    block_batch::BatchOf<V> reconstruction;  // raster
    V distortion;                            // squared error against the source
    V weighted;                              // weighted_transform of the reconstruction
    V nonzero_ac;                            // non-zero levels at zigzag positions 1..15
};
using Candidates = CandidatesOf<Lanes>;

// Transforms, quantises with `y1`, rebuilds and measures the candidates whose predictions are
// `pred` against the block `source` (the same in every lane). False as `evaluate` below.
template <class V>
[[gnu::always_inline]] inline bool evaluate_lanes(CandidatesOf<V>& out, const block_batch::BatchOf<V>& source,
                                                  const block_batch::BatchOf<V>& pred, const QuantMatrix& y1,
                                                  bool y1_within) noexcept {
    block_batch::BatchOf<V> coeffs;
    block_batch::fdct(source, pred, coeffs);
    if (y1_within) {
        block_batch::quantize<false>(coeffs, out.levels, out.magnitudes, y1);
    } else if (!block_batch::quantize(coeffs, out.levels, out.magnitudes, y1)) {
        return false;
    }
    block_batch::idct_add(coeffs, pred, out.reconstruction);
    out.distortion = block_batch::sse(source, out.reconstruction);
    out.weighted = block_batch::weighted(out.reconstruction);
    out.nonzero_ac = block_batch::count_ac(out.levels);
    return true;
}

// Predicts, transforms, quantises with `y1`, rebuilds and measures the ten candidates of the
// block whose samples are `src` (raster). False, with `out` unspecified, when some dequantised
// coefficient lies past block_batch::kIdctSmall: the caller then takes the block the
// per-candidate way. `y1_within` is block_batch::dequantises_within_idct_bound(y1): then no
// coefficient needs the look.
[[gnu::always_inline]] inline bool evaluate(Candidates& out, const std::array<std::uint8_t, 16>& src, const Edge& edge,
                                            const QuantMatrix& y1, bool y1_within) noexcept {
    Batch source, pred;
    for (std::size_t p = 0; p < 16; ++p) source.v[p] = block_batch::splat(src[p]);
    predict(pred, edge);
    return evaluate_lanes(out, source, pred, y1, y1_within);
}

}  // namespace pictor::codecs::webp::encode::vp8::intra4_batch
