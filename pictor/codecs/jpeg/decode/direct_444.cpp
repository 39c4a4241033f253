// Colour files without subsampling: the Y, Cb and Cr blocks of each MCU go straight into
// three strips one MCU row high, and each finished row of the strips is converted into the
// output in one pass.
#include "pictor/codecs/jpeg/decode/direct_common.hpp"
#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

// Declines unless all three components are sampled 1x1 and form one non-progressive scan in frame
// order. It also needs no restart interval, one entropy segment and three dequantisation tables.
PICTOR_CLONED(DirectResult, reconstruct_baseline_444_direct_safe, (const BaselineJob& job), (job)) {
    const parser::JpegInfo& info = job.info;
    if (info.progressive || info.component_count != 3 || info.components.size() != 3) return std::nullopt;
    if (info.restart_interval != 0) return std::nullopt;
    const auto& scan = info.first_scan_components;
    if (scan.size() != 3 || scan[0].component != 0 || scan[1].component != 1 || scan[2].component != 2) {
        return std::nullopt;
    }
    for (const auto& c : info.components) {
        if (c.h != 1 || c.v != 1) return std::nullopt;
    }
    if (info.h_max != 1 || info.v_max != 1 || job.segments.size() != 1 || job.dequant.size() != 3) {
        return std::nullopt;
    }
    PICTOR_TRY_ASSIGN(const auto t, direct_common::colour_tables(job));
    const bool rgb = info.stored_rgb;

    const std::size_t width = info.width, height = info.height;
    // Strips are padded to whole blocks: width 20 gives 3 MCUs across and a stride of 24.
    const std::size_t stride = 8 * std::size_t{job.mcus_across};
    types::PixelBytes pixels = direct_common::output_buffer(width * height * 3);
    // Three 8-row strips, one per component, reused for every MCU row because each row's blocks
    // overwrite all of them.
    std::vector<std::uint8_t> strips(3 * 8 * stride);
    const std::span<std::uint8_t> strip[3] = {std::span(strips).subspan(0, 8 * stride),
                                              std::span(strips).subspan(8 * stride, 8 * stride),
                                              std::span(strips).subspan(16 * stride, 8 * stride)};
    fast_block::Scratch scratch;
    std::array<std::int32_t, 3> predictors{};
    auto reader = fast_block::Reader::over(job.bytes, job.segments[0]);

    for (std::uint32_t r = 0; r < job.mcu_rows; ++r) {
        for (std::uint32_t m = 0; m < job.mcus_across; ++m) {
            const std::size_t x = 8 * std::size_t{m};
            for (std::size_t p = 0; p < 3; ++p) {
                // Block p of the MCU goes to column x, row 0 of strip p, with that component's own
                // DC predictor.
                const auto f = fast_block::decode_block_to(reader, t[p], predictors[p], scratch, strip[p], stride, x, 0);
                if (f != fast_block::Fault::none) return std::unexpected(direct_common::block_error(f));
            }
            // Padding is checked once the whole MCU is decoded. An image that ran short is
            // declined, so no padded samples are converted.
            if (reader.padded) return std::nullopt;
            // The MCU count runs across rows, so cancellation is checked at MCUs 1023, 2047 and so
            // on, whatever the row width.
            if (job.token != nullptr && ((r * job.mcus_across + m) & 1023u) == 1023u) {
                PICTOR_TRY(error::check_cancelled(job.token));
            }
        }
        const std::size_t y = 8 * std::size_t{r};
        // The last MCU row may hold fewer than 8 image rows.
        const std::size_t rows = std::min<std::size_t>(height - y, 8);
        for (std::size_t i = 0; i < rows; ++i) {
            // Only `width` pixels per row are converted; the padded columns up to the stride are
            // dropped.
            colour_row(rgb, &strip[0][i * stride], &strip[1][i * stride], &strip[2][i * stride],
                       &pixels[(y + i) * width * 3], width);
        }
    }
    return direct_common::image(std::move(pixels), info, types::ImageMode::Rgb8, types::ColorType::Rgb8);
}

}  // namespace pictor::codecs::jpeg::decode::implementation
