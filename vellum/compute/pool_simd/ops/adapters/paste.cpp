/*
 * Pastes a source image, optionally blended through a mask, into a destination: into a copy with
 * `simd_paste` or into the destination's own storage with `simd_paste_in_place`. `paste_operands`
 * is the common gate. It asks the native paste plan, falls back to the RGBA-onto-RGB check,
 * materialises source and mask, and chooses one of three routes. `paste_clip` then clips the
 * source to the destination and the mask. `paste_into` writes the clipped rows and records block
 * and tail counts. Each entry point records the path word last, even when the clip is empty.
 */
#include "vellum/compute/pool_simd/ops/adapters/paste.hpp"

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
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/paste_region.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace kf = vellum::ops::kernel_frame;
using raster::dynamic::DynamicTag;

namespace {

VlmError refused() {
    return VlmError::not_implemented_error("SIMD Paste is unsupported for the validated image layout/parameters");
}

// Bytes is the same 8-bit storage on both sides, Luma16 is grey 16-bit on both sides, and
// RgbaOntoRgb is an RGBA source whose alpha byte is dropped onto RGB.
enum class PasteRoute { Bytes, Luma16, RgbaOntoRgb };

struct PasteOperands {
    std::shared_ptr<const DynamicImage> source, mask;
    PasteRoute route = PasteRoute::Bytes;
};

// Storage must hold exactly width x height x channels x bytes-per-sample bytes, so the strides
// computed in paste_into address the buffer directly.
bool exact(const DynamicImage& img) {
    return img.as_bytes().size() ==
           std::size_t{img.width()} * img.height() * img.channel_count() * img.bytes_per_sample();
}

std::optional<PasteOperands> paste_operands(const PipelineOp::Paste& p, const DynamicImage& image,
                                            const ModeText& mode) {
    if (!p.source) return std::nullopt;
    const bool alpha = p.flag != 0;
    const bool planned = native_paste_plan_for_image(image, p.source.get(), p.x, p.y, p.width, p.height,
                                                     p.mask.get(), alpha, mode)
                             .kind != PastePlanKind::Refused;
    // This check is asked only when the native plan refuses, so a planned paste never takes the
    // RGBA-onto-RGB route.
    const bool rgba_onto_rgb =
        !planned && native_paste_rgba_to_rgb_supported(variant_of(image), p.source.get(), p.width, p.height,
                                                       p.mask != nullptr, mode);
    if (!planned && !rgba_onto_rgb) return std::nullopt;
    // The source as stored: a palette destination takes its indices, and no other
    // destination admits a palette source.
    auto source = image::materialize_shared_checked(*p.source);
    if (!source || !exact(image) || !exact(**source)) return std::nullopt;
    PasteOperands ops;
    ops.source = std::move(*source);
    const DynamicTag t = image.tag(), st = ops.source->tag();
    // Routes are tried in order. A source whose storage differs from the destination's is accepted
    // only as RGBA onto RGB; anything else is refused.
    if (t == DynamicTag::ImageLuma16 && st == t)
        ops.route = PasteRoute::Luma16;
    else if (kf::is_8bit(t) && st == t)
        ops.route = PasteRoute::Bytes;
    else if (rgba_onto_rgb && t == DynamicTag::ImageRgb8 && st == DynamicTag::ImageRgba8)
        ops.route = PasteRoute::RgbaOntoRgb;
    else
        return std::nullopt;
    if (p.mask) {
        auto mask = image::materialize_shared_checked(*p.mask);
        if (!mask) return std::nullopt;
        ops.mask = std::move(*mask);
    }
    return ops;
}

}  // namespace

bool paste_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    const auto* p = op.get_if<PipelineOp::Paste>();
    return p != nullptr && paste_operands(*p, image, mode).has_value();
}

namespace {

// The clipped region of the paste, limited by the mask as it is materialised.
vellum::ops::paste_region::Clip paste_clip(const DynamicImage& image, const PasteOperands& ops,
                                           const PipelineOp::Paste& p, MaskPlane& mask) {
    const DynamicImage& src = *ops.source;
    auto c = vellum::ops::paste_region::clip(image.width(), image.height(), src.width(), src.height(), p.x, p.y);
    if (ops.mask) {
        mask_plane(*ops.mask, p.flag != 0, mask);
        // A mask smaller than the source limits the part pasted.
        c.cw = std::min<std::uint32_t>(
            c.cw, static_cast<std::uint32_t>(mask.width - std::min<std::size_t>(mask.width, c.sx0)));
        c.ch = std::min<std::uint32_t>(
            c.ch, static_cast<std::uint32_t>(mask.height - std::min<std::size_t>(mask.height, c.sy0)));
    }
    // Both sides are zeroed together, so callers only need to test cw.
    if (c.cw == 0 || c.ch == 0) c.cw = c.ch = 0;
    return c;
}

// Writes the clipped source into `bytes`, the storage of `image` (8-bit, or the
// 16-bit grey samples seen as bytes).
void paste_into(std::span<std::uint8_t> bytes, const DynamicImage& image, const PasteOperands& ops,
                const vellum::ops::paste_region::Clip& c, const MaskPlane& mask) {
    const DynamicImage& src = *ops.source;
    const std::size_t bps = image.bytes_per_sample();
    const bool onto_rgb = ops.route == PasteRoute::RgbaOntoRgb;
    const std::size_t n = onto_rgb ? 3 : image.channel_count();
    // sn is the source's bytes per pixel: 4 on the RGBA route, where only the first 3 bytes of
    // each pixel are copied.
    const std::size_t sn = onto_rgb ? 4 : n;
    const std::size_t stride = std::size_t{image.width()} * n * bps;
    const std::size_t src_stride = std::size_t{src.width()} * sn * bps;
    const std::uint8_t* ps = src.as_bytes().data();
    const bool masked = ops.mask != nullptr;
    const auto& rows = kernels::composite_rows();
    const std::size_t row_bytes = std::size_t{c.cw} * n * bps;
    // The region starts at destination row dy0 and spans ch rows, so the callback's j counts from
    // the clip's top and pairs with source row sy0 + j.
    const std::span<std::uint8_t> region = bytes.subspan(std::size_t{c.dy0} * stride, std::size_t{c.ch} * stride);
    kf::for_each_row(region, stride, c.ch, row_bytes * c.ch >= POOL_FROM_BYTES,
                     [&](std::uint32_t j, std::span<std::uint8_t> r) {
                         std::uint8_t* d = r.data() + std::size_t{c.dx0} * n * bps;
                         const std::uint8_t* s =
                             ps + std::size_t{c.sy0 + j} * src_stride + std::size_t{c.sx0} * sn * bps;
                         if (onto_rgb) {
                             for (std::size_t i = 0; i < c.cw; ++i) std::memcpy(d + i * 3, s + i * 4, 3);
                             return;
                         }
                         if (!masked) {
                             std::memcpy(d, s, row_bytes);
                             return;
                         }
                         // A scratch buffer is made for each row call, so no two row calls share
                         // one.
                         std::vector<std::uint8_t> buf;
                         const std::uint8_t* w = mask_row(mask, c.sy0 + j, c.sx0, c.cw, buf);
                         if (ops.route == PasteRoute::Luma16) {
                             auto* d16 = reinterpret_cast<std::uint16_t*>(d);
                             // The destination row is both the base and the output of the mix, so
                             // the blend is written in place.
                             rows.mix16(reinterpret_cast<const std::uint16_t*>(s), d16, w, d16, c.cw);
                         } else {
                             rows.mix(s, d, w, d, c.cw, n);
                         }
                     });
    // Per row: 16-bit grey in blocks of 8 samples; plain copies in 16-byte blocks
    // and their remainder (tail bytes); masked rows in 16-byte blocks, one 8-byte
    // block and a final partial block whose bytes are the tail.
    const std::uint64_t run = row_bytes;
    std::uint64_t blocks = 0, tail = 0;
    // Example: a 45-byte masked run gives 2 + 1 + 1 = 4 blocks and a tail of 5. As a plain copy it
    // gives 3 blocks and a tail of 13. A 16-bit row of cw = 10 gives 2 blocks and no tail.
    if (ops.route == PasteRoute::Luma16) {
        blocks = (std::uint64_t{c.cw} + 7) / 8;
    } else if (masked) {
        blocks = run / 16 + (run % 16 >= 8 ? 1 : 0) + (run % 8 != 0 ? 1 : 0);
        tail = run % 8;
    } else {
        blocks = run / 16 + (run % 16 != 0 ? 1 : 0);
        tail = run % 16;
    }
    // The per-row counts are multiplied by ch, and a zero total is not recorded.
    if (blocks != 0) record_pipeline_operation_vector_blocks(blocks * c.ch);
    if (tail != 0) record_pipeline_operation_scalar_tail(tail * c.ch);
}

// The path word of a paste: a blend through a mask (or the RGBA colour copy) is
// vector work, a plain copy a native copy.
std::string_view paste_path(const PasteOperands& ops) {
    return ops.mask || ops.route == PasteRoute::RgbaOntoRgb ? "vector" : "native-copy";
}

// The storage of an 8-bit or 16-bit grey image as mutable bytes.
std::optional<std::span<std::uint8_t>> writable_bytes(DynamicImage& image) {
    // 16-bit grey pixels are exposed as their raw bytes, twice the sample count.
    if (auto* g16 = image.get_if<raster::dynamic::ImageLuma16>()) {
        auto px = g16->inner_pixels_mut();
        return std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(px.data()), px.size() * 2);
    }
    return image.as_bytes_mut();
}

}  // namespace

VlmResult<DynamicImage> simd_paste(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = kf::expect_op<PipelineOp::Paste>(op);
    if (!p) return std::unexpected(p.error());
    auto operands = paste_operands(**p, image, mode);
    if (!operands) return std::unexpected(refused());
    MaskPlane mask;
    const auto c = paste_clip(image, *operands, **p, mask);
    // A paste that misses the image changes nothing and records only the path.
    if (c.cw == 0) {
        record_pipeline_operation_path(paste_path(*operands));
        return image.clone();
    }
    // The input is cloned, so only the copy is written.
    DynamicImage out = image.clone();
    const auto bytes = writable_bytes(out);
    if (!bytes) return std::unexpected(refused());
    paste_into(*bytes, out, *operands, c, mask);
    record_pipeline_operation_path(paste_path(*operands));
    return out;
}

bool paste_in_place_offered(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    const auto* p = op.get_if<PipelineOp::Paste>();
    if (p == nullptr) return false;
    const bool planned = native_paste_plan_for_image(image, p->source.get(), p->x, p->y, p->width, p->height,
                                                     p->mask.get(), p->flag != 0, mode)
                             .kind != PastePlanKind::Refused;
    // This requires the native plan itself, so the RgbaOntoRgb route never reaches the in-place
    // path.
    return planned && paste_operands(*p, image, mode).has_value();
}

bool simd_paste_in_place(DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* p = op.get_if<PipelineOp::Paste>();
    if (p == nullptr || !paste_in_place_offered(op, image, mode)) return false;
    // The operands are rebuilt here, so source and mask are materialised again after
    // paste_in_place_offered checked them.
    auto operands = paste_operands(*p, image, mode);
    if (!operands) return false;
    MaskPlane mask;
    const auto c = paste_clip(image, *operands, *p, mask);
    // A clip that misses the image leaves it unchanged but still counts as done, recording only
    // the path.
    if (c.cw != 0) {
        const auto bytes = writable_bytes(image);
        if (!bytes) return false;
        paste_into(*bytes, image, *operands, c, mask);
    }
    record_pipeline_operation_path(paste_path(*operands));
    return true;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
