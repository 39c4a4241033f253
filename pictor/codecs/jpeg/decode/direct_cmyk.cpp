// Four-component files without subsampling: the four blocks of an MCU, in scan order, into
// four sample blocks, then written as inverted CMYK pixels, channel c from frame component c
// whatever the scan order. A file an Adobe marker declares YCCK has its first three
// components converted from YCbCr first, as the generic path does.
#include <cstring>

#include "pictor/codecs/jpeg/decode/direct_common.hpp"
#include "pictor/cpu_clones.hpp"
#include "pictor/codecs/jpeg/kernels/ycc_to_rgb.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

// Declines unless four components are all sampled 1x1 in a non-progressive frame with no restart
// interval. The scan must name components 0 to 3 once each in any order, with one segment and four
// dequantisation tables.
PICTOR_CLONED(DirectResult, reconstruct_baseline_cmyk_direct_safe, (const BaselineJob& job), (job)) {
    const parser::JpegInfo& info = job.info;
    if (info.progressive || info.component_count != 4 || info.components.size() != 4) return std::nullopt;
    if (info.h_max != 1 || info.v_max != 1 || info.restart_interval != 0) return std::nullopt;
    for (const auto& c : info.components) {
        if (c.h != 1 || c.v != 1) return std::nullopt;
    }
    const auto& scan = info.first_scan_components;
    if (scan.size() != 4) return std::nullopt;
    // entry_of inverts the scan order: scan components 2, 0, 1, 3 give entry_of = {1, 2, 0, 3}.
    std::array<std::size_t, 4> entry_of{};  // frame component -> scan entry
    unsigned seen = 0;
    for (std::size_t p = 0; p < 4; ++p) {
        const std::uint64_t c = scan[p].component;
        // The bound keeps the shift and the entry_of index in range, and the `seen` bits reject a
        // component named twice.
        if (c > 3 || (seen & (1u << c)) != 0) return std::nullopt;
        seen |= 1u << c;
        entry_of[c] = p;
    }
    if (job.segments.size() != 1 || job.dequant.size() != 4) return std::nullopt;

    // Tables are indexed by scan entry, because blocks arrive in scan order. All DC tables are
    // looked up before any AC table, so a missing DC table is reported first.
    std::array<fast_block::BlockTables, 4> t{};
    for (std::size_t p = 0; p < 4; ++p) {
        PICTOR_TRY_ASSIGN(t[p].dc, direct_common::dc_table(info, scan[p]));
    }
    for (std::size_t p = 0; p < 4; ++p) {
        PICTOR_TRY_ASSIGN(t[p].ac, direct_common::ac_table(info, scan[p]));
        // Dequantisation follows the frame component named by the entry, not the entry's position.
        t[p].q = &job.dequant[scan[p].component];
    }
    // Adobe transform value 2 selects the YCCK conversion.
    const bool ycck = info.adobe && info.adobe_transform == 2;

    const std::size_t width = info.width, height = info.height;
    types::PixelBytes pixels = direct_common::output_buffer(width * height * 4);
    // One 8x8 sample block per scan entry, stride 8, all overwritten by every MCU.
    alignas(64) std::uint8_t samples[4][64];
    // Holds one converted row of up to 8 pixels, three bytes each.
    alignas(16) std::uint8_t converted[8 * 3];
    fast_block::Scratch scratch;
    std::array<std::int32_t, 4> predictors{};
    auto reader = fast_block::Reader::over(job.bytes, job.segments[0]);

    for (std::uint32_t r = 0; r < job.mcu_rows; ++r) {
        const std::size_t y = 8 * std::size_t{r};
        const std::size_t rows = std::min<std::size_t>(height - y, 8);
        for (std::uint32_t m = 0; m < job.mcus_across; ++m) {
            for (std::size_t p = 0; p < 4; ++p) {
                const auto f = fast_block::decode_block_to(reader, t[p], predictors[p], scratch, samples[p], 8, 0, 0);
                if (f != fast_block::Fault::none) return std::unexpected(direct_common::block_error(f));
            }
            // Checked after all four blocks, so padded samples never reach the output.
            if (reader.padded) return std::nullopt;
            const std::size_t x = 8 * std::size_t{m};
            // Clips the right edge: width 20 at m = 2 gives x = 16 and 4 columns.
            const std::size_t cols = std::min<std::size_t>(width - x, 8);
            // Puts the sample blocks in frame component order, so channel c always comes from
            // component c.
            const std::uint8_t* s[4] = {samples[entry_of[0]], samples[entry_of[1]], samples[entry_of[2]],
                                        samples[entry_of[3]]};
            for (std::size_t i = 0; i < rows; ++i) {
                std::uint8_t* o = &pixels[((y + i) * width + x) * 4];
                if (ycck) {
                    // The converted values are stored as they are; K is inverted.
                    kernels::ycc_to_rgb_batch({s[0] + 8 * i, cols}, {s[1] + 8 * i, cols}, {s[2] + 8 * i, cols},
                                              {converted, 3 * cols});
                    for (std::size_t j = 0; j < cols; ++j) {
                        o[4 * j] = converted[3 * j];
                        o[4 * j + 1] = converted[3 * j + 1];
                        o[4 * j + 2] = converted[3 * j + 2];
                        o[4 * j + 3] = static_cast<std::uint8_t>(255 - s[3][8 * i + j]);
                    }
                    continue;
                }
                for (std::size_t j = 0; j < cols; ++j) {
                    // Each channel is stored inverted, so sample 0 becomes 255 and 255 becomes 0.
                    for (std::size_t c = 0; c < 4; ++c) o[4 * j + c] = static_cast<std::uint8_t>(255 - s[c][8 * i + j]);
                }
            }
            // The MCU count runs across rows, so cancellation is checked at every 1024th MCU.
            if (job.token != nullptr && ((r * job.mcus_across + m) & 1023u) == 1023u) {
                PICTOR_TRY(error::check_cancelled(job.token));
            }
        }
    }
    return direct_common::image(std::move(pixels), info, types::ImageMode::Cmyk8, types::ColorType::Cmyk8);
}

}  // namespace pictor::codecs::jpeg::decode::implementation
