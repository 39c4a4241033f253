// The separable resize of one buffer: dispatch by size, layout, mode and filter.
#include "vellum/ops/vlm_resize.hpp"

#include <algorithm>
#include <cmath>

#include "vellum/checked_dims.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/resize/layout_paths.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/resize/nearest.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::vlm_resize {

namespace {

using raster::dynamic::ImageLuma8;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageRgb8;
using raster::dynamic::ImageRgba8;

// An absent mode matches no name. In vlm_resize this leaves alpha premultiplication on for alpha
// layouts.
bool mode_is(const ModeName& mode, std::initializer_list<std::string_view> names) {
    if (!mode) return false;
    return std::find(names.begin(), names.end(), *mode) != names.end();
}

// These are the 8-bit layouts whose last byte is alpha.
bool is_alpha8(DynamicTag t) { return t == DynamicTag::ImageLumaA8 || t == DynamicTag::ImageRgba8; }

// The result is RGBA8 whatever the source layout.
DynamicImage zero_rgba8(std::uint32_t w, std::uint32_t h) { return DynamicImage(ImageRgba8(w, h)); }

}  // namespace

std::uint16_t luma16_resample_write(double v) noexcept {
    // Round half away from zero, then saturate (NaN gives 0).
    const double r = v < 0.0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5);
    std::int64_t n = numeric::saturating_cast<std::int64_t>(r);
    if (n < 0) n = 0;
    if (n > 65535) n = 65535;
    return static_cast<std::uint16_t>(n);
}

namespace {

// This is a template, so plain vectors and overwrite vectors share one path. When from_raw rejects
// the bytes, a new buffer of the requested size is returned instead, so the result is always width
// x height.
template <typename Vec>
DynamicImage wrap_owned(Vec bytes, std::uint32_t width, std::uint32_t height, std::size_t ch) {
    auto wrap = [&](auto tag) -> DynamicImage {
        using Buf = decltype(tag);
        auto b = Buf::from_raw(width, height, std::move(bytes));
        if (!b) return DynamicImage(Buf(width, height));
        return DynamicImage(std::move(*b));
    };
    // Any channel count other than 1, 2 or 3, including 0, becomes RGBA.
    switch (ch) {
        case 1: return wrap(ImageLuma8{});
        case 2: return wrap(ImageLumaA8{});
        case 3: return wrap(ImageRgb8{});
        default: return wrap(ImageRgba8{});
    }
}

}  // namespace

DynamicImage raw_to_dynamic_owned(std::vector<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                  std::size_t ch) {
    return wrap_owned(std::move(bytes), width, height, ch);
}

DynamicImage raw_to_dynamic_owned(raster::samples::OverwriteVector<std::uint8_t> bytes, std::uint32_t width,
                                  std::uint32_t height, std::size_t ch) {
    return wrap_owned(std::move(bytes), width, height, ch);
}

// The span is copied into an owned vector first.
DynamicImage raw_to_dynamic(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                            std::size_t ch) {
    return raw_to_dynamic_owned(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), width, height, ch);
}

// A result that arrives in another layout is converted back only to the four 8-bit layouts. For
// example, an RGBA8 result from a Luma8 source goes through to_luma8.
DynamicImage vlm_preserve_mode(DynamicTag source_layout, DynamicImage result) {
    if (result.tag() == source_layout) return result;
    switch (source_layout) {
        case DynamicTag::ImageLuma8: return DynamicImage(result.to_luma8());
        case DynamicTag::ImageLumaA8: return DynamicImage(result.to_luma_alpha8());
        case DynamicTag::ImageRgb8: return DynamicImage(result.to_rgb8());
        case DynamicTag::ImageRgba8: return DynamicImage(result.to_rgba8());
        default: return result;
    }
}

VlmResult<DynamicImage> vlm_resize(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                   ResampleFilter filter, const ModeName& mode) {
    const std::uint32_t in_w = src.width();
    const std::uint32_t in_h = src.height();
    // Equal sizes return a copy before any limit check, even for 0 x 0.
    if (out_w == in_w && out_h == in_h) return src.clone();
    if (auto ok = checked_dims::check_max_pixels(out_w, out_h); !ok) return std::unexpected(ok.error());
    // A zero side on either end skips every kernel and returns all-zero RGBA8 of the output size.
    if (out_w == 0 || out_h == 0 || in_w == 0 || in_h == 0) return zero_rgba8(out_w, out_h);

    const DynamicTag tag = src.tag();
    // One 32-bit number per pixel: resampled as numbers, never as four bytes.
    if (tag == DynamicTag::ImageRgba8 && mode_is(mode, {"F"}))
        return resize::float_resize::resize_f(src, out_w, out_h, filter);
    if (tag == DynamicTag::ImageRgba8 && mode_is(mode, {"I"}))
        return resize::float_resize::resize_i(src, out_w, out_h, filter);
    // Nearest copies whole pixels through column and row maps. It builds no intermediate and does
    // not premultiply, so only the output check above applies.
    if (filter == ResampleFilter::Nearest) {
        return resize::layout_paths::nearest_copy(src, resize::nearest::column_map(in_w, out_w),
                                                  resize::nearest::row_map(in_h, out_h));
    }
    // The horizontal pass's intermediate holds out_w x in_h pixels.
    if (auto ok = checked_dims::check_max_pixels(out_w, in_h); !ok) return std::unexpected(ok.error());

    // Wide layouts use double tables and convolve at their own precision. The mode exclusions here
    // also list F and I.
    if (resize::layout_paths::is_wide_layout(tag)) {
        const FilterKernel fk = filter_from_resample(filter);
        const SharedCoeffsF64 h = precompute_coeffs_f64(out_w, in_w, fk.kernel, fk.support);
        const SharedCoeffsF64 v = precompute_coeffs_f64(out_h, in_h, fk.kernel, fk.support);
        // The alpha flag is passed whatever the layout.
        const bool alpha = !mode_is(mode, {"F", "I", "PA", "CMYK", "RGBa", "RGBX"});
        return resize::layout_paths::wide_convolve(src, out_w, out_h, *h, *v, alpha);
    }

    const std::size_t ch = src.channel_count();
    const bool alpha = is_alpha8(tag) && !mode_is(mode, {"F", "I", "PA", "CMYK", "RGBa", "RGBX"});
    const std::span<const std::uint8_t> bytes = src.as_bytes();
    const std::size_t in_len = std::size_t{in_w} * in_h * ch;
    // An all-zero input is answered with zero bytes of the output size, without building tables.
    // The layout follows ch, so it matches the 8-bit source.
    if (std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(in_len),
                    [](std::uint8_t b) { return b == 0; })) {
        return raw_to_dynamic_owned(std::vector<std::uint8_t>(std::size_t{out_w} * out_h * ch), out_w, out_h, ch);
    }

    // The tables come from the shared cache and are kept alive by the shared_ptrs. h is for the
    // width axis and v for the height axis.
    const SharedCoeffs h = precompute_coeffs(out_w, in_w, filter);
    const SharedCoeffs v = precompute_coeffs(out_h, in_h, filter);
    // Every output row is written by the vertical pass (rows without taps as zeros).
    auto out = raster::samples::for_overwrite<std::uint8_t>(std::size_t{out_w} * out_h * ch);
    resize_rows_banded(bytes.data(), in_w, out_w, out_h, ch, *h, *v, alpha, out.data());
    // The wrapper picks the layout from ch; vlm_preserve_mode then converts it back if it differs
    // from the source.
    return vlm_preserve_mode(tag, raw_to_dynamic_owned(std::move(out), out_w, out_h, ch));
}

}  // namespace vellum::ops::vlm_resize
