/*
 * Pixel kernels that run when a pipeline executes the Paste and AlphaComposite operations.
 * cpu_paste loads the source, expanding palette indices unless the destination is itself a palette
 * image, and clips it to the destination. It narrows the window to the mask, turns the mask into
 * one weight byte per pixel, and then copies or blends through one of three paths: 16-bit grey, a
 * direct byte copy when both images share an 8-bit layout, or an RGBA fallback narrowed back to
 * the destination's layout. cpu_alpha_composite converts both images to LA8 or RGBA8 and combines
 * them row by row, in parallel for large areas.
 */
#include "vellum/ops/paste_kernels.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "vellum/image/materialize.hpp"
#include "vellum/ops/paste_region.hpp"

namespace vellum::ops::paste_kernels {

namespace {

using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma16;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageLuma8;
using raster::dynamic::ImageRgba8;
using image::Image;

// Copies (no weights) or blends the clipped part of `src` into `dst`, both of `n`
// samples a pixel. Weights are addressed by source coordinates, row length mw.
template <typename T>
void paste_samples(std::span<T> dst, std::size_t dw, std::span<const T> src, std::size_t sw, std::size_t n,
                   const paste_region::Clip& c, const std::uint8_t* weights, std::size_t mw) {
    for (std::size_t j = 0; j < c.ch; ++j) {
        // Row j of the clipped window: with dw 100, n 4, dy0 3 and dx0 5, the first row starts at
        // ((3*100)+5)*4 = 1220.
        T* d = dst.data() + ((c.dy0 + j) * dw + c.dx0) * n;
        const T* s = src.data() + ((c.sy0 + j) * sw + c.sx0) * n;
        if (weights == nullptr) {
            std::copy_n(s, c.cw * n, d);
            continue;
        }
        // Weights are read at source coordinates (sy0, sx0), so the mask lines up with the source,
        // not the destination.
        const std::uint8_t* m = weights + (c.sy0 + j) * mw + c.sx0;
        for (std::size_t i = 0; i < c.cw; ++i, d += n, s += n) {
            const std::uint32_t w = m[i];
            // Weight 0 keeps the destination and 255 copies the source; both skip the arithmetic.
            if (w == 0) continue;
            if (w == 255) {
                std::copy_n(s, n, d);
                continue;
            }
            for (std::size_t k = 0; k < n; ++k) {
                // The blend rounds to nearest: d 0, s 255, w 128 gives (128*255 + 127) / 255 =
                // 128. With 16-bit samples the sum stays below 2^32.
                d[k] = static_cast<T>(((255 - w) * std::uint32_t{d[k]} + w * std::uint32_t{s[k]} + 127) / 255);
            }
        }
    }
}

// The source's pixels, shared when no palette has to be expanded (a paste into a
// palette image takes the stored indices; elsewhere palette sources are expanded).
image::PixelsResult source_pixels(const Image& im, bool palette_dest) {
    const auto* pl = im.get_if<Image::Pipeline>();
    // A source is expanded when the destination is not a palette image and the source is stored as
    // palette indices or is a pipeline whose explicit mode is "P".
    const bool expands =
        !palette_dest && (im.holds<Image::Indexed>() || (pl && pl->explicit_mode && *pl->explicit_mode == "P"));
    // No expansion is needed, so the materialized pixels are shared rather than rebuilt.
    if (!expands) return image::materialize_shared_checked(im);
    auto px = image::materialize_for_ops(im);
    if (!px) return std::unexpected(std::move(px).error());
    return std::make_shared<const DynamicImage>(std::move(*px));
}

// One weight byte a mask pixel: the grey of "1"/"L" masks, the alpha of the others.
std::vector<std::uint8_t> mask_weights(const DynamicImage& m, bool uses_alpha) {
    if (uses_alpha) {
        // Alpha masks are converted to RGBA8 and byte 3 of each pixel is kept.
        const ImageRgba8 rgba = m.to_rgba8();
        const auto px = rgba.inner_pixels();
        std::vector<std::uint8_t> w(px.size() / 4);
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = px[i * 4 + 3];
        return w;
    }
    // An L8 mask is used as it is; other layouts, such as a "1" mask, go through a grey conversion
    // first.
    if (const auto* l = m.get_if<ImageLuma8>()) return {l->inner_pixels().begin(), l->inner_pixels().end()};
    const auto luma = m.to_luma8();
    return {luma.inner_pixels().begin(), luma.inner_pixels().end()};
}

DynamicTag narrowed(DynamicTag tag) {
    // The RGBA fallback in cpu_paste works at 8 bits, so 16-bit and float layouts map to their
    // 8-bit counterparts before preserve_mode restores a layout.
    switch (tag) {
        case DynamicTag::ImageLumaA16: return DynamicTag::ImageLumaA8;
        case DynamicTag::ImageRgb16:
        case DynamicTag::ImageRgb32F: return DynamicTag::ImageRgb8;
        case DynamicTag::ImageRgba16:
        case DynamicTag::ImageRgba32F: return DynamicTag::ImageRgba8;
        default: return tag;
    }
}

}  // namespace

VlmResult<DynamicImage> cpu_paste(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = kernel_frame::expect_op<PipelineOp::Paste>(op);
    if (!p) return std::unexpected(p.error());
    if (!(*p)->source) return std::unexpected(kernel_frame::wrong_op("Paste"));
    // A palette destination takes raw indices, so source_pixels must not expand the source's
    // palette.
    const bool palette = kernel_frame::mode_is(mode, "P") || kernel_frame::mode_is(mode, "PA");
    auto shared = source_pixels(*(*p)->source, palette);
    if (!shared) return std::unexpected(std::move(shared).error());
    const DynamicImage* source = shared->get();

    // The window is clipped with the source's materialized size, not the width and height stored
    // in the operation.
    auto c = paste_region::clip(image.width(), image.height(), source->width(), source->height(), (*p)->x, (*p)->y);
    std::vector<std::uint8_t> weights;
    std::size_t mw = 0;
    if ((*p)->mask) {
        auto m = image::materialize_shared_checked(*(*p)->mask);
        if (!m) return std::unexpected(std::move(m).error());
        const DynamicImage& mask = **m;
        mw = mask.width();
        // A mask smaller than the source (its own pipeline may change its size)
        // limits the part pasted instead of being read past its end.
        c.cw = std::min<std::uint32_t>(c.cw, mask.width() - std::min(mask.width(), c.sx0));
        c.ch = std::min<std::uint32_t>(c.ch, mask.height() - std::min(mask.height(), c.sy0));
        weights = mask_weights(mask, (*p)->flag != 0);
    }
    // Nothing overlaps, so the image is returned unchanged.
    if (c.cw == 0 || c.ch == 0) return image.clone();
    const std::uint8_t* w = (*p)->mask ? weights.data() : nullptr;

    // 16-bit grey destinations paste one 16-bit sample per pixel after converting the source to
    // that layout.
    if (image.holds<ImageLuma16>()) {
        ImageLuma16 out = image.to_luma16();
        const ImageLuma16 src = source->to_luma16();
        paste_samples<std::uint16_t>(out.inner_pixels_mut(), out.width(), src.inner_pixels(), src.width(), 1, c, w, mw);
        return DynamicImage(std::move(out));
    }
    // Both images have the same 8-bit layout, so bytes are copied with the image's own channel
    // count and no conversion.
    if (kernel_frame::is_8bit(image.tag()) && source->tag() == image.tag()) {
        DynamicImage out = image.clone();
        auto bytes = *out.as_bytes_mut();
        paste_samples<std::uint8_t>(bytes, out.width(), source->as_bytes(), source->width(), out.channel_count(), c,
                                    w, mw);
        return out;
    }
    // Any other pair is combined in RGBA8, then brought back to the destination's narrowed layout.
    ImageRgba8 out = image.to_rgba8();
    const ImageRgba8 src = source->to_rgba8();
    paste_samples<std::uint8_t>(out.inner_pixels_mut(), out.width(), src.inner_pixels(), src.width(), 4, c, w, mw);
    return image::preserve_mode(narrowed(image.tag()), DynamicImage(std::move(out)));
}

VlmResult<DynamicImage> cpu_alpha_composite(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto p = kernel_frame::expect_op<PipelineOp::AlphaComposite>(op);
    if (!p) return std::unexpected(p.error());
    if (!(*p)->other) return std::unexpected(kernel_frame::wrong_op("AlphaComposite"));
    auto overlay = image::materialize_for_ops(*(*p)->other);
    if (!overlay) return std::unexpected(std::move(overlay).error());

    // Grey+alpha stays grey+alpha (16-bit narrowed to 8-bit); the rest is RGBA.
    const bool grey = image.holds<ImageLumaA8>() || image.tag() == DynamicTag::ImageLumaA16;
    DynamicImage out = grey ? DynamicImage(image.to_luma_alpha8()) : DynamicImage(image.to_rgba8());
    const DynamicImage over = grey ? DynamicImage(overlay->to_luma_alpha8()) : DynamicImage(overlay->to_rgba8());
    const std::size_t n = grey ? 2 : 4;
    // The worked area is the overlap of both sizes, so a smaller overlay limits what is
    // composited.
    const std::uint32_t cw = std::min(out.width(), over.width());
    const std::uint32_t ch = std::min(out.height(), over.height());
    const auto src = over.as_bytes();
    const std::size_t src_row = std::size_t{over.width()} * n;
    auto bytes = *out.as_bytes_mut();
    // The row pass runs in parallel only when the area reaches SEQUENTIAL_PIXELS.
    const bool parallel = std::uint64_t{cw} * ch >= kernel_frame::SEQUENTIAL_PIXELS;
    kernel_frame::for_each_row(bytes, std::size_t{out.width()} * n, ch, parallel,
                               [&](std::uint32_t y, std::span<std::uint8_t> row) {
                                   // Row y of the overlay pairs with row y of the output; both
                                   // start at column 0.
                                   const std::uint8_t* s = src.data() + y * src_row;
                                   for (std::size_t i = 0; i < cw; ++i) composite_pixel(&row[i * n], s + i * n, n);
                               });
    return out;
}

}  // namespace vellum::ops::paste_kernels
