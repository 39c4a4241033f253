// What the mode decision keeps of each macroblock for the writers: modes, quantised levels (in
// zigzag order), the non-zero mask and the segment. Modes use one numbering for 16x16 luma and
// chroma (DC 0, TrueMotion 1, vertical 2, horizontal 3); the first partition writer maps it to
// the bitstream's mode tree.
#pragma once

#include <array>
#include <cstdint>

#include "pictor/codecs/webp/encode/vp8/cost.hpp"

namespace pictor::codecs::webp::encode::vp8 {

enum Intra16Mode : std::uint8_t { kDcPred = 0, kTmPred = 1, kVPred = 2, kHPred = 3, kNoForcedMode = 4 };

// Bits of the non-zero mask: luma block k (raster) is bit k, the U blocks bits 16..19, the V
// blocks 20..23 and the Y2 block bit 24.
inline constexpr std::uint32_t kY2Bit = 1U << 24;

struct MacroblockDecision {
    // 4x4 luma: `modes4` (4x4 mode numbering, raster order) and all sixteen positions of
    // `ac_levels`; `luma_mode` is then kNoForcedMode and `y2_levels` unused.
    bool intra4 = false;
    std::uint8_t luma_mode = kDcPred;
    std::array<std::uint8_t, 16> modes4{};
    Levels y2_levels{};
    std::array<Levels, 16> ac_levels{};  // position 0 unused (always 0) for 16x16 luma
    std::array<Levels, 8> uv_levels{};   // U blocks 0..3, V blocks 4..7
    std::uint8_t uv_mode = kDcPred;
    std::uint8_t segment = 0;
    std::uint32_t nz = 0;
    std::uint32_t luma_distortion = 0;  // of the 16x16 luma reconstruction
    std::uint32_t mb_x = 0;
    std::uint32_t mb_y = 0;
};

}  // namespace pictor::codecs::webp::encode::vp8
