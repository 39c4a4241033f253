// Chroma: the four 8x8 predictions shared by U and V, and the evaluation of one mode (DC error
// diffusion between the four blocks of a plane, quantisation, reconstruction, rate with a
// flatness penalty, score).
#pragma once

#include <array>
#include <cstdint>

#include "pictor/codecs/webp/encode/vp8/cost.hpp"
#include "pictor/codecs/webp/encode/vp8/decision.hpp"
#include "pictor/codecs/webp/encode/vp8/matrices.hpp"

namespace pictor::codecs::webp::encode::vp8 {

inline constexpr std::array<std::uint32_t, 4> CHROMA_MODE_COST = {302, 984, 439, 642};

struct ChromaNeighbours {
    std::array<std::uint8_t, 8> top{};
    std::array<std::uint8_t, 8> left{};
    std::uint8_t corner = 127;
};

struct ChromaInput {
    std::array<std::uint8_t, 64> src_u{}, src_v{};
    ChromaNeighbours u, v;
    bool has_top = false;
    bool has_left = false;
    // Per plane (0 U, 1 V): the two top and two left non-zero contexts and diffusion errors.
    std::array<std::array<std::uint8_t, 2>, 2> top_nz{}, left_nz{};
    std::array<std::array<std::int8_t, 2>, 2> top_err{}, left_err{};
    bool diffuse = false;
};

struct ChromaChoice {
    std::array<Levels, 8> levels{};
    std::array<std::uint8_t, 128> reconstruction{};  // U 8x8 then V 8x8
    std::uint64_t score = 0;
    std::uint32_t distortion = 0;
    std::uint32_t mode_cost = 0;
    std::uint32_t rate = 0;
    std::uint32_t nz = 0;
    std::array<std::array<std::int8_t, 3>, 2> diffusion{};
    std::uint8_t mode = 0;
};

void predict8(std::array<std::uint8_t, 64>& out, std::uint8_t mode, const ChromaNeighbours& nb, bool has_top,
              bool has_left) noexcept;

// Rates are priced with `rates` (the frame's search builds it once).
void evaluate_chroma(ChromaChoice& out, std::uint8_t mode, const ChromaInput& in, const SegmentMatrices& m,
                     const RateTable& rates) noexcept;
// The same, with a table built for this one call.
void evaluate_chroma(ChromaChoice& out, std::uint8_t mode, const ChromaInput& in, const SegmentMatrices& m,
                     const CoeffProbs& probs) noexcept;

}  // namespace pictor::codecs::webp::encode::vp8
