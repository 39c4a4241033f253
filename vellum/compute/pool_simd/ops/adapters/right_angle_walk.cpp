/*
 * Walks the result rows of a quarter turn band by band and, inside each band, strip by strip,
 * either writing straight into the result or staging a band first and copying it out whole.
 */
#include "vellum/compute/pool_simd/ops/adapters/right_angle_walk.hpp"

#include <algorithm>
#include <cstring>

namespace vellum::compute::pool_simd::ops::adapters {

std::size_t right_stage_rows(std::size_t row_bytes) noexcept {
    // Example: 4000-byte rows give 524288 / 4000 = 131 rows, capped at 128.
    const std::size_t rows = row_bytes == 0 ? RIGHT_BAND_ROWS : RIGHT_STAGE_BYTES / row_bytes;
    // Rows wider than 65536 bytes leave fewer than eight, so 0 selects writing in place.
    if (rows < RIGHT_STAGE_MIN_ROWS) return 0;
    return std::min(rows, RIGHT_BAND_ROWS);
}

kernels::RotateCounts right_angle_bands(kernels::RotateRangeFn fn, const kernels::RotateRowJob& job,
                                        std::uint32_t out_h, std::size_t band_rows, std::size_t b0, std::size_t b1,
                                        std::uint8_t* out, std::uint8_t* stage) {
    const std::uint32_t ow = job.out_w;
    const std::size_t row_bytes = std::size_t{ow} * job.pixel;
    // Eight 16-byte groups: 4-byte pixels give 32 pixels, 3-byte pixels 5 * 8 = 40.
    const auto strip = static_cast<std::uint32_t>(16 / job.pixel) * 8;
    kernels::RotateCounts c;
    for (std::size_t band = b0; band < b1; ++band) {
        const std::size_t y0 = band * band_rows, y1 = std::min<std::size_t>(y0 + band_rows, out_h);
        // The staged rows start at the band's first row, so the stage needs room for only one
        // band.
        std::uint8_t* rows = stage ? stage : out + y0 * row_bytes;
        for (std::uint32_t x0 = 0; x0 < ow; x0 += std::min(ow - x0, strip))
            for (std::size_t y = y0; y < y1; ++y) {
                const kernels::RotateCounts r = fn(job, static_cast<std::uint32_t>(y), x0,
                                                   x0 + std::min(ow - x0, strip), rows + (y - y0) * row_bytes);
                c.blocks += r.blocks;
                c.tail += r.tail;
            }
        // The copy runs only after every strip of the band has been written.
        if (stage && y1 > y0) std::memcpy(out + y0 * row_bytes, stage, (y1 - y0) * row_bytes);
    }
    return c;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
