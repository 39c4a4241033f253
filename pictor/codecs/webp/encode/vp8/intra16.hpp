// 16x16 luma: the four predictions, the cheap pre-choice of methods 0 and 1, and the full
// rate-distortion evaluation of one mode (transform, Y2 block, quantisation, reconstruction,
// rate and score).
#pragma once

#include <array>
#include <cstdint>

#include "pictor/codecs/webp/encode/vp8/cost.hpp"
#include "pictor/codecs/webp/encode/vp8/decision.hpp"
#include "pictor/codecs/webp/encode/vp8/matrices.hpp"

namespace pictor::codecs::webp::encode::vp8 {

inline constexpr std::array<std::uint32_t, 4> INTRA16_MODE_COST = {663, 919, 872, 919};

struct LumaNeighbours {
    std::array<std::uint8_t, 16> top{};
    std::array<std::uint8_t, 16> left{};
    std::uint8_t corner = 127;
    bool has_top = false;
    bool has_left = false;
};

struct Intra16Choice {
    Levels y2_levels{};
    std::array<Levels, 16> ac_levels{};
    std::array<std::uint8_t, 256> reconstruction{};
    std::uint64_t score = 0;
    std::uint32_t distortion = 0;
    std::uint32_t spectral_distortion = 0;
    std::uint32_t mode_cost = 0;
    std::uint32_t rate = 0;
    std::uint32_t nz = 0;
    std::uint8_t mode = 0;
};

struct Intra16Context {
    std::array<std::uint8_t, 4> top_nz{};
    std::array<std::uint8_t, 4> left_nz{};
    int y2_ctx = 0;
    // The weighted Hadamard sums of the source's sixteen 4x4 blocks (raster), when the caller
    // evaluates several modes of one macroblock; computed per call otherwise.
    const std::array<std::uint32_t, 16>* source_weights = nullptr;
};

// The weighted Hadamard sums of the sixteen 4x4 blocks of a 16x16 block (raster).
std::array<std::uint32_t, 16> source_weights16(const std::array<std::uint8_t, 256>& src) noexcept;

void predict16(std::array<std::uint8_t, 256>& out, std::uint8_t mode, const LumaNeighbours& nb) noexcept;

// The mode with the smallest squared error plus fixed mode cost (first on ties).
std::uint8_t prechoose16(const std::array<std::uint8_t, 256>& src, const LumaNeighbours& nb) noexcept;

// Evaluates `mode` into `out`; with `trellis` the AC levels come from the trellis quantiser.
// Rates are priced with `rates` (the frame's search builds it once).
void evaluate16(Intra16Choice& out, std::uint8_t mode, const std::array<std::uint8_t, 256>& src,
                const LumaNeighbours& nb, const Intra16Context& ctx, const SegmentMatrices& m,
                const RateTable& rates, bool trellis = false) noexcept;
// The same, with a table built for this one call.
void evaluate16(Intra16Choice& out, std::uint8_t mode, const std::array<std::uint8_t, 256>& src,
                const LumaNeighbours& nb, const Intra16Context& ctx, const SegmentMatrices& m,
                const CoeffProbs& probs, bool trellis = false) noexcept;

}  // namespace pictor::codecs::webp::encode::vp8
