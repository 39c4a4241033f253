#include "pictor/codecs/webp/encode/vp8/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pictor/codecs/webp/encode/vp8/transforms.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace {

struct Boundary {
    std::array<std::uint8_t, 16> top{};
    std::array<std::uint8_t, 16> left{};
    bool has_top = false;
    bool has_left = false;
    std::uint8_t corner = 127;
};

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

// 8x8 chroma candidates: 0 DC, 1 TrueMotion.
std::array<std::uint8_t, 64> predict8(const Boundary& b, int mode) {
    std::array<std::uint8_t, 64> out{};
    if (mode == 0) {
        int sum_top = 0, sum_left = 0;
        for (int i = 0; i < 8; ++i) {
            sum_top += b.top[static_cast<std::size_t>(i)];
            sum_left += b.left[static_cast<std::size_t>(i)];
        }
        int v = 128;
        if (b.has_top && b.has_left) v = (sum_top + sum_left + 8) >> 4;
        else if (b.has_top) v = (2 * sum_top + 8) >> 4;
        else if (b.has_left) v = (2 * sum_left + 8) >> 4;
        out.fill(static_cast<std::uint8_t>(v));
        return out;
    }
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            int v = 129;
            if (b.has_top && b.has_left) {
                v = std::clamp(b.top[static_cast<std::size_t>(c)] + b.left[static_cast<std::size_t>(r)] - b.corner, 0, 255);
            } else if (b.has_top) {
                v = b.top[static_cast<std::size_t>(c)];
            } else if (b.has_left) {
                v = b.left[static_cast<std::size_t>(r)];
            }
            out[static_cast<std::size_t>(r * 8 + c)] = static_cast<std::uint8_t>(v);
        }
    }
    return out;
}

void add_to_histogram(std::array<std::uint32_t, 32>& bins, std::span<const std::uint8_t> src,
                      std::span<const std::uint8_t> pred, int size) {
    for (int by = 0; by < size; by += 4) {
        for (int bx = 0; bx < size; bx += 4) {
            Block16 residual{};
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    const auto i = static_cast<std::size_t>((by + r) * size + bx + c);
                    residual[static_cast<std::size_t>(4 * r + c)] = static_cast<std::int16_t>(src[i] - pred[i]);
                }
            }
            const Block16 coeffs = fdct4x4(residual);
            for (const std::int16_t c : coeffs) ++bins[static_cast<std::size_t>(std::min(std::abs(c) >> 3, 31))];
        }
    }
}

}  // namespace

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
std::expected<SegmentAnalysis, error::CodecError> analyze(const PaddedPlanes& planes, std::uint8_t quality,
                                                          std::uint8_t method, Check check) {
    const std::uint32_t mb_w = planes.width / 16, mb_h = planes.height / 16;
    const std::uint32_t cs = planes.width / 2;
    SegmentAnalysis out;
    out.macroblocks.reserve(static_cast<std::size_t>(mb_w) * mb_h);
    const std::uint32_t kq = ((static_cast<std::uint32_t>(quality) * 11799U) >> 17) + 8;
    std::int64_t uv_sum = 0;
    Cadence<Check, 1024> cadence{check};
    Cadence<Check, 64> sub_blocks{check};  // transformed 4x4 blocks of the chroma measures
    for (std::uint32_t my = 0; my < mb_h; ++my) {
        for (std::uint32_t mx = 0; mx < mb_w; ++mx) {
            MacroblockAnalysis mb;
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
            uv_sum += u_dc > u_tm ? u_dc : u_tm;
            out.macroblocks.push_back(mb);
            PICTOR_TRY(cadence.tick());
        }
    }
    if (!out.macroblocks.empty()) {
        out.mean_uv_alpha = static_cast<std::int32_t>(uv_sum / static_cast<std::int64_t>(out.macroblocks.size()));
    }
    return out;
}

template std::expected<SegmentAnalysis, error::CodecError> analyze<Unchecked>(const PaddedPlanes&, std::uint8_t,
                                                                              std::uint8_t, Unchecked);
template std::expected<SegmentAnalysis, error::CodecError> analyze<Checked>(const PaddedPlanes&, std::uint8_t,
                                                                            std::uint8_t, Checked);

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
        const std::int32_t level = ((native::vp8_tables::kAcQLookup[index] >> 2) * 300) / d;
        h.segments[s] = {index, static_cast<std::uint8_t>(level >= 2 ? std::min(level, 63) : 0)};
    }
    h.num_segments = 4;
    h.uv_dc_delta = -2;
    h.uv_ac_delta = static_cast<std::int8_t>(std::clamp((analysis.mean_uv_alpha * 10 - 640) / 140, -4, 6));
    return h;
}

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
    for (std::size_t s = n; s < 4; ++s) header.segments[s] = header.segments[n - 1];
    return map;
}

}  // namespace pictor::codecs::webp::encode::vp8
