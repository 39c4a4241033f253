/*
 * Decodes a baseline scan along the general path, covering any sampling factors, interleaved or
 * single-component scans, and restart intervals. Each component gets a plane sized in whole MCUs
 * and filled with 128. For each segment, decode_block entropy-decodes the blocks and place_block
 * dequantises them and writes them into the planes. Finally, assemble_output builds the image from
 * the planes.
 */
#include <algorithm>

#include "pictor/codecs/jpeg/decode/idct.hpp"
#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

using error::CodecError;
using error::check_cancelled;

namespace {

// Writes one decoded block's 8x8 samples with its top-left sample at (x, y) of the plane.
void place_block(ComponentPlane& plane, std::size_t x, std::size_t y, CoefficientBlock& block, bool dc_only,
                 const DequantTable& q, CoefficientBlock& workspace) {
    // The plane width serves as the row stride.
    std::uint8_t* top = plane.samples.data() + y * plane.width + x;
    if (dc_only) {
        // With no AC terms, one sample value fills the whole 8x8 block.
        const std::uint8_t s = idct::dc_only_sample(numeric::saturating_mul(block[0], q[0]));
        for (std::size_t r = 0; r < 8; ++r) std::fill_n(top + r * plane.width, 8, s);
        return;
    }
    // The block is dequantised with a saturating multiply before the integer inverse DCT, and its
    // results are stored as bytes.
    for (std::size_t i = 0; i < 64; ++i) block[i] = numeric::saturating_mul(block[i], q[i]);
    idct::jpeg_idct_islow(block, workspace);
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t c = 0; c < 8; ++c) top[r * plane.width + c] = static_cast<std::uint8_t>(block[8 * r + c]);
    }
}

struct ScanTables {
    const huffman::HuffTable* dc = nullptr;
    const huffman::HuffTable* ac = nullptr;
};

const huffman::HuffTable* slot(const parser::TableSlots& slots, std::uint8_t id) {
    // The result is null when the id is past the slots or when the slot or its pointer is empty.
    // The error is raised only once a block needs the table.
    if (id >= slots.size() || !slots[id] || !*slots[id]) return nullptr;
    return slots[id]->get();
}

}  // namespace

std::expected<types::DecodedImage, CodecError> reconstruct_generic(const BaselineJob& job) {
    const parser::JpegInfo& info = job.info;
    std::vector<ComponentPlane> planes;
    planes.reserve(info.components.size());
    for (const auto& c : info.components) {
        ComponentPlane p;
        p.width = std::size_t{job.mcus_across} * 8 * c.h;
        p.height = std::size_t{job.mcu_rows} * 8 * c.v;
        // Samples of blocks that are never decoded stay at 128.
        p.samples.assign(p.width * p.height, 128);
        planes.push_back(std::move(p));
    }
    std::vector<std::int32_t> predictors(info.components.size(), 0);
    const auto& scan = info.first_scan_components;
    std::vector<ScanTables> scan_tables;
    for (const auto& e : scan) scan_tables.push_back({slot(info.dc_tables, e.dc_table), slot(info.ac_tables, e.ac_table)});

    // A scan of one component codes its blocks one by one in raster order over that
    // component's own block grid; an interleaved scan codes whole MCUs.
    const bool single = scan.size() == 1;
    std::uint64_t across = job.mcus_across;
    std::uint64_t total = std::uint64_t{job.mcus_across} * job.mcu_rows;
    if (single) {
        const auto& c = info.components[scan[0].component];
        // Example: width 100, h_max 2, h 1 gives cw = 101 / 2 = 50, so across = 7 blocks.
        const std::uint64_t cw = (std::uint64_t{info.width} * c.h + info.h_max - 1) / info.h_max;
        const std::uint64_t ch = (std::uint64_t{info.height} * c.v + info.v_max - 1) / info.v_max;
        across = (cw + 7) / 8;
        total = across * ((ch + 7) / 8);
    }
    // With no restart interval, the whole scan is one interval.
    const std::uint64_t interval = info.restart_interval != 0 ? info.restart_interval : total;

    CoefficientBlock block{};
    CoefficientBlock workspace{};
    for (std::size_t k = 0; k < job.segments.size(); ++k) {
        // Segment k carries restart interval k and nothing else; surplus segments are ignored.
        const std::uint64_t first = k * interval;
        if (first >= total) break;
        const std::uint64_t last = std::min(first + interval, total);
        PICTOR_TRY(check_cancelled(job.token));
        auto reader = bit_reader::BitReader::over(job.bytes, job.segments[k].first, job.segments[k].second);
        // DC predictors restart at 0 at the start of every segment.
        std::fill(predictors.begin(), predictors.end(), 0);
        for (std::uint64_t i = first; i < last; ++i) {
            const std::uint64_t mrow = i / across, mcol = i % across;
            for (std::size_t e = 0; e < scan.size(); ++e) {
                const std::uint64_t ci = scan[e].component;
                const auto& comp = info.components[ci];
                if (!scan_tables[e].dc) return std::unexpected(CodecError::malformed("missing JPEG DC Huffman table"));
                if (!scan_tables[e].ac) return std::unexpected(CodecError::malformed("missing JPEG AC Huffman table"));
                // A unit of a single-component scan is one block. An MCU holds h x v blocks of
                // each component, taken in raster order within the MCU.
                const unsigned bh = single ? 1 : comp.h, bv = single ? 1 : comp.v;
                for (unsigned v = 0; v < bv; ++v) {
                    for (unsigned h = 0; h < bh; ++h) {
                        auto dc_only = decode_block(reader, *scan_tables[e].dc, *scan_tables[e].ac, predictors[ci], block);
                        if (!dc_only) return std::unexpected(std::move(dc_only).error().context("baseline block"));
                        const std::size_t y = 8 * static_cast<std::size_t>(mrow * bv + v);
                        const std::size_t x = 8 * static_cast<std::size_t>(mcol * bh + h);
                        place_block(planes[ci], x, y, block, *dc_only, job.dequant[ci], workspace);
                    }
                }
            }
            // Data that ran out leaves the rest of its interval at 128; the MCU that ran
            // out keeps what the zero bits gave.
            if (i + 1 < last && reader.padded) break;
            // Besides the check at each segment start, cancellation is checked every 1024 units.
            if (job.token != nullptr && (i + 1) % 1024 == 0) PICTOR_TRY(check_cancelled(job.token));
        }
    }
    return assemble_output(info, planes);
}

}  // namespace pictor::codecs::jpeg::decode::implementation
