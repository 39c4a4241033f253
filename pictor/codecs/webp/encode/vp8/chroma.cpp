#include "pictor/codecs/webp/encode/vp8/chroma.hpp"

#include <algorithm>

#include "pictor/codecs/webp/encode/vp8/block_lanes.hpp"
#include "pictor/codecs/webp/encode/vp8/transforms.hpp"
#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace {

// Quantises one DC value alone with the chroma matrix; returns half the signed error.
std::int8_t quantize_dc(std::int16_t& dc, const QuantMatrix& m) noexcept {
    const std::int32_t v = dc;
    const std::uint32_t a = static_cast<std::uint32_t>(v < 0 ? -v : v);
    std::int32_t err = 0;
    if (a > m.zthresh[0]) {
        const std::uint32_t d = sat_add(a * m.iq[0], m.bias[0]);
        const std::uint32_t q = (d >> 17) * m.q[0];
        dc = static_cast<std::int16_t>(v < 0 ? -static_cast<std::int32_t>(q) : static_cast<std::int32_t>(q));
        err = static_cast<std::int32_t>(a) - static_cast<std::int32_t>(q);
    } else {
        dc = 0;
        err = static_cast<std::int32_t>(a);
    }
    return static_cast<std::int8_t>((v < 0 ? -err : err) >> 1);
}

std::int16_t add_error(std::int16_t dc, std::int32_t a, std::int32_t b) noexcept {
    const auto sum = static_cast<std::int16_t>(7 * a + 8 * b);
    return static_cast<std::int16_t>(std::clamp(dc + (sum >> 3), -32768, 32767));
}

}  // namespace

void predict8(std::array<std::uint8_t, 64>& out, std::uint8_t mode, const ChromaNeighbours& nb, bool has_top,
              bool has_left) noexcept {
    switch (mode) {
        case kDcPred: {
            int st = 0, sl = 0;
            for (std::size_t i = 0; i < 8; ++i) {
                st += nb.top[i];
                sl += nb.left[i];
            }
            int v = 128;
            if (has_top && has_left) v = (st + sl + 8) >> 4;
            else if (has_top) v = (st + 4) >> 3;
            else if (has_left) v = (sl + 4) >> 3;
            out.fill(static_cast<std::uint8_t>(v));
            return;
        }
        case kTmPred:
            for (std::size_t r = 0; r < 8; ++r) {
                for (std::size_t c = 0; c < 8; ++c) {
                    out[r * 8 + c] = static_cast<std::uint8_t>(std::clamp(nb.top[c] + nb.left[r] - nb.corner, 0, 255));
                }
            }
            return;
        case kVPred:
            for (std::size_t r = 0; r < 8; ++r) std::copy(nb.top.begin(), nb.top.end(), out.begin() + static_cast<std::ptrdiff_t>(r * 8));
            return;
        default:
            for (std::size_t r = 0; r < 8; ++r) std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(r * 8), 8, nb.left[r]);
            return;
    }
}

void evaluate_chroma(ChromaChoice& out, std::uint8_t mode, const ChromaInput& in, const SegmentMatrices& m,
                     const CoeffProbs& probs) noexcept {
    const RateTable rates(probs);
    evaluate_chroma(out, mode, in, m, rates);
}

// Compiled for two instruction sets, as the luma evaluations are; both give the same result.
PICTOR_CLONED(void, evaluate_chroma,
              (ChromaChoice & out, std::uint8_t mode, const ChromaInput& in, const SegmentMatrices& m,
               const RateTable& rates),
              (out, mode, in, m, rates), noexcept) {
    std::uint32_t rate = 0;
    std::uint32_t nz = 0;
    std::uint32_t distortion = 0;
    int ac_nonzero = 0;
    for (std::size_t p = 0; p < 2; ++p) {
        const auto& src = p == 0 ? in.src_u : in.src_v;
        std::array<std::uint8_t, 64> pred{};
        predict8(pred, mode, p == 0 ? in.u : in.v, in.has_top, in.has_left);
        std::array<Coeffs, 4> coeffs{};
        for (std::size_t b = 0; b < 4; ++b) {
            const std::size_t base = (b / 2) * 32 + (b % 2) * 4;
            coeffs[b] = block_lanes::fdct_residual(src.data() + base, 8, pred.data() + base, 8);
        }
        if (in.diffuse) {
            const std::int32_t t0 = in.top_err[p][0], t1 = in.top_err[p][1];
            const std::int32_t l0 = in.left_err[p][0], l1 = in.left_err[p][1];
            coeffs[0][0] = add_error(coeffs[0][0], t0, l0);
            const std::int8_t e0 = quantize_dc(coeffs[0][0], m.uv);
            coeffs[1][0] = add_error(coeffs[1][0], t1, e0);
            const std::int8_t e1 = quantize_dc(coeffs[1][0], m.uv);
            coeffs[2][0] = add_error(coeffs[2][0], e0, l1);
            const std::int8_t e2 = quantize_dc(coeffs[2][0], m.uv);
            coeffs[3][0] = static_cast<std::int16_t>(
                std::clamp(coeffs[3][0] + ((7 * std::int32_t{e1} + 8 * std::int32_t{e2}) >> 3), -32768, 32767));
            const std::int8_t e3 = quantize_dc(coeffs[3][0], m.uv);
            out.diffusion[p] = {e1, e2, e3};
        } else {
            out.diffusion[p] = {0, 0, 0};
        }
        for (std::size_t b = 0; b < 4; ++b) {
            Levels& levels = out.levels[4 * p + b];
            if (block_lanes::quantize4x4(coeffs[b], levels, m.uv)) nz |= 1U << (16 + 4 * p + b);
            for (std::size_t n = 1; n < 16; ++n) ac_nonzero += levels[n] != 0 ? 1 : 0;
            const std::size_t base = (b / 2) * 32 + (b % 2) * 4;
            const block_lanes::Rows rec = block_lanes::idct_add_rows(coeffs[b], block_lanes::load_rows(pred.data() + base, 8));
            block_lanes::store_rows(rec, out.reconstruction.data() + 64 * p + base, 8);
            distortion += block_lanes::sse_rows(block_lanes::load_rows(src.data() + base, 8), rec);
        }
        // Block b has a non-zero level: its bit of the mask.
        std::array<bool, 4> f{};
        for (std::size_t b = 0; b < 4; ++b) f[b] = ((nz >> (16 + 4 * p + b)) & 1U) != 0;
        const auto& tn = in.top_nz[p];
        const auto& ln = in.left_nz[p];
        rate = sat_add(rate, rates.residual(out.levels[4 * p + 0], 0, 2, tn[0] + ln[0]));
        rate = sat_add(rate, rates.residual(out.levels[4 * p + 1], 0, 2, (f[0] ? 1 : 0) + tn[1]));
        rate = sat_add(rate, rates.residual(out.levels[4 * p + 2], 0, 2, ln[1] + (f[0] ? 1 : 0)));
        rate = sat_add(rate, rates.residual(out.levels[4 * p + 3], 0, 2, (f[1] ? 1 : 0) + (f[2] ? 1 : 0)));
    }
    if (mode != kDcPred && ac_nonzero <= 2) rate = sat_add(rate, 1120);
    const std::uint32_t h = CHROMA_MODE_COST[mode];
    out.distortion = distortion;
    out.mode_cost = h;
    out.rate = rate;
    out.nz = nz;
    out.mode = mode;
    out.score = 256ULL * distortion + static_cast<std::uint64_t>(m.lambda_uv) * sat_add(h, rate);
}

}  // namespace pictor::codecs::webp::encode::vp8
