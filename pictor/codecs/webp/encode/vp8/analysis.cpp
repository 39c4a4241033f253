/*
 * Scores each 16x16 macroblock of padded YUV planes by how the DCT coefficients of its residuals
 * against DC and TrueMotion predictions spread, then sorts those scores into four segments with a
 * small k-means and turns each segment's offset from the mean into a quantiser index and filter
 * level. analyze walks macroblocks in raster order and builds its predictions from neighbouring
 * source pixels, fills a 256-bin histogram of the scores, calls cluster_alphas, then rewrites each
 * macroblock's alpha to its cluster centre. segment_params reads the resulting modulations and
 * mean chroma measure; simplify_segments may merge equal segments and returns the remap that the
 * caller's segment ids need. The Check type only decides whether budget checks run.
 */
#include "pictor/codecs/webp/encode/vp8/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pictor/codecs/webp/encode/vp8/block_lanes.hpp"
#include "pictor/codecs/webp/encode/vp8/transforms.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"
#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace {

// Edge pixels above and to the left of a block, read from the source plane rather than from any
// reconstruction.
struct Boundary {
    std::array<std::uint8_t, 16> top{};
    std::array<std::uint8_t, 16> left{};
    bool has_top = false;
    bool has_left = false;
    std::uint8_t corner = 127;
};

// Reads n pixels of the row above and of the column to the left, so x + n and y + n must stay
// inside the plane. A missing edge stays zero. The corner is 129 with only a top edge and 127
// otherwise, but TrueMotion reads it only when both edges exist.
Boundary fill_boundary(std::span<const std::uint8_t> plane, std::uint32_t stride, std::uint32_t x, std::uint32_t y,
                       int n) {
    Boundary b;
    b.has_top = y > 0;
    b.has_left = x > 0;
    for (int i = 0; i < n; ++i) {
        if (b.has_top) b.top[static_cast<std::size_t>(i)] = plane[(y - 1) * static_cast<std::size_t>(stride) + x + static_cast<std::uint32_t>(i)];
        if (b.has_left) b.left[static_cast<std::size_t>(i)] = plane[(y + static_cast<std::uint32_t>(i)) * static_cast<std::size_t>(stride) + x - 1];
    }
    if (b.has_top && b.has_left) {
        b.corner = plane[(y - 1) * static_cast<std::size_t>(stride) + x - 1];
    } else {
        b.corner = b.has_top ? 129 : 127;
    }
    return b;
}

// N x N candidates (8: chroma, 16: luma): 0 DC, 1 TrueMotion. The DC rounding
// shift is log2(2N): a lone edge counts twice.
template <int N, int Shift>
std::array<std::uint8_t, N * N> predict_square(const Boundary& b, int mode) {
    std::array<std::uint8_t, N * N> out{};
    // DC example with N = 16 and Shift = 5: with both edges, 32 pixels plus 16 for rounding,
    // shifted right by 5, is their mean. With one edge, doubling its 16 pixels keeps the same
    // shift. With no edge the value is 128.
    if (mode == 0) {
        int sum_top = 0, sum_left = 0;
        for (int i = 0; i < N; ++i) {
            sum_top += b.top[static_cast<std::size_t>(i)];
            sum_left += b.left[static_cast<std::size_t>(i)];
        }
        int v = 128;
        if (b.has_top && b.has_left) v = (sum_top + sum_left + N) >> Shift;
        else if (b.has_top) v = (2 * sum_top + N) >> Shift;
        else if (b.has_left) v = (2 * sum_left + N) >> Shift;
        out.fill(static_cast<std::uint8_t>(v));
        return out;
    }
    // TrueMotion gives top[c] + left[r] - corner clamped to 0..255. With one edge it copies that
    // edge, and with none it fills with 129.
    for (int r = 0; r < N; ++r) {
        for (int c = 0; c < N; ++c) {
            int v = 129;
            if (b.has_top && b.has_left) {
                v = std::clamp(b.top[static_cast<std::size_t>(c)] + b.left[static_cast<std::size_t>(r)] - b.corner, 0, 255);
            } else if (b.has_top) {
                v = b.top[static_cast<std::size_t>(c)];
            } else if (b.has_left) {
                v = b.left[static_cast<std::size_t>(r)];
            }
            out[static_cast<std::size_t>(r * N + c)] = static_cast<std::uint8_t>(v);
        }
    }
    return out;
}

std::array<std::uint8_t, 64> predict8(const Boundary& b, int mode) { return predict_square<8, 4>(b, mode); }
std::array<std::uint8_t, 256> predict16(const Boundary& b, int mode) { return predict_square<16, 5>(b, mode); }

// Compiled for two instruction sets, as the mode evaluations are; both count the same.
PICTOR_CLONED(void, add_to_histogram,
              (std::array<std::uint32_t, 32> & bins, std::span<const std::uint8_t> src,
               std::span<const std::uint8_t> pred, int size),
              (bins, src, pred, size)) {
    // Each 4x4 sub-block's residual is transformed, and every coefficient lands in bin |c| >> 3,
    // capped at 31. For example |c| = 100 goes to bin 12, and anything from 248 up goes to bin 31.
    // The function adds to the bins, so the caller must zero them first.
    for (int by = 0; by < size; by += 4) {
        for (int bx = 0; bx < size; bx += 4) {
            const auto at = static_cast<std::size_t>(by * size + bx);
            const Block16 coeffs = block_lanes::fdct_residual(src.data() + at, size, pred.data() + at, size);
            for (const std::int16_t c : coeffs) ++bins[static_cast<std::size_t>(std::min(std::abs(c) >> 3, 31))];
        }
    }
}

}  // namespace

// The optional second pair lets both chroma planes share one histogram. Example: if the highest
// non-empty bin is 4 and the largest count is 200, the result is 2040 / 200 = 10. High
// coefficients, or counts spread thinly across bins, raise the measure.
std::int32_t histogram_alpha(std::span<const std::uint8_t> src, std::span<const std::uint8_t> pred, int size,
                             std::span<const std::uint8_t> src2, std::span<const std::uint8_t> pred2) {
    std::array<std::uint32_t, 32> bins{};
    add_to_histogram(bins, src, pred, size);
    if (!src2.empty()) add_to_histogram(bins, src2, pred2, size);
    std::int32_t max_value = 0, last = 0;
    for (int k = 0; k < 32; ++k) {
        const auto count = static_cast<std::int32_t>(bins[static_cast<std::size_t>(k)]);
        if (count > 0) {
            max_value = std::max(max_value, count);
            last = k;
        }
    }
    return max_value == 0 ? 0 : (last * 510) / max_value;
}

template <class Check>
std::expected<Clusters, error::CodecError> cluster_alphas(const std::array<std::uint32_t, 256>& bins, Check check) {
    // The search is limited to the used alpha range, and the starting centres sit at 1/8, 3/8, 5/8
    // and 7/8 of it. For lo = 10 and hi = 90 that gives 20, 40, 60 and 80.
    Clusters out;
    int lo = 0, hi = 255;
    while (lo < 255 && bins[static_cast<std::size_t>(lo)] == 0) ++lo;
    while (hi > 0 && bins[static_cast<std::size_t>(hi)] == 0) --hi;
    if (hi < lo) hi = lo;  // no macroblock at all: one empty cluster
    const int range = hi - lo;
    for (int k = 0; k < 4; ++k) out.centres[static_cast<std::size_t>(k)] = lo + ((range * (2 * k + 1)) >> 3);
    std::int64_t mean = 0;
    // At most six rounds. Iteration stops early once the centres moved less than 5 in total.
    for (int round = 0; round < 6; ++round) {
        std::array<std::int64_t, 4> sums{}, counts{};
        std::size_t seg = 0;
        std::uint64_t scanned = 0;
        for (int a = lo; a <= hi; ++a) {
            const std::uint32_t count = bins[static_cast<std::size_t>(a)];
            if (count != 0) {
                while (seg < 3 && std::abs(a - out.centres[seg + 1]) < std::abs(a - out.centres[seg])) ++seg;
                out.map[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(seg);
                sums[seg] += static_cast<std::int64_t>(count) * a;
                counts[seg] += count;
            }
            if constexpr (Check::kActive) {
                // scanned counts every value in lo..hi, empty bins included, so the number of
                // checks depends on the range and not on how many values are used.
                if (++scanned % 64 == 0) PICTOR_TRY(check());
            }
        }
        if constexpr (Check::kActive) {
            if (scanned % 64 != 0) PICTOR_TRY(check());
        }
        std::int64_t displaced = 0, weighted = 0, total = 0;
        for (std::size_t s = 0; s < 4; ++s) {
            // A segment with no members keeps its old centre and is left out of the weighted mean.
            if (counts[s] == 0) continue;
            const std::int64_t centre = (sums[s] + counts[s] / 2) / counts[s];
            displaced += std::abs(out.centres[s] - centre);
            out.centres[s] = static_cast<std::int32_t>(centre);
            weighted += centre * counts[s];
            total += counts[s];
        }
        mean = total == 0 ? 0 : (weighted + total / 2) / total;
        if (displaced < 5) break;
    }
    const auto [cmin, cmax] = std::minmax_element(out.centres.begin(), out.centres.end());
    // Equal centres would make the spread zero, so 1 is used to keep the divisions below defined.
    const std::int64_t spread = *cmax == *cmin ? 1 : *cmax - *cmin;
    for (std::size_t s = 0; s < 4; ++s) {
        // alpha is the offset from the mean scaled so that the whole spread covers 255; beta is
        // the offset from the lowest centre. Example: centres 20, 40, 60 and 80 with mean 50 give
        // a spread of 60, so centre 20 gets alpha 255 * -30 / 60, truncated to -127, and centre 80
        // gets beta 255.
        const std::int64_t a = 255 * (out.centres[s] - mean) / spread;
        const std::int64_t b = 255 * (out.centres[s] - *cmin) / spread;
        out.modulation[s].alpha = static_cast<std::int32_t>(std::clamp<std::int64_t>(a, -127, 127));
        out.modulation[s].beta = static_cast<std::int32_t>(std::clamp<std::int64_t>(b, 0, 255));
    }
    return out;
}

template std::expected<Clusters, error::CodecError> cluster_alphas<Unchecked>(const std::array<std::uint32_t, 256>&,
                                                                              Unchecked);
template std::expected<Clusters, error::CodecError> cluster_alphas<Checked>(const std::array<std::uint32_t, 256>&,
                                                                            Checked);

template <class Check>
std::expected<SegmentAnalysis, error::CodecError> analyze(const PaddedPlanes& planes, std::uint8_t quality,
                                                          std::uint8_t method, Check check) {
    // The plane sides are taken to be multiples of 16. Any remainder would simply be skipped by
    // these divisions.
    const std::uint32_t mb_w = planes.width / 16, mb_h = planes.height / 16;
    const std::uint32_t cs = planes.width / 2;
    SegmentAnalysis out;
    out.macroblocks.reserve(static_cast<std::size_t>(mb_w) * mb_h);
    // The texture threshold rises slowly with quality. Quality 0 gives 8, quality 80 gives 943920
    // >> 17 = 7, plus 8, which is 15, and quality 100 gives 17.
    const std::uint32_t kq = ((static_cast<std::uint32_t>(quality) * 11799U) >> 17) + 8;
    std::int64_t uv_sum = 0;
    std::array<std::uint32_t, 256> alpha_bins{};
    Cadence<Check, 1024> cadence{check};
    Cadence<Check, 64> sub_blocks{check};  // transformed 4x4 blocks of the chroma measures
    for (std::uint32_t my = 0; my < mb_h; ++my) {
        for (std::uint32_t mx = 0; mx < mb_w; ++mx) {
            MacroblockAnalysis mb;
            std::int32_t luma = 2;
            // Below method 2 the luma term stays 2. The flag compares the sixteen 4x4 sums: with
            // all sums equal to 100 and kq = 15, 160000 * 15 = 2400000 is below 1600² = 2560000,
            // so the block counts as untextured.
            if (method < 2) {
                // Fast texture test on the sixteen 4x4 sums of the luma block.
                std::uint32_t sum = 0, sum_sq = 0;
                for (int k = 0; k < 16; ++k) {
                    std::uint32_t s = 0;
                    for (int r = 0; r < 4; ++r) {
                        const std::size_t row = (16 * my + 4 * static_cast<std::uint32_t>(k / 4) + static_cast<std::uint32_t>(r)) *
                                                static_cast<std::size_t>(planes.width);
                        for (int c = 0; c < 4; ++c) s += planes.y[row + 16 * mx + 4 * static_cast<std::uint32_t>(k % 4) + static_cast<std::uint32_t>(c)];
                    }
                    sum += s;
                    sum_sq += s * s;
                }
                mb.textured = sum_sq * kq >= sum * sum ? 1 : 0;
            } else {
                // The luma block is copied out because histogram_alpha expects a contiguous 16x16
                // block, while the plane rows are width apart.
                std::array<std::uint8_t, 256> sy{};
                for (std::uint32_t r = 0; r < 16; ++r) {
                    const std::size_t row = (16 * my + r) * static_cast<std::size_t>(planes.width) + 16 * mx;
                    std::copy_n(planes.y.begin() + static_cast<std::ptrdiff_t>(row), 16, sy.begin() + 16 * r);
                }
                const Boundary by = fill_boundary(planes.y, planes.width, 16 * mx, 16 * my, 16);
                const std::int32_t a0 = histogram_alpha(sy, predict16(by, 0), 16);
                // Each luma measure transforms sixteen 4x4 blocks, so it spends sixteen ticks. The
                // chroma pair below is four blocks per plane, two planes and two predictions,
                // which is also sixteen.
                for (int i = 0; i < 16; ++i) PICTOR_TRY(sub_blocks.tick());
                const std::int32_t a1 = histogram_alpha(sy, predict16(by, 1), 16);
                for (int i = 0; i < 16; ++i) PICTOR_TRY(sub_blocks.tick());
                mb.luma_mode = a1 > a0 ? 1 : 0;
                luma = 3 * (a1 > a0 ? a1 : a0) + 2;
            }
            std::array<std::uint8_t, 64> su{}, sv{};
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    const std::size_t i = (8 * my + static_cast<std::uint32_t>(r)) * static_cast<std::size_t>(cs) + 8 * mx + static_cast<std::uint32_t>(c);
                    su[static_cast<std::size_t>(r * 8 + c)] = planes.u[i];
                    sv[static_cast<std::size_t>(r * 8 + c)] = planes.v[i];
                }
            }
            const Boundary bu = fill_boundary(planes.u, cs, 8 * mx, 8 * my, 8);
            const Boundary bv = fill_boundary(planes.v, cs, 8 * mx, 8 * my, 8);
            const auto du = predict8(bu, 0), dv = predict8(bv, 0);
            const auto tu = predict8(bu, 1), tv = predict8(bv, 1);
            const std::int32_t u_dc = histogram_alpha(su, du, 8, sv, dv);
            const std::int32_t u_tm = histogram_alpha(su, tu, 8, sv, tv);
            for (int i = 0; i < 16; ++i) PICTOR_TRY(sub_blocks.tick());
            mb.uv_tm_preferred = u_dc > u_tm ? 1 : 0;
            const std::int32_t best_uv = u_dc > u_tm ? u_dc : u_tm;
            uv_sum += best_uv;
            // Busier blocks get lower alphas. Example: luma 2 (method below 2) and best_uv 30 give
            // 255 - (32 >> 2) = 247.
            const std::int32_t alpha = std::clamp(255 - ((luma + best_uv) >> 2), 0, 255);
            mb.alpha = static_cast<std::uint8_t>(alpha);
            ++alpha_bins[static_cast<std::size_t>(alpha)];
            out.macroblocks.push_back(mb);
            PICTOR_TRY(cadence.tick());
        }
    }
    // Empty planes return here, which keeps the division by n below from ever seeing zero. The
    // modulations and means then keep their default values.
    if (out.macroblocks.empty()) return out;
    PICTOR_TRY_ASSIGN(const Clusters clusters, cluster_alphas(alpha_bins, check));
    Cadence<Check, 1024> records{check};
    std::int64_t alpha_sum = 0;
    for (MacroblockAnalysis& mb : out.macroblocks) {
        // Each stored alpha is replaced by the low byte of its segment's centre, and alpha_sum
        // then averages those centres rather than the raw scores.
        const std::uint8_t s = clusters.map[mb.alpha];
        mb.segment = s;
        mb.alpha = static_cast<std::uint8_t>(clusters.centres[s] & 0xff);
        alpha_sum += mb.alpha;
        PICTOR_TRY(records.tick());
    }
    out.modulation = clusters.modulation;
    const auto n = static_cast<std::int64_t>(out.macroblocks.size());
    out.mean_alpha = static_cast<std::int32_t>(alpha_sum / n);
    out.mean_uv_alpha = static_cast<std::int32_t>(uv_sum / n);
    return out;
}

template std::expected<SegmentAnalysis, error::CodecError> analyze<Unchecked>(const PaddedPlanes&, std::uint8_t,
                                                                              std::uint8_t, Unchecked);
template std::expected<SegmentAnalysis, error::CodecError> analyze<Checked>(const PaddedPlanes&, std::uint8_t,
                                                                            std::uint8_t, Checked);

// Example at quality 80: c = 0.8, so base = 2c - 1 = 0.6, whose cube root is about 0.843. For a
// segment with modulation alpha 0 the exponent is 1, so the index is trunc(0.157 * 127) = 19. A
// positive alpha shrinks the exponent, raises the power of qb (which is below 1) and so lowers the
// index.
SegmentHeader segment_params(const SegmentAnalysis& analysis, double quality) {
    SegmentHeader h;
    const double c = quality / 100.0;
    const double base = c < 0.75 ? c * 0.6666666666666666 : 2.0 * c - 1.0;
    const double qb = std::pow(base, 0.3333333333333333);
    for (std::size_t s = 0; s < 4; ++s) {
        const double expn = 1.0 + analysis.modulation[s].alpha * -0.003515625;
        const double v = std::trunc((1.0 - std::pow(qb, expn)) * 127.0);
        const auto index = static_cast<std::uint8_t>(std::clamp(v, 0.0, 127.0));
        const std::int32_t d = analysis.modulation[s].beta + 256;
        // The filter strength shrinks as beta grows. A level below 2 turns the filter off, and any
        // level above 63 is capped.
        const std::int32_t level = ((native::vp8_tables::kAcQLookup[index] >> 2) * 300) / d;
        h.segments[s] = {index, static_cast<std::uint8_t>(level >= 2 ? std::min(level, 63) : 0)};
    }
    h.num_segments = 4;
    h.uv_dc_delta = -2;
    // The chroma AC delta follows the mean chroma measure, and the integer division truncates
    // toward zero. A mean of 64 gives 0, 120 gives 560 / 140 = 4, and 51 gives -130 / 140 = 0.
    h.uv_ac_delta = static_cast<std::int8_t>(std::clamp((analysis.mean_uv_alpha * 10 - 640) / 140, -4, 6));
    return h;
}

// Unique segments move to the front in order of first appearance. Example: A, B, A, C becomes A,
// B, C, C with num_segments 3 and the map {0, 1, 0, 2}. The caller must pass every macroblock's
// segment id through the map.
std::array<std::uint8_t, 4> simplify_segments(SegmentHeader& header) {
    std::array<std::uint8_t, 4> map = {0, 1, 2, 3};
    std::size_t n = 1;
    const std::size_t count = std::min<std::uint64_t>(header.num_segments, 4);
    for (std::size_t s = 1; s < count; ++s) {
        std::size_t j = 0;
        while (j < n && !(header.segments[j] == header.segments[s])) ++j;
        if (j < n) {
            map[s] = static_cast<std::uint8_t>(j);
        } else {
            map[s] = static_cast<std::uint8_t>(n);
            if (s != n) header.segments[n] = header.segments[s];
            ++n;
        }
    }
    header.num_segments = n;
    // n is at least 1, so unused slots repeat the last kept segment.
    for (std::size_t s = n; s < 4; ++s) header.segments[s] = header.segments[n - 1];
    return map;
}

}  // namespace pictor::codecs::webp::encode::vp8
