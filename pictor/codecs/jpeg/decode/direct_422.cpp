// Colour files with horizontally halved chroma: one MCU row (16 x 8 pixels per MCU) at a
// time into a luma strip and two padded chroma strips; each chroma row is doubled with the
// row upsampler and converted with its luma row as soon as the MCU row is complete.
#include "pictor/codecs/jpeg/decode/direct_common.hpp"
#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

// Declines (nullopt) unless the file is one non-progressive scan of three components in frame
// order, with Y sampled 2x1 and Cb, Cr 1x1. It also needs no restart interval, a single entropy
// segment and three dequantisation tables.
PICTOR_CLONED(DirectResult, reconstruct_baseline_422_direct_safe, (const BaselineJob& job), (job)) {
    const parser::JpegInfo& info = job.info;
    if (info.progressive || info.component_count != 3 || info.components.size() != 3) return std::nullopt;
    if (info.restart_interval != 0) return std::nullopt;
    const auto& scan = info.first_scan_components;
    if (scan.size() != 3 || scan[0].component != 0 || scan[1].component != 1 || scan[2].component != 2) {
        return std::nullopt;
    }
    const auto& c = info.components;
    if (c[0].h != 2 || c[0].v != 1 || c[1].h != 1 || c[1].v != 1 || c[2].h != 1 || c[2].v != 1 || info.h_max != 2 ||
        info.v_max != 1) {
        return std::nullopt;
    }
    if (job.segments.size() != 1 || job.dequant.size() != 3) return std::nullopt;
    PICTOR_TRY_ASSIGN(const auto t, direct_common::colour_tables(job));
    const bool rgb = info.stored_rgb;

    const std::size_t width = info.width, height = info.height;
    const std::uint32_t mcus = job.mcus_across;
    // ls holds 16 luma samples per MCU plus 8 spare. cs holds 8 chroma samples per MCU plus the
    // padding column at index 0 and the copies after the last sample. With 3 MCUs across, ls = 56
    // and cs = 40, above the 26 bytes the row upsampler needs.
    const std::size_t ls = 16 * std::size_t{mcus} + 8, cs = 8 * std::size_t{mcus} + 16;
    // The chroma width is ceil(width / 2): width 33 gives 17.
    const std::size_t chroma_width = width - width / 2;
    types::PixelBytes pixels = direct_common::output_buffer(width * height * 3);
    // One allocation, split into an 8-row luma strip, 8-row Cb and Cr strips, and one upsampled
    // row each for Cb and Cr.
    std::vector<std::uint8_t> buffers(8 * ls + 2 * 8 * cs + 2 * ls);
    const std::span<std::uint8_t> all(buffers);
    const auto luma = all.subspan(0, 8 * ls);
    const auto cb = all.subspan(8 * ls, 8 * cs), cr = all.subspan(8 * ls + 8 * cs, 8 * cs);
    const auto up_cb = all.subspan(8 * ls + 16 * cs, ls), up_cr = all.subspan(9 * ls + 16 * cs, ls);
    fast_block::Scratch scratch;
    std::array<std::int32_t, 3> predictors{};
    auto reader = fast_block::Reader::over(job.bytes, job.segments[0]);

    for (std::uint32_t r = 0; r < job.mcu_rows; ++r) {
        fast_block::Fault fault = fast_block::Fault::none;
        const auto end = direct_common::decode_subsampled_row<1>(reader, t, predictors, scratch, luma, ls, cb, cr, cs,
                                                                 chroma_width, mcus, fault);
        if (end == direct_common::RowEnd::fault) return std::unexpected(direct_common::block_error(fault));
        // A short file is declined rather than finished with padded zero bits.
        if (end == direct_common::RowEnd::ran_out) return std::nullopt;
        const std::size_t y = 8 * std::size_t{r};
        // The last MCU row may be partial: height 20 at r = 2 gives y = 16 and 4 rows.
        const std::size_t rows = std::min<std::size_t>(height - y, 8);
        for (std::size_t i = 0; i < rows; ++i) {
            // The upsampler covers all 8 * mcus decoded chroma samples, and its 16 * mcus outputs
            // fit in one ls-sized row.
            fancy_upsample_h2v1_row_safe(cb, 8 * std::size_t{mcus}, cs, i, up_cb);
            fancy_upsample_h2v1_row_safe(cr, 8 * std::size_t{mcus}, cs, i, up_cr);
            // Only `width` pixels are converted, so the padding columns of the strips never reach
            // the output.
            colour_row(rgb, &luma[i * ls], up_cb.data(), up_cr.data(), &pixels[(y + i) * width * 3], width);
        }
        // Cancellation is checked after a row whose running MCU total is a multiple of 1024; with
        // 256 MCUs across, that is every fourth row.
        if (job.token != nullptr && mcus != 0 && ((mcus * (r + 1)) & 1023u) == 0) {
            PICTOR_TRY(error::check_cancelled(job.token));
        }
    }
    return direct_common::image(std::move(pixels), info, types::ImageMode::Rgb8, types::ColorType::Rgb8);
}

}  // namespace pictor::codecs::jpeg::decode::implementation
