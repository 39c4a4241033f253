// The vector backend's rank filters: "MedianFilter", "MinFilter", "MaxFilter" and
// "RankFilter" with the CPU kernel's bytes, on the 8-bit filter layouts (every
// channel, alpha included, ranked alike) and on "F" images of windows up to 9 x 9.
// Odd sizes only; a RankFilter rank below size * size. Paths, as the CPU picks
// them by rank: the minimum and maximum by doubling windows along rows and then
// down columns; the 3 x 3 median from sorted columns; other windows of up to 49
// samples through the CPU's comparator networks on 16 bytes at a time; larger
// byte windows (9 x 9 to 15 x 15) by eight halvings of the value range per lane,
// counting the window's samples below each trial value (rank_bisect_rows.hpp);
// "F" through a sorting network on ordered i32 keys, ties given to the first
// sample of the window as the CPU's stable sort does. Telemetry: path "vector"
// with the counts of block_counts.hpp (blocks of 16 pixels of one channel, two
// passes of them for the minimum and maximum; rows of 8 samples for "F").
// Where the processor has AVX-512 byte permutes, the byte paths run 512-bit rows
// (rank_rows_avx512.hpp), the 3 x 3 median straight from the source rows, two
// median rows a pass, and the extremes of windows up to 7 x 7 in one pass over
// each band, every source row loaded once (rank_extreme_band_avx512.hpp), and
// the halvings of the larger windows count 64 lanes a compare; with AVX2 but
// without those, the halvings count 32 lanes a compare (rank_bisect_rows_avx2.hpp).
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_median_filter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_min_filter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_max_filter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_rank_filter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
