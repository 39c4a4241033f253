// Macroblock analysis before the mode decision, and the segment parameters (quantiser index
// and loop-filter level) that follow from it and from the quality.
//
// The frame is coded with one segment: every macroblock is in segment 0 with a neutral
// modulation, so the per-macroblock alpha that would sort macroblocks into segments is not
// computed. What the later stages read is: the chroma measure (its mean sets the chroma AC
// delta, and at method 0 it picks the chroma mode) and the fast luma texture test.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"

namespace pictor::codecs::webp::encode::vp8 {

// Padded planes: luma `width` x `height`, chroma half that; both sides multiples of 16.
struct PaddedPlanes {
    std::span<const std::uint8_t> y, u, v;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct MacroblockAnalysis {
    std::uint8_t textured = 0;         // fast luma test (methods 0 and 1)
    std::uint8_t alpha = 0;            // not computed with one segment
    std::uint8_t segment = 0;          // always 0 with one segment
    std::uint8_t luma_mode = 0;        // not computed with one segment
    std::uint8_t uv_tm_preferred = 0;  // 1: the chroma DC candidate's measure is above TrueMotion's
};

struct SegmentModulation {
    std::int32_t alpha = 0;  // -127..127
    std::int32_t beta = 0;   // 0..255
};

struct SegmentAnalysis {
    std::vector<MacroblockAnalysis> macroblocks;
    std::array<SegmentModulation, 4> modulation{};
    std::int32_t mean_alpha = 0;
    std::int32_t mean_uv_alpha = 0;
};

struct SegmentQuant {
    std::uint8_t quant_index = 0;   // 0..127
    std::uint8_t filter_level = 0;  // 0..63
    friend bool operator==(const SegmentQuant&, const SegmentQuant&) = default;
};

struct SegmentHeader {
    std::array<SegmentQuant, 4> segments{};
    std::uint64_t num_segments = 4;
    std::int8_t uv_dc_delta = -2;
    std::int8_t uv_ac_delta = 0;
};

// The measure of a coefficient histogram: (last non-empty bin * 510) / largest bin count.
std::int32_t histogram_alpha(std::span<const std::uint8_t> src, std::span<const std::uint8_t> pred, int size,
                             std::span<const std::uint8_t> src2 = {}, std::span<const std::uint8_t> pred2 = {});

// One check every 1024 macroblocks.
template <class Check>
std::expected<SegmentAnalysis, error::CodecError> analyze(const PaddedPlanes& planes, std::uint8_t quality,
                                                          std::uint8_t method, Check check);

SegmentHeader segment_params(const SegmentAnalysis& analysis, double quality);

// Merges segments with equal (quant_index, filter_level); returns the old-to-new map.
std::array<std::uint8_t, 4> simplify_segments(SegmentHeader& header);

}  // namespace pictor::codecs::webp::encode::vp8
