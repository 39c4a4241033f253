// The mode decision of a key frame: for every macroblock in raster order, the 16x16 luma mode
// and the chroma mode with their quantised levels, each macroblock rebuilt exactly as a
// decoder will so that later predictions see decoded samples.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8/analysis.hpp"
#include "pictor/codecs/webp/encode/vp8/decision.hpp"
#include "pictor/codecs/webp/encode/vp8/yuv.hpp"

namespace pictor::codecs::webp::encode::vp8 {

struct FrameSelectConfig {
    double quality = 80.0;
    std::uint8_t method = 4;
    bool second_pass = false;  // trellis quantisation of every luma candidate (method 6)
    bool allow_intra4 = true;  // off: 16x16 luma only (the first partition fallback)
};

// One check every 64 macroblocks. `reconstruction`, when given, receives the decoded padded
// planes (before loop filtering).
template <class Check>
std::expected<std::vector<MacroblockDecision>, error::CodecError> select_frame(const PaddedPlanes& planes,
                                                                                const SegmentAnalysis& analysis,
                                                                                const FrameSelectConfig& config,
                                                                                Check check,
                                                                                Planes* reconstruction = nullptr);

}  // namespace pictor::codecs::webp::encode::vp8
