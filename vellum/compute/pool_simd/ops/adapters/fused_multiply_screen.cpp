/*
 * Runs a Multiply followed by a Screen with the same operand as one pass over the bytes.
 * same_operand first decides whether the two operations really name one image, by comparing the
 * shared state they point to. simd_fused_multiply_screen then materialises that operand once and
 * checks that its layout and size match the input. It writes each output row through
 * simd_fused_multiply_screen_row, which picks the widened CPU loop or the 128-bit composite
 * kernel. Returning an empty optional means the fused path does not apply, so the caller runs the
 * operations separately. Telemetry is recorded twice, once under each operation's name.
 */
#include "vellum/compute/pool_simd/ops/adapters/fused_multiply_screen.hpp"

#include <variant>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/composite_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/ops/chops_kernels.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace kf = vellum::ops::kernel_frame;
using raster::dynamic::DynamicTag;

bool same_operand(const image::Image& a, const image::Image& b) noexcept {
    using I = image::Image;
    if (a.state().index() != b.state().index()) return false;
    // Both images hold the same alternative, checked just above, so b's get_if is non-null; a null
    // pointer on a's side never counts as a match.
    if (const auto* m = a.get_if<I::Materialized>()) return m->pixels && m->pixels == b.get_if<I::Materialized>()->pixels;
    if (const auto* x = a.get_if<I::Indexed>()) return x->result && x->result == b.get_if<I::Indexed>()->result;
    if (const auto* s = a.get_if<I::Source>()) return s->decoded && s->decoded == b.get_if<I::Source>()->decoded;
    const auto* p = a.get_if<I::Pipeline>();
    // Any other alternative never counts as the same operand.
    return p != nullptr && p->result && p->result == b.get_if<I::Pipeline>()->result;
}

namespace {

// The two operations sample by sample in the CPU's own forms, in 16-bit lanes the
// compiler runs as wide as the level allows (256 or 512 bits where the 128-bit
// kernel is narrower than the CPU's two passes).
PICTOR_CLONED_WIDE(void, multiply_screen_words,
                   (const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::uint8_t* __restrict out,
                    std::size_t n),
                   (a, b, out, n)) {
    namespace ck = vellum::ops::chops_kernels;
    // Screen is applied to the multiplied sample with the same b sample, so no intermediate image
    // is needed.
    for (std::size_t i = 0; i < n; ++i) out[i] = ck::screen_sample(ck::multiply_sample(a[i], b[i]), b[i]);
}

}  // namespace

bool simd_fused_multiply_screen_row(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                    std::span<std::uint8_t> out) {
    if (a.size() != b.size() || a.size() != out.size()) return false;
    // The wide CPU loop is used where wide_cpu_rows_available reports it; otherwise the 128-bit
    // composite kernel computes the same bytes.
    if (wide_cpu_rows_available()) multiply_screen_words(a.data(), b.data(), out.data(), out.size());
    else kernels::composite_rows().multiply_screen(a.data(), b.data(), out.data(), out.size());
    return true;
}

VlmResult<std::optional<DynamicImage>> simd_fused_multiply_screen(const DynamicImage& image,
                                                                  const PipelineOp& multiply,
                                                                  const PipelineOp& screen) {
    const auto* mul = multiply.get_if<PipelineOp::Multiply>();
    const auto* scr = screen.get_if<PipelineOp::Screen>();
    // Missing operands yield "not applicable" rather than an error, so the caller can fall back.
    if (mul == nullptr || scr == nullptr || !mul->other || !scr->other) return std::nullopt;
    if (!same_operand(*mul->other, *scr->other)) return std::nullopt;
    // The operand's pixels as the CPU's pass takes them (palettes expanded), shared
    // with the image's cache rather than copied: a copy of a large operand cost
    // more than the fused pass saves.
    auto operand = vellum::ops::chops_kernels::materialize_operand(*mul->other);
    if (!operand) return std::unexpected(std::move(operand).error());
    const DynamicImage& b = **operand;
    const DynamicTag t = image.tag();
    if (t != DynamicTag::ImageLuma8 && t != DynamicTag::ImageLumaA8 && t != DynamicTag::ImageRgb8 &&
        t != DynamicTag::ImageRgba8)
        return std::nullopt;
    const std::uint32_t w = image.width(), h = image.height();
    // The operand must match the input's tag and size, and both must be non-empty, or the row
    // offsets below would not line up.
    if (b.tag() != t || b.width() != w || b.height() != h || w == 0 || h == 0) return std::nullopt;
    const std::size_t c = image.channel_count();
    const std::size_t row = std::size_t{w} * c;
    const std::size_t n = row * h;
    // Both buffers must be exactly width x height x channels bytes, so each subspan below stays in
    // range.
    if (image.as_bytes().size() != n || b.as_bytes().size() != n) return std::nullopt;
    auto out = kf::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(c));
    if (!out) return std::unexpected(std::move(out).error());
    const auto pa = image.as_bytes(), pb = b.as_bytes();
    // Rows are passed as row bytes wide, and the pool takes them once the image reaches
    // POOL_FROM_BYTES bytes.
    kf::for_each_row(std::span<std::uint8_t>(out->data(), out->size()), row, h, n >= POOL_FROM_BYTES,
                     [&](std::uint32_t y, std::span<std::uint8_t> r) {
                         const std::size_t at = std::size_t{y} * row;
                         simd_fused_multiply_screen_row(pa.subspan(at, r.size()), pb.subspan(at, r.size()), r);
                     });
    auto result = kf::wrap_output(t, w, h, std::move(*out), c);
    if (!result) return std::unexpected(VlmError::internal_error("SIMD fused Chops buffer shape mismatch"));
    // Each operation gets its own record, e.g. a 100-pixel RGB row of 300 bytes records 18 blocks
    // and 12 tail bytes per row.
    begin_pipeline_operation_telemetry("Multiply");
    begin_pipeline_operation_telemetry("Screen");
    for (int k = 0; k < 2; ++k) {
        record_pipeline_operation_vector_blocks(std::uint64_t{row / 16} * h);
        record_pipeline_operation_scalar_tail(std::uint64_t{row % 16} * h);
        record_pipeline_operation_path("vector");
        finish_pipeline_operation_telemetry();
    }
    return std::optional<DynamicImage>(std::move(*result));
}

}  // namespace vellum::compute::pool_simd::ops::adapters
