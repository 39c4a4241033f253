// 4x4 luma: the ten sub-block predictions, the mode costs under the key-frame sub-block mode
// probabilities, and the search that codes a macroblock's luma as sixteen 4x4 blocks, each
// with the mode of lowest rate-distortion score (at methods 0 and 1 a single mode pre-chosen
// by squared error). Modes are numbered DC 0, TM 1, VE 2, HE 3, RD 4, VR 5, LD 6, VL 7, HD 8,
// HU 9; `to_bitstream_mode` maps them to the bitstream's numbering.
#pragma once

#include <array>
#include <cstdint>
#include <expected>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8/cost.hpp"
#include "pictor/codecs/webp/encode/vp8/matrices.hpp"

namespace pictor::codecs::webp::encode::vp8 {

inline constexpr std::uint8_t kIntra4Modes = 10;
inline constexpr std::uint8_t kNoIntra4Mode = 10;

inline constexpr std::uint8_t to_bitstream_mode(std::uint8_t mode) noexcept {
    constexpr std::array<std::uint8_t, 10> map = {0, 1, 2, 3, 5, 6, 4, 7, 8, 9};
    return map[mode];
}

// [mode above][mode to the left][mode]: the cost (1/256 bit) of coding a 4x4 mode in a key
// frame, built once from the decoder's tree and probabilities.
using Intra4ModeCosts = std::array<std::array<std::array<std::uint16_t, 10>, 10>, 10>;
const Intra4ModeCosts& intra4_mode_costs() noexcept;

// Start value of a macroblock's summed 4x4 mode cost.
inline constexpr std::uint32_t kIntra4StartCost = 211;
// Charged to a non-DC candidate with at most three non-zero AC levels.
inline constexpr std::uint32_t kFlatnessPenalty = 140;

// `above`: four samples above the block then four above-right; `left` top to bottom.
void predict4(std::array<std::uint8_t, 16>& out, std::uint8_t mode, const std::array<std::uint8_t, 8>& above,
              const std::array<std::uint8_t, 4>& left, std::uint8_t corner) noexcept;

struct Intra4Input {
    const std::array<std::uint8_t, 256>* src = nullptr;
    std::array<std::uint8_t, 16> top{};
    std::array<std::uint8_t, 4> top_right{};
    std::array<std::uint8_t, 16> left{};
    std::uint8_t corner = 127;
    std::array<std::uint8_t, 4> top_nz{};
    std::array<std::uint8_t, 4> left_nz{};
    std::array<std::uint8_t, 4> top_modes{};
    std::array<std::uint8_t, 4> left_modes{};
};

struct Intra4Choice {
    std::array<std::uint8_t, 16> modes{};
    std::array<Levels, 16> levels{};
    std::array<std::uint8_t, 256> reconstruction{};
    std::uint64_t score = 0;
    std::uint32_t distortion = 0;
    std::uint32_t spectral_distortion = 0;
    std::uint32_t mode_cost = 0;
    std::uint32_t rate = 0;
    std::uint32_t nz = 0;
};

// The search of one macroblock. With a checker that counts, every elementary step (each
// prediction, transform pass, squared difference, coefficient quantised or priced, cost
// lookup, comparison and finished block) is one check. With `trellis` the levels come from the
// trellis quantiser.
// Rates are priced with `rates` (the frame's search builds it once); the overload with
// probabilities builds a table for the one call.
template <class Check>
std::expected<void, error::CodecError> search4(Intra4Choice& out, const Intra4Input& in, const SegmentMatrices& m,
                                               const RateTable& rates, std::uint8_t method, Check check,
                                               bool trellis = false);
template <class Check>
std::expected<void, error::CodecError> search4(Intra4Choice& out, const Intra4Input& in, const SegmentMatrices& m,
                                               const CoeffProbs& probs, std::uint8_t method, Check check,
                                               bool trellis = false);

}  // namespace pictor::codecs::webp::encode::vp8
