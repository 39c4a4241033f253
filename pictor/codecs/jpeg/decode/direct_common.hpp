// What the direct paths share: the look-up of a scan entry's tables, the result image, and
// the block error's wording.
#pragma once

#include <cstring>
#include <expected>
#include <utility>
#include <vector>

#include "pictor/codecs/jpeg/decode/direct.hpp"
#include "pictor/codecs/jpeg/decode/fast_block.hpp"
#include "pictor/overwrite_vector.hpp"

namespace pictor::codecs::jpeg::decode::implementation::direct_common {

inline const huffman::HuffTable* slot(const parser::TableSlots& slots, std::uint8_t id) {
    if (id >= slots.size() || !slots[id] || !*slots[id]) return nullptr;
    return slots[id]->get();
}

inline std::expected<const huffman::HuffTable*, error::CodecError> dc_table(const parser::JpegInfo& info,
                                                                           const parser::ScanComponent& e) {
    if (const auto* t = slot(info.dc_tables, e.dc_table)) return t;
    return std::unexpected(error::CodecError::malformed("missing JPEG DC Huffman table"));
}

inline std::expected<const huffman::HuffTable*, error::CodecError> ac_table(const parser::JpegInfo& info,
                                                                           const parser::ScanComponent& e) {
    if (const auto* t = slot(info.ac_tables, e.ac_table)) return t;
    return std::unexpected(error::CodecError::malformed("missing JPEG AC Huffman table"));
}

// The tables of the three entries of a colour scan, looked up in the order Y DC, Y AC,
// Cb DC, Cb AC, Cr DC, Cr AC, each with its component's dequantisation table.
inline std::expected<std::array<fast_block::BlockTables, 3>, error::CodecError> colour_tables(const BaselineJob& job) {
    std::array<fast_block::BlockTables, 3> t{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& e = job.info.first_scan_components[i];
        PICTOR_TRY_ASSIGN(t[i].dc, dc_table(job.info, e));
        PICTOR_TRY_ASSIGN(t[i].ac, ac_table(job.info, e));
        t[i].q = &job.dequant[e.component];
    }
    return t;
}

inline error::CodecError block_error(fast_block::Fault f) { return fast_block::fault_error(f).context("baseline block"); }

// The pixel buffer of a path's image, left unwritten: every path writes each of its bytes
// before it answers with the image (a path that stops early returns no image), so a fill
// would be a wasted pass over memory. A large buffer is backed by huge pages, so its first
// touch costs a few dozen page faults instead of nine thousand (a 12-megapixel RGB image).
inline types::PixelBytes output_buffer(std::size_t size) {
    types::PixelBytes v;
    overwrite::reset_for_overwrite(v, size);
    return v;
}

inline types::DecodedImage image(types::PixelBytes pixels, const parser::JpegInfo& info, types::ImageMode mode,
                                 types::ColorType color) {
    types::DecodedImage out;
    out.pixels = std::move(pixels);
    out.width = info.width;
    out.height = info.height;
    out.mode = mode;
    out.color_type = color;
    return out;
}


// How an MCU row of a subsampled layout ended.
enum class RowEnd : std::uint8_t { complete, ran_out, fault };

// One MCU row of a 4:2:2 (`LumaRows` = 1) or 4:2:0 (`LumaRows` = 2) scan: per MCU m the
// luma blocks at (16m, 0), (16m + 8, 0) and, for 4:2:0, (16m, 8), (16m + 8, 8) of the luma
// strip, then the Cb and Cr blocks at column 8m + 1 of their strips. After the last MCU the
// chroma rows get their edge copies: column 0 repeats sample 0 and every column after the
// last visible sample (chroma_width - 1) repeats it, so that the row upsamplers see padded
// rows. The data running out stops the row after the MCU in which it happened.
template <int LumaRows>
PICTOR_JPEG_INLINE RowEnd decode_subsampled_row(fast_block::Reader& reader, const std::array<fast_block::BlockTables, 3>& t,
                                                std::array<std::int32_t, 3>& predictors, fast_block::Scratch& scratch,
                                                std::span<std::uint8_t> luma, std::size_t ls, std::span<std::uint8_t> cb,
                                                std::span<std::uint8_t> cr, std::size_t cs, std::size_t chroma_width,
                                                std::uint32_t mcus, fast_block::Fault& fault) {
    using fast_block::decode_block_to;
    using fast_block::Fault;
    for (std::uint32_t m = 0; m < mcus; ++m) {
        const std::size_t x = 16 * std::size_t{m};
        for (int v = 0; v < LumaRows; ++v) {
            if ((fault = decode_block_to(reader, t[0], predictors[0], scratch, luma, ls, x, 8 * v)) != Fault::none) {
                return RowEnd::fault;
            }
            if ((fault = decode_block_to(reader, t[0], predictors[0], scratch, luma, ls, x + 8, 8 * v)) != Fault::none) {
                return RowEnd::fault;
            }
        }
        const std::size_t cx = 8 * std::size_t{m} + 1;
        if ((fault = decode_block_to(reader, t[1], predictors[1], scratch, cb, cs, cx, 0)) != Fault::none) {
            return RowEnd::fault;
        }
        if ((fault = decode_block_to(reader, t[2], predictors[2], scratch, cr, cs, cx, 0)) != Fault::none) {
            return RowEnd::fault;
        }
        if (reader.padded) return RowEnd::ran_out;
    }
    const std::size_t n = std::min<std::size_t>(8 * std::size_t{mcus}, chroma_width);
    for (std::span<std::uint8_t> strip : {cb, cr}) {
        for (std::size_t i = 0; i < 8; ++i) {
            std::uint8_t* row = strip.data() + i * cs;
            row[0] = row[1];
            std::memset(row + n + 1, row[n], cs - n - 1);
        }
    }
    return RowEnd::complete;
}

}  // namespace pictor::codecs::jpeg::decode::implementation::direct_common
