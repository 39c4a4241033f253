// Macroblock analysis before the mode decision, and the segment parameters (quantiser index
// and loop-filter level) that follow from it and from the quality.
//
// Each macroblock gets an alpha from the spread of the DCT coefficients of cheap predictions of
// its luma and chroma (below method 2 the luma term is a constant and a fast texture test sets
// a flag instead); a 1-D k-means with four centres sorts the alphas into the four segments,
// and each segment's distance from the mean sets its quantiser and filter level.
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
    std::uint8_t alpha = 0;            // the centre of its segment once clustered
    std::uint8_t segment = 0;          // 0..3
    std::uint8_t luma_mode = 0;        // 1: the luma TrueMotion measure is above DC's (method 2 and up)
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

// The k-means of the macroblock alphas (a histogram of 256 bins): final centres, the segment of
// each alpha value and the segments' modulations. At most six rounds; each round checks once
// per 64 alpha values scanned and once after a partial last group.
struct Clusters {
    std::array<std::int32_t, 4> centres{};
    std::array<std::uint8_t, 256> map{};
    std::array<SegmentModulation, 4> modulation{};
};
template <class Check>
std::expected<Clusters, error::CodecError> cluster_alphas(const std::array<std::uint32_t, 256>& bins, Check check);

// One check every 1024 macroblocks, one per 64 transformed 4x4 blocks of the measures, the
// clustering's checks, and one per 1024 segment ids written.
template <class Check>
std::expected<SegmentAnalysis, error::CodecError> analyze(const PaddedPlanes& planes, std::uint8_t quality,
                                                          std::uint8_t method, Check check);

SegmentHeader segment_params(const SegmentAnalysis& analysis, double quality);

// Merges segments with equal (quant_index, filter_level); returns the old-to-new map.
std::array<std::uint8_t, 4> simplify_segments(SegmentHeader& header);

}  // namespace pictor::codecs::webp::encode::vp8
