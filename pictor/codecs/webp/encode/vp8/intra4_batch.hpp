// The ten 4x4 luma modes of one block side by side, mode m in lane m of a batch (lanes 10..15
// repeat DC): their predictions and everything the search measures of each candidate, for the
// search's clones to inline. Every candidate of a block gets the same steps, so they run in
// the lanes together; the search then takes the lowest score among them.
#pragma once

#include <array>
#include <cstdint>

#include "pictor/codecs/webp/encode/vp8/block_batch.hpp"
#include "pictor/codecs/webp/encode/vp8/cost.hpp"

namespace pictor::codecs::webp::encode::vp8::intra4_batch {

using block_batch::Batch;
using block_batch::Lanes;

// The samples round a block, from the bottom-left one round the corner to the last one above
// and to the right: F = L3 L2 L1 L0 X A0 .. A7 (left samples bottom up, the corner, the eight
// above).
using Edge = std::array<std::uint8_t, 13>;

// Apart from TrueMotion, every predicted sample of every mode is one of these values of the
// edge: the three-tap averages centred on F[1] .. F[11] (entries 0..10), those of L2 L3 L3
// (11) and of A6 A7 A7 (12), the two-tap averages of F[i] and F[i + 1] for i = 0..8
// (13..21), the DC value (22) and L3 itself (23).
inline constexpr int kEdgeValues = 24;
inline constexpr std::uint8_t kDcValue = 22;

namespace detail {

constexpr std::uint8_t c3(int i) { return static_cast<std::uint8_t>(i - 1); }
constexpr std::uint8_t a2(int i) { return static_cast<std::uint8_t>(13 + i); }

// [mode][position]: the entry of the edge values each sample of each mode takes (TrueMotion's
// samples are set apart; its row holds DC's entry).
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
    {c3(3), c3(3), c3(3), c3(3), c3(2), c3(2), c3(2), c3(2), c3(1), c3(1), c3(1), c3(1), 11, 11, 11, 11},
    // RD: down and to the right from the corner.
    {c3(4), c3(5), c3(6), c3(7), c3(3), c3(4), c3(5), c3(6), c3(2), c3(3), c3(4), c3(5), c3(1), c3(2), c3(3), c3(4)},
    // VR
    {a2(4), a2(5), a2(6), a2(7), c3(4), c3(5), c3(6), c3(7), c3(3), a2(4), a2(5), a2(6), c3(2), c3(4), c3(5), c3(6)},
    // LD: down and to the left from the samples above; the last one A6 A7 A7.
    {c3(6), c3(7), c3(8), c3(9), c3(7), c3(8), c3(9), c3(10), c3(8), c3(9), c3(10), c3(11), c3(9), c3(10), c3(11), 12},
    // VL
    {a2(5), a2(6), a2(7), a2(8), c3(6), c3(7), c3(8), c3(9), a2(6), a2(7), a2(8), c3(10), c3(7), c3(8), c3(9),
     c3(11)},
    // HD
    {a2(3), c3(4), c3(5), c3(6), a2(2), c3(3), a2(3), c3(4), a2(1), c3(2), a2(2), c3(3), a2(0), c3(1), a2(1), c3(2)},
    // HU: up the left samples, then L3.
    {a2(2), c3(2), a2(1), c3(1), a2(1), c3(1), a2(0), 11, a2(0), 11, 23, 23, 23, 23, 23, 23},
}};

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

[[gnu::always_inline]] inline std::int32_t avg3(int x, int y, int z) noexcept { return (x + 2 * y + z + 2) >> 2; }
[[gnu::always_inline]] inline std::int32_t avg2(int x, int y) noexcept { return (x + y + 1) >> 1; }

}  // namespace detail

// The predictions of the ten modes: `pred.v[p]` lane m is sample p of mode m's prediction.
[[gnu::always_inline]] inline void predict(Batch& pred, const Edge& f) noexcept {
    using namespace detail;
    alignas(64) std::int32_t values[32] = {};
    for (int i = 1; i <= 11; ++i) values[c3(i)] = avg3(f[static_cast<std::size_t>(i - 1)], f[static_cast<std::size_t>(i)], f[static_cast<std::size_t>(i + 1)]);
    values[11] = avg3(f[1], f[0], f[0]);
    values[12] = avg3(f[11], f[12], f[12]);
    for (int i = 0; i <= 8; ++i) values[a2(i)] = avg2(f[static_cast<std::size_t>(i)], f[static_cast<std::size_t>(i + 1)]);
    int dc = 4;
    for (int i = 0; i < 4; ++i) dc += f[static_cast<std::size_t>(i)] + f[static_cast<std::size_t>(5 + i)];
    values[kDcValue] = dc >> 3;
    values[23] = f[0];
    // TrueMotion, position by position: clamp(left[r] + above[c] - corner).
    Lanes left{}, above{};
    for (int p = 0; p < 16; ++p) {
        left[p] = f[static_cast<std::size_t>(3 - p / 4)];
        above[p] = f[static_cast<std::size_t>(5 + p % 4)] - f[4];
    }
    Lanes tm = left + above;
    tm = tm < 0 ? Lanes{} : tm;
    tm = tm > 255 ? block_batch::splat(255) : tm;
#if defined(__clang__)
    for (std::size_t p = 0; p < 16; ++p) {
        for (std::size_t m = 0; m < 16; ++m) pred.v[p][m] = values[kSourcesByPosition.lanes[p][m]];
        pred.v[p][1] = tm[p];
    }
#else
    const Lanes low = block_batch::load_lanes(values), high = block_batch::load_lanes(values + 16);
    const Lanes lane1 = Lanes{0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t p = 0; p < 16; ++p) {
        const Lanes v = __builtin_shuffle(low, high, block_batch::load_lanes(kSourcesByPosition.lanes[p]));
        pred.v[p] = (v & ~lane1) | (block_batch::splat(tm[p]) & lane1);
    }
#endif
}

// What the search keeps of the ten candidates of a block, lane m for mode m.
struct Candidates {
    Batch levels;          // signed levels, zigzag order
    Batch magnitudes;      // their magnitudes
    Batch reconstruction;  // raster
    Lanes distortion;      // squared error against the source
    Lanes weighted;        // weighted_transform of the reconstruction
    Lanes nonzero_ac;      // non-zero levels at zigzag positions 1..15
};

// Predicts, transforms, quantises with `y1`, rebuilds and measures the ten candidates of the
// block whose samples are `src` (raster). False, with `out` unspecified, when some dequantised
// coefficient lies past block_batch::kIdctSmall: the caller then takes the block the
// per-candidate way.
[[gnu::always_inline]] inline bool evaluate(Candidates& out, const std::array<std::uint8_t, 16>& src, const Edge& edge,
                                            const QuantMatrix& y1) noexcept {
    Batch source, pred, coeffs;
    for (std::size_t p = 0; p < 16; ++p) source.v[p] = block_batch::splat(src[p]);
    predict(pred, edge);
    block_batch::fdct(source, pred, coeffs);
    if (!block_batch::quantize(coeffs, out.levels, out.magnitudes, y1)) return false;
    block_batch::idct_add(coeffs, pred, out.reconstruction);
    out.distortion = block_batch::sse(source, out.reconstruction);
    out.weighted = block_batch::weighted(out.reconstruction);
    out.nonzero_ac = block_batch::count_ac(out.levels);
    return true;
}

}  // namespace pictor::codecs::webp::encode::vp8::intra4_batch
