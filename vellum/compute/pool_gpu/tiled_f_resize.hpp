// "F" resizes whose rows are too long for one dispatch: each pass runs in tiles
// of at most 8 output samples x 16,384 taps through the tile shader, the exact
// binary64 state of every output sample kept in a state buffer between tiles,
// so that the words equal the untiled ordered accumulation (only the final tile
// of a line block rounds to f32). Admitted when the host's ordered replay of
// the whole resize holds.
#pragma once

#include <cstdint>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_gpu {

// The admission code of a tiled "F" resize (the tiles themselves carry the
// markers 14, accumulate, and 15, store).
inline constexpr std::uint32_t TYPED_F_TILED = 14;
inline constexpr std::uint32_t TILE_MARK_ACCUMULATE = 14;
inline constexpr std::uint32_t TILE_MARK_STORE = 15;
inline constexpr std::uint32_t TILE_MAX_ROWS = 8;
inline constexpr std::uint64_t TILE_MAX_TAPS = 16384;
inline constexpr std::uint64_t TILE_MAX_STATES = 32768;
inline constexpr std::uint64_t TILE_STATE_BYTES = 786432;          // 32,768 states of 24 bytes
inline constexpr std::uint64_t TILE_COEFFICIENT_BYTES = 0x200100;  // header, 8 rows, 8 x 16,384 weights

// One tile of a pass: rows [first_row, first_row + rows) of the output along the
// pass's axis, lines [first_line, first_line + lines) of the other axis, taps
// from tap_start (accumulate) or the store of the block.
struct FResizeTile {
    std::uint32_t first_row = 0, rows = 0, first_line = 0, lines = 0;
    std::uint64_t tap_start = 0;
    bool store = false;

    friend bool operator==(const FResizeTile&, const FResizeTile&) = default;
};

// The tiles of a pass over `lines` lines with this table, in submission order:
// groups of up to 8 rows, lines in blocks of 32,768 / rows, per block
// ceil(longest row / 16,384) accumulation tiles (at least 1) and one store.
std::vector<FResizeTile> f_resize_tiles(const ops::vlm_resize::FilterCoeffsF64& table, std::uint32_t lines);

// The coefficient words of an accumulation tile (header, row records, split-f64
// weights of the tile's taps). InternalError "GPU tiled F coefficient is invalid"
// for an infinite, NaN or subnormal weight.
VlmResult<std::vector<std::uint32_t>> f_resize_tile_words(const ops::vlm_resize::FilterCoeffsF64& table,
                                                          bool horizontal, const FResizeTile& tile);

// Whether a filtered "F" Resize needs tiles (a row past 16,384 taps on an axis
// that changes).
bool f_resize_needs_tiles(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th, std::uint8_t filter);

// Runs the admitted batch of one tiled "F" Resize: uploads the source, submits
// every tile (polled, phase "GPU tiled F resize submission"; every 8th tile the
// health check "GPU tiled F resize bounded queue"), reads the result back
// ("GPU tiled F resize readback").
VlmResult<BatchOutput> execute_tiled_f_resize(const gpu::GpuInner& gpu, OpSpan ops, const DynamicImage& source,
                                              const Admission& admission);

}  // namespace vellum::compute::pool_gpu
