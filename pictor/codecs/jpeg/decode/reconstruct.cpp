/*
 * Turns parsed JPEG header data and the file bytes into a decoded image. reconstruct_image checks
 * for cancellation, validates the frame, and then prepares shared inputs: the MCU grid size, one
 * natural-order dequantisation table per component, and the byte ranges of entropy-coded data.
 * These go into one job. When asked, the direct path is tried first, and the generic path runs
 * only when the direct one yields no image.
 */
#include <algorithm>

#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/tables.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

using error::CodecError;
using error::check_cancelled;

// The output stage enlarges every component by its own whole factors; a component whose
// factors do not divide the largest ones would need fractional sampling.
bool layout_supported(const parser::JpegInfo& info) {
    for (const auto& c : info.components) {
        // For example, h_max 4 with a component h of 3 leaves remainder 1, so that layout is
        // rejected.
        if (info.h_max % c.h != 0 || info.v_max % c.v != 0) return false;
    }
    return true;
}

std::expected<void, CodecError> check_frame(const parser::JpegInfo& info) {
    // Zero maximum factors must be rejected here, because prepare_baseline divides by 8 times
    // them.
    if (info.components.empty() || info.components.size() != info.component_count || info.h_max == 0 ||
        info.v_max == 0) {
        return std::unexpected(CodecError::malformed("JPEG contains no scan"));
    }
    if (!layout_supported(info)) return std::unexpected(CodecError::unsupported("unsupported JPEG sampling layout"));
    return {};
}

std::expected<PreparedBaseline, CodecError> prepare_baseline(const parser::JpegInfo& info,
                                                             std::span<const std::uint8_t> bytes) {
    PreparedBaseline p;
    const std::uint32_t mcu_w = 8u * info.h_max, mcu_h = 8u * info.v_max;
    // Rounds up so partial MCUs count: width 100 with h_max 2 gives mcu_w 16 and (100+15)/16 = 7.
    p.mcus_across = (std::uint32_t{info.width} + mcu_w - 1) / mcu_w;
    p.mcu_rows = (std::uint32_t{info.height} + mcu_h - 1) / mcu_h;

    p.dequant.reserve(info.components.size());
    for (const auto& c : info.components) {
        if (c.tq >= info.quant_tables.size() || !info.quant_tables[c.tq]) {
            return std::unexpected(CodecError::malformed("missing JPEG quantization table"));
        }
        DequantTable t{};
        // Entry k of the stored table goes to position kZigzag[k], so the table is indexed by
        // natural coefficient position.
        for (std::size_t k = 0; k < 64; ++k) t[tables::kZigzag[k]] = (*info.quant_tables[c.tq])[k];
        p.dequant.push_back(t);
    }

    // Take the whole range as one segment without scanning for markers only when there is a single
    // sequential scan with no restarts and its data ends exactly at an FF D9 at eoi_offset.
    const bool plain = info.scans.size() == 1 && !info.progressive && !info.has_restart_markers &&
                       info.scans[0].entropy_start == info.entropy_start &&
                       info.scans[0].entropy_end == info.eoi_offset && info.eoi_offset + 1 < bytes.size() &&
                       bytes[info.eoi_offset] == 0xFF && bytes[info.eoi_offset + 1] == 0xD9;
    if (plain) {
        p.segments.emplace_back(info.entropy_start, info.eoi_offset);
    } else {
        p.segments = extract_entropy_segments(bytes, info.entropy_start, info.eoi_offset);
        if (p.segments.empty()) return std::unexpected(CodecError::malformed("JPEG contains no entropy segment"));
    }
    return p;
}

std::expected<types::DecodedImage, CodecError> reconstruct_image(const parser::JpegInfo& info,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 const WorkBudgetToken* token, BaselinePaths paths) {
    PICTOR_TRY(check_cancelled(token));
    PICTOR_TRY(check_frame(info));
    PICTOR_TRY_ASSIGN(const PreparedBaseline p, prepare_baseline(info, bytes));
    const BaselineJob job{info, bytes, token, p.segments, p.mcus_across, p.mcu_rows, p.dequant};
    if (paths == BaselinePaths::direct_then_generic) {
        PICTOR_TRY_ASSIGN(auto direct, reconstruct_direct(job));
        // An empty result from the direct path means it declined, so the generic path runs.
        if (direct) return std::move(*direct);
    }
    return reconstruct_generic(job);
}

}  // namespace pictor::codecs::jpeg::decode::implementation
