// The ImageOps geometry kernels: see imageops_geometry_kernels.hpp.
#include "vellum/ops/imageops_geometry_kernels.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>

#include "vellum/image/materialize.hpp"
#include "vellum/ops/imageops_size.hpp"
#include "vellum/ops/resize/execute.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::imageops_geometry_kernels {

using kernel_frame::Bytes;
using kernel_frame::DynamicTag;
using kernel_frame::VlmError;
using raster::dynamic::ImageLuma16;
using vlm_resize::ResampleFilter;
namespace isz = imageops_size;

namespace {

using Fill = std::array<std::uint8_t, 4>;

std::optional<std::string_view> view(const ModeText& mode) {
    if (!mode) return std::nullopt;
    return std::string_view(*mode);
}

// The payload's filter, or Nearest for the modes whose samples must not be mixed
// (palette indices; bilevel bytes, which these kernels keep as picked:
// vellum/ops/bilevel.hpp).
VlmResult<ResampleFilter> effective_filter(std::uint8_t code, const ModeText& mode) {
    const auto filter = vlm_resize::resample_filter_from_code(code);
    if (!filter) return std::unexpected(VlmError::value_error("unknown resampling filter " + std::to_string(code)));
    if (kernel_frame::mode_is(mode, "1") || kernel_frame::mode_is(mode, "P") || kernel_frame::mode_is(mode, "PA"))
        return ResampleFilter::Nearest;
    return *filter;
}

VlmResult<DynamicImage> resize_to(const DynamicImage& input, std::uint32_t w, std::uint32_t h, std::uint8_t code,
                                  const ModeText& mode) {
    const auto filter = effective_filter(code, mode);
    if (!filter) return std::unexpected(filter.error());
    return resize::execute::resample(input, w, h, static_cast<std::uint8_t>(*filter), view(mode));
}

// ---- canvases -------------------------------------------------------------------------

// The pixels to place, in the layout of the canvas (the input itself, or a
// converted copy), and the canvas's bytes per pixel.
struct CanvasForm {
    const DynamicImage* source = nullptr;
    std::optional<DynamicImage> converted;
    std::size_t bpp = 1;
    bool luma16 = false;

    const DynamicImage& pixels() const { return converted ? *converted : *source; }
};

bool palette_mode(const ModeText& mode) { return kernel_frame::mode_is(mode, "P"); }
bool palette_alpha_mode(const ModeText& mode) { return kernel_frame::mode_is(mode, "PA"); }

// Index planes stay index planes, the 16-bit grey family stays 16-bit, other wide
// layouts become the 8-bit layout of the same bands. `img` must outlive the form.
void make_canvas_form(const DynamicImage& img, const ModeText& mode, CanvasForm& form) {
    form.source = &img;
    if (palette_mode(mode)) {
        if (img.tag() != DynamicTag::ImageLuma8) form.converted.emplace(img.to_luma8());
        form.bpp = 1;
        return;
    }
    if (palette_alpha_mode(mode)) {
        if (img.tag() != DynamicTag::ImageLumaA8) form.converted.emplace(img.to_luma_alpha8());
        form.bpp = 2;
        return;
    }
    if (img.tag() == DynamicTag::ImageLuma16) {
        form.bpp = 2;
        form.luma16 = true;
        return;
    }
    form.bpp = kernel_frame::narrow_to_8bit(img, form.converted).channel_count();
}

Fill fill_bytes(std::uint32_t packed) {
    return {static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
            static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 24)};
}

// One canvas pixel from four fill bytes: an index, (index, alpha), a 16-bit grey
// (byte 0 times 257, whose two bytes are both byte 0), or the bands of the layout.
// A bilevel image holds only 0 and 255, so any other grey is 255.
std::vector<std::uint8_t> fill_pixel(const CanvasForm& form, const ModeText& mode, const Fill& c) {
    if (palette_alpha_mode(mode)) return {c[0], c[3]};
    if (form.luma16) return {c[0], c[0]};
    if (kernel_frame::mode_is(mode, "1")) return {static_cast<std::uint8_t>(c[0] == 0 ? 0 : 255)};
    switch (form.bpp) {
        case 1: return {c[0]};
        case 2: return {c[0], c[3]};
        case 3: return {c[0], c[1], c[2]};
        default: return {c[0], c[1], c[2], c[3]};
    }
}

// `span` covered with copies of the pixel `fill` (doubling copies, so a long row
// costs a few large copies rather than one small copy per pixel).
void fill_span(std::span<std::uint8_t> span, const std::vector<std::uint8_t>& fill) {
    const std::size_t bpp = fill.size();
    if (span.size() < bpp) return;
    std::memcpy(span.data(), fill.data(), bpp);
    std::size_t done = bpp;
    const std::size_t whole = span.size() - span.size() % bpp;
    while (done < whole) {
        const std::size_t n = std::min(done, whole - done);
        std::memcpy(span.data() + done, span.data(), n);
        done += n;
    }
}

// `form` placed at (x, y) on a cw x ch canvas of `fill` pixels, clipped to the
// canvas. The canvas size has been checked against the pixel limit.
VlmResult<DynamicImage> place(const CanvasForm& form, std::uint32_t cw, std::uint32_t ch, std::uint32_t x,
                              std::uint32_t y, const std::vector<std::uint8_t>& fill) {
    const std::size_t bpp = form.bpp;
    // Every byte of every row is written below (fill, image, fill: the fill pixel
    // has the canvas's pixel size), so the canvas starts uninitialised rather than
    // zeroed first.
    assert(fill.size() == bpp);
    auto out = kernel_frame::alloc_output_for_overwrite(cw, ch, static_cast<std::uint8_t>(bpp));
    if (!out) return std::unexpected(out.error());
    const DynamicImage& pixels = form.pixels();
    const auto src = pixels.as_bytes();
    const std::uint32_t sw = pixels.width();
    const std::uint32_t sh = pixels.height();
    const std::size_t row_bytes = std::size_t{cw} * bpp;
    const std::size_t copy_px = x < cw ? std::min<std::size_t>(sw, cw - x) : 0;
    const bool parallel = std::uint64_t{cw} * ch >= kernel_frame::SEQUENTIAL_PIXELS;
    kernel_frame::for_each_row(*out, row_bytes, ch, parallel, [&](std::uint32_t row, std::span<std::uint8_t> bytes) {
        const bool has_image = row >= y && row - y < sh && copy_px != 0;
        // Only what the image leaves uncovered is filled.
        const std::size_t left = has_image ? std::size_t{x} * bpp : bytes.size();
        const std::size_t right = has_image ? left + copy_px * bpp : bytes.size();
        fill_span(bytes.first(left), fill);
        fill_span(bytes.subspan(right), fill);
        if (has_image) std::memcpy(bytes.data() + left, src.data() + std::size_t{row - y} * sw * bpp, copy_px * bpp);
    });
    if (form.luma16) {
        std::vector<std::uint16_t> samples(std::size_t{cw} * ch);
        std::memcpy(samples.data(), out->data(), samples.size() * 2);
        return DynamicImage(*ImageLuma16::from_raw(cw, ch, std::move(samples)));
    }
    return vlm_resize::raw_to_dynamic_owned(std::move(*out), cw, ch, bpp);
}

}  // namespace

VlmResult<DynamicImage> cpu_contain(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    const auto p = kernel_frame::expect_op<PipelineOp::Contain>(op);
    if (!p) return std::unexpected(p.error());
    const auto size = isz::contain_size(input.width(), input.height(), (*p)->width, (*p)->height);
    if (!size) return std::unexpected(size.error());
    return resize_to(input, size->first, size->second, (*p)->filter, mode);
}

VlmResult<DynamicImage> cpu_cover(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    const auto p = kernel_frame::expect_op<PipelineOp::Cover>(op);
    if (!p) return std::unexpected(p.error());
    const auto size = isz::cover_size(input.width(), input.height(), (*p)->width, (*p)->height);
    if (!size) return std::unexpected(size.error());
    return resize_to(input, size->first, size->second, (*p)->filter, mode);
}

VlmResult<DynamicImage> cpu_fit(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    const auto p = kernel_frame::expect_op<PipelineOp::Fit>(op);
    if (!p) return std::unexpected(p.error());
    const auto& f = **p;
    const auto plan =
        isz::fit_plan(input.width(), input.height(), f.width, f.height, f.bleed, f.centering_x, f.centering_y);
    if (!plan) return std::unexpected(plan.error());
    if (plan->copy) return input.clone();
    const auto filter = effective_filter(f.filter, mode);
    if (!filter) return std::unexpected(filter.error());
    auto out = vlm_resize::vlm_resize_boxed(input, f.width, f.height, *filter, view(mode), plan->x0, plan->y0,
                                            plan->x1, plan->y1);
    if (!out) return out;
    return image::preserve_mode(input.tag(), std::move(*out));
}

VlmResult<DynamicImage> cpu_scale(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    const auto p = kernel_frame::expect_op<PipelineOp::Scale>(op);
    if (!p) return std::unexpected(p.error());
    const auto [w, h] = isz::scale_size(input.width(), input.height(), (*p)->factor);
    return resize_to(input, w, h, (*p)->filter, mode);
}

VlmResult<DynamicImage> cpu_pad(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    const auto p = kernel_frame::expect_op<PipelineOp::Pad>(op);
    if (!p) return std::unexpected(p.error());
    const auto& pad = **p;
    const auto size = isz::pad_contained(input.width(), input.height(), pad.width, pad.height);
    if (!size) return std::unexpected(size.error());
    if (size->first == pad.width && size->second == pad.height)
        return resize_to(input, pad.width, pad.height, pad.filter, mode);
    // The canvas is refused before any resampling.
    if (auto ok = isz::check_canvas(pad.width, pad.height); !ok) return std::unexpected(ok.error());
    const auto [x, y] = isz::pad_offsets(pad.width, pad.height, *size, pad.centering_x, pad.centering_y);
    // At the image's own size the resampler only copies it: the input is placed as
    // it is, saving a whole copy of the image.
    std::optional<DynamicImage> resized;
    const bool own_size = size->first == input.width() && size->second == input.height();
    if (own_size) {
        if (const auto f = effective_filter(pad.filter, mode); !f) return std::unexpected(f.error());
    } else {
        auto r = resize_to(input, size->first, size->second, pad.filter, mode);
        if (!r) return r;
        resized.emplace(std::move(*r));
    }
    return pad_canvas(resized ? *resized : input, mode, pad.width, pad.height, x, y, pad.fill);
}

VlmResult<DynamicImage> pad_canvas(const DynamicImage& placed, const ModeText& mode, std::uint32_t cw, std::uint32_t ch,
                                   std::uint32_t x, std::uint32_t y, std::optional<std::uint32_t> fill) {
    CanvasForm form;
    make_canvas_form(placed, mode, form);
    // Without a colour the canvas is zero: black, transparent where there is alpha,
    // index 0, and 0 for "I" and "F".
    Fill colour{};
    if (fill) colour = fill_bytes(*fill);
    return place(form, cw, ch, x, y, fill_pixel(form, mode, colour));
}

VlmResult<DynamicImage> cpu_expand(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    const auto p = kernel_frame::expect_op<PipelineOp::Expand>(op);
    if (!p) return std::unexpected(p.error());
    if ((*p)->border < 0) return std::unexpected(VlmError::value_error("border must be int or 4-tuple"));
    const auto border = static_cast<std::uint32_t>((*p)->border);
    const auto canvas = isz::check_canvas(isz::expanded_side(input.width(), border),
                                          isz::expanded_side(input.height(), border));
    if (!canvas) return std::unexpected(canvas.error());
    Fill colour = fill_bytes((*p)->fill);
    // A single-band number image takes the first fill value as its number, as the
    // 8-bit grey modes take it as their grey.
    if (kernel_frame::mode_is(mode, "F")) colour = fill_bytes(std::bit_cast<std::uint32_t>(static_cast<float>(colour[0])));
    if (kernel_frame::mode_is(mode, "I")) colour = fill_bytes(colour[0]);
    CanvasForm form;
    make_canvas_form(input, mode, form);
    return place(form, canvas->first, canvas->second, border, border, fill_pixel(form, mode, colour));
}

}  // namespace vellum::ops::imageops_geometry_kernels
