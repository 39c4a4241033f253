/*
 * Rewrites a batch intermediate's own bytes for the point, tone, palette, drawing, channel-op and
 * paste operations. in_place_offered answers from the layout tables and, for Eval, from the table
 * length and a 16-byte minimum. simd_execute_in_place dispatches each kind to its in-place routine
 * and maps a true/false outcome to Done/Declined. Posterize and Solarize share tone_in_place,
 * which runs one point-row kernel over every row. Eval goes through eval_in_place, which writes
 * nothing for an identity table.
 */
#include "vellum/compute/pool_simd/ops/adapters/in_place.hpp"

#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/ops/adapters/chops.hpp"
#include "vellum/compute/pool_simd/ops/adapters/colour.hpp"
#include "vellum/compute/pool_simd/ops/adapters/draw.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/palette_remap.hpp"
#include "vellum/compute/pool_simd/ops/adapters/paste.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/imageops_kernels.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using OpKind = pipeline::OpKind;

namespace {

// Every band maps each value to itself.
bool identity(std::span<const std::uint8_t> table) {
    // The table is one 256-entry band per channel, laid end to end. Entry i must equal i % 256;
    // with three channels, entry 300 must be 44.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] != static_cast<std::uint8_t>(i % 256)) return false;
    return true;
}

// Rows of ch x w bytes (the last may be shorter), each in 16-byte blocks, on the
// pool from POOL_FROM_BYTES on.
template <class Row>
InPlace tone_in_place(DynamicImage& image, std::size_t ch, Row row) {
    // With no mutable bytes, it declines before any telemetry is recorded or any byte is written.
    auto bytes = image.as_bytes_mut();
    if (!bytes) return InPlace::Declined;
    const std::size_t row_bytes = ch * image.width();
    // Blocks are counted per row, rounded up: a 3 x 10 row of 30 bytes counts 2. That count is
    // multiplied by the height, and an overflowing product records UINT64_MAX.
    record_pipeline_operation_vector_blocks(
        pictor::numeric::checked_mul((std::uint64_t{row_bytes} + 15) / 16, std::uint64_t{image.height()})
            .value_or(UINT64_MAX));
    // Rows go to the pool only from POOL_FROM_BYTES total bytes. The kernel ignores the row index.
    vellum::ops::kernel_frame::for_each_row(*bytes, row_bytes, image.height(), bytes->size() >= POOL_FROM_BYTES,
                                            [&](std::uint32_t, std::span<std::uint8_t> r) {
                                                row(r.data(), r.size());
                                            });
    return InPlace::Done;
}

InPlace eval_in_place(DynamicImage& image, std::span<const std::uint8_t> table, const ModeText& mode) {
    const auto ch = native_point_channels(image.tag(), mode);
    // The table length must be exactly 256 per channel; three channels need 768 entries.
    if (!ch || table.size() != *ch * 256) return InPlace::Declined;
    if (!exact_buffer(image, *ch)) return InPlace::Declined;
    // An identity table leaves the bytes as they are but still counts as Done, with the path
    // "native-copy".
    if (identity(table)) {
        record_pipeline_operation_path("native-copy");
        return InPlace::Done;
    }
    auto bytes = image.as_bytes_mut();
    if (!bytes) return InPlace::Declined;
    const LutOutcome run = native_lut_apply(*bytes, image.width(), image.height(), *ch, table);
    // When the LUT kernel does not run, the image stays untouched and nothing is recorded.
    if (!run.ran) return InPlace::Declined;
    record_pipeline_operation_vector_blocks(run.vector_blocks);
    record_pipeline_operation_scalar_tail(run.scalar_tail);
    record_pipeline_operation_path("vector");
    return InPlace::Done;
}

}  // namespace

bool in_place_offered(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    switch (op.kind()) {
        case OpKind::Invert:
        case OpKind::InvertChops: return native_invert_layout(image.tag(), mode).has_value();
        case OpKind::Posterize:
        case OpKind::Solarize: return native_tone_rows(image, mode).has_value();
        case OpKind::Eval: {
            const auto ch = native_point_channels(image.tag(), mode);
            // Besides the layout and table length, offering Eval needs at least one 16-byte block
            // of image bytes.
            return ch && eval_table(op.as<PipelineOp::Eval>()).size() == *ch * 256 && image.as_bytes().size() >= 16;
        }
        case OpKind::Brightness: return native_brightness_layout(image.tag(), mode).has_value();
        case OpKind::RemapPalette: return remap_palette_admits(op, image, mode);
        // Consecutive drawings (and pixel writes) paint one intermediate: only
        // the first of a run copies the image.
        case OpKind::PutPixel:
        case OpKind::DrawLine:
        case OpKind::DrawPolygon:
        case OpKind::DrawRectangle:
        case OpKind::DrawRoundedRect:
        case OpKind::DrawEllipse:
        case OpKind::DrawCircle:
        case OpKind::DrawArc:
        case OpKind::DrawChord:
        case OpKind::DrawPieslice:
        case OpKind::DrawPoint: return draw_in_place_offered(op, image, mode);
        case OpKind::Add:
        case OpKind::Subtract: return chops_in_place_offered(op, image, mode);
        case OpKind::Paste: return paste_in_place_offered(op, image, mode);
        default: return false;
    }
}

VlmResult<InPlace> simd_execute_in_place(DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto& rows = kernels::point_rows();
    switch (op.kind()) {
        case OpKind::Invert:
        case OpKind::InvertChops: return native_invert_in_place(image, mode) ? InPlace::Done : InPlace::Declined;
        case OpKind::Posterize: {
            const std::uint8_t bits = op.as<PipelineOp::Posterize>().bits;
            // The bit count is checked before the layout, so an image that would be declined still
            // gets this error.
            if (bits > 8) return std::unexpected(VlmError::value_error("posterize bits must be at most 8"));
            const auto ch = native_tone_rows(image, mode);
            if (!ch) return InPlace::Declined;
            // Only the posterized value of 255 goes to the mask row kernel, not the whole table.
            const std::uint8_t keep = vellum::ops::imageops_kernels::posterize_table(bits)[255];
            // Source and destination are the same pointer, so each row is rewritten where it lies.
            return tone_in_place(image, *ch, [&](std::uint8_t* p, std::size_t n) { rows.mask(p, p, n, keep); });
        }
        case OpKind::Solarize: {
            const std::uint8_t t = op.as<PipelineOp::Solarize>().threshold;
            const auto ch = native_tone_rows(image, mode);
            if (!ch) return InPlace::Declined;
            return tone_in_place(image, *ch, [&](std::uint8_t* p, std::size_t n) { rows.solarize(p, p, n, t); });
        }
        case OpKind::Eval: return eval_in_place(image, eval_table(op.as<PipelineOp::Eval>()), mode);
        case OpKind::Brightness:
            return native_brightness_transform_in_place(image, mode, op.as<PipelineOp::Brightness>().factor)
                       ? InPlace::Done
                       : InPlace::Declined;
        case OpKind::RemapPalette:
            return native_remap_palette_in_place(image, op, mode) ? InPlace::Done : InPlace::Declined;
        case OpKind::PutPixel:
        case OpKind::DrawLine:
        case OpKind::DrawPolygon:
        case OpKind::DrawRectangle:
        case OpKind::DrawRoundedRect:
        case OpKind::DrawEllipse:
        case OpKind::DrawCircle:
        case OpKind::DrawArc:
        case OpKind::DrawChord:
        case OpKind::DrawPieslice:
        case OpKind::DrawPoint: {
            auto drawn = simd_draw_in_place(image, op, mode);
            // A drawing error is passed on unchanged; a false result declines.
            if (!drawn) return std::unexpected(std::move(drawn).error());
            return *drawn ? InPlace::Done : InPlace::Declined;
        }
        case OpKind::Add:
        case OpKind::Subtract: return simd_chops_in_place(image, op, mode) ? InPlace::Done : InPlace::Declined;
        case OpKind::Paste: return simd_paste_in_place(image, op, mode) ? InPlace::Done : InPlace::Declined;
        default: return InPlace::Declined;
    }
}

}  // namespace vellum::compute::pool_simd::ops::adapters
