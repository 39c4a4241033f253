// The fixed tables of the lossy (VP8) bitstream: probabilities, dequantisation lookups,
// coefficient bands, zig-zag order, token categories, and the probability trees in the
// node form the boolean decoder walks. Shared by the lossy decoder and the lossy encoder.
#pragma once

#include <array>
#include <cstdint>

namespace pictor::codecs::webp::native::vp8_tables {

// One node of a probability tree: a branch byte below the tree's length is the index of the
// next node; 128 or more is a leaf whose value is the low 7 bits. `prob` is the chance of a
// 0 bit in 256ths; `index` is the node's own place in its tree.
struct ProbNode {
    std::uint8_t left = 0;
    std::uint8_t right = 0;
    std::uint8_t prob = 0;
    std::uint8_t index = 0;
};

inline constexpr std::uint8_t leaf(std::uint8_t v) { return static_cast<std::uint8_t>(0x80 | v); }

// Luma modes, chroma modes and sub-block modes.
enum : std::uint8_t { DC_PRED = 0, V_PRED = 1, H_PRED = 2, TM_PRED = 3, B_PRED = 4 };
enum : std::uint8_t {
    B_DC_PRED = 0,
    B_TM_PRED = 1,
    B_VE_PRED = 2,
    B_HE_PRED = 3,
    B_LD_PRED = 4,
    B_RD_PRED = 5,
    B_VR_PRED = 6,
    B_VL_PRED = 7,
    B_HD_PRED = 8,
    B_HU_PRED = 9,
};

// Coefficient tokens: literal 0..4, categories 1..6 as 5..10, end of block 11.
inline constexpr std::uint8_t kTokenEob = 11;

using CoeffProbs = std::array<std::array<std::array<std::array<std::uint8_t, 11>, 3>, 8>, 4>;

extern const std::array<std::array<std::array<std::uint8_t, 9>, 10>, 10> kKfBmodeProbs;
extern const CoeffProbs kCoeffUpdateProbs;
extern const CoeffProbs kDefaultCoeffProbs;
extern const std::array<std::uint16_t, 128> kDcQLookup;
extern const std::array<std::uint16_t, 128> kAcQLookup;

inline constexpr std::array<std::uint8_t, 4> kKfYmodeProbs = {145, 156, 163, 128};
inline constexpr std::array<std::uint8_t, 3> kKfUvModeProbs = {142, 114, 183};

inline constexpr std::array<std::uint8_t, 16> kCoeffBands = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7};
inline constexpr std::array<std::uint8_t, 16> kZigzag = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

// Extra-bit probabilities of categories 1..6 (most significant bit first; 0 ends a list)
// and the category base values.
inline constexpr std::array<std::array<std::uint8_t, 12>, 6> kPcat = {{
    {159, 0},
    {165, 145, 0},
    {173, 148, 140, 0},
    {176, 155, 140, 135, 0},
    {180, 157, 141, 134, 130, 0},
    {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0},
}};
inline constexpr std::array<std::uint8_t, 6> kPcatBits = {1, 2, 3, 4, 5, 11};
inline constexpr std::array<std::int32_t, 6> kCategoryBase = {5, 7, 11, 19, 35, 67};

// Tree shapes (probabilities filled in where the tree is built).
inline constexpr std::array<ProbNode, 4> kKfYmodeTree = {{
    {leaf(B_PRED), 1, 145, 0},
    {2, 3, 156, 1},
    {leaf(DC_PRED), leaf(V_PRED), 163, 2},
    {leaf(H_PRED), leaf(TM_PRED), 128, 3},
}};
inline constexpr std::array<ProbNode, 3> kKfUvModeTree = {{
    {leaf(DC_PRED), 1, 142, 0},
    {leaf(V_PRED), 2, 114, 1},
    {leaf(H_PRED), leaf(TM_PRED), 183, 2},
}};
inline constexpr std::array<ProbNode, 3> kSegmentTreeShape = {{
    {1, 2, 255, 0},
    {leaf(0), leaf(1), 255, 1},
    {leaf(2), leaf(3), 255, 2},
}};
// Sub-block mode tree shape (probabilities from kKfBmodeProbs[above][left]).
inline constexpr std::array<ProbNode, 9> kBmodeTreeShape = {{
    {leaf(B_DC_PRED), 1, 0, 0},
    {leaf(B_TM_PRED), 2, 0, 1},
    {leaf(B_VE_PRED), 3, 0, 2},
    {4, 6, 0, 3},
    {leaf(B_HE_PRED), 5, 0, 4},
    {leaf(B_RD_PRED), leaf(B_VR_PRED), 0, 5},
    {leaf(B_LD_PRED), 7, 0, 6},
    {leaf(B_VL_PRED), 8, 0, 7},
    {leaf(B_HD_PRED), leaf(B_HU_PRED), 0, 8},
}};
// Coefficient-token tree shape (probabilities from the coefficient probability tables).
inline constexpr std::array<ProbNode, 11> kCoeffTreeShape = {{
    {leaf(kTokenEob), 1, 0, 0},
    {leaf(0), 2, 0, 1},
    {leaf(1), 3, 0, 2},
    {4, 6, 0, 3},
    {leaf(2), 5, 0, 4},
    {leaf(3), leaf(4), 0, 5},
    {7, 8, 0, 6},
    {leaf(5), leaf(6), 0, 7},
    {9, 10, 0, 8},
    {leaf(7), leaf(8), 0, 9},
    {leaf(9), leaf(10), 0, 10},
}};

}  // namespace pictor::codecs::webp::native::vp8_tables
