// The predictor step of the lossless encoder: one of the format's 14 prediction modes per tile,
// chosen by the residuals' estimated cost (or mode 12 everywhere for a grey image), every pixel
// replaced by its residual, and the mode image coarsened to the largest tiles that describe it.
// Fully transparent pixels keep no colour: their red, green and blue residuals are 0, so they
// decode as the prediction with alpha 0, and later predictions read that value.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"

namespace pictor::codecs::webp::encode::vp8l::predictor {

inline constexpr unsigned kModeCount = 14;

// Reused buffers: the mode image (mode in the green byte of an opaque word, one per tile), a
// copy of the pixels to predict from, and two row buffers of width + 1 words whose last entry is
// the first pixel of the row below (the top-right neighbour of the last column).
struct PredictorScratch {
    std::vector<std::uint32_t> modes;
    std::vector<std::uint32_t> pixel_copy;
    std::vector<std::uint32_t> upper_row;
    std::vector<std::uint32_t> current_row;
};

// The prediction of `mode` from the left, top-left, top and top-right pixels; modes 0 and
// above 13 predict opaque black.
std::uint32_t predict(unsigned mode, std::uint32_t left, std::uint32_t top_left, std::uint32_t top,
                      std::uint32_t top_right) noexcept;

// The residuals of `n` pixels of a row that have a left neighbour and a row above (not column 0,
// not row 0) under `mode`: out[k] = cur[k] minus the prediction from cur[k - 1], up[k - 1], up[k]
// and up[k + 1], byte by byte. The inner loop of the search on opaque images, written in groups
// of eight pixels the compiler turns into vector code.
void row_residuals(unsigned mode, const std::uint32_t* cur, const std::uint32_t* up, std::uint32_t* out,
                   std::uint32_t n) noexcept;

// Residuals of every pixel for the modes in `scratch.modes` (tiles at `bits`), in place.
template <class Check>
std::expected<void, error::CodecError> apply_modes(std::span<std::uint32_t> pixels, std::uint32_t width,
                                                   std::uint32_t height, std::uint8_t bits, PredictorScratch& scratch,
                                                   Check check);

// Mode 12 everywhere, then the residuals and the coarsening. Returns the final tile bits;
// `scratch.modes` then holds exactly the tiles of that size.
template <class Check>
std::expected<std::uint8_t, error::CodecError> apply_fixed(std::span<std::uint32_t> pixels, std::uint32_t width,
                                                           std::uint32_t height, std::uint8_t bits,
                                                           PredictorScratch& scratch, Check check);

// The best mode of every tile in raster order (each tile's cost joined to the residual counts
// of the tiles before it, with a bonus for repeating the left or upper tile's mode), then the
// residuals and the coarsening, as `apply_fixed`.
template <class Check>
std::expected<std::uint8_t, error::CodecError> select_and_apply(std::span<std::uint32_t> pixels, std::uint32_t width,
                                                                std::uint32_t height, std::uint8_t bits,
                                                                PredictorScratch& scratch, Check check);

// How select_and_apply reaches its choice: by the quickest way the pixels allow, or always by
// the general way (every channel counted through the row buffers). Both choose alike.
enum class SearchPath { Fastest, General };
template <class Check>
std::expected<std::uint8_t, error::CodecError> select_and_apply(std::span<std::uint32_t> pixels, std::uint32_t width,
                                                                std::uint32_t height, std::uint8_t bits,
                                                                PredictorScratch& scratch, Check check,
                                                                SearchPath path);

}  // namespace pictor::codecs::webp::encode::vp8l::predictor
