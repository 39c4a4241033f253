// Grey files: every block straight into the L8 plane; blocks across the right or bottom
// edge go through a 64-byte block and only their visible part is copied.
#include <cstring>

#include "pictor/codecs/jpeg/decode/direct_common.hpp"
#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

// An empty result means this path does not take the job; a corrupt block gives an error. Only one
// shape is accepted: a baseline file with one component at 1x1 sampling, no restart interval, one
// entropy segment and one dequantisation table.
PICTOR_CLONED(DirectResult, reconstruct_baseline_grayscale_direct_safe, (const BaselineJob& job), (job)) {
    const parser::JpegInfo& info = job.info;
    if (info.progressive || info.component_count != 1 || info.restart_interval != 0) return std::nullopt;
    if (info.components.size() != 1 || info.first_scan_components.size() != 1) return std::nullopt;
    if (info.components[0].h != 1 || info.components[0].v != 1 || info.h_max != 1 || info.v_max != 1) {
        return std::nullopt;
    }
    const auto& entry = info.first_scan_components[0];
    if (entry.component != 0 || job.segments.size() != 1 || job.dequant.size() != 1) return std::nullopt;

    fast_block::BlockTables t;
    PICTOR_TRY_ASSIGN(t.dc, direct_common::dc_table(info, entry));
    PICTOR_TRY_ASSIGN(t.ac, direct_common::ac_table(info, entry));
    t.q = &job.dequant[0];

    const std::size_t width = info.width, height = info.height;
    types::PixelBytes plane = direct_common::output_buffer(width * height);
    const std::span<std::uint8_t> out(plane);
    // Blocks that cross the right or bottom edge are decoded here at stride 8 and position (0, 0),
    // so nothing is written past the plane.
    alignas(16) std::uint8_t edge[64];
    fast_block::Scratch scratch;
    std::int32_t predictor = 0;
    auto reader = fast_block::Reader::over(job.bytes, job.segments[0]);

    for (std::uint32_t r = 0; r < job.mcu_rows; ++r) {
        const std::size_t y = 8 * std::size_t{r};
        // Example: height 20 gives MCU rows at y = 0, 8 and 16. The last one is a bottom row,
        // because 16 + 8 > 20, and only 4 of its rows are copied.
        const bool bottom = y + 8 > height;
        for (std::uint32_t c = 0; c < job.mcus_across; ++c) {
            const std::size_t x = 8 * std::size_t{c};
            fast_block::Fault f;
            if (!bottom && x + 8 <= width) {
                f = fast_block::decode_block_to(reader, t, predictor, scratch, out, width, x, y);
            } else {
                f = fast_block::decode_block_to(reader, t, predictor, scratch, edge, 8, 0, 0);
                if (f == fast_block::Fault::none) {
                    // Example: width 13 with x = 8 copies 5 columns of each row. In a block away
                    // from the bottom, rows stays 8.
                    const std::size_t cols = std::min<std::size_t>(width - x, 8), rows = std::min<std::size_t>(height - y, 8);
                    for (std::size_t i = 0; i < rows; ++i) std::memcpy(&plane[(y + i) * width + x], edge + 8 * i, cols);
                }
            }
            if (f != fast_block::Fault::none) return std::unexpected(direct_common::block_error(f));
            // Once the reader has had to pad with zero bits, the data has run out. The path then
            // gives up the job and discards the plane.
            if (reader.padded) return std::nullopt;
            // Cancellation is checked on every 1024th block, counted in raster order over the
            // whole image.
            if (job.token != nullptr && ((r * job.mcus_across + c) & 1023u) == 1023u) {
                PICTOR_TRY(error::check_cancelled(job.token));
            }
        }
    }
    return direct_common::image(std::move(plane), info, types::ImageMode::L8, types::ColorType::L8);
}

}  // namespace pictor::codecs::jpeg::decode::implementation
