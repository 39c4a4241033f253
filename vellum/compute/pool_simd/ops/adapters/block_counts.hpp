// The vector block and scalar tail counts the vector backend reports for its
// rank filters, resizes, reductions and transforms. They describe the shape of
// the work (the output size, the bytes a pixel and the passes the operation
// consists of), not the loops that ran: every instruction level reports the same
// figures whatever its kernels do inside (wider registers, fused passes, copies
// of uniform images), so the telemetry of one call is the same at every level.
// Each figure is written here once and the adapters record it after their work.
//
// Sizes are 32-bit, so no product below overflows 64 bits.
#pragma once

#include <cstdint>

#include "vellum/compute/telemetry.hpp"

namespace vellum::compute::pool_simd::ops::adapters::block_counts {

struct Counts {
    std::uint64_t blocks = 0;  // vector blocks
    std::uint64_t tail = 0;    // elements done one by one after the blocks
    constexpr Counts operator+(Counts o) const { return {blocks + o.blocks, tail + o.tail}; }
    constexpr bool operator==(const Counts&) const = default;
};

constexpr std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Rows of `width` pixels in blocks of 8: a row narrower than 8 is one block, a
// wider row's last width mod 8 pixels are tail pixels.
constexpr Counts eight_pixel_rows(std::uint64_t width, std::uint64_t rows) {
    if (width < 8) return {rows, 0};
    return {width / 8 * rows, width % 8 * rows};
}

// --- Rank filters (windows of `size` x `size` samples of one channel) ---

// A rank of an 8-bit layout: each channel of each row in blocks of 16 pixels,
// the last one partial.
constexpr Counts rank_select(std::uint64_t w, std::uint64_t h, std::uint64_t channels) {
    return {h * channels * ceil_div(w, 16), 0};
}

// The minimum and maximum of an 8-bit layout: a horizontal and a vertical pass
// over the image, each counted as rank_select counts its one pass.
constexpr Counts rank_min_max(std::uint64_t w, std::uint64_t h, std::uint64_t channels) {
    return rank_select(w, h, channels) + rank_select(w, h, channels);
}

// Any rank of an "F" image: rows in blocks of 8 samples, the last one partial.
constexpr Counts rank_float(std::uint64_t w, std::uint64_t h) { return {ceil_div(w, 8) * h, 0}; }

// --- Resizes ---

// Nearest resizes of 1 to 4 bytes a pixel (whole image or a region): rows in
// blocks of floor(16 / bpp) pixels; a row narrower than a block is one block, a
// wider row's last out_w mod block pixels are tail pixels.
constexpr Counts nearest_bytes(std::uint64_t out_w, std::uint64_t out_h, std::uint64_t bpp) {
    const std::uint64_t block = 16 / bpp;
    if (out_w < block) return {out_h, 0};
    return {out_w / block * out_h, out_w % block * out_h};
}

// "F" and "I" words: `rows` rows of `width` words in blocks of 8, the last one
// partial.
constexpr std::uint64_t word_blocks(std::uint64_t width, std::uint64_t rows) { return ceil_div(width, 8) * rows; }

// Nearest resizes of "F" (whole image or a region) and "I" (whole image).
constexpr Counts nearest_words(std::uint64_t out_w, std::uint64_t out_h) { return {word_blocks(out_w, out_h), 0}; }

// A filtered "F" resize from w x h to out_w x out_h (sizes differing, none 0):
// the horizontal pass over every source row (a copy when the width is kept,
// counted all the same), then the vertical pass over the output rows unless the
// height is kept. A source more than 100 times taller than wide that loses
// height and changes width is resized in height first (w x h to w x out_h) and
// then in width, each step counted as such a resize.
constexpr Counts float_resize(std::uint64_t w, std::uint64_t h, std::uint64_t out_w, std::uint64_t out_h) {
    auto passes = [](std::uint64_t sh, std::uint64_t tw, std::uint64_t th) {
        return word_blocks(tw, sh) + (th != sh ? word_blocks(tw, th) : 0);
    };
    if (out_w != w && out_h < h && 100 * w < h) return {passes(h, w, out_h) + passes(out_h, out_w, out_h), 0};
    return {passes(h, out_w, out_h), 0};
}

// A filtered "I" resize: both passes always, however the sizes compare.
constexpr Counts integer_resize(std::uint64_t h, std::uint64_t out_w, std::uint64_t out_h) {
    return {word_blocks(out_w, h) + word_blocks(out_w, out_h), 0};
}

// A filtered "F" region resize: each pass the region needs (the horizontal one
// over the source rows, the vertical one over the output rows).
constexpr Counts float_region(std::uint64_t h, std::uint64_t out_w, std::uint64_t out_h, bool horizontal,
                              bool vertical) {
    return {(horizontal ? word_blocks(out_w, h) : 0) + (vertical ? word_blocks(out_w, out_h) : 0), 0};
}

// A filtered "I" region resize: the output rows alone.
constexpr Counts integer_region(std::uint64_t out_w, std::uint64_t out_h) { return {word_blocks(out_w, out_h), 0}; }

// An "F" resize of a source without pixels: the zero output in batches of 8
// words, a partial last batch counted; of a region, whole batches only.
constexpr Counts float_from_empty(std::uint64_t out_w, std::uint64_t out_h) { return {ceil_div(out_w * out_h, 8), 0}; }
constexpr Counts float_region_from_empty(std::uint64_t out_w, std::uint64_t out_h) { return {out_w * out_h / 8, 0}; }

// A filtered resize of an 8-bit layout, whole image or region: both passes,
// counted in eight_pixel_rows over the source rows and the output rows, also
// where a pass is a copy.
constexpr Counts byte_convolution(std::uint64_t h, std::uint64_t out_w, std::uint64_t out_h) {
    return eight_pixel_rows(out_w, h + out_h);
}

// --- Reductions ---

// The reduction of an 8-bit layout to out_w x out_h: eight_pixel_rows over the
// output rows.
constexpr Counts reduce_bytes(std::uint64_t out_w, std::uint64_t out_h) { return eight_pixel_rows(out_w, out_h); }

// The output pixels in batches of 8 consecutive pixels (across row ends), a
// partial last batch counted: the reductions of "F" and "I", and the zero output
// of an all-zero 8-bit source of at most 65,536 pixels.
constexpr Counts pixel_batches(std::uint64_t out_w, std::uint64_t out_h) { return {ceil_div(out_w * out_h, 8), 0}; }

// --- Transforms ---

// Affine nearest: each row in blocks of floor(16 / bpp) pixels, the last one
// partial.
constexpr Counts affine_nearest(std::uint64_t out_w, std::uint64_t out_h, std::uint64_t bpp) {
    return {ceil_div(out_w, 16 / bpp) * out_h, 0};
}

// Affine bilinear: eight_pixel_rows over the output rows.
constexpr Counts affine_bilinear(std::uint64_t out_w, std::uint64_t out_h) { return eight_pixel_rows(out_w, out_h); }

// Perspective and quad nearest: each row in blocks of 8 pixels, the last one
// partial.
constexpr Counts projective_nearest(std::uint64_t out_w, std::uint64_t out_h) {
    return {ceil_div(out_w, 8) * out_h, 0};
}

// The counts on the operation's record, with the path "vector".
inline void record_vector(Counts c) {
    record_pipeline_operation_path("vector");
    record_pipeline_operation_vector_blocks(c.blocks);
    record_pipeline_operation_scalar_tail(c.tail);
}

}  // namespace vellum::compute::pool_simd::ops::adapters::block_counts
