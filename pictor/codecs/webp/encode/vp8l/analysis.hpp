// The lossless encoder's choice of transforms: the distinct colours (counted up to 257), the
// thirteen analysis histograms of plain and neighbour-difference channels, and the candidate
// whose estimated entropy is lowest.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"

namespace pictor::codecs::webp::encode::vp8l {

enum class LosslessTransformKind : std::uint8_t { None = 0, Predictor = 1, SubtractGreen = 2, SubtractGreenPredictor = 3, Palette = 4 };

inline constexpr std::size_t kMaxPaletteSize = 256;

struct LosslessChoice {
    LosslessTransformKind kind = LosslessTransformKind::None;
    bool skip_cross_color = false;
    std::uint8_t transform_bits = 3;
    std::vector<std::uint32_t> palette;  // the distinct colours, ascending (all of them when <= 256)
};

using AnalysisHistograms = std::array<std::array<std::uint32_t, 256>, 13>;

// The distinct ARGB words in ascending order; stops once `limit` of them are found.
template <class Check>
std::expected<std::vector<std::uint32_t>, error::CodecError> distinct_colors(std::span<const std::uint32_t> pixels,
                                                                             std::size_t limit, Check check);

// The thirteen histograms: A, dA, G, dG, R, dR, B, dB, R-G, dR-dG, B-G, dB-dG and a colour
// hash, over the pixels that differ from both the previous pixel and the one above.
template <class Check>
std::expected<void, error::CodecError> analysis_histograms(std::span<const std::uint32_t> pixels,
                                                           std::uint32_t width, std::uint32_t height,
                                                           AnalysisHistograms& out, Check check);

// The transform choice: Palette for at most 16 colours, else the cheapest estimate among None,
// Predictor, SubtractGreen, SubtractGreenPredictor and (up to 256 colours) Palette, the earlier
// on a tie.
template <class Check>
std::expected<LosslessChoice, error::CodecError> choose_transforms(std::span<const std::uint32_t> pixels,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   Check check);

}  // namespace pictor::codecs::webp::encode::vp8l
