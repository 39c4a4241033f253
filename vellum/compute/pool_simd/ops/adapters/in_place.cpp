#include "vellum/compute/pool_simd/ops/adapters/in_place.hpp"

#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/ops/adapters/colour.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/palette_remap.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/imageops_kernels.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using OpKind = pipeline::OpKind;

namespace {

constexpr std::uint64_t FOUR_GI = std::uint64_t{1} << 32;

// The byte layout's channels when the image is non-empty and w x h and
// w x h x channels are below 2^32 (Posterize and Solarize). They change every
// byte, so only the layouts whose every byte is a colour sample (grey and RGB)
// take them, as admission demands.
std::optional<std::size_t> tone_rows(const DynamicImage& image, const ModeText& mode) {
    const auto ch = native_byte_layout(image.tag(), mode);
    const std::uint64_t w = image.width(), h = image.height();
    if (!ch || (*ch != 1 && *ch != 3) || w == 0 || h == 0 || w * h >= FOUR_GI || w * h * *ch >= FOUR_GI)
        return std::nullopt;
    return ch;
}

std::span<const std::uint8_t> table_of(const PipelineOp::Eval& e) {
    return e.table ? std::span<const std::uint8_t>(*e.table) : std::span<const std::uint8_t>();
}

// Every band maps each value to itself.
bool identity(std::span<const std::uint8_t> table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] != static_cast<std::uint8_t>(i % 256)) return false;
    return true;
}

// Rows of ch x w bytes (the last may be shorter), each in 16-byte blocks, on the
// pool from POOL_FROM_BYTES on.
template <class Row>
InPlace tone_in_place(DynamicImage& image, std::size_t ch, Row row) {
    auto bytes = image.as_bytes_mut();
    if (!bytes) return InPlace::Declined;
    const std::size_t row_bytes = ch * image.width();
    record_pipeline_operation_vector_blocks(
        pictor::numeric::checked_mul((std::uint64_t{row_bytes} + 15) / 16, std::uint64_t{image.height()})
            .value_or(UINT64_MAX));
    vellum::ops::kernel_frame::for_each_row(*bytes, row_bytes, image.height(), bytes->size() >= POOL_FROM_BYTES,
                                            [&](std::uint32_t, std::span<std::uint8_t> r) {
                                                row(r.data(), r.size());
                                            });
    return InPlace::Done;
}

InPlace eval_in_place(DynamicImage& image, std::span<const std::uint8_t> table, const ModeText& mode) {
    const auto ch = native_point_channels(image.tag(), mode);
    if (!ch || table.size() != *ch * 256) return InPlace::Declined;
    const auto total = pictor::numeric::checked_mul(std::uint64_t{image.width()} * image.height(), std::uint64_t{*ch});
    if (!total || *total != image.as_bytes().size()) return InPlace::Declined;
    if (identity(table)) {
        record_pipeline_operation_path("native-copy");
        return InPlace::Done;
    }
    auto bytes = image.as_bytes_mut();
    if (!bytes) return InPlace::Declined;
    const LutOutcome run = native_lut_apply(*bytes, image.width(), image.height(), *ch, table);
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
        case OpKind::Solarize: return tone_rows(image, mode).has_value();
        case OpKind::Eval: {
            const auto ch = native_point_channels(image.tag(), mode);
            return ch && table_of(op.as<PipelineOp::Eval>()).size() == *ch * 256 && image.as_bytes().size() >= 16;
        }
        case OpKind::Brightness: return native_brightness_layout(image.tag(), mode).has_value();
        case OpKind::RemapPalette: return remap_palette_admits(op, image, mode);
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
            if (bits > 8) return std::unexpected(VlmError::value_error("posterize bits must be at most 8"));
            const auto ch = tone_rows(image, mode);
            if (!ch) return InPlace::Declined;
            const std::uint8_t keep = vellum::ops::imageops_kernels::posterize_table(bits)[255];
            return tone_in_place(image, *ch, [&](std::uint8_t* p, std::size_t n) { rows.mask(p, p, n, keep); });
        }
        case OpKind::Solarize: {
            const std::uint8_t t = op.as<PipelineOp::Solarize>().threshold;
            const auto ch = tone_rows(image, mode);
            if (!ch) return InPlace::Declined;
            return tone_in_place(image, *ch, [&](std::uint8_t* p, std::size_t n) { rows.solarize(p, p, n, t); });
        }
        case OpKind::Eval: return eval_in_place(image, table_of(op.as<PipelineOp::Eval>()), mode);
        case OpKind::Brightness:
            return native_brightness_transform_in_place(image, mode, op.as<PipelineOp::Brightness>().factor)
                       ? InPlace::Done
                       : InPlace::Declined;
        case OpKind::RemapPalette:
            return native_remap_palette_in_place(image, op, mode) ? InPlace::Done : InPlace::Declined;
        default: return InPlace::Declined;
    }
}

}  // namespace vellum::compute::pool_simd::ops::adapters
