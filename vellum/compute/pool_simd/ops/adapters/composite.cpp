/*
 * Runs two pipeline ops on the vector row kernels: a masked mix of the input with a second image,
 * and an alpha "over" of an overlay onto the input. Each op has an operand function that checks
 * the op's parameters and the input's byte layout, then materialises the other images. The admits
 * functions only ask whether that function succeeds, and the simd functions call it again, turning
 * a refusal into a not-implemented error. Both then allocate one output, fill it a row at a time
 * (on the pool from POOL_FROM_BYTES), record block and tail counts, and wrap the bytes with the
 * input's tag.
 */
#include "vellum/compute/pool_simd/ops/adapters/composite.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/ops/adapters/mask_plane.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/kernels/composite_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/ops/chops_kernels.hpp"
#include "vellum/ops/combine_kernels.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace kf = vellum::ops::kernel_frame;
using raster::dynamic::DynamicTag;

namespace {

// Builds the not-implemented error both simd functions return when their operand check fails; key
// names the op in the message.
VlmError refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

// Bytes per pixel for the four 8-bit tags the adapters take; 0 for any other tag, which both
// operand checks treat as a refusal.
std::size_t bands_of(DynamicTag t) {
    switch (t) {
        case DynamicTag::ImageLuma8: return 1;
        case DynamicTag::ImageLumaA8: return 2;
        case DynamicTag::ImageRgb8: return 3;
        case DynamicTag::ImageRgba8: return 4;
        default: return 0;
    }
}

// The operands of a composite the adapter takes, materialised.
struct CompositeOperands {
    // other is the second image and mask the mask image, both materialised; bands is the input's
    // bytes per pixel, which the output shares.
    std::shared_ptr<const DynamicImage> other, mask;
    std::size_t bands = 0;
};

// Returns operands only when every check passes, so a value here lets simd_composite run without
// further validation.
std::optional<CompositeOperands> composite_operands(const PipelineOp::CompositeModule& c, const DynamicImage& image,
                                                    const ModeText& mode) {
    if (!c.other || !c.mask) return std::nullopt;
    // Bit 0 of option goes both to the plan and later to mask_plane; a Refused plan keeps the op
    // off this path.
    if (native_composite_plan_for_image(image, c.other.get(), c.mask.get(), (c.option & 1) != 0, mode).kind ==
        PastePlanKind::Refused)
        return std::nullopt;
    const std::size_t bands = bands_of(image.tag());
    // The input must be tightly packed at w x h x bands bytes, because rows are addressed as y x
    // width x bands with no padding.
    if (bands == 0 || image.as_bytes().size() != std::size_t{image.width()} * image.height() * bands)
        return std::nullopt;
    // Palette indices are mixed as numbers, as stored.
    auto other = kf::mode_is(mode, "P") ? image::materialize_shared_checked(*c.other)
                                        : vellum::ops::chops_kernels::materialize_operand(*c.other);
    auto mask = vellum::ops::chops_kernels::materialize_operand(*c.mask);
    // A failed materialisation refuses the op rather than raising an error.
    if (!other || !mask) return std::nullopt;
    // The result takes the second image's size, so an empty second image is refused here.
    if ((*other)->width() == 0 || (*other)->height() == 0) return std::nullopt;
    return CompositeOperands{std::move(*other), std::move(*mask), bands};
}

}  // namespace

// Any op that is not a CompositeModule is refused; otherwise the full operand check,
// materialisation included, decides, and simd_composite repeats it.
bool composite_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    const auto* c = op.get_if<PipelineOp::CompositeModule>();
    return c != nullptr && composite_operands(*c, image, mode).has_value();
}

VlmResult<DynamicImage> simd_composite(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = kf::expect_op<PipelineOp::CompositeModule>(op);
    if (!p) return std::unexpected(p.error());
    auto operands = composite_operands(**p, image, mode);
    if (!operands) return std::unexpected(refused("CompositeModule"));
    const std::size_t bands = operands->bands;
    std::optional<DynamicImage> hb;
    // b is the second image in the input's tag, so its bands match the input's; hb stays in scope
    // because as_layout is given it as storage.
    const DynamicImage& b = vellum::ops::combine_kernels::as_layout(*operands->other, image.tag(), hb);
    MaskPlane mask;
    // Reduces the mask to one byte a pixel (the header's m); option bit 0 is the same flag the
    // plan was checked with.
    mask_plane(*operands->mask, ((*p)->option & 1) != 0, mask);

    // The result starts as the second image; the mixed part is what all three cover.
    const std::uint32_t w2 = b.width(), h2 = b.height();
    auto out = kf::alloc_output_for_overwrite(w2, h2, static_cast<std::uint8_t>(bands));
    if (!out) return std::unexpected(std::move(out).error());
    const std::size_t stride2 = std::size_t{w2} * bands;
    // The whole second image is copied first, so everything outside the mixed region keeps b's
    // bytes; out has b's size and bands, so out->size() equals b's byte count.
    std::memcpy(out->data(), b.as_bytes().data(), out->size());
    // The mixed region is the overlap of input, second image and mask, all anchored at the origin;
    // e.g. input 100x50, second 80x60 and mask 90x40 mix an 80x40 region.
    const std::uint32_t cw = static_cast<std::uint32_t>(std::min<std::size_t>({image.width(), w2, mask.width}));
    const std::uint32_t ch = static_cast<std::uint32_t>(std::min<std::size_t>({image.height(), h2, mask.height}));
    const std::uint8_t* pa = image.as_bytes().data();
    const std::size_t stride1 = std::size_t{image.width()} * bands;
    const auto& rows = kernels::composite_rows();
    const std::size_t mixed = std::size_t{cw} * bands;
    // Only the first ch rows of out are handed to the loop, so later rows stay as copied; the pool
    // is used once the mixed bytes reach POOL_FROM_BYTES.
    kf::for_each_row(std::span<std::uint8_t>(out->data(), stride2 * ch), stride2, ch,
                     mixed * ch >= POOL_FROM_BYTES, [&](std::uint32_t y, std::span<std::uint8_t> r) {
                         // buf is local to each call, so rows run on the pool share no scratch
                         // space for mask_row.
                         std::vector<std::uint8_t> buf;
                         // mix reads input row y at stride1 and the copied output row as the
                         // second operand, and writes the result in place over the row's first cw
                         // pixels.
                         rows.mix(pa + std::size_t{y} * stride1, r.data(), mask_row(mask, y, 0, cw, buf), r.data(), cw,
                                  bands);
                     });
    // The masked rows' blocks (16 bytes, a further 8, a final partial block whose
    // bytes are the tail), then the copy of the second image (16-byte blocks and
    // its remainder).
    const std::uint64_t row_blocks = mixed / 16 + (mixed % 16 >= 8 ? 1 : 0) + (mixed % 8 != 0 ? 1 : 0);
    const std::uint64_t n = out->size();
    // Per-row blocks times ch, saturating to UINT64_MAX on overflow; e.g. mixed = 27 gives 1 + 1 +
    // 1 = 3 blocks a row and, below, a 3-byte tail a row.
    record_pipeline_operation_vector_blocks(pictor::numeric::checked_mul(row_blocks, std::uint64_t{ch}).value_or(UINT64_MAX));
    record_pipeline_operation_scalar_tail(std::uint64_t{mixed % 8} * ch);
    // The copy of b, counted over the whole output; e.g. 1000 bytes give 62 + 1 = 63 blocks and an
    // 8-byte tail.
    record_pipeline_operation_vector_blocks(n / 16 + (n % 16 != 0 ? 1 : 0));
    record_pipeline_operation_scalar_tail(n % 16);
    record_pipeline_operation_path("vector");
    // The result keeps the input's tag but takes the second image's size.
    return kf::wrap_output(image.tag(), w2, h2, std::move(*out), bands);
}

namespace {

struct OverOperands {
    // The materialised source drawn over the input; channels is 2 or 4.
    std::shared_ptr<const DynamicImage> overlay;
    std::size_t channels = 0;
};

std::optional<OverOperands> over_operands(const PipelineOp::AlphaComposite& a, const DynamicImage& image,
                                          const ModeText& mode) {
    // Only an unshifted over is taken: any non-zero destination or source offset refuses.
    if (a.dest_x != 0 || a.dest_y != 0 || a.source_x != 0 || a.source_y != 0) return std::nullopt;
    if (!simd_alpha_composite_operands_supported(image, a.other.get(), mode)) return std::nullopt;
    const std::size_t n = bands_of(image.tag());
    // Only the two layouts with an alpha byte, two or four bands, are taken.
    if (n != 2 && n != 4) return std::nullopt;
    if (image.as_bytes().size() != std::size_t{image.width()} * image.height() * n) return std::nullopt;
    auto overlay = vellum::ops::chops_kernels::materialize_operand(*a.other);
    if (!overlay) return std::nullopt;
    return OverOperands{std::move(*overlay), n};
}

}  // namespace

// Works like composite_admits: a non-AlphaComposite op or any failed operand check refuses.
bool alpha_composite_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    const auto* a = op.get_if<PipelineOp::AlphaComposite>();
    return a != nullptr && over_operands(*a, image, mode).has_value();
}

VlmResult<DynamicImage> simd_alpha_composite(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = kf::expect_op<PipelineOp::AlphaComposite>(op);
    if (!p) return std::unexpected(p.error());
    auto operands = over_operands(**p, image, mode);
    if (!operands) return std::unexpected(refused("AlphaComposite"));
    const std::size_t n = operands->channels;
    std::optional<DynamicImage> hs;
    const DynamicImage& s = vellum::ops::combine_kernels::as_layout(*operands->overlay, image.tag(), hs);
    const std::uint32_t w = image.width(), h = image.height();
    // An empty input comes back as a copy of itself, still recorded as the vector path, before any
    // allocation.
    if (w == 0 || h == 0) {
        record_pipeline_operation_path("vector");
        return image.clone();
    }
    auto out = kf::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(n));
    if (!out) return std::unexpected(std::move(out).error());
    // The overlay covers only the top-left cw x ch pixels; it may be smaller than the input, which
    // keeps its bytes outside that area.
    const std::uint32_t cw = std::min(w, s.width()), ch = std::min(h, s.height());
    const std::size_t stride = std::size_t{w} * n, src_stride = std::size_t{s.width()} * n;
    const std::uint8_t* pd = image.as_bytes().data();
    const std::uint8_t* ps = s.as_bytes().data();
    const auto& rows = kernels::composite_rows();
    // Unlike composite, every row of out is written here, and the pool choice uses the whole
    // output size.
    kf::for_each_row(std::span<std::uint8_t>(out->data(), out->size()), stride, h, out->size() >= POOL_FROM_BYTES,
                     [&](std::uint32_t y, std::span<std::uint8_t> r) {
                         const std::uint8_t* d = pd + std::size_t{y} * stride;
                         // Rows below the overlay are a plain copy of the input row.
                         if (y >= ch) {
                             std::memcpy(r.data(), d, stride);
                             return;
                         }
                         // The part of the row to the right of the overlay is copied before over
                         // fills the first cw pixels.
                         if (cw < w) std::memcpy(r.data() + std::size_t{cw} * n, d + std::size_t{cw} * n,
                                                 stride - std::size_t{cw} * n);
                         // over takes background row d and overlay row y and writes cw pixels of n
                         // bands into the output row.
                         rows.over(d, ps + std::size_t{y} * src_stride, r.data(), cw, n);
                     });
    // Whole 8-pixel groups are vector blocks; the pixels after them the tail.
    const std::uint64_t groups = std::uint64_t{cw / 8} * ch;
    record_pipeline_operation_vector_blocks(groups);
    record_pipeline_operation_scalar_tail(std::uint64_t{cw % 8} * ch);
    // e.g. cw = 13 and ch = 10 give 10 groups and 50 tail pixels on path vector; cw = 7 gives 0
    // groups and path scalar-control.
    record_pipeline_operation_path(groups != 0 ? "vector" : "scalar-control");
    return kf::wrap_output(image.tag(), w, h, std::move(*out), n);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
