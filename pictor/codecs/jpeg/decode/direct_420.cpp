// Colour files with chroma halved both ways: one MCU row (16 x 16 pixels per MCU) at a time
// into strips. The vertical filter of an MCU row's last chroma row needs the first chroma row
// of the next MCU row, so row r + 1 is decoded before row r is upsampled: two luma strips
// (current, next) and three chroma strips per component (previous, current, next) rotate.
// Restart intervals are taken when they end on MCU-row boundaries, one segment per interval.
#include <utility>

#include "pictor/codecs/jpeg/decode/direct_common.hpp"
#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

namespace {

bool takes_layout(const BaselineJob& job) {
    const parser::JpegInfo& info = job.info;
    if (info.progressive || info.component_count != 3 || info.components.size() != 3) return false;
    const auto& scan = info.first_scan_components;
    if (scan.size() != 3 || scan[0].component != 0 || scan[1].component != 1 || scan[2].component != 2) return false;
    const auto& c = info.components;
    if (c[0].h != 2 || c[0].v != 2 || c[1].h != 1 || c[1].v != 1 || c[2].h != 1 || c[2].v != 1 || info.h_max != 2 ||
        info.v_max != 2) {
        return false;
    }
    if (job.dequant.size() != 3) return false;
    const std::uint64_t ri = info.restart_interval, mcus = job.mcus_across;
    if (ri == 0) return job.segments.size() == 1;
    if (mcus == 0 || ri % mcus != 0) return false;
    const std::uint64_t total = mcus * job.mcu_rows;
    return job.segments.size() == (total + ri - 1) / ri;
}

}  // namespace

PICTOR_CLONED(DirectResult, reconstruct_baseline_420_direct_safe, (const BaselineJob& job), (job)) {
    if (!takes_layout(job)) return std::nullopt;
    const parser::JpegInfo& info = job.info;
    PICTOR_TRY_ASSIGN(const auto t, direct_common::colour_tables(job));
    const bool rgb = info.stored_rgb;

    const std::size_t width = info.width, height = info.height;
    const std::uint32_t mcus = job.mcus_across, mcu_rows = job.mcu_rows;
    const std::size_t ls = 16 * std::size_t{mcus} + 8, cs = 8 * std::size_t{mcus} + 16;
    const std::size_t chroma_width = width - width / 2;
    // Rows of MCUs per restart interval (0: the whole scan is one interval).
    const std::uint32_t rows_per_interval = info.restart_interval == 0 ? 0 : info.restart_interval / mcus;

    types::PixelBytes pixels = direct_common::output_buffer(width * height * 3);
    std::vector<std::uint8_t> buffers(2 * 16 * ls + 6 * 8 * cs + 2 * 2 * ls);
    const std::span<std::uint8_t> all(buffers);
    std::span<std::uint8_t> luma[2] = {all.subspan(0, 16 * ls), all.subspan(16 * ls, 16 * ls)};
    std::span<std::uint8_t> chroma[2][3];  // [component][previous, current, next]
    for (std::size_t k = 0; k < 2; ++k) {
        for (std::size_t j = 0; j < 3; ++j) chroma[k][j] = all.subspan(32 * ls + (3 * k + j) * 8 * cs, 8 * cs);
    }
    const std::span<std::uint8_t> pair_cb = all.subspan(32 * ls + 48 * cs, 2 * ls);
    const std::span<std::uint8_t> pair_cr = all.subspan(34 * ls + 48 * cs, 2 * ls);

    fast_block::Scratch scratch;
    std::array<std::int32_t, 3> predictors{};
    std::size_t segment = 0;
    auto reader = fast_block::Reader::over(job.bytes, job.segments[0]);
    fast_block::Fault fault = fast_block::Fault::none;
    // Expanded in place (not through a lambda), so that it is compiled with this function's
    // instruction set.
#define DECODE_ROW(l, b, c)                                                                                    \
    direct_common::decode_subsampled_row<2>(reader, t, predictors, scratch, l, ls, b, c, cs, chroma_width, mcus, \
                                            fault)

    auto end = DECODE_ROW(luma[0], chroma[0][1], chroma[1][1]);
    if (end == direct_common::RowEnd::fault) return std::unexpected(direct_common::block_error(fault));
    if (end == direct_common::RowEnd::ran_out) return std::nullopt;
    // The image's first chroma row is its own upper neighbour.
    for (auto& strips : chroma) std::memcpy(strips[0].data() + 7 * cs, strips[1].data(), cs);

    for (std::uint32_t r = 0; r < mcu_rows; ++r) {
        const std::size_t y = 16 * std::size_t{r};
        const std::size_t rows = std::min<std::size_t>(height - y, 16), chroma_rows = (rows + 1) / 2;
        if (r + 1 < mcu_rows) {
            if (rows_per_interval != 0 && (r + 1) % rows_per_interval == 0) {
                if (++segment >= job.segments.size()) return std::nullopt;
                reader = fast_block::Reader::over(job.bytes, job.segments[segment]);
                predictors = {};
            }
            end = DECODE_ROW(luma[1], chroma[0][2], chroma[1][2]);
            if (end == direct_common::RowEnd::fault) return std::unexpected(direct_common::block_error(fault));
            if (end == direct_common::RowEnd::ran_out) return std::nullopt;
        } else {
            // The image's last chroma row is its own lower neighbour.
            for (auto& strips : chroma) {
                std::memcpy(strips[2].data(), strips[1].data() + (chroma_rows - 1) * cs, cs);
            }
        }
        for (std::size_t i = 0; i < chroma_rows; ++i) {
            fancy_upsample_h2v2_row_pair_safe(chroma[0][0], chroma[0][1], chroma[0][2], 8 * std::size_t{mcus}, cs, i,
                                              chroma_rows, pair_cb, ls);
            fancy_upsample_h2v2_row_pair_safe(chroma[1][0], chroma[1][1], chroma[1][2], 8 * std::size_t{mcus}, cs, i,
                                              chroma_rows, pair_cr, ls);
            colour_row(rgb, &luma[0][2 * i * ls], pair_cb.data(), pair_cr.data(), &pixels[(y + 2 * i) * width * 3],
                       width);
            if (2 * i + 1 < rows) {
                colour_row(rgb, &luma[0][(2 * i + 1) * ls], pair_cb.data() + ls, pair_cr.data() + ls,
                           &pixels[(y + 2 * i + 1) * width * 3], width);
            }
        }
        if (r + 1 < mcu_rows) {
            std::swap(luma[0], luma[1]);
            for (auto& strips : chroma) {
                const auto old_previous = strips[0];
                strips[0] = strips[1];
                strips[1] = strips[2];
                strips[2] = old_previous;
            }
        }
        if (job.token != nullptr && mcus != 0 && ((mcus * (r + 1)) & 1023u) == 0) {
            PICTOR_TRY(error::check_cancelled(job.token));
        }
    }
#undef DECODE_ROW
    return direct_common::image(std::move(pixels), info, types::ImageMode::Rgb8, types::ColorType::Rgb8);
}

}  // namespace pictor::codecs::jpeg::decode::implementation
