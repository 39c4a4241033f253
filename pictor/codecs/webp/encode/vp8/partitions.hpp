// The two partitions of a key frame: the first (frame header fields, probability updates,
// macroblock modes) and the single token partition (every macroblock's quantised levels),
// both with the frame's adapted token probabilities.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8/analysis.hpp"
#include "pictor/codecs/webp/encode/vp8/bool_encoder.hpp"
#include "pictor/codecs/webp/encode/vp8/decision.hpp"
#include "pictor/codecs/webp/encode/vp8/probability.hpp"

namespace pictor::codecs::webp::encode::vp8 {

// The filter levels written per segment: with `raise_filter`, a segment whose 16x16
// macroblocks are blocky (only the Y2 block coded and a distortion above 20 DC steps) gets a
// level large enough for the edges its Y2 levels leave.
std::array<std::uint8_t, 4> segment_filter_levels(std::span<const MacroblockDecision> decisions,
                                                  const SegmentHeader& header, bool raise_filter);

// One check every 256 macroblocks written.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_first_partition(
    std::span<const MacroblockDecision> decisions, std::uint32_t mb_w, const SegmentHeader& header,
    const AdaptedProbs& probs, bool raise_filter, Check check);

// Writes one block's tokens from position `first` with type `type` and context `ctx`; true
// when some level from `first` on is non-zero.
bool write_block(BoolEncoder& enc, const Levels& levels, int first, int type, int ctx, const CoeffProbs& probs);

// One check every 64 blocks written.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_coefficients(
    std::span<const MacroblockDecision> decisions, std::uint32_t mb_w, const CoeffProbs& probs, Check check);

}  // namespace pictor::codecs::webp::encode::vp8
